// The development server under a long run: resident memory before and after 20,000 loopback
// metrics-batch requests (it keeps a bounded window of recorded requests), and the cost of one
// catalogue answer.
#include "devserver/dev_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

using namespace bl::dev;
using namespace Qt::StringLiterals;

namespace {

// Resident set size of this process (client and server both) in MiB.
double residentMiB()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// A batch of 12 queries over the server's own connections, as the application sends it.
QByteArray batchBody(const DevServer& server)
{
    QJsonArray requests;
    for (const Integration& i : server.backend().integrationList()) {
        for (const QString& metric : i.availableMetrics) {
            if (requests.size() == 12)
                break;
            requests.append(
                QJsonObject { { u"integrationId"_s, i.id }, { u"metric"_s, metric }, { u"granularity"_s, u"day"_s },
                    { u"range"_s, u"30d"_s }, { u"series"_s, true }, { u"params"_s, QJsonObject {} } });
        }
    }
    return QJsonDocument(QJsonObject { { u"requests"_s, requests } }).toJson(QJsonDocument::Compact);
}

// Sends `count` batch requests, eight in flight at a time, and waits for every answer.
qint64 sendBatches(QNetworkAccessManager& session, DevServer& server, const QString& token, int count)
{
    QNetworkRequest request(server.url(u"v1/metrics/batch"_s));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    const QByteArray body = batchBody(server);
    QEventLoop loop;
    int started = 0;
    int finished = 0;
    qint64 failed = 0;
    std::function<void()> startOne = [&] {
        ++started;
        QNetworkReply* reply = session.post(request, body);
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
            if (reply->error() != QNetworkReply::NoError)
                ++failed;
            reply->readAll();
            reply->deleteLater();
            if (++finished == count)
                loop.quit();
            else if (started < count)
                startOne();
        });
    };
    for (int k = 0; k < 8 && k < count; ++k)
        startOne();
    loop.exec();
    return failed;
}

void longRun(benchmark::State& state)
{
    const int requests = int(state.range(0));
    for (auto _ : state) {
        DevServer server;
        if (!server.listen())
            state.SkipWithError("cannot listen");
        const QString token = server.issueToken();
        QNetworkAccessManager session;
        // Warm up past the recorded window, so the allocator and Qt's caches are settled.
        sendBatches(session, server, token, int(DevServer::recordedLimit) + 200);
        const double before = residentMiB();
        const qint64 failed = sendBatches(session, server, token, requests);
        const double after = residentMiB();
        state.counters["rss_before_MiB"] = before;
        state.counters["rss_after_MiB"] = after;
        state.counters["rss_growth_MiB"] = after - before;
        state.counters["recorded"] = double(server.requests().size());
        state.counters["failed"] = double(failed);
    }
}
BENCHMARK(longRun)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

void catalogueAnswer(benchmark::State& state)
{
    DevServer server;
    for (auto _ : state) {
        auto catalogue = server.backend().catalogue();
        benchmark::DoNotOptimize(catalogue);
    }
}
BENCHMARK(catalogueAnswer)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return runBenchmarks<QCoreApplication>(argc, argv); }
