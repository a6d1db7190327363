#pragma once

#include "runtime/apps/plugin_registry.h"
#include "runtime/runs/connector_scheduler.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

namespace bl {

// Which metric plugins are due, by the same rule as custom apps. A plugin is marked as run whether
// its run succeeded or not, so a failing plugin waits its interval too.
class PluginScheduler : public RunRecords<LoadedPlugin> {
public:
    // The due plugins, in the order given.
    QList<LoadedPlugin> duePlugins(const QList<LoadedPlugin>& plugins, const QDateTime& now) const;
};

} // namespace bl
