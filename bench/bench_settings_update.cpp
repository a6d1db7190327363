// One settings change with 20 installed custom apps of about 1 MB each, as a pane's switch makes
// it: the coordinator's main-thread CPU time for `updateSettings` (store, both registries reloaded,
// app overrides, panel, updater). Ends with "ratio: settings update = <update / reading the app
// folders alone> (goal <= 8)": what a change costs beyond reading the files it reloads.
#include "base/clock.h"
#include "coordinator/environment/app_environment.h"
#include "coordinator/notch_port.h"
#include "core/stores/app_paths.h"
#include "core/stores/secret_store.h"
#include "notch/model/notch_layout_model.h"
#include "runtime/apps/connector_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include "bench_ratio.h"

#include "counting_notch.h"

#include <benchmark/benchmark.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

constexpr int kApps = 20;
// 1,048,576 bytes, an upper bound: the script is filled with whole lines only.
constexpr qsizetype kEntryBytes = 1 << 20;

// The id is spliced in twice without JSON escaping, which suits plain ids such as app-07; that one
// gives the name "App app-07". Everything else is the same for each app.
QByteArray manifestFor(const QString& id)
{
    return R"({"schemaVersion":1,"id":")" + id.toUtf8() + R"(","name":"App )" + id.toUtf8()
        + R"(","description":"A benchmark app","version":"1.2.0","icon":{"type":"symbol","name":"chart.bar"},
          "auth":[{"key":"token","label":"API token","type":"secret","required":true}],
          "allowedHosts":["api.example.com"],"metrics":[{"id":"mrr","label":"MRR","shortLabel":"MRR",
          "unit":"currency","currency":"USD","shape":{"kind":"series","granularities":["day"],"compare":true},
          "methodology":"Sum of plans."}],"refreshIntervalSeconds":900,"timeoutMs":15000,"entry":"index.mjs",
          "createdAt":"2026-01-01","updatedAt":"2026-02-01"})";
}

// Ends the program on a failed or short write, since timings over incomplete apps would mean
// nothing.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A support folder holding the apps, each approved for what it asks.
struct Installed {
    QTemporaryDir home;
    QStringList folders;

    Installed()
    {
        // Has to precede the first AppPaths call, which would otherwise not point into the
        // temporary folder.
        qputenv("NOTCH_SUPPORT_DIR", home.filePath(u"support"_s).toUtf8());
        qputenv("NOTCH_CACHE_DIR", home.filePath(u"cache"_s).toUtf8());
        const QByteArray line = "export async function fetchMetric(request) { return { value: 7 }; } // padding\n";
        // The line has 79 bytes, so it is repeated 13,273 times and the script has 1,048,567
        // bytes.
        const QByteArray script = line.repeated(kEntryBytes / line.size());
        QDir().mkpath(AppPaths::connectorsDirectory());
        for (int i = 0; i < kApps; ++i) {
            // Two digits with a leading zero, app-00 to app-19, so the order by name is the order
            // by number. The folder carries the same id as its manifest.
            const QString id = u"app-%1"_s.arg(i, 2, 10, QChar(u'0'));
            const QString folder = QDir(AppPaths::connectorsDirectory()).filePath(id);
            QDir().mkpath(folder);
            write(folder + u"/manifest.json"_s, manifestFor(id));
            write(folder + u"/index.mjs"_s, script);
            folders.append(folder);
        }
    }
};

// Keeps only pointers to the clock and the session, so both must outlive the environment built
// from the result. The counting panel and the in-memory secrets keep the desktop and its secret
// store out of the measurement.
AppEnvironment::Dependencies dependencies(const Installed& installed, Clock& clock, QNetworkAccessManager& session)
{
    AppEnvironment::Dependencies d;
    d.clock = &clock;
    d.session = &session;
    d.installFolder = installed.home.filePath(u"install"_s);
    d.notch = [](NotchLayoutModel&, const AppSettings&) { return std::make_unique<CountingNotch>(); };
    d.secretStore = [] { return std::make_unique<InMemorySecretStore>(); };
    return d;
}

void settingsUpdate(benchmark::State& state)
{
    const Installed installed;
    SystemClock clock;
    QNetworkAccessManager session;
    AppEnvironment env(dependencies(installed, clock, session));
    // Changes nothing, but makes the registries load, so that connectors() below lists the apps.
    env.preferences().updateSettings([](AppSettings&) {});
    // Approves each app for exactly the grants it was loaded with, keyed by its id; the second
    // update stores them and reloads the apps.
    QMap<QString, QString> approvals;
    for (const LoadedConnector& app : env.connectors().connectors())
        approvals.insert(app.id, app.grants.serialized());
    env.preferences().updateSettings([&approvals](AppSettings& s) { s.approvedConnectors = approvals; });
    qsizetype ready = 0;
    for (const LoadedConnector& app : env.connectors().connectors())
        ready += app.state.isReady() ? 1 : 0;
    // An app that is not ready could cost less to reload and make the update look cheaper than it
    // is.
    if (ready != kApps)
        state.SkipWithError("not every app is installed and ready");

    double cpu = 0;
    bool dwell = false;
    for (auto _ : state) {
        // Alternates between 200 and 100, so each round after the first really differs from the
        // settings before it.
        dwell = !dwell;
        const double before = threadCpuSeconds();
        env.preferences().updateSettings([dwell](AppSettings& s) { s.hoverDwellMilliseconds = dwell ? 200 : 100; });
        cpu += threadCpuSeconds() - before;
    }
    // 0.8 s over 20 rounds is 40 ms an update.
    state.counters["main_thread_ms"] = cpu * 1000 / double(state.iterations());
}
// The count is part of the name main() looks up, here and for readAppFolders.
BENCHMARK(settingsUpdate)->Iterations(20)->Unit(benchmark::kMillisecond);

// The floor: reading both files of every app folder, and nothing else.
void readAppFolders(benchmark::State& state)
{
    // A fresh set of the same files in a temporary folder of its own.
    const Installed installed;
    double cpu = 0;
    for (auto _ : state) {
        const double before = threadCpuSeconds();
        qsizetype bytes = 0;
        for (const QString& folder : installed.folders) {
            // The whole content is read, about 21 MB a round over the 20 apps, on the main thread
            // like the update it is compared with.
            for (const QString& name : { u"manifest.json"_s, u"index.mjs"_s }) {
                QFile file(folder + u'/' + name);
                if (file.open(QIODevice::ReadOnly))
                    bytes += file.readAll().size();
            }
        }
        // The sum exists only to give the reads a result that the compiler must keep.
        benchmark::DoNotOptimize(bytes);
        cpu += threadCpuSeconds() - before;
    }
    state.counters["main_thread_ms"] = cpu * 1000 / double(state.iterations());
}
BENCHMARK(readAppFolders)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Runs after the benchmarks. Both figures are milliseconds per round, so 40 against 8 gives a
    // ratio of 5; if one is missing or the reading took no measurable time, nothing is printed.
    return runBenchmarksWithRatios(argc, argv, [](const RecordingReporter& reporter) {
        const std::optional<double> update = reporter.counter("settingsUpdate/iterations:20", "main_thread_ms");
        const std::optional<double> read = reporter.counter("readAppFolders/iterations:20", "main_thread_ms");
        if (update && read && *read > 0)
            printRatio("settings update", *update / *read, 8);
    });
}
