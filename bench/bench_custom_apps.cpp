// What following the app folders costs on the main thread: loading 200 app folders (both files
// read, manifest decoded, digest taken), and whole registry reloads of 200 app or plugin folders
// (listing, loading, sorting, comparing with the published list), as an approval change causes.
// Ends with "ratio: registry reload = <main-thread time of the watcher's reload of 2,000 folders,
// one of them changed / reading the same files alone on the main thread> (goal <= 0.1)".
#include "runtime/apps/connector_registry.h"
#include "runtime/apps/plugin_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Sizes AppFolders by default and PluginFolders too. The checks after loading compare against it
// and the items-per-second figures multiply by it, so folders built and folders counted stay
// equal.
constexpr int kApps = 200;
// Shared by BM_WatchedRegistryReload and BM_ReadAppFiles: both divide by it, so the ratio in
// main() compares reloads and reads of equally many folders.
constexpr int kWatchedApps = 2000;

// Splices the id and three metrics, m0 to m2, into raw string pieces. The id goes in unescaped, so
// it must hold no quotes or backslashes; app-0007 gives the name "App app-0007".
QByteArray manifestFor(const QString& id)
{
    QByteArray metrics;
    for (int m = 0; m < 3; ++m) {
        // The comma goes before each metric but the first, since JSON allows none after the last.
        if (m > 0)
            metrics += ',';
        metrics += R"({"id":"m)" + QByteArray::number(m)
            + R"(","label":"Metric","shortLabel":"M","unit":"currency","currency":"USD",
              "format":{"decimals":0,"compact":true,"prefix":"","suffix":""},
              "shape":{"kind":"series","granularities":["day","week"],"compare":true},
              "methodology":"Sum of paid invoices in the window."})";
    }
    return R"({"schemaVersion":1,"id":")" + id.toUtf8() + R"(","name":"App )" + id.toUtf8()
        + R"(","description":"A benchmark app","version":"1.2.0","icon":{"type":"symbol","name":"chart.bar"},
          "authMode":"api_key","auth":[{"key":"token","label":"API token","type":"secret","required":true}],
          "allowedHosts":["api.example.com","cdn.example.com"],"metrics":[)"
        + metrics + R"(],"refreshIntervalSeconds":900,"timeoutMs":15000,"entry":"index.mjs",
          "createdAt":"2026-01-01","updatedAt":"2026-02-01"})";
}

void write(const QString& path, const QByteArray& bytes)
{
    // A short write counts as a failure as well, and qFatal ends the program, so no benchmark runs
    // over half-made folders. The QFile destructor closes the file before the caller goes on.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Owns the folders on disk: QTemporaryDir deletes them with this object, so it is declared before
// any registry that reads them and outlives it.
struct AppFolders {
    QTemporaryDir dir;
    QMap<QString, QString> approvals;

    explicit AppFolders(int count = kApps)
    {
        const QByteArray script = QByteArray("export async function fetchMetric(request) { return { value: 7 }; }\n")
                                      .repeated(120); // about 8 KiB
        for (int i = 0; i < count; ++i) {
            // Padding to four digits turns 7 into app-0007, a name BM_WatchedRegistryReload spells
            // out; a change of pattern here must be made there too.
            const QString id = u"app-%1"_s.arg(i, 4, 10, QChar(u'0'));
            const QString folder = dir.filePath(id);
            QDir().mkpath(folder);
            write(folder + u"/manifest.json"_s, manifestFor(id));
            write(folder + u"/index.mjs"_s, script);
            // Only even-numbered apps get an approval, so a load meets both cases: 100 with and
            // 100 without among 200.
            if (i % 2 == 0)
                approvals.insert(id, u"g1|hosts:api.example.com,cdn.example.com|cred:|auth:token"_s);
        }
    }
};

void BM_LoadAppFolders(benchmark::State& state)
{
    const AppFolders folders;
    for (auto _ : state) {
        // Listed inside the loop, so the directory scan is part of the time measured.
        const QStringList names = QDir(folders.dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        int loaded = 0;
        // has_value() adds 1 for a folder that gave an entry and 0 otherwise, so the sum must come
        // to kApps.
        for (const QString& name : names)
            loaded += ConnectorRegistry::makeEntry(folders.dir.filePath(name), folders.approvals).has_value();
        if (loaded != kApps)
            state.SkipWithError("an app folder did not load");
        benchmark::DoNotOptimize(loaded);
    }
    state.SetItemsProcessed(state.iterations() * kApps);
}
BENCHMARK(BM_LoadAppFolders)->Unit(benchmark::kMillisecond);

void BM_ConnectorRegistryReload(benchmark::State& state)
{
    const AppFolders folders;
    ManualClock clock;
    ConnectorRegistry registry(folders.dir.path(), folders.approvals, clock);
    // This untimed reload fills the list first, so the timed ones below meet a list already
    // published from the same folders.
    registry.reload();
    for (auto _ : state) {
        registry.reload();
        benchmark::DoNotOptimize(registry.connectors().size());
    }
    if (registry.connectors().size() != kApps)
        state.SkipWithError("an app folder is missing");
    state.SetItemsProcessed(state.iterations() * kApps);
}
BENCHMARK(BM_ConnectorRegistryReload)->Unit(benchmark::kMillisecond);

// The watcher's reload after one app changed: the scan runs on the registry's thread, so the main
// thread only compares and publishes. Main-thread CPU time per folder.
void BM_WatchedRegistryReload(benchmark::State& state)
{
    const AppFolders folders(kWatchedApps);
    ManualClock clock;
    ConnectorRegistry registry(folders.dir.path(), folders.approvals, clock);
    registry.reload();
    // An odd-numbered app, so the one that changes has no approval.
    const QString changing = folders.dir.filePath(u"app-0007/index.mjs"_s);
    double cpu = 0;
    int round = 0;
    for (auto _ : state) {
        // Keeps the rewrite of the script out of the reported wall time; the CPU counter leaves it
        // out anyway, as it starts further down.
        state.PauseTiming();
        // The rising number makes the script differ from the previous round's, so each reload has
        // a change to find. With the same bytes there would be nothing new to announce, and the
        // loop below waits for an announcement.
        write(changing,
            "export async function fetchMetric() { return { value: " + QByteArray::number(++round) + " }; }\n");
        state.ResumeTiming();
        // A new loop each round: the connection and the timer both have it as receiver and end
        // with it, so a timer left from one round can't quit the next. Connecting before the
        // reload starts means the signal can't be missed.
        QEventLoop loop;
        QObject::connect(&registry, &ConnectorRegistry::connectorsChanged, &loop, &QEventLoop::quit);
        // Ends the wait after ten seconds if no signal comes, so the benchmark can't hang.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        // Counts this thread's CPU time only: neither the sleep inside loop.exec() nor work on
        // another thread adds to it.
        const double before = threadCpuSeconds();
        registry.reloadInBackground();
        loop.exec();
        cpu += threadCpuSeconds() - before;
    }
    // An error here also drops the run from RecordingReporter, so main() prints no ratio from an
    // incomplete reload.
    if (registry.connectors().size() != kWatchedApps || registry.isScanning())
        state.SkipWithError("the reload did not publish every app");
    // Seconds to microseconds, per round, per folder: 0.02 s over 10 rounds is 2,000 us a reload,
    // or 1 us for each of 2,000 folders.
    state.counters["main_thread_us_per_folder"] = cpu * 1e6 / double(state.iterations()) / kWatchedApps;
}
// The fixed count becomes part of the benchmark's name, "/iterations:10", which main() looks up;
// change both together.
BENCHMARK(BM_WatchedRegistryReload)->Iterations(10)->Unit(benchmark::kMillisecond);

// The floor: reading both files of every folder on the main thread, and nothing else.
void BM_ReadAppFiles(benchmark::State& state)
{
    const AppFolders folders(kWatchedApps);
    // Listed once, outside the loop, so that only opening and reading are measured.
    const QStringList names = QDir(folders.dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    double cpu = 0;
    for (auto _ : state) {
        const double before = threadCpuSeconds();
        qsizetype bytes = 0;
        for (const QString& name : names)
            for (const QString& file : { u"/manifest.json"_s, u"/index.mjs"_s }) {
                QFile f(folders.dir.filePath(name) + file);
                if (f.open(QIODevice::ReadOnly))
                    bytes += f.readAll().size();
            }
        cpu += threadCpuSeconds() - before;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["main_thread_us_per_folder"] = cpu * 1e6 / double(state.iterations()) / kWatchedApps;
}
BENCHMARK(BM_ReadAppFiles)->Unit(benchmark::kMillisecond);

// Every manifest has the id "p" and only folder and display names differ, so the count checked in
// BM_PluginRegistryReload holds only if plugins sharing a manifest id are all kept.
struct PluginFolders {
    QTemporaryDir dir;

    PluginFolders()
    {
        const QByteArray script = QByteArray("export async function run(ctx) { return { value: 7 }; }\n").repeated(140);
        for (int i = 0; i < kApps; ++i) {
            const QString folder = dir.filePath(u"plugin-%1"_s.arg(i, 3, 10, QChar(u'0')));
            QDir().mkpath(folder);
            write(folder + u"/manifest.json"_s,
                R"({"schemaVersion":1,"id":"p","name":"Plugin )" + QByteArray::number(i)
                    + R"(","shortLabel":"P","description":"d","unit":"count",
                      "format":{"decimals":0,"compact":true,"prefix":"","suffix":""},"granularities":["day"],
                      "supportsSeries":true,"refreshIntervalSeconds":900,
                      "secrets":[{"key":"token","label":"Token","required":true}],"allowedHosts":["api.example.com"],
                      "timeoutMs":10000,"entry":"index.mjs","createdAt":"c","updatedAt":"u"})");
            write(folder + u"/index.mjs"_s, script);
        }
    }
};

void BM_PluginRegistryReload(benchmark::State& state)
{
    const PluginFolders folders;
    ManualClock clock;
    PluginRegistry registry(folders.dir.path(), {}, clock);
    registry.reload();
    for (auto _ : state) {
        registry.reload();
        benchmark::DoNotOptimize(registry.plugins().size());
    }
    if (registry.plugins().size() != kApps)
        state.SkipWithError("a plugin folder is missing");
    state.SetItemsProcessed(state.iterations() * kApps);
}
BENCHMARK(BM_PluginRegistryReload)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the benchmarks run, as BM_WatchedRegistryReload needs it for its event
    // loop and timer.
    QCoreApplication app(argc, argv);
    return runBenchmarksWithRatios(argc, argv, [](const RecordingReporter& reporter) {
        const std::optional<double> reload
            = reporter.counter("BM_WatchedRegistryReload/iterations:10", "main_thread_us_per_folder");
        const std::optional<double> read = reporter.counter("BM_ReadAppFiles", "main_thread_us_per_folder");
        // Either value is missing if a filter left its benchmark out or it ended in error; then no
        // line is printed. With 1.2 us against 20 us the ratio shows as 0.06.
        if (reload && read && *read > 0)
            printRatio("registry reload", *reload / *read, 0.1);
    });
}
