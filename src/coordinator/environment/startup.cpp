#include "coordinator/environment/app_environment.h"

#include "backend/auth_store.h"
#include "coordinator/base_urls.h"
#include "coordinator/demo_content.h"
#include "coordinator/developer_switches.h"
#include "coordinator/placeholder_states.h"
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
    QPointer<AppEnvironment> self(this);

    const QJsonObject info = BaseURLs::readInfo(m_installFolder);
    m_logFile->write(u"app"_s,
        u"started "_s + infoText(info, u"CFBundleShortVersionString"_s) + u" ("_s + infoText(info, u"CFBundleVersion"_s)
            + u") — api "_s + apiBaseURL().toString());

    setSettings(m_settingsStore->current());

    // Each registry takes its approvals, then its announcements, then watches its folder.
    m_plugins->updateApprovals(m_settings.approvedPlugins);
    m_connectors->updateApprovals(m_settings.approvedConnectors);
    installNoticeCallbacks();
    m_plugins->startWatching();
    m_connectors->startWatching();
    upgradeLegacyApprovals();

    rebuildAppCatalogue();

    const bool demo = DeveloperSwitches::isDemoMode();
    if (!demo) {
        m_updates->setAutomatic(m_settings.checkForUpdatesAutomatically);
        m_updates->startPolling();
    }

    m_notch->applySettings(m_settings);
    // The panel and its screen observers are installed once; a start after sign-in finds them.
    if (!m_notchObserving) {
        m_notchObserving = true;
        m_notch->startObserving();
    }

    m_updates->setOnOfferChanged([self](std::optional<QString> version) {
        if (!gone(self))
            self->setAvailableUpdate(std::move(version));
    });
    setAvailableUpdate(m_updates->state().offeredVersion());

    const bool stored = co_await m_auth->isSignedIn();
    if (gone(self))
        co_return;
    setIsSignedIn(stored && !DeveloperSwitches::isWelcomeMode());

    if (demo) {
        // Not persisted: layout.json stays as the user left it.
        m_layoutModel->replaceLayout(DemoContent::demoLayout());
        NotchTileData data = m_notchTileData;
        data.widgetLinks = DemoContent::demoLinks();
        setNotchTileData(std::move(data));
        spawn(reloadCatalogue(), u"demo catalogue"_s);
    }

    const QList<NotchWidget> widgets = m_layoutModel->layout().widgets;
    if (DeveloperSwitches::isSkeletonMode()) {
        TileStates loading;
        for (const NotchWidget& widget : widgets)
            loading.insert(widget.id, TileState::loading());
        setStates(std::move(loading));
    } else if (demo) {
        setStates(DemoContent::demoData(widgets, m_clock->now()));
    } else {
        setStates(PlaceholderStates::signInPlaceholderStates(widgets, m_isSignedIn));
    }
    pushStates();

    if (demo) {
        NotchPanelInputs inputs = m_notchInputs;
        inputs.isSignedIn = true;
        setNotchInputs(std::move(inputs));
        startAlerts();
    }

    if (m_isSignedIn) {
        setCatalogueRevision(m_catalogueRevision + 1);
        spawn(startSignedInLoops(self), u"start-up connections and loops"_s);
        spawn(loadAccount(), u"start-up account"_s);
    } else {
        startRefreshLoop();
        stopAlerts();
        resetAlertInbox();
    }
}

QCoro::Task<void> AppEnvironment::startSignedInLoops(QPointer<AppEnvironment> self)
{
    if (gone(self))
        co_return;
    co_await self->adoptNewConnections();
    if (gone(self))
        co_return;
    self->startRefreshLoop();
    self->startAlerts();
}

void AppEnvironment::setAvailableUpdate(std::optional<QString> version)
{
    NotchPanelInputs inputs = m_notchInputs;
    inputs.availableUpdate = std::move(version);
    if (inputs != m_notchInputs)
        setNotchInputs(std::move(inputs));
}

} // namespace bl
