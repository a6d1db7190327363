#pragma once

#include "base/cancel.h"
#include "base/clock.h"
#include "runtime/confinement/network_proxy.h"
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
namespace RunnerSandbox {
    class ProbeCache;
}

// The files a run needs.
struct RunnerTools {
    QString node; // Node.js executable
    QString script; // runner script
    QString reaper = {}; // runner-reaper, started in Node's place; it starts Node.js and outlives every helper
    QString sandbox = {}; // bubblewrap, which the reaper starts Node.js under; empty: none
    QString sandboxProblem = {}; // why there is none, when there is none
    // Without the sandbox: the reaper confines Node.js with Landlock and seccomp before it starts.
    bool kernelConfined = false;
    QString kernelProblem = {}; // why not, without the sandbox and the kernel's confinement

    bool operator==(const RunnerTools&) const = default;

    // What the run log and the Custom Apps pane say of runs without the sandbox (see
    // RunnerSandbox::modeNotice); none with it.
    std::optional<QString> sandboxNotice() const;
};

// What one run of the runner process left behind.
// Only so much of the outputs is kept: the result is the first line of standard output, and what is
// shown or logged of standard error is its end.
struct RunnerOutput {
    static constexpr qsizetype keptBytes = 1 << 20;

    QByteArray stdout; // the first keptBytes written on standard output, cut after a line feed
    QByteArray stderr; // the last keptBytes written on standard error, starting on a whole character
    // Exit code, or the number of the signal that ended the process. In the sandbox a signal that
    // ends Node.js itself shows as 128 and its number, as bubblewrap reports it.
    qint32 status = 0;
    bool killed = false; // the deadline fired, whether or not the process was still running then
    QByteArray resultKey = {}; // the run's result key, when its request carried one
    QList<NetworkCall> networkCalls = {}; // what the run asked its proxy for (sandboxed, or confined by the kernel)
    std::optional<QString> sandboxNotice = {}; // of the tools it ran with
    qsizetype connectionsTurnedAway = 0; // by its proxy, for too many open at once
    double durationMs = 0; // from the start to the end of the process, as measured here

    bool operator==(const RunnerOutput&) const = default;

    // The result: with a result key, what follows its first appearance on standard output up to
    // the end of that line, so no line the app wrote is taken for it; without one, the first
    // non-empty line of standard output. None when it is not UTF-8 or empty.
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
// Node.js (given, or the first node candidate the probe accepts), then bubblewrap, not yet tried
// (see withSandboxChecked). Throws PluginRunnerError: runnerMissing (no script or no reaper), or
// nodeMissing with every candidate searched.
RunnerTools locateRunnerTools(std::optional<QString> node = std::nullopt, std::optional<QString> script = std::nullopt,
    std::function<bool(const QString&)> isExecutable = isExecutableFile);

// `tools` without their sandbox when bubblewrap cannot set one up here, with the reason; asked once
// per owner through `cache`, on the event loop. Without the sandbox, kernel-confined where the kernel
// offers Landlock (see KernelConfinement::problem), else with the reason.
QCoro::Task<RunnerTools> withSandboxChecked(RunnerTools tools, RunnerSandbox::ProbeCache* cache, CancelToken stop = {});

// How runs go here, as the run log says it, as far as `cache` knows without starting anything: none
// while bubblewrap is there but not yet tried; else nothing in the sandbox, or the mode's note (see
// RunnerTools::sandboxNotice).
std::optional<std::optional<QString>> knownRunModeNotice(const RunnerSandbox::ProbeCache& cache);

// The deadline's bookkeeping: set when the deadline fired.
struct TimeoutWitness {
    bool fired = false;
};

namespace RunnerProcess {

    // Node's heap limit for a run (a Node.js that tells its version): an app that allocates beyond it
    // ends, not the machine's headroom.
    inline constexpr int heapLimitMiB = 512;

    // Between the terminate request and the kill.
    inline constexpr Milliseconds killGrace { 500 };
    // Between the kill and the last resort of killing the reaper itself, should it not have ended.
    // The reaper ends once the last process of the run is reaped, so its exit is its word that
    // nothing is left; killing it sooner would leave the rest behind. Its clean-up takes well under
    // a second even for thousands of processes left unreaped and a deep chain: this bound is for a
    // reaper that is truly stuck.
    inline constexpr Milliseconds reaperGrace { 10000 };

    // The whole environment of a run: PATH, HOME and TZ, nothing inherited.
    QProcessEnvironment environment();

    // Starts the reaper on Node.js on the runner script followed by `arguments`, in
    // `workingDirectory`, writes `input` on its standard input and closes it, and collects both
    // outputs (bounded, see RunnerOutput). Where Node.js has its permission model, it may read only
    // `workingDirectory` and the runner script with its parts, and start no process, worker or
    // add-on. With `tools.sandbox` Node.js runs in bubblewrap's sandbox (see RunnerSandbox), whose
    // only way out is a proxy to `allowedHosts` that lives as long as the run. With
    // `tools.kernelConfined` instead, the reaper confines it to reading those same paths (each must
    // exist) and the system's (see the reaper's kernel_confinement.h). After `killAfter`
    // seconds Node.js is asked to terminate, and killed `killGrace` later; whatever it started ends
    // with it, before the run returns. Throws PluginRunnerError::spawnFailed when Node.js cannot start, as the reaper
    // reports it on a descriptor of its own (see StartReport), never as the run's output says; otherwise always returns
    // an output. `clock` (default: real time) times the deadline; Node's version comes from `versions` when it was
    // asked before (default: asked for this run).
    //
    // An `input` that is a JSON object gets two keys for the runner script: "resultKey", a secret
    // of this run that its result line must start with, and, in the sandbox, "proxy", the path of
    // the proxy's socket there; confined by the kernel where it holds TCP connections (Landlock ABI
    // 4), "proxyPort" and "proxySecret", the loopback port of the run's proxy, the only one the run
    // may connect to, and what it answers to.
    //
    // Cancelling `stop` ends the run at once: the reaper ends Node.js, and the run throws
    // RunStopped without touching `versions` again (`clock` must outlive the run all the same).
    QCoro::Task<RunnerOutput> run(RunnerTools tools, QStringList arguments, QString workingDirectory, QByteArray input,
        double killAfter, Clock* clock = nullptr, NodePermissions::VersionCache* versions = nullptr,
        QStringList allowedHosts = {}, CancelToken stop = {});

    // Resumes once the process has ended; at once when it is not running.
    QCoro::Task<void> waitForExit(QProcess* process);

} // namespace RunnerProcess

} // namespace bl
