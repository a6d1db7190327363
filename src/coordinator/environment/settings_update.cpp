#include "coordinator/environment/app_environment.h"

#include "core/stores/settings_store.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/apps/plugin_registry.h"
#include "updater/update_controller.h"

namespace bl {

void AppEnvironment::updateSettings(const std::function<void(AppSettings&)>& change)
{
    m_settingsStore->update(change);
    // The store's record as it now stands, with whatever other callers changed meanwhile.
    const AppSettings current = m_settingsStore->current();
    setSettings(current);
    m_plugins->updateApprovals(current.approvedPlugins);
    m_connectors->updateApprovals(current.approvedConnectors);
    rebuildAppCatalogue();
    m_notch->applySettings(current);
    m_updates->setAutomatic(current.checkForUpdatesAutomatically);
}

} // namespace bl
