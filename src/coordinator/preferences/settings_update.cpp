#include "coordinator/environment/app_environment.h"

#include "core/stores/settings_store.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/apps/plugin_registry.h"
#include "updater/update_controller.h"

namespace bl {

void AppEnvironment::updateSettings(const SettingsChange& change)
{
    m_settingsStore->update(change);
    const AppSettings current = m_settingsStore->current();
    setSettings(current);
    // Every step runs also when nothing changed: the registries reload and report new folders.
    m_plugins->updateApprovals(current.approvedPlugins);
    m_connectors->updateApprovals(current.approvedConnectors);
    rebuildAppCatalogue();
    m_notch->applySettings(current);
    m_updates->setAutomatic(current.checkForUpdatesAutomatically);
}

void AppEnvironment::updateSettingsTask(SettingsChange change)
{
    // Queued on the coordinator, so it is dropped with it.
    QMetaObject::invokeMethod(
        this, [this, change = std::move(change)] { updateSettings(change); }, Qt::QueuedConnection);
}

void AppEnvironment::upgradeLegacyApprovals()
{
    const QMap<QString, QString> upgraded = m_connectors->upgradedLegacyApprovals();
    if (upgraded.isEmpty())
        return;
    updateSettingsTask([upgraded](AppSettings& settings) {
        for (auto it = upgraded.cbegin(); it != upgraded.cend(); ++it)
            settings.approvedConnectors.insert(it.key(), it.value());
    });
}

} // namespace bl
