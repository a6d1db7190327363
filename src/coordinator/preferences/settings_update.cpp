#include "coordinator/preferences/preferences.h"

#include "coordinator/developer_switches.h"
#include "coordinator/environment/app_environment.h"
#include "core/stores/settings_store.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/apps/plugin_registry.h"
#include "updater/update_controller.h"

namespace bl {

Preferences::Preferences(AppEnvironment& env, QObject* parent)
    : QObject(parent)
    , m_env(env)
    , m_settingsPane(DeveloperSwitches::initialSettingsPane())
{
}

void Preferences::setSettings(AppSettings settings)
{
    if (m_settings == settings)
        return;
    m_settings = std::move(settings);
    emit settingsChanged();
}

void Preferences::setSettingsPane(SettingsPane pane)
{
    if (m_settingsPane == pane)
        return;
    m_settingsPane = pane;
    emit settingsPaneChanged();
}

void Preferences::updateSettings(const SettingsChange& change)
{
    m_env.settingsStore().update(change);
    const AppSettings current = m_env.settingsStore().current();
    setSettings(current);
    // Every step runs also when nothing changed: the registries reload and report new folders.
    m_env.plugins().updateApprovals(current.approvedPlugins);
    m_env.connectors().updateApprovals(current.approvedConnectors);
    m_env.connections().rebuildAppCatalogue();
    m_env.notch().applySettings(current);
    m_env.updates().setAutomatic(current.checkForUpdatesAutomatically);
}

void Preferences::updateSettingsTask(SettingsChange change)
{
    // Queued on the coordinator's own object, so it is dropped with it.
    QMetaObject::invokeMethod(
        this, [this, change = std::move(change)] { updateSettings(change); }, Qt::QueuedConnection);
}

void Preferences::showPane(SettingsPane pane) { setSettingsPane(pane); }

void Preferences::openSettings(SettingsPane pane)
{
    setSettingsPane(pane);
    // A copy: the callback may replace itself.
    const std::function<void()> open = m_onOpenSettings;
    if (open)
        open();
}

void Preferences::attachSettingsWindow(std::function<void()> open)
{
    // A callback cannot be compared: every write counts as a change.
    m_onOpenSettings = std::move(open);
    emit onOpenSettingsChanged();
}

} // namespace bl
