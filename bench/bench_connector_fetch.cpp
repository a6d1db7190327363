// One fetch of 12 metrics from one custom app, the whole road (secrets, the runner process, the
// runner script, decoding, both logs), against starting Node.js alone on an empty script.
#include "base/clock.h"
#include "bench_files.h"
#include "core/stores/secret_store.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/runs/connector_runner.h"
#include "runtime/runtime_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoroTask>

#include "bench_main.h"

#include <benchmark/benchmark.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Sizes the manifest's metrics, the requests and the check on the outcomes alike, so the three
// cannot drift apart.
constexpr int kMetrics = 12;

// A complete custom app in a temporary folder, with its secret and its requests, ready to fetch.
// The folder is declared first and so destroyed last, taking the scripts and logs with it.
struct Fixture {
    QTemporaryDir dir;
    SystemClock clock;
    InMemorySecretStore secrets;
    RuntimeState state;
    QString emptyScript;
    LoadedConnector app;
    QList<ConnectorMetricRequest> requests;

    Fixture()
    {
        qputenv("NOTCH_SUPPORT_DIR", dir.filePath(u"support"_s).toUtf8()); // the logs go here
        emptyScript = write(u"empty.mjs"_s, "");
        QJsonArray metrics;
        // The ids m0 to m11 are the ones the requests below ask for.
        for (int i = 0; i < kMetrics; ++i)
            metrics.append(QJsonObject { { u"id"_s, u"m%1"_s.arg(i) }, { u"label"_s, u"Metric"_s },
                { u"shortLabel"_s, u"M"_s }, { u"unit"_s, u"count"_s },
                { u"shape"_s, QJsonObject { { u"kind"_s, u"scalar"_s } } }, { u"methodology"_s, u"m"_s } });
        // The key "token" ties three places together: this field, the secret stored below and
        // ctx.credentials.token in the script.
        const QJsonObject field { { u"key"_s, u"token"_s }, { u"label"_s, u"Token"_s }, { u"type"_s, u"secret"_s },
            { u"required"_s, true } };
        const QJsonObject manifest { { u"schemaVersion"_s, 1 }, { u"id"_s, u"bench"_s }, { u"name"_s, u"Bench"_s },
            { u"description"_s, u"d"_s }, { u"auth"_s, QJsonArray { field } }, { u"allowedHosts"_s, QJsonArray {} },
            { u"metrics"_s, metrics }, { u"refreshIntervalSeconds"_s, 300 }, { u"timeoutMs"_s, 5000 },
            { u"entry"_s, u"index.mjs"_s }, { u"createdAt"_s, u"c"_s }, { u"updatedAt"_s, u"u"_s } };
        QDir().mkpath(dir.filePath(u"bench"_s));
        write(u"bench/manifest.json"_s, QJsonDocument(manifest).toJson());
        // The script contacts no host and answers at once, so the time measured is that of the
        // road around it. Its value is the length of the token, 3 for "yes".
        write(u"bench/index.mjs"_s,
            "export async function fetchMetric(request, ctx) {\n"
            "  return { value: ctx.credentials.token.length, points: [{ t: request.from, v: 1 }] };\n}\n");
        // Takes the app from its folder, so the manifest and the script have to be written by now.
        app = *ConnectorRegistry::makeEntry(dir.filePath(u"bench"_s), { { u"bench"_s, u"yes"_s } });
        // Blocks until the secret is stored; the first fetch needs it.
        QCoro::waitFor(secrets.write(u"token"_s, SecretKey::plugin(u"bench"_s, u"token"_s)));
        // Taken once, so all requests in all iterations cover the same week.
        const PluginWindow window = PluginWindow::ending(TimeRange::week, clock.now());
        for (int i = 0; i < kMetrics; ++i)
            requests << ConnectorMetricRequest::make(u"w%1"_s.arg(i), u"m%1"_s.arg(i), window);
    }

    QString write(const QString& name, const QByteArray& content)
    {
        return writeBenchFile(dir.filePath(name), content);
    }
};

Fixture& fixture()
{
    // Built on the first call and kept, because the library may call a benchmark function several
    // times while it looks for an iteration count. Waiting for the secret runs an event loop,
    // which a global built before main would have no application object for.
    static Fixture f;
    return f;
}

void nodeStartupAlone(benchmark::State& state)
{
    Fixture& f = fixture();
    // Looked up before the loop, so the search for Node.js is not counted.
    const QString node = locateRunnerTools().node;
    for (auto _ : state) {
        QProcess process;
        // The runner's own environment, so that both benchmarks start Node.js under like
        // conditions.
        process.setProcessEnvironment(RunnerProcess::environment());
        process.start(node, { f.emptyScript });
        // Waits up to 10 s; a process that did not start or finish fails here before its exit code
        // is looked at.
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            state.SkipWithError("node failed");
    }
}

void fetchTwelveMetrics(benchmark::State& state)
{
    Fixture& f = fixture();
    // One runner serves all iterations, so its construction is not timed.
    const ConnectorRunner runner(f.secrets, {}, f.state, f.clock);
    for (auto _ : state) {
        auto task = runner.fetchMetrics(f.app, f.requests);
        const QList<ConnectorMetricOutcome> outcomes = QCoro::waitFor(task);
        if (outcomes.size() != kMetrics)
            state.SkipWithError("the fetch did not answer every metric");
        benchmark::DoNotOptimize(outcomes.size());
    }
}

} // namespace

// Wall time, because the work happens in a child process while this one waits; its own processor
// time would show little of it.
BENCHMARK(nodeStartupAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fetchTwelveMetrics)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return runBenchmarks<QCoreApplication>(argc, argv); }
