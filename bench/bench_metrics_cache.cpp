/*
 * Times the metrics cache at the points where a refresh meets it: building a key, reading a series
 * held in memory, reading one back from disk, and storing one. The benchmarks share one widget id,
 * range and parameter map, so what storeSeries puts in is what cachedSeries asks for. Each
 * benchmark that touches the disk works in its own temporary directory, so none finds files left
 * by another.
 */
#include "backend/metrics_cache.h"
#include "base/clock.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include "bench_main.h"

#include <benchmark/benchmark.h>

using namespace bl;

namespace {

// One widget's series as the refresh pipeline stores it: 90 daily points.
MetricSeries widgetSeries()
{
    MetricSeries series;
    series.integrationId = QStringLiteral("int_1");
    series.metric = QStringLiteral("revenue");
    series.unit = MetricUnit::currency;
    series.currency = QStringLiteral("USD");
    series.value = 123456;
    series.previousValue = 100000;
    series.delta = MetricDelta { 23456, 23.4 };
    series.range = TimeRange::quarter;
    series.from = QStringLiteral("2025-01-01T00:00:00.000Z");
    series.to = QStringLiteral("2025-04-01T00:00:00.000Z");
    series.generatedAt = QStringLiteral("2025-04-01T00:00:00.000Z");
    // The values vary without a random source, so every run encodes the same data: point 27 gives
    // 999, point 28 gives 1036 % 1000 = 36.
    for (int p = 0; p < 90; ++p)
        series.points.append({ QStringLiteral("2025-01-01T00:00:00.000Z"), double(p * 37 % 1000) });
    return series;
}

const QString widgetId = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
const QMap<QString, QString> params { { QStringLiteral("account"), QStringLiteral("acct_9") } };

void cacheKey(benchmark::State& state)
{
    for (auto _ : state) {
        auto key = MetricsCache::cacheKey(widgetId, TimeRange::quarter, params);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(cacheKey);

// The refresh pipeline's cache pass: every widget asks once per refresh, mostly from memory.
void cachedSeriesFromMemory(benchmark::State& state)
{
    // Declared before the cache, so the directory is removed only after the cache using it is
    // gone.
    QTemporaryDir dir;
    SystemClock clock;
    MetricsCache cache(dir.path(), clock);
    cache.storeSeries(widgetSeries(), widgetId, TimeRange::quarter, params);
    for (auto _ : state) {
        auto series = cache.cachedSeries(widgetId, TimeRange::quarter, params);
        benchmark::DoNotOptimize(series);
    }
}
BENCHMARK(cachedSeriesFromMemory)->Unit(benchmark::kMicrosecond);

// The first ask after a restart reads the file.
void cachedSeriesFromFile(benchmark::State& state)
{
    QTemporaryDir dir;
    SystemClock clock;
    {
        // The writer lives only in this block: its memory goes with it and just the stored file
        // remains for the loop.
        MetricsCache writer(dir.path(), clock);
        writer.storeSeries(widgetSeries(), widgetId, TimeRange::quarter, params);
    }
    for (auto _ : state) {
        // A new cache each round has nothing in memory yet, so the read has to go to the file. Its
        // construction and destruction count in the time.
        MetricsCache cache(dir.path(), clock);
        auto series = cache.cachedSeries(widgetId, TimeRange::quarter, params);
        benchmark::DoNotOptimize(series);
    }
}
BENCHMARK(cachedSeriesFromFile)->Unit(benchmark::kMicrosecond);

// Every successful fetch stores its series: encoding and an atomic file write.
void storeSeries(benchmark::State& state)
{
    QTemporaryDir dir;
    SystemClock clock;
    MetricsCache cache(dir.path(), clock);
    const MetricSeries series = widgetSeries();
    // The key stays the same, so after the first round each store replaces an existing entry
    // instead of adding files.
    for (auto _ : state)
        cache.storeSeries(series, widgetId, TimeRange::quarter, params);
}
BENCHMARK(storeSeries)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return runBenchmarks<QCoreApplication>(argc, argv); }
