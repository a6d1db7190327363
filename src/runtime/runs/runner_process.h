#pragma once

#include "base/clock.h"
#include "runtime/runs/plugin_runner_error.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

class QProcess;

namespace bl {

namespace NodePermissions {
    class VersionCache;
}

// The files a run needs.
struct RunnerTools {
    QString node; // Node.js executable
    QString script; // runner script
    QString reaper = {}; // runner-reaper, started in Node's place; it starts Node.js and outlives every helper

    bool operator==(const RunnerTools&) const = default;
};

// What one run of the runner process left behind.
// Only so much of the outputs is kept: the result is the first line of standard output, and what is
// shown or logged of standard error is its end.
struct RunnerOutput {
    static constexpr qsizetype keptBytes = 1 << 20;

    QByteArray stdout; // the first keptBytes written on standard output, cut after a line feed
    QByteArray stderr; // the last keptBytes written on standard error, starting on a whole character
    qint32 status = 0; // exit code, or the number of the signal that ended the process
    bool killed = false; // the deadline fired, whether or not the process was still running then

    bool operator==(const RunnerOutput&) const = default;

    // The first non-empty line of standard output; none when it is not UTF-8 or holds no line.
    std::optional<QString> resultLine() const;
    // The last 500 characters of standard error, or "no output" when it is not UTF-8.
    QString stderrSummary() const;
};

// The probe for Node.js candidates: an existing regular file we may execute.
bool isExecutableFile(const QString& path);

// The runner script installed with the application: share/brightledger/runner.cjs beside the
// executable's folder, else in the XDG data folders. Empty when there is none.
QString bundledRunnerScript();

// The reaper: NOTCH_REAPER_PATH, else libexec/brightledger/runner-reaper beside the executable's
// folder as installed, else the one in the build tree. Empty when there is none.
QString bundledReaper();

// Finds the runner script (given, NOTCH_RUNNER_PATH, or the installed one) and the reaper, then
// Node.js (given, or the first node candidate the probe accepts). Throws PluginRunnerError:
// runnerMissing (no script or no reaper), or nodeMissing with every candidate searched.
RunnerTools locateRunnerTools(std::optional<QString> node = std::nullopt, std::optional<QString> script = std::nullopt,
    std::function<bool(const QString&)> isExecutable = isExecutableFile);

// The deadline's bookkeeping: set when the deadline fired.
struct TimeoutWitness {
    bool fired = false;
};

namespace RunnerProcess {

    // Between the terminate request and the kill; and between the kill and the last resort of
    // killing the reaper itself, should it not have ended.
    inline constexpr Milliseconds killGrace { 500 };

    // The whole environment of a run: PATH, HOME and TZ, nothing inherited.
    QProcessEnvironment environment();

    // Starts the reaper on Node.js on the runner script followed by `arguments`, in
    // `workingDirectory`, writes `input` on its standard input and closes it, and collects both
    // outputs (bounded, see RunnerOutput). Where Node.js has its permission model, it may read only
    // `workingDirectory` and the runner script, and start no process, worker or add-on. After
    // `killAfter` seconds Node.js is asked to terminate, and killed `killGrace` later; whatever it
    // started ends with it. Throws PluginRunnerError::spawnFailed when Node.js cannot start;
    // otherwise always returns an output. `clock` (default: real time) times the deadline; Node's
    // version comes from `versions` when it was asked before (default: asked for this run).
    QCoro::Task<RunnerOutput> run(RunnerTools tools, QStringList arguments, QString workingDirectory, QByteArray input,
        double killAfter, Clock* clock = nullptr, NodePermissions::VersionCache* versions = nullptr);

    // Resumes once the process has ended; at once when it is not running.
    QCoro::Task<void> waitForExit(QProcess* process);

} // namespace RunnerProcess

} // namespace bl
