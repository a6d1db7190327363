/*
 * Decides which files a run uses and how it is confined. Locating comes first and only records
 * where bubblewrap is; the asynchronous check then probes it and, if that fails, moves the tools
 * to the kernel's confinement or to none. Each fallback leaves its reason in the tools, and the
 * notice is built from those reasons, so they must be filled in before it is asked for.
 */
#include "core/stores/log.h"
#include "runtime/confinement/kernel_confinement.h"
#include "runtime/confinement/runner_sandbox.h"
#include "runtime/runs/node_locator.h"
#include "runtime/runs/runner_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <algorithm>

using namespace Qt::StringLiterals;

// Finding what a run needs, and the mode that holds it.
namespace bl {

std::optional<QString> RunnerTools::sandboxNotice() const
{
    if (!sandbox.isEmpty())
        return std::nullopt;
    return RunnerSandbox::modeNotice(
        sandboxProblem, kernelConfined ? std::nullopt : std::optional<QString>(kernelProblem));
}

bool isExecutableFile(const QString& path)
{
    // QFileInfo follows symbolic links, so a link to an executable passes; a directory with its
    // execute bit set fails on isFile.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString bundledRunnerScript()
{
    const QString relative = u"brightledger/runner.cjs"_s;
    // applicationDirPath needs an application object; without one only the data folders are
    // searched.
    if (QCoreApplication::instance()) {
        const QString beside = QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/../share/"_s + relative);
        if (QFileInfo(beside).isFile())
            return beside;
    }
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
}

QString bundledReaper()
{
    // Taken as given, without the executable check that the other two places get.
    const QString fromEnvironment = qEnvironmentVariable("NOTCH_REAPER_PATH");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (QCoreApplication::instance()) {
        const QString beside
            = QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/../libexec/brightledger/runner-reaper"_s);
        if (isExecutableFile(beside))
            return beside;
    }
#ifdef BL_BUILT_REAPER
    if (const QString built = QStringLiteral(BL_BUILT_REAPER); isExecutableFile(built))
        return built;
#endif
    return {};
}

namespace {

    RunnerTools withSandboxLocated(RunnerTools tools)
    {
        tools.sandbox = RunnerSandbox::locate();
        if (tools.sandbox.isEmpty())
            tools.sandboxProblem = u"bubblewrap is not installed"_s;
        return tools;
    }

} // namespace

RunnerTools locateRunnerTools(
    std::optional<QString> node, std::optional<QString> script, std::function<bool(const QString&)> isExecutable)
{
    // The script first, so a missing script is reported even when Node.js is missing too.
    RunnerTools tools;
    if (script) {
        tools.script = *script;
    } else {
        const QString fromEnvironment = qEnvironmentVariable("NOTCH_RUNNER_PATH");
        tools.script = fromEnvironment.isEmpty() ? bundledRunnerScript() : fromEnvironment;
    }
    tools.reaper = bundledReaper();
    // An empty path is the only sign of absence here; a script passed in or named by the
    // environment is not checked for existence.
    if (tools.script.isEmpty() || tools.reaper.isEmpty())
        throw PluginRunnerError::runnerMissing();

    if (node) {
        tools.node = *node;
    } else {
        const QStringList candidates
            = NodeLocator::nodeCandidates(QDir::homePath(), QProcessEnvironment::systemEnvironment());
        // The first accepted candidate wins, so their order is the preference; a `node` passed in
        // skips this probe.
        const auto found = std::ranges::find_if(candidates, isExecutable);
        if (found == candidates.end())
            throw PluginRunnerError::nodeMissing(candidates);
        tools.node = *found;
    }

    return withSandboxLocated(std::move(tools));
}

namespace {

    // Without the sandbox: the kernel's confinement, or the fence alone and why.
    void withKernelChecked(RunnerTools& tools)
    {
        const std::optional<QString> problem = KernelConfinement::problem();
        tools.kernelConfined = !problem;
        tools.kernelProblem = problem.value_or(QString());
    }

} // namespace

QCoro::Task<RunnerTools> withSandboxChecked(RunnerTools tools, RunnerSandbox::ProbeCache* cache, CancelToken stop)
{
    if (tools.sandbox.isEmpty()) {
        withKernelChecked(tools);
        co_return tools;
    }
    // Read before the probe, which may fill the cache: asked afterwards, a first failure could
    // look already known and go unlogged. Without a cache every failure is logged.
    const bool known = cache && cache->find(tools.sandbox);
    const std::optional<QString> problem = co_await RunnerSandbox::probe(tools.sandbox, cache, stop);
    if (problem) {
        // Must be cleared before the notice below is dereferenced, since sandboxNotice gives none
        // while a sandbox is set.
        tools.sandbox.clear();
        tools.sandboxProblem = *problem;
        withKernelChecked(tools);
        if (!known)
            qCWarning(Log::plugins()).noquote() << *tools.sandboxNotice();
    }
    co_return tools;
}

std::optional<std::optional<QString>> knownRunModeNotice(const RunnerSandbox::ProbeCache& cache)
{
    RunnerTools tools = withSandboxLocated({});
    if (!tools.sandbox.isEmpty()) {
        // Two layers: the outer is empty when bubblewrap was not tried, the inner when it was
        // tried and works; an inner value is the reason it failed.
        const std::optional<std::optional<QString>> known = cache.find(tools.sandbox);
        if (!known)
            return std::nullopt;
        // A filled outer value around an empty inner one: known, with nothing to say. Returning
        // nullopt would mean not yet known.
        if (!*known)
            return std::optional<QString>();
        tools.sandbox.clear();
        tools.sandboxProblem = **known;
    }
    withKernelChecked(tools);
    return tools.sandboxNotice();
}

} // namespace bl
