#include "core/metric.h"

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

void decodeBatch(benchmark::State& state)
{
    const QByteArray bytes = batchOf(48, 90);
    for (auto _ : state) {
        auto response = MetricBatchResponse::fromJson(JsonReader::parse(bytes));
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(decodeBatch)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
