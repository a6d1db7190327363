#pragma once

#include "base/clock.h"
#include "core/stores/secret_store.h"
#include "runtime/apps/plugin_manifest.h"
#include "runtime/apps/plugin_registry.h"
#include "runtime/runs/runner_process.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace bl {

struct RuntimeState;

// The ids of the custom apps installed now, asked at each run.
using InstalledAppIds = std::function<QSet<QString>()>;

// Runs one metric plugin once through Node.js with "run" and returns its figure. Keeps no state
// between runs; standard error goes to the error-output log. What runs share is the owner's
// `RuntimeState`.
class PluginRunner {
public:
    // Plugins and custom apps keep their secrets under one naming scheme, so a plugin is given no
    // secret that belongs to one of the apps `customAppIds` gives at that run (a plugin folder
    // named like an installed app runs as if it had none stored). `secrets` and `state` must live
    // until `lifetime` is cancelled, `clock` as long as the runs: a run waiting when `lifetime` is
    // cancelled ends its process and throws RunStopped without touching them. Throws
    // PluginRunnerError when Node.js or the runner script cannot be found.
    PluginRunner(SecretStore& secrets, InstalledAppIds customAppIds, RuntimeState& state, Clock& clock,
        std::optional<QString> node = std::nullopt, std::optional<QString> script = std::nullopt,
        std::function<bool(const QString&)> isExecutable = isExecutableFile, CancelToken lifetime = {});

    const RunnerTools& tools() const { return m_tools; }

    // Throws PluginRunnerError, or RunStopped.
    QCoro::Task<PluginValue> run(LoadedPlugin plugin) const;

    // The stored secrets the manifest declares, by key; missing or unreadable ones left out.
    QCoro::Task<QMap<QString, QString>> collectSecrets(LoadedPlugin plugin) const;

private:
    SecretStore* m_secrets;
    InstalledAppIds m_customAppIds;
    RuntimeState* m_state;
    Clock* m_clock;
    RunnerTools m_tools;
    CancelToken m_lifetime;
};

} // namespace bl
