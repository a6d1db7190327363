/*
 * Brings a constructed coordinator to life. Local state comes first: settings, app registries,
 * updater and notch are set up without waiting. Then the stored sign-in is awaited, and its answer
 * together with the demo and skeleton switches decides which layout and tile states are shown.
 * Last, a signed-in session gets its connections, loops and account in spawned tasks, while a
 * signed-out one starts the refresh loop directly and has its alerts stopped and reset.
 */
#include "coordinator/environment/app_environment.h"

#include "backend/auth_store.h"
#include "coordinator/base_urls.h"
#include "coordinator/demo_content.h"
#include "coordinator/developer_switches.h"
#include "core/stores/log_file.h"
#include "core/stores/settings_store.h"
#include "notch/model/notch_layout_model.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/apps/plugin_registry.h"
#include "updater/update_controller.h"

#include <QJsonObject>
#include <QJsonValue>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // A text of the install's Info.json, "?" when missing or not text.
    QString infoText(const QJsonObject& info, const QString& key)
    {
        const QJsonValue value = info.value(key);
        return value.isString() ? value.toString() : u"?"_s;
    }

} // namespace

QCoro::Task<void> AppEnvironment::start()
{
    // Needed after the await below: this coroutine may resume once the coordinator has begun to
    // go, and gone() has to be asked before a member is touched again.
    QPointer<AppEnvironment> self(this);

    const QJsonObject info = BaseURLs::readInfo(m_installFolder);
    m_logFile->write(u"app"_s,
        u"started "_s + infoText(info, u"CFBundleShortVersionString"_s) + u" ("_s + infoText(info, u"CFBundleVersion"_s)
            + u") — api "_s + apiBaseURL().toString());

    m_preferences->setSettings(m_settingsStore->current());
    const AppSettings& settings = m_preferences->settings();

    // Each registry takes its approvals, then its announcements, then watches its folder.
    m_plugins->updateApprovals(settings.approvedPlugins);
    m_connectors->updateApprovals(settings.approvedConnectors);
    m_customApps->installNoticeCallbacks();
    m_plugins->startWatching();
    m_connectors->startWatching();
    m_customApps->upgradeLegacyApprovals();

    m_connectionsCatalogue->rebuildAppCatalogue();

    const bool demo = DeveloperSwitches::isDemoMode();
    if (!demo) {
        m_updates->setAutomatic(settings.checkForUpdatesAutomatically);
        m_updates->startPolling();
    }

    m_notch->applySettings(settings);
    // The panel and its screen observers are installed once; a start after sign-in finds them.
    if (!m_notchObserving) {
        m_notchObserving = true;
        m_notch->startObserving();
    }

    m_updates->setOnOfferChanged([self](std::optional<QString> version) {
        if (!gone(self))
            self->m_notchFeed->showAvailableUpdate(std::move(version));
    });
    // An offer already known when the callback is set is shown by reading the updater's state once
    // here.
    m_notchFeed->showAvailableUpdate(m_updates->state().offeredVersion());

    const bool stored = co_await m_auth->isSignedIn();
    if (gone(self))
        co_return;
    SignInSession& session = *m_signInSession;
    session.setIsSignedIn(stored && !DeveloperSwitches::isWelcomeMode());

    if (demo) {
        // Not persisted: layout.json stays as the user left it.
        m_layoutModel->replaceLayout(DemoContent::demoLayout());
        // The feed's data is copied, changed in one field and handed back, so the other fields
        // keep their values.
        NotchTileData data = m_notchFeed->notchTileData();
        data.widgetLinks = DemoContent::demoLinks();
        m_notchFeed->setNotchTileData(std::move(data));
        spawn(m_connectionsCatalogue->reloadCatalogue(), u"demo catalogue"_s);
    }

    const QList<NotchWidget> widgets = m_layoutModel->layout().widgets;
    TileRefresher& refresher = *m_refresher;
    // Skeleton comes before demo because its switch also makes isDemoMode() true; in the other
    // order the tiles would get demo figures and the loading branch would not be reached.
    if (DeveloperSwitches::isSkeletonMode()) {
        TileStates loading;
        for (const NotchWidget& widget : widgets)
            loading.insert(widget.id, TileState::loading());
        refresher.setStates(std::move(loading));
        refresher.pushStates();
    } else if (demo) {
        refresher.setStates(DemoContent::demoData(widgets, m_clock->now()));
        refresher.pushStates();
    } else {
        refresher.showSignInPlaceholders(session.isSignedIn());
    }

    if (demo) {
        NotchPanelInputs inputs = m_notchFeed->notchInputs();
        inputs.isSignedIn = true;
        m_notchFeed->setNotchInputs(std::move(inputs));
        m_alertCentre->startAlerts();
    }

    if (session.isSignedIn()) {
        m_connectionsCatalogue->accountSwitched();
        // The task gets its own copy of the guarded pointer, since it can still be waiting for
        // connections after start() has returned.
        spawn(startSignedInLoops(self), u"start-up connections and loops"_s);
        spawn(session.loadAccount(), u"start-up account"_s);
    } else {
        refresher.startRefreshLoop();
        m_alertCentre->stopAlerts();
        m_alertCentre->resetAlertInbox();
    }
}

QCoro::Task<void> AppEnvironment::startSignedInLoops(QPointer<AppEnvironment> self)
{
    if (gone(self))
        co_return;
    co_await self->m_connectionsCatalogue->adoptNewConnections();
    if (gone(self))
        co_return;
    // The loops follow the adoption of new connections, however long that takes, and do not start
    // at all if the coordinator went meanwhile.
    self->m_refresher->startRefreshLoop();
    self->m_alertCentre->startAlerts();
}

} // namespace bl
