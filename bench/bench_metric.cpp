#include "core/records/metric.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

using namespace bl;

namespace {

QByteArray batchOf(int seriesCount, int pointCount)
{
    QJsonArray results;
    for (int s = 0; s < seriesCount; ++s) {
        MetricSeries series;
        series.integrationId = QStringLiteral("int_%1").arg(s);
        series.metric = QStringLiteral("revenue");
        series.unit = MetricUnit::currency;
        series.currency = QStringLiteral("USD");
        series.value = 123456 + s;
        series.previousValue = 100000;
        series.delta = MetricDelta { 23456, 23.4 };
        series.from = QStringLiteral("2025-01-01T00:00:00.000Z");
        series.to = QStringLiteral("2025-04-01T00:00:00.000Z");
        series.generatedAt = QStringLiteral("2025-04-01T00:00:00.000Z");
        for (int p = 0; p < pointCount; ++p)
            series.points.append({ QStringLiteral("2025-01-01T00:00:00.000Z"), double(p * 37 % 1000) });
        results.append(MetricResult(series).toJson());
    }
    return QJsonDocument(QJsonObject { { QStringLiteral("results"), results } }).toJson(QJsonDocument::Compact);
}

const QByteArray& batchBytes()
{
    static const QByteArray bytes = batchOf(48, 90);
    return bytes;
}

// The parser alone: the floor that strict decoding is measured against.
void parseBatch(benchmark::State& state)
{
    const QByteArray& bytes = batchBytes();
    for (auto _ : state) {
        auto document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(parseBatch)->Unit(benchmark::kMicrosecond);

// Parsing and reading every record of a refresh's batch reply.
void decodeBatch(benchmark::State& state)
{
    const QByteArray& bytes = batchBytes();
    for (auto _ : state) {
        auto response = MetricBatchResponse::fromJson(JsonReader::parse(bytes));
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(decodeBatch)->Unit(benchmark::kMicrosecond);

// The two above, alternated in one loop so that both meet the same machine load, each going
// first every other time (the one that follows finds the memory the other just freed); the ratio
// of the medians of their thread CPU times.
void decodeToParse(benchmark::State& state)
{
    const QByteArray& bytes = batchBytes();
    std::vector<double> parse;
    std::vector<double> decode;
    bool parseFirst = true;
    for (auto _ : state) {
        for (int step = 0; step < 2; ++step) {
            const bool parsing = (step == 0) == parseFirst;
            const double start = threadCpuSeconds();
            if (parsing) {
                auto document = QJsonDocument::fromJson(bytes);
                benchmark::DoNotOptimize(document);
            } else {
                auto response = MetricBatchResponse::fromJson(JsonReader::parse(bytes));
                benchmark::DoNotOptimize(response);
            }
            (parsing ? parse : decode).push_back(threadCpuSeconds() - start);
        }
        parseFirst = !parseFirst;
    }
    state.counters["ratio"] = median(decode) / median(parse);
}
BENCHMARK(decodeToParse)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWithRatios(argc, argv, [](const RecordingReporter& reporter) {
        if (const auto ratio = reporter.counter("decodeToParse", "ratio"))
            printRatio("batch decode", *ratio, 1.5);
    });
}
