// One full refresh of 72 widgets against the development server, as the application runs it:
// the coordinator's main-thread CPU time (the server answers from a thread of its own), the batch
// requests sent, the cache files written and the records pushed to the panel. Ends with
// "ratio: full refresh per widget = <refresh / decoding the same answers> (goal <= 12)": what the
// pipeline adds around decoding the batch answers (requests, tile states, cache, panel).
#include "backend/api_client.h"
#include "backend/auth_store.h"
#include "base/clock.h"
#include "coordinator/environment/app_environment.h"
#include "coordinator/notch_port.h"
#include "core/stores/app_paths.h"
#include "core/stores/secret_store.h"
#include "devserver/dev_server.h"
#include "notch/model/notch_layout_model.h"
#include "support/coordinator_test_access.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QCoroTask>

#include "bench_ratio.h"

#include "counting_notch.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Also the divisor of the per-widget figures in both benchmarks, so each must really work on this
// many widgets.
constexpr int widgetCount = 72;

// The development server on a thread of its own, so the main thread's CPU time is the client's.
class ServerThread {
public:
    // The server is built, started and later destroyed through `call`, because Qt sockets and
    // timers belong to the thread that creates them. `m_context` has to be moved first: until then
    // `call` would target the main thread and block on itself.
    ServerThread()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        call([this] {
            m_server = std::make_unique<dev::DevServer>(
                dev::DevServerOptions { 1, QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC) });
            m_server->listen(0);
        });
    }
    // The server goes while the thread's event loop still runs; after quit() a blocking call would
    // never be answered. wait() is needed because destroying a QThread that is still running
    // aborts the program.
    ~ServerThread()
    {
        call([this] { m_server.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    // Returns only once `f` has run on the server's thread, so callers may capture locals by
    // reference and read the results without a lock. Calling it from that thread itself would
    // deadlock.
    template <class F> void call(F f) { QMetaObject::invokeMethod(&m_context, f, Qt::BlockingQueuedConnection); }
    // For use inside `call`, as everywhere below, so that the server is touched from its own
    // thread.
    dev::DevServer& server() { return *m_server; }

private:
    QThread m_thread;
    QObject m_context; // lives on the thread: what `call` runs on
    std::unique_ptr<dev::DevServer> m_server;
};

// Waits in a nested event loop, so network replies and timers of the main thread are still
// delivered meanwhile.
void runToEnd(QCoro::Task<void> task) { QCoro::waitFor(std::move(task)); }

struct Setup {
    QTemporaryDir home;
    // Declared after `home`, so the server stops before the temporary folder is removed.
    ServerThread server;
    QList<QByteArray> answers; // the batch answers as the server sends them
    QString token;
    QUrl base;

    Setup()
    {
        // Set before AppPaths is asked for a path below and before fullRefresh builds its
        // environment, so both work in the temporary folder.
        qputenv("NOTCH_SUPPORT_DIR", home.filePath(u"support"_s).toUtf8());
        qputenv("NOTCH_CACHE_DIR", home.filePath(u"cache"_s).toUtf8());
        QList<NotchWidget> widgets;
        QJsonArray requests;
        server.call([&] {
            base = server.server().baseUrl();
            token = server.server().issueToken();
            // Every metric of every connection over the ranges, round after round until 72.
            QList<NotchWidget> kinds;
            for (const dev::Integration& i : server.server().backend().integrationList()) {
                for (const QString& metric : i.availableMetrics) {
                    for (const TimeRange range : { TimeRange::week, TimeRange::month, TimeRange::quarter }) {
                        NotchWidget w;
                        w.appId = i.provider;
                        w.integrationId = i.id;
                        w.metric = metric;
                        w.range = range;
                        w.size = WidgetSize::oneByOne;
                        kinds.append(w);
                    }
                }
            }
            // The ids stay unique when the queries repeat: with 30 kinds, w30 asks the same as w0,
            // and 72 widgets make two rounds and 12 more. Without any kind the loop is skipped,
            // which also avoids a remainder by zero.
            while (!kinds.isEmpty() && widgets.size() < widgetCount) {
                NotchWidget w = kinds.at(widgets.size() % kinds.size());
                w.id = u"w%1"_s.arg(widgets.size());
                widgets.append(w);
            }
            // Cuts the widgets into batches of the client's own size; mid() shortens the last one,
            // so a size of 50 would give 50 and 22. The backend is called directly, without HTTP,
            // to get the plain answers for decodeAnswers.
            for (qsizetype start = 0; start < widgets.size(); start += APIClient::batchSize) {
                QJsonArray chunk;
                for (const NotchWidget& w : widgets.mid(start, APIClient::batchSize))
                    chunk.append(MetricQueryRequest::fromWidget(w).toJson());
                answers.append(QJsonDocument(server.server().backend().batch(QJsonObject { { u"requests"_s, chunk } }))
                                   .toJson(QJsonDocument::Compact));
            }
        });
        // Saved as a layout file for the environment to load; fullRefresh checks the widget count
        // afterwards.
        NotchLayout layout;
        layout.widgets = widgets;
        QDir().mkpath(AppPaths::supportDirectory());
        QFile file(AppPaths::layoutFile());
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(layout.toJson()).toJson());
        // Lies below the `install` folder that fullRefresh passes as installFolder, and carries
        // the address of this run's server.
        const QString info = home.filePath(u"install/share/brightledger"_s);
        QDir().mkpath(info);
        QFile infoFile(info + u"/Info.json"_s);
        if (infoFile.open(QIODevice::WriteOnly))
            infoFile.write(QJsonDocument(QJsonObject { { u"BLAPIBaseURL"_s, base.toString() } }).toJson());
    }
};

// Counts files, not writes: one rewritten twice counts once. A folder that does not exist gives 0.
int filesWrittenSince(const QString& folder, const QDateTime& since)
{
    int written = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        it.next();
        if (it.fileInfo().lastModified() >= since)
            ++written;
    }
    return written;
}

void fullRefresh(benchmark::State& state)
{
    // Comes first because the environment depends on its variables and files. Clock and session
    // are handed over as plain pointers, so they too are declared before `env` and outlive it.
    Setup setup;
    SystemClock clock;
    QNetworkAccessManager session;
    CountingNotch* notch = nullptr;
    AppEnvironment::Dependencies dependencies;
    dependencies.clock = &clock;
    dependencies.session = &session;
    dependencies.installFolder = setup.home.filePath(u"install"_s);
    // The environment owns the port; `notch` only keeps its address for reading the push count,
    // and is valid as long as `env` lives.
    dependencies.notch = [&notch](NotchLayoutModel&, const AppSettings&) {
        auto port = std::make_unique<CountingNotch>();
        notch = port.get();
        return port;
    };
    dependencies.secretStore = [] { return std::make_unique<InMemorySecretStore>(); };
    AppEnvironment env(std::move(dependencies));
    // The token was issued by this server, and the signed-in state is set directly instead of
    // going through a sign-in.
    runToEnd(env.auth().saveToken(setup.token));
    CoordinatorTestAccess::setIsSignedIn(env, true);
    if (env.layoutModel().layout().widgets.size() != widgetCount)
        state.SkipWithError("the layout does not hold every widget");
    // The connections and the catalogue are known, as after start-up.
    runToEnd(env.connections().refreshConnections());
    runToEnd(env.connections().reloadCatalogue());

    double cpu = 0;
    int requests = 0;
    int cacheWrites = 0;
    int pushes = 0;
    for (auto _ : state) {
        // Drops what the set-up and earlier rounds sent, so the count below covers this round
        // alone.
        setup.server.call([&] { setup.server.server().clearRequests(); });
        const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-1);
        const int pushedBefore = notch->pushes;
        // The CPU clock is read right around the refresh; time spent waiting for the server adds
        // nothing to it.
        const double before = threadCpuSeconds();
        runToEnd(env.refresher().requestRefresh(true));
        cpu += threadCpuSeconds() - before;
        // Keeps the counting and the settling out of the reported real time; the CPU figure is
        // already closed.
        state.PauseTiming();
        setup.server.call(
            [&] { requests += int(setup.server.server().requests(u"POST"_s, u"v1/metrics/batch"_s).size()); });
        cacheWrites += filesWrittenSince(AppPaths::metricsCacheDirectory(), started);
        pushes += notch->pushes - pushedBefore;
        // The refresh's own side tasks (connections, catalogue) end before the next round.
        QEventLoop settle;
        // Lasts 50 ms even if those tasks end sooner, and their work here enters neither time.
        QTimer::singleShot(50, &settle, &QEventLoop::quit);
        settle.exec();
        state.ResumeTiming();
    }
    // The sums become means per round: 0.36 s of CPU time over 10 rounds is 36 ms a refresh, or
    // 500 µs for each of the 72 widgets.
    const double rounds = double(state.iterations());
    state.counters["main_thread_ms"] = cpu * 1000 / rounds;
    state.counters["main_thread_us_per_widget"] = cpu * 1e6 / rounds / widgetCount;
    state.counters["batch_requests"] = requests / rounds;
    state.counters["cache_writes"] = cacheWrites / rounds;
    state.counters["notch_pushes"] = pushes / rounds;
    // Read once, after the last round: 72 means that every tile ended with a series, so the timing
    // covers complete answers.
    state.counters["widgets_with_figure"] = [&env] {
        int shown = 0;
        for (const TileState& s : env.refresher().states())
            shown += s.series() ? 1 : 0;
        return double(shown);
    }();
}
// The fixed count becomes part of the benchmark's name, "fullRefresh/iterations:10", which main()
// looks up; change both together.
BENCHMARK(fullRefresh)->Iterations(10)->Unit(benchmark::kMillisecond);

// The floor: decoding the same batch answers and nothing else.
void decodeAnswers(benchmark::State& state)
{
    Setup setup;
    double cpu = 0;
    for (auto _ : state) {
        const double before = threadCpuSeconds();
        for (const QByteArray& answer : setup.answers) {
            MetricBatchResponse decoded = detail::decodeReply<MetricBatchResponse>(answer);
            // Keeps the compiler from dropping a decode whose result nobody reads.
            benchmark::DoNotOptimize(decoded);
        }
        cpu += threadCpuSeconds() - before;
    }
    // Same name, unit and divisor as in fullRefresh, so main() can divide one by the other.
    state.counters["main_thread_us_per_widget"] = cpu * 1e6 / double(state.iterations()) / widgetCount;
}
BENCHMARK(decodeAnswers)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must exist before any benchmark waits on an event loop.
    QCoreApplication app(argc, argv);
    return runBenchmarksWithRatios(argc, argv, [](const RecordingReporter& reporter) {
        const std::optional<double> refresh
            = reporter.counter("fullRefresh/iterations:10", "main_thread_us_per_widget");
        // A counter is absent when a filter leaves its benchmark out; then no ratio is printed.
        // With 500 µs against 50 µs it would be 10, within the goal.
        const std::optional<double> decode = reporter.counter("decodeAnswers", "main_thread_us_per_widget");
        if (refresh && decode && *decode > 0)
            printRatio("full refresh per widget", *refresh / *decode, 12);
    });
}
