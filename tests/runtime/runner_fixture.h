#pragma once

#include "base/clock.h"
#include "core/stores/secret_store.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/runs/connector_runner.h"
#include "runtime/runs/runner_process.h"
#include "runtime/runtime_state.h"

#include "support/temp_home.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <QCoroTask>

#include <optional>
#include <variant>

namespace bl::test {

QString nodePath();

// Runs a run to its end on a nested event loop; a PluginRunnerError it throws is thrown again here.
RunnerOutput runOrThrow(QCoro::Task<RunnerOutput> task);

// A fetch's outcomes, or the PluginRunnerError it threw, for test::run (which would wait forever on a
// task that throws).
QCoro::Task<std::variant<QList<ConnectorMetricOutcome>, PluginRunnerError>> attempt(
    QCoro::Task<QList<ConnectorMetricOutcome>> task);

// A scratch folder for the children of runner tests, and the Node.js that runs them.
class RunnerFixture {
protected:
    // The scratch folder exists and Node.js is installed.
    void checkTools();

    // A child script for Node.js; the "runner script" of a run. Under the reaper, standard output is
    // descriptor 3 (descriptor 1 is standard error): `out(text)` writes there.
    RunnerTools child(const QString& name, const QString& source);

    // Node.js that does not tell its version, so it runs without the permission model and the
    // children here can leave their markers.
    QString unconfinedNode();

    QString marker(const QString& name) const;

    QStringList arguments() const;

    QTemporaryDir m_dir;
};

// What the user's Claude credentials hold in an AppHomeFixture's home.
inline const QString kUserSecret = QStringLiteral("oauth-secret-of-the-user");

QString fileText(const QString& path);

// Custom apps of a user, run as the application runs them (ConnectorRunner), in the sandbox or, as
// where bubblewrap is missing, without it.
class AppHomeFixture {
protected:
    // A fresh home for each test; the user's Claude credentials in it hold kUserSecret.
    void makeHome();

    // The app "acme" of `manifest` and `entry`, beside an app of another id ("neighbour").
    LoadedConnector install(const QJsonObject& manifest, const QByteArray& entry);

    // One fetch of its "mrr" metric: the outcome's log line, or "error: " and the run's failure.
    QString fetchOnce(const LoadedConnector& app, bool sandboxed = true);
    // The same in the mode a test row names: a bubblewrap at `bwrap` in the home (none there: no
    // sandbox), NOTCH_LANDLOCK at `landlock`; either left as it is when empty.
    QString fetchWith(const LoadedConnector& app, const QString& bwrap, const QByteArray& landlock);

    std::optional<TempHome> m_home;
    SystemClock m_clock;
    InMemorySecretStore m_secrets;
    std::optional<RuntimeState> m_state;
};

} // namespace bl::test
