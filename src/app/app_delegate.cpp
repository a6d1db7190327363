/*
 * Connects the notch panel to the coordinator and carries the application from launch to quit.
 * Launching wires the panel's requests first and then starts the coordinator in a task; the login
 * entry and the tray icon follow the live settings only after that start-up, and quitting writes
 * what is still pending. The request handlers are stored in the environment, which outlives the
 * delegate, so they hold a QPointer to it instead of a bare this. Tasks that go on after a wait
 * first check that both the delegate and the environment are still there.
 */
#include "app/app_delegate.h"

#include "coordinator/environment/environment_ref.h"
#include "core/stores/alert_inbox.h"
#include "core/stores/settings_store.h"
#include "notch/model/notch_layout_model.h"
#include "notch/model/notch_view_model.h"
#include "notch/window/notch_window_controller.h"
#include "panes/alerts/alert_centre_pane.h"
#include "panes/browser/widget_browser_pane.h"
#include "panes/configurator/widget_config_panel.h"
#include "platform/app_presence.h"
#include "platform/autostart.h"
#include "platform/url_opener.h"
#include "runtime/apps/plugin_registry.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    Q_LOGGING_CATEGORY(lcShell, "brightledger.app")

} // namespace

AppDelegate::AppDelegate(AppEnvironment& env, Shell shell, QObject* parent)
    : QObject(parent)
    , m_env(env)
    , m_shell(std::move(shell))
{
    makeWindowActions();
}

AppDelegate::~AppDelegate()
{
    m_switchesLifetime.cancel();
    // The menu bar is a child of the settings window, so deleting the window deletes the bar too
    // and clears its QPointer; the second delete then acts on null.
    delete m_settings;
    delete m_mainMenu;
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_shell.presence->setActivationPolicy(ActivationPolicy::accessory);
    // Must come before the launch task: a QCoro task runs at once up to its first wait, so the
    // start-up already begins inside the spawn call below.
    wireNotch();
    addWindowActionsToPanel();
    spawn(launchTask(QPointer<AppDelegate>(this)), u"launch"_s);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &AppDelegate::hideUnwantedSettingsWindow);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
    });
    restartSettingsHideTask();
    buildMainMenu();
    installStatusItem();
    readDeveloperSwitches();
}

void AppDelegate::wireNotch()
{
    const QPointer<AppDelegate> self(this);
    NotchPort::Requests requests;
    requests.openSettings = [self] {
        if (self)
            self->presentSettings();
    };
    requests.bannerTapped = [self](const NotchAlert& alert) {
        if (self)
            spawn(bannerTask(self, alert), u"banner tapped"_s);
    };
    m_env.preferences().attachSettingsWindow([self] {
        if (self)
            self->presentSettings();
    });
    requests.configureWidget = [self](const NotchWidget& widget) {
        if (self)
            self->configureWidget(widget);
    };
    requests.shareWidget = [self](const ShareRequest& request) {
        if (self)
            self->shareWidget(request);
    };
    m_env.notchFeed().showSite(m_env.siteBaseURL());
    // The opener is captured on its own, so the URL still opens when the delegate is gone; only
    // suspending the pane needs the delegate.
    requests.openWidget = [self, opener = &m_env.urlOpener()](const QUrl& url) {
        if (self)
            self->m_env.notch().suspendPane();
        opener->open(url);
    };
    requests.refreshWidget = [self](const QString& id) {
        if (self)
            self->m_env.refresher().refreshWidget(id);
    };
    requests.addWidget = [self] {
        if (self)
            self->m_env.notch().showBrowser();
    };
    requests.signIn = [self] {
        // The panel follows the sign-in state (a page no browser took shows there); a sign-in that
        // cannot begin shows nothing in the panel.
        if (self)
            (void)self->m_env.signInSession().startSignIn();
    };
    requests.cancelSignIn = [self] {
        if (self)
            self->m_env.signInSession().cancelSignIn();
    };
    requests.openUpdate = [self] {
        if (!self)
            return;
        self->m_env.preferences().showPane(SettingsPane::updates);
        self->presentSettings();
    };
    requests.refresh = [self] {
        if (self)
            spawn(refreshTask(self), u"refresh"_s);
    };
    m_env.notch().setRequests(std::move(requests));

    // Without a controller the requests above still work and only the panes are left out. A
    // factory called after the delegate is gone returns an empty widget, so its caller never gets
    // null.
    if (m_shell.controller) {
        NotchPaneFactories panes;
        panes.alertCentrePanel = [self]() -> std::unique_ptr<QWidget> {
            if (!self)
                return std::make_unique<QWidget>();
            auto pane = std::make_unique<AlertCentrePane>(self->m_env);
            // The notch's focus can change while the pane is open (a banner tapped).
            if (const NotchViewModel* view = self->m_shell.controller->view())
                connect(view, &NotchViewModel::alertsFocusChanged, pane.get(), &AlertCentrePane::applyFocus);
            return pane;
        };
        panes.configuratorPanel = [self](const NotchWidget& widget) -> std::unique_ptr<QWidget> {
            if (!self)
                return std::make_unique<QWidget>();
            return std::make_unique<WidgetConfigPanel>(widget.id, &self->m_env);
        };
        panes.browserPanel = [self]() -> std::unique_ptr<QWidget> {
            if (!self)
                return std::make_unique<QWidget>();
            return std::make_unique<WidgetBrowserPane>(&self->m_env);
        };
        m_shell.controller->setPaneFactories(std::move(panes));
    }
}

// Reached from the panel's request and from the config launch switch. Layout editing is switched
// off before the configuring begins.
void AppDelegate::configureWidget(const NotchWidget& widget)
{
    m_env.layoutModel().setIsEditing(false);
    m_env.connections().beginConfiguring(widget.id, false);
}

void AppDelegate::shareWidget(const ShareRequest& request)
{
    if (m_shell.share)
        m_shell.share(request);
    else
        qCInfo(lcShell) << "no share window in this process";
}

// Marks the alert read first, then either opens its link or, when it has none, shows the alerts
// focused on it. The alert is taken by value because the task outlives the call that passed it.
QCoro::Task<void> AppDelegate::bannerTask(QPointer<AppDelegate> self, NotchAlert alert)
{
    const EnvironmentRef env(self->m_env);
    QList<QString> ids;
    ids.append(alert.id);
    co_await env->alertCentre().markRead(ids);
    if (!self || env.gone())
        co_return;
    const std::optional<QUrl> link = alert.linkURL();
    if (link) {
        env->urlOpener().open(*link);
        co_return;
    }
    AlertFocus focus;
    focus.integrationId = alert.integrationId;
    focus.alertID = alert.id;
    env->notch().showAlerts(focus);
}

// Nothing uses `self` after the wait, so the caller's check just before the call is enough.
QCoro::Task<void> AppDelegate::refreshTask(QPointer<AppDelegate> self)
{
    co_await self->m_env.refresher().refreshNow();
}

QCoro::Task<void> AppDelegate::launchTask(QPointer<AppDelegate> self)
{
    const EnvironmentRef env(self->m_env);
    co_await env->start();
    if (!self || env.gone())
        co_return;
    // A settings window asked for during start-up keeps the panel folded.
    if (!self->m_settingsIsWanted)
        env->notch().expandPinned();
    self->m_started = true;
    // The switch shows what is true from the first start on: the entry is written (or removed)
    // for the stored choice, on by default, and a moved executable gets its new path.
    self->applyLaunchAtLogin(true);
    connect(&env->preferences(), &Preferences::settingsChanged, self, &AppDelegate::followLaunchAtLogin,
        Qt::UniqueConnection);
    // Until the start-up the coordinator holds the defaults, not what the user stored.
    connect(&env->preferences(), &Preferences::settingsChanged, self, &AppDelegate::followStatusItemSetting,
        Qt::UniqueConnection);
    // Changes made during the start-up came before the connection above, so the icon installed at
    // launch is compared once by hand with the loaded setting.
    self->followStatusItemSetting();
    // Comes last, so receivers find hasStarted() true and the login entry and the tray icon
    // already brought in line with the settings.
    emit self->started();
}

void AppDelegate::followLaunchAtLogin() { applyLaunchAtLogin(false); }

// A change to any setting leads here, so an unchanged value returns early. The first call has to
// pass `always`: with false stored, m_launchAtLogin is false from construction as well, and the
// comparison alone would leave an old login entry in place.
void AppDelegate::applyLaunchAtLogin(bool always)
{
    const bool wanted = m_env.preferences().settings().launchAtLogin;
    if (!always && wanted == m_launchAtLogin)
        return;
    m_launchAtLogin = wanted;
    if (!m_shell.autostart)
        return;
    if (const std::optional<QString> problem = m_shell.autostart->setEnabled(wanted))
        qCWarning(lcShell).noquote() << "launch at login:" << *problem;
}

// Runs on aboutToQuit. The two flushes come after the panel is torn down and the plugin watching
// has stopped, so a setting or alert changed by those steps is still written.
void AppDelegate::applicationWillTerminate()
{
    m_env.notch().teardown();
    m_env.plugins().stopWatching();
    m_env.settingsStore().flush();
    m_env.alerts().flush();
}

// Hands its argument back unchanged. A second launch without URLs while no window counts as
// visible passes false, which opens the panel pinned.
bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows)
        m_env.notch().expandPinned();
    return hasVisibleWindows;
}

void AppDelegate::applicationDidBecomeActive() { restartSettingsHideTask(); }

} // namespace bl
