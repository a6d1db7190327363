#pragma once

#include "runtime/runs/runner_process.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <QCoroTask>

namespace bl::test {

QString nodePath();

// Runs a run to its end on a nested event loop; a PluginRunnerError it throws is thrown again here.
RunnerOutput runOrThrow(QCoro::Task<RunnerOutput> task);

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

} // namespace bl::test
