/*
 * Filters by isDue() at `now` without marking anything as run, so asking twice changes nothing.
 */
#include "runtime/runs/plugin_scheduler.h"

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

} // namespace bl
