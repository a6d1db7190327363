// What following the app folders costs on the main thread: loading 200 app folders (both files
// read, manifest decoded, digest taken), and whole registry reloads of 200 app or plugin folders
// (listing, loading, sorting, comparing with the published list), as every change in them causes.
#include "runtime/apps/connector_registry.h"
#include "runtime/apps/plugin_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "bench_main.h"

#include <benchmark/benchmark.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

constexpr int kApps = 200;

QByteArray manifestFor(const QString& id)
{
    QByteArray metrics;
    for (int m = 0; m < 3; ++m) {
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
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

struct AppFolders {
    QTemporaryDir dir;
    QMap<QString, QString> approvals;

    AppFolders()
    {
        const QByteArray script = QByteArray("export async function fetchMetric(request) { return { value: 7 }; }\n")
                                      .repeated(120); // about 8 KiB
        for (int i = 0; i < kApps; ++i) {
            const QString id = u"app-%1"_s.arg(i, 3, 10, QChar(u'0'));
            const QString folder = dir.filePath(id);
            QDir().mkpath(folder);
            write(folder + u"/manifest.json"_s, manifestFor(id));
            write(folder + u"/index.mjs"_s, script);
            if (i % 2 == 0)
                approvals.insert(id, u"g1|hosts:api.example.com,cdn.example.com|cred:|auth:token"_s);
        }
    }
};

void BM_LoadAppFolders(benchmark::State& state)
{
    const AppFolders folders;
    for (auto _ : state) {
        const QStringList names = QDir(folders.dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        int loaded = 0;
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

int main(int argc, char** argv) { return runBenchmarks<QCoreApplication>(argc, argv); }
