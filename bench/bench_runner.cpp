// What one custom-app run costs beyond starting Node.js: Node alone on an empty script, our process
// layer on the same script, and whole runs of the runner script on a small app and plugin (in the
// sandbox, where bubblewrap can set one up; NOTCH_BWRAP_PATH naming none and NOTCH_LANDLOCK=off take
// the other modes); what the reaper, the kernel's confinement and the permission options add; a
// run that floods standard error; and what each connection of a run costs on its way out.
//
// Ends with "ratio: custom-app run = <run / node -e ''> (goal <= 1.3)": the CPU time of the child
// processes of a whole sandboxed run against that of `node -e ''`, over alternating pairs.
#include "bench_files.h"
#include "bench_ratio.h"
#include "runtime/runs/runner_process.h"

#include "runtime/confinement/kernel_confinement.h"
#include "runtime/runs/node_permissions.h"
#include "runtime/runs/start_report.h"

#include "devserver/dev_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <optional>
#include <sys/resource.h>

#include <QCoroTask>

#include "bench_main.h"

#include <benchmark/benchmark.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

struct Fixture {
    QTemporaryDir dir;
    RunnerTools tools;
    NodePermissions::VersionCache versions; // as the runners of the application share one
    QString emptyScript;
    QString app;
    QString plugin;
    QString flood;
    QByteArray fetchInput = R"({"credentials":{},"requests":[{"id":"w1","metric":"orders","params":{},)"
                            R"("range":"7d","granularity":"day","from":"2025-01-01T00:00:00.000Z",)"
                            R"("to":"2025-01-08T00:00:00.000Z","comparePrevious":true}]})";

    Fixture()
    {
        // NOTCH_RUNNER_PATH, or the copy in the build tree's share/brightledger; bubblewrap tried once, as
        // the application does before its first run.
        tools = QCoro::waitFor(withSandboxChecked(locateRunnerTools(), nullptr));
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
        flood = dir.filePath(u"flood"_s);
        QDir().mkpath(flood);
        write(u"flood/manifest.json"_s,
            R"({"entry":"index.mjs","allowedHosts":[],"timeoutMs":60000,"metrics":[{"id":"orders"}]})");
        write(u"flood/index.mjs"_s,
            "const line = 'x'.repeat(16383) + '\\n';\n"
            "export function fetchMetric() {\n"
            "  const flood = () => { while (process.stderr.write(line)); process.stderr.once('drain', flood); };\n"
            "  flood();\n"
            "  return new Promise(() => {});\n"
            "}\n");
    }

    QString write(const QString& name, const QByteArray& content)
    {
        return writeBenchFile(dir.filePath(name), content);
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
    auto task
        = RunnerProcess::run(tools, { verb, u"--dir"_s, folder }, folder, input, 7.0, nullptr, &fixture().versions);
    const RunnerOutput output = QCoro::waitFor(task);
    if (output.status != 0 || output.killed)
        state.SkipWithError("the run failed");
    benchmark::DoNotOptimize(output.stdout.size());
}

// Starts `program` with the run's environment and waits for it; the seconds it took. With `report`,
// its child end stays open in the program, as the reaper's start report in a run.
double timeProcess(
    benchmark::State& state, const QString& program, const QStringList& arguments, StartReport* report = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProcessEnvironment(RunnerProcess::environment()); // the same start-up work as a run
    if (report)
        process.setChildProcessModifier([report] { report->keepInChild(); });
    process.start(program, arguments);
    if (report)
        report->closeChildEnd();
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        state.SkipWithError("the process failed");
    return double(timer.nsecsElapsed()) / 1e9;
}

void nodeStartup(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        timeProcess(state, f.tools.node, { u"-e"_s, u""_s });
}

// What the reaper and the permission options each add to starting Node.js.
void nodeUnderReaper(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        timeProcess(state, f.tools.reaper, { f.tools.node, u"-e"_s, u""_s });
}

// The kernel's confinement as the reaper sets it up without the sandbox (Landlock and the seccomp
// filter), against nodeUnderReaper: its set-up cost.
void nodeUnderKernelConfinement(benchmark::State& state)
{
    Fixture& f = fixture();
    if (const std::optional<QString> problem = KernelConfinement::problem())
        state.SkipWithError(qPrintable(*problem));
    for (auto _ : state) {
        StartReport report;
        timeProcess(state, f.tools.reaper,
            report.reaperOptions(false)
                + QStringList { u"--confine"_s, u"--read"_s, f.app, f.tools.node, u"-e"_s, u""_s },
            &report);
    }
}

void nodeUnderPermissionModel(benchmark::State& state)
{
    Fixture& f = fixture();
    const auto version = QCoro::waitFor(NodePermissions::versionOf(f.tools.node, &f.versions));
    const QStringList options = NodePermissions::arguments(version, { f.app, f.tools.script });
    if (options.isEmpty())
        state.SkipWithError("this Node.js has no permission model we use");
    for (auto _ : state)
        timeProcess(state, f.tools.node, options + QStringList { u"-e"_s, u""_s });
}

void processLayerOnEmptyScript(benchmark::State& state)
{
    Fixture& f = fixture();
    const RunnerTools tools { f.tools.node, f.emptyScript, f.tools.reaper };
    for (auto _ : state)
        runOnce(state, tools, u"fetch"_s, f.dir.path(), "{}");
}

void runnerScriptFetch(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        runOnce(state, f.tools, u"fetch"_s, f.app, f.fetchInput);
}

void runnerScriptRun(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        runOnce(state, f.tools, u"run"_s, f.plugin, R"({"secrets":{}})");
}

std::optional<double> runRatio;
constexpr int kPairs = 20;

// Every descendant reaped so far, the run's sandbox and Node.js under the reaper included.
double childrenCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One `node -e ''` and one whole fetch run in turn, a fixed number of pairs, so both see the same
// machine state. What counts is the CPU time of the child processes (the reaper, bubblewrap and
// Node.js): on a shared machine it does not grow with the wait for a core, as real time does.
void customAppRunAgainstNode(benchmark::State& state)
{
    Fixture& f = fixture();
    // The mode as the application takes it here: NOTCH_BWRAP_PATH and NOTCH_LANDLOCK=off choose.
    state.SetLabel(!f.tools.sandbox.isEmpty() ? "sandboxed"
            : f.tools.kernelConfined          ? "kernel-confined"
                                              : "fence alone");
    double nodeCpu = 0;
    double runCpu = 0;
    for (auto _ : state) {
        const double cpuBefore = childrenCpuSeconds();
        timeProcess(state, f.tools.node, { u"-e"_s, u""_s });
        const double cpuBetween = childrenCpuSeconds();
        runOnce(state, f.tools, u"fetch"_s, f.app, f.fetchInput);
        nodeCpu += cpuBetween - cpuBefore;
        runCpu += childrenCpuSeconds() - cpuBetween;
    }
    if (nodeCpu <= 0)
        return;
    runRatio = runCpu / nodeCpu;
    state.counters["ratio"] = *runRatio;
    state.counters["node_cpu_ms"] = nodeCpu * 1000 / double(state.iterations());
    state.counters["run_cpu_ms"] = runCpu * 1000 / double(state.iterations());
}

qint64 residentKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// A run that floods standard error until its deadline: how late the run ends after the deadline
// (the terminate request, and Node.js ending), and how far our memory grows meanwhile.
void floodedRunDeadline(benchmark::State& state)
{
    Fixture& f = fixture();
    constexpr double killAfter = 1.0;
    double late = 0;
    qint64 growth = 0;
    for (auto _ : state) {
        const qint64 before = residentKiB();
        qint64 peak = before;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&peak] { peak = std::max(peak, residentKiB()); });
        sampler.start(5);
        QElapsedTimer timer;
        timer.start();
        auto task = RunnerProcess::run(
            f.tools, { u"fetch"_s, u"--dir"_s, f.flood }, f.flood, f.fetchInput, killAfter, nullptr, &f.versions);
        const RunnerOutput output = QCoro::waitFor(task);
        late = std::max(late, double(timer.nsecsElapsed()) / 1e6 - killAfter * 1000);
        growth = std::max(growth, peak - before);
        if (!output.killed)
            state.SkipWithError("the deadline did not fire");
    }
    state.counters["late_ms"] = late;
    state.counters["rss_growth_MiB"] = double(growth) / 1024;
}

// Runs whose app opens state.range(0) connections, one after another, to a local HTTP server it may
// reach. Against the same runs with none, the cost of each connection on the run's way out: through
// the proxy where the kernel confines the run (a connection to it, the claim and the relay), straight
// from Node.js with the fence alone.
void connectionsOnTheWayOut(benchmark::State& state)
{
    Fixture& f = fixture();
    static dev::DevServer server;
    if (server.port() == 0) {
        if (!server.listen())
            state.SkipWithError("the local server did not start");
        server.script(
            u"GET"_s, u"custom/orders"_s, dev::ScriptedAnswer::reply(200, QByteArray(R"({"count":1})")).sticky());
    }
    const QString folder = f.dir.filePath(u"net"_s);
    QDir().mkpath(folder);
    f.write(u"net/manifest.json"_s,
        R"({"entry":"index.mjs","allowedHosts":["127.0.0.1"],"timeoutMs":20000,"metrics":[{"id":"orders"}]})");
    f.write(u"net/index.mjs"_s,
        "import net from 'node:net';\n"
        "const ask = (port) => new Promise((resolve, reject) => {\n"
        "  const socket = net.connect({ host: '127.0.0.1', port }, () =>\n"
        "    socket.write('GET /custom/orders HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n'));\n"
        "  let text = '';\n"
        "  socket.on('data', (data) => {\n"
        "    text += data;\n"
        "    if (text.endsWith('}')) { socket.destroy(); text.startsWith('HTTP/1.1 200') ? resolve(1) : reject(new "
        "Error(text)); }\n"
        "  });\n"
        "  socket.on('close', () => reject(new Error(`closed after: ${text}`)));\n"
        "  socket.on('error', reject);\n"
        "});\n"
        "export async function fetchMetric(request) {\n"
        "  let value = 0;\n"
        "  for (let i = 0; i < request.params.count; i += 1) value += await ask(request.params.port);\n"
        "  return { value };\n"
        "}\n");
    const QByteArray input
        = QStringLiteral(R"({"requests":[{"id":"w1","metric":"orders","params":{"count":%1,"port":%2}}]})")
              .arg(state.range(0))
              .arg(server.port())
              .toUtf8();
    state.SetLabel(!f.tools.sandbox.isEmpty() ? "sandboxed"
            : f.tools.kernelConfined          ? "kernel-confined"
                                              : "fence alone");
    for (auto _ : state) {
        auto task = RunnerProcess::run(
            f.tools, { u"fetch"_s, u"--dir"_s, folder }, folder, input, 20.0, nullptr, &f.versions, { u"127.0.0.1"_s });
        const RunnerOutput output = QCoro::waitFor(task);
        if (output.status != 0 || output.killed || !output.stdout.contains(R"("ok":true)")) {
            std::fprintf(stderr, "%s\n%s\n", output.stdout.constData(), output.stderr.right(2000).constData());
            state.SkipWithError("the run failed");
        }
    }
}

} // namespace

BENCHMARK(nodeStartup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(nodeUnderReaper)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(nodeUnderKernelConfinement)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(nodeUnderPermissionModel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(processLayerOnEmptyScript)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(runnerScriptFetch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(runnerScriptRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(customAppRunAgainstNode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kPairs);
BENCHMARK(floodedRunDeadline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(connectionsOnTheWayOut)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

// The runs wait on the application's event loop.
int main(int argc, char** argv)
{
    const int status = runBenchmarks<QCoreApplication>(argc, argv);
    if (runRatio)
        printRatio("custom-app run", *runRatio, 1.3);
    return status;
}
