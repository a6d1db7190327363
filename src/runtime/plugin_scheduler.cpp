/*
 * Remembers each plugin's last run by id and hands that record, with the plugin's current state
 * and digest, to the due rule shared with the connectors. Asking what is due records nothing, so
 * the caller must call markRan() itself.
 */
#include "runtime/plugin_scheduler.h"

namespace bl {

QList<LoadedPlugin> PluginScheduler::duePlugins(const QList<LoadedPlugin>& plugins, const QDateTime& now) const
{
    QList<LoadedPlugin> due;
    for (const LoadedPlugin& plugin : plugins) {
        if (isDue(plugin, now))
            due << plugin;
    }
    return due;
}

bool PluginScheduler::isDue(const LoadedPlugin& plugin, const QDateTime& now) const
{
    const auto found = m_lastRun.constFind(plugin.id);
    const std::optional<ScheduledRun> last = found == m_lastRun.cend() ? std::nullopt : std::optional(*found);
    // Without a manifest the interval is a mere placeholder, as such a plugin never runs.
    return isRunDue(plugin.state, plugin.manifest.has_value(), last, plugin.contentHash,
        plugin.manifest ? plugin.manifest->refreshIntervalSeconds : 0, now);
}

void PluginScheduler::markRan(const LoadedPlugin& plugin, const QDateTime& at)
{
    m_lastRun.insert(plugin.id, ScheduledRun { at, plugin.contentHash });
}

void PluginScheduler::prune(const QSet<QString>& ids)
{
    m_lastRun.removeIf([&ids](const auto& entry) { return !ids.contains(entry.key()); });
}

} // namespace bl
