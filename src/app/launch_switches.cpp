/*
 * Turns the developer launch switches into delayed actions on the running shell. The variables are
 * read once, in a fixed order, and most of the work happens later in separate tasks: after 1000 ms
 * for the panel, the settings window and the banner, after 3000 ms for sharing and configuring a
 * widget. Each task carries the lifetime token that the delegate's destructor cancels, and after
 * its sleep checks the token, the delegate and the environment before it acts. Actions look up the
 * layout and the settings when they run, so they see what has been loaded by then.
 */
#include "app/app_delegate.h"

#include "coordinator/demo_alerts.h"
#include "coordinator/environment/environment_ref.h"
#include "core/logic/app_catalog.h"
#include "core/records/alert_sound_player.h"
#include "notch/model/notch_layout_model.h"
#include "settings/updates/updates_pane.h"
#include "updater/update_controller.h"

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Set, even to the empty text, or absent.
    std::optional<QString> lookUp(const QProcessEnvironment& environment, const char* variable)
    {
        const QString name = QString::fromLatin1(variable);
        if (!environment.contains(name))
            return std::nullopt;
        return environment.value(name);
    }

    // The result points into `widgets`, so it is valid only while that list lives; callers keep
    // the list in a local variable for as long as they use the widget.
    const NotchWidget* firstShowingMetric(const QList<NotchWidget>& widgets, const QString& metric)
    {
        for (const NotchWidget& widget : widgets) {
            if (widget.metric == metric)
                return &widget;
        }
        return nullptr;
    }

    // "1" takes the first widget; any other value the first widget that shows that metric.
    const NotchWidget* widgetToShare(const QList<NotchWidget>& widgets, const QString& value)
    {
        if (value != u"1")
            return firstShowingMetric(widgets, value);
        return widgets.isEmpty() ? nullptr : &widgets.first();
    }

    // "1" prefers a widget still waiting for its connection, the one most worth configuring.
    const NotchWidget* widgetToConfigure(const QList<NotchWidget>& widgets, const QString& value)
    {
        if (value != u"1")
            return firstShowingMetric(widgets, value);
        // With a connected widget first and an unconnected one second, "1" gives the second here,
        // while widgetToShare gives the first. When all are connected, both give the first.
        for (const NotchWidget& widget : widgets) {
            if (!widget.integrationId)
                return &widget;
        }
        return widgets.isEmpty() ? nullptr : &widgets.first();
    }

} // namespace

void AppDelegate::readDeveloperSwitches()
{
    const QProcessEnvironment& environment = m_shell.environment;

    // An absent variable gives an empty optional, which equals no text, so only an exact "1" acts.
    if (lookUp(environment, debugBrowseVariable) == u"1"_s)
        afterSwitchDelay(switchDelay, [](AppDelegate& shell) { shell.m_env.notch().showBrowser(); });

    if (lookUp(environment, debugSettingsVariable) == u"1"_s)
        afterSwitchDelay(switchDelay, [](AppDelegate& shell) { shell.presentSettings(); });

    if (const std::optional<QString> alerts = lookUp(environment, debugAlertsVariable)) {
        std::optional<AlertFocus> focus;
        // "1" leaves the focus unset and shows the alerts as a whole; any other value goes into
        // the focus, with no single alert named.
        if (*alerts != u"1")
            focus = AlertFocus { *alerts, std::nullopt };
        afterSwitchDelay(switchDelay, [focus](AppDelegate& shell) { shell.m_env.notch().showAlerts(focus); });
    }

    if (const std::optional<QString> update = lookUp(environment, debugUpdateVariable)) {
        // These two values go through the real update steps, and only "run" also installs. Any
        // other value is looked up as a sample state, and one without a sample does nothing.
        if (*update == u"fetch" || *update == u"run") {
            m_env.preferences().showPane(SettingsPane::updates);
            spawn(
                updateRunTask(QPointer<AppDelegate>(this), *update == u"run", m_switchesLifetime), u"update switch"_s);
        } else if (const std::optional<UpdateState> sample = updates_pane::debugUpdateState(
                       *update, m_env.clock().now(), m_env.assetsBaseURL(), m_env.siteBaseURL())) {
            m_env.updates().setState(*sample);
            m_env.notchFeed().showAvailableUpdate(sample->offeredVersion());
            // The chip is seen only in the panel: no window, and no later switch, may cover it.
            if (*update == u"chip")
                return;
            m_env.preferences().showPane(SettingsPane::updates);
            afterSwitchDelay(switchDelay, [](AppDelegate& shell) { shell.presentSettings(); });
        }
    }

    if (const std::optional<QString> banner = lookUp(environment, debugBannerVariable)) {
        const bool staysClosed = *banner == u"circle";
        const NotchAlert sample = DemoAlerts::demoBannerAlert(DemoAlerts::demoReferenceDate(m_env.clock().now()));
        // The sample alert is fixed now, while the sound is taken from the settings when the delay
        // ends.
        afterSwitchDelay(switchDelay, [staysClosed, sample](AppDelegate& shell) {
            shell.m_env.sounds().play(shell.m_env.preferences().settings().alertSound);
            shell.m_env.notch().showBanner(sample, staysClosed, 600);
        });
    }

    if (const std::optional<QString> share = lookUp(environment, debugShareVariable); share && !share->isEmpty()) {
        afterSwitchDelay(windowSwitchDelay, [value = *share](AppDelegate& shell) {
            const QList<NotchWidget> widgets = shell.m_env.layoutModel().layout().widgets;
            const NotchWidget* widget = widgetToShare(widgets, value);
            if (!widget)
                return;
            ShareRequest request;
            request.widget = *widget;
            request.app = AppCatalog::app(widget->appId);
            // A widget the refresher has no state for yet is shared as loading.
            request.state = shell.m_env.refresher().states().value(widget->id, TileState::loading());
            shell.shareWidget(request);
        });
    }

    if (const std::optional<QString> config = lookUp(environment, debugConfigVariable); config && !config->isEmpty()) {
        afterSwitchDelay(windowSwitchDelay, [value = *config](AppDelegate& shell) {
            const QList<NotchWidget> widgets = shell.m_env.layoutModel().layout().widgets;
            if (const NotchWidget* widget = widgetToConfigure(widgets, value))
                shell.configureWidget(*widget);
        });
    }
}

void AppDelegate::afterSwitchDelay(Milliseconds delay, std::function<void(AppDelegate&)> action)
{
    spawn(switchTask(QPointer<AppDelegate>(this), delay, m_switchesLifetime, std::move(action)), u"launch switch"_s);
}

// Static, with its parameters by value, so the task owns all it needs while it sleeps. The clock
// and the environment are taken before the wait because `self` may be null after it.
QCoro::Task<void> AppDelegate::switchTask(
    QPointer<AppDelegate> self, Milliseconds delay, CancelToken token, std::function<void(AppDelegate&)> action)
{
    Clock* clock = &self->m_env.clock();
    const EnvironmentRef env(self->m_env);
    co_await clock->sleep(delay, token);
    // The wait is cut short only while the shell is being destroyed.
    if (!self || token.isCancelled() || env.gone())
        co_return;
    action(*self);
}

QCoro::Task<void> AppDelegate::updateRunTask(QPointer<AppDelegate> self, bool install, CancelToken token)
{
    Clock* clock = &self->m_env.clock();
    const EnvironmentRef env(self->m_env);
    co_await clock->sleep(switchDelay, token);
    if (!self || token.isCancelled() || env.gone())
        co_return;
    self->presentSettings();
    UpdateController* updates = &env->updates();
    co_await updates->checkForUpdate(true);
    // A check that ends in any state but Available stops here, with the settings window left open.
    if (!self || env.gone() || !env->updates().state().is<UpdateState::Available>())
        co_return;
    // The controller is taken from the environment again after each wait, once the environment is
    // known to be still there.
    updates = &env->updates();
    co_await updates->downloadUpdate();
    // "fetch" ends here with the download done; "run" goes on to install.
    if (!self || env.gone() || !install)
        co_return;
    // Acts only on a download that is ready to install.
    updates = &env->updates();
    co_await updates->installUpdate();
}

} // namespace bl
