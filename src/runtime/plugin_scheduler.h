#pragma once

#include "runtime/connector_scheduler.h"
#include "runtime/plugin_registry.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

namespace bl {

// Which metric plugins are due, by the same rule as custom apps. In memory only.
class PluginScheduler {
public:
    // The due plugins, in the order given.
    QList<LoadedPlugin> duePlugins(const QList<LoadedPlugin>& plugins, const QDateTime& now) const;
    bool isDue(const LoadedPlugin& plugin, const QDateTime& now) const;
    // Marked whether the run succeeded or not, so a failing plugin waits its interval too.
    void markRan(const LoadedPlugin& plugin, const QDateTime& at);
    void prune(const QSet<QString>& ids);

    const QMap<QString, ScheduledRun>& lastRun() const { return m_lastRun; }

private:
    QMap<QString, ScheduledRun> m_lastRun;
};

} // namespace bl
