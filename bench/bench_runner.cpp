// What one custom-app run costs beyond starting Node.js: Node alone on an empty script, our process
// layer on the same script, and whole runs of the runner script on a small app and plugin.
#include "runtime/runner_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoroTask>

#include "bench_main.h"

#include <benchmark/benchmark.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

struct Fixture {
    QTemporaryDir dir;
    RunnerTools tools;
    QString emptyScript;
    QString app;
    QString plugin;

    Fixture()
    {
        tools = locateRunnerTools(); // NOTCH_RUNNER_PATH, or the copy in the build tree's share/brightledger
        emptyScript = write(u"empty.mjs"_s, "");
        app = dir.filePath(u"app"_s);
        plugin = dir.filePath(u"plugin"_s);
        QDir().mkpath(app);
        QDir().mkpath(plugin);
        write(u"app/manifest.json"_s,
            R"({"entry":"index.mjs","allowedHosts":[],"timeoutMs":5000,"metrics":[{"id":"orders"}]})");
        write(u"app/index.mjs"_s, "export async function fetchMetric(request) { return { value: 7 }; }\n");
        write(u"plugin/manifest.json"_s, R"({"entry":"plugin.mjs","allowedHosts":[],"timeoutMs":5000})");
        write(u"plugin/plugin.mjs"_s, "export async function run(ctx) { return { value: 7 }; }\n");
    }

    QString write(const QString& name, const QByteArray& content)
    {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
        return file.fileName();
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void runOnce(benchmark::State& state, const RunnerTools& tools, const QString& verb, const QString& folder,
    const QByteArray& input)
{
    auto task = RunnerProcess::run(tools, { verb, u"--dir"_s, folder }, folder, input, 7.0);
    const RunnerOutput output = QCoro::waitFor(task);
    if (output.status != 0 || output.killed)
        state.SkipWithError("the run failed");
    benchmark::DoNotOptimize(output.stdout.size());
}

void nodeStartup(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(RunnerProcess::environment()); // the same start-up work as a run
        process.start(f.tools.node, { f.emptyScript });
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            state.SkipWithError("node failed");
    }
}

void processLayerOnEmptyScript(benchmark::State& state)
{
    Fixture& f = fixture();
    const RunnerTools tools { f.tools.node, f.emptyScript };
    for (auto _ : state)
        runOnce(state, tools, u"fetch"_s, f.dir.path(), "{}");
}

void runnerScriptFetch(benchmark::State& state)
{
    Fixture& f = fixture();
    const QByteArray input = R"({"credentials":{},"requests":[{"id":"w1","metric":"orders","params":{},)"
                             R"("range":"7d","granularity":"day","from":"2025-01-01T00:00:00.000Z",)"
                             R"("to":"2025-01-08T00:00:00.000Z","comparePrevious":true}]})";
    for (auto _ : state)
        runOnce(state, f.tools, u"fetch"_s, f.app, input);
}

void runnerScriptRun(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        runOnce(state, f.tools, u"run"_s, f.plugin, R"({"secrets":{}})");
}

} // namespace

BENCHMARK(nodeStartup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(processLayerOnEmptyScript)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(runnerScriptFetch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(runnerScriptRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// The runs wait on the application's event loop.
int main(int argc, char** argv) { return runBenchmarks<QCoreApplication>(argc, argv); }
