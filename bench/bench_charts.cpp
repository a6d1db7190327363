/*
 * Times the charts in two stages: cutting a series of 100,000 values down to what a tile can show,
 * and painting finished charts into an off-screen image. The data comes from fixed formulas, so
 * each run works on the same numbers. Series and charts are built before the timed loops. The
 * painting benchmarks differ only in the chart they capture in a lambda; one shared loop owns the
 * image and calls it.
 */
#include "tiles/charts/breakdown_charts.h"
#include "tiles/charts/chart_geometry.h"
#include "tiles/charts/chart_rows.h"
#include "tiles/charts/line_charts.h"
#include "tiles/painting.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace bl;

namespace {

// A metric's history: a rising trend with a slow swing and some day-to-day noise.
QList<double> wave(int n)
{
    // The trend and the swing follow t, which runs from 0 to just under 1, so they keep their form
    // at any length: a climb of 400 and nearly two swings. The noise follows the index instead.
    // Values stay above 1000 - 120 - 25 = 855, and n = 0 gives an empty list.
    QList<double> values;
    values.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / n;
        values.append(1000 + 400 * t + 120 * std::sin(t * 12) + 25 * std::sin(i * 1.7));
    }
    return values;
}

// The rectangle is a 300 × 120 area less a margin of 2 at the sides and 2.75 above and below.
QList<QPointF> wavePoints(int n) { return SeriesDownsampler::chartPoints(wave(n), QRectF(2, 2.75, 296, 114.5)); }

void downsample100k(benchmark::State& state)
{
    const QList<QPointF> points = wavePoints(100000);
    for (auto _ : state) {
        // 148 is half the 296 units of width over which wavePoints spreads the series.
        auto reduced = SeriesDownsampler::downsample(points, 148);
        benchmark::DoNotOptimize(reduced);
    }
    state.SetItemsProcessed(state.iterations() * points.size());
}
BENCHMARK(downsample100k)->Unit(benchmark::kMicrosecond);

// What a sparkline's layout does with a long series: place, reduce, smooth.
void sparklineLayout100k(benchmark::State& state)
{
    const Sparkline chart { wave(100000), QColor(94, 158, 255), true, 0.45 };
    for (auto _ : state) {
        auto layout = chart.layout(QRectF(0, 0, 300, 120));
        benchmark::DoNotOptimize(layout);
    }
}
BENCHMARK(sparklineLayout100k)->Unit(benchmark::kMicrosecond);

void bucketAverages100k(benchmark::State& state)
{
    const QList<double> values = wave(100000);
    for (auto _ : state) {
        // 100,000 does not divide evenly by 99: buckets of 1010 values would leave 10 over, so the
        // uneven split is part of what is timed.
        auto bars = SeriesDownsampler::bucketAverages(values, 99);
        benchmark::DoNotOptimize(bars);
    }
}
BENCHMARK(bucketAverages100k)->Unit(benchmark::kMicrosecond);

// Painting one chart into a 240 × 120 tile area at scale 2, as the grid and PNG export do.
void paintChart(benchmark::State& state, const PaintFunction& paint)
{
    // 480 × 240 device pixels at ratio 2 make the 240 × 120 units the charts are given below. The
    // ratio has to be set before a painter opens on the image.
    QImage image(480, 240, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        // Without clearing, translucent edges would pile up from pass to pass. The fill lies
        // inside the timed loop, so each painting row includes the same cost for it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(painter, QRectF(0, 0, 240, 120));
    }
}

const QColor tint(94, 158, 255);

void paintSparkline(benchmark::State& state)
{
    const Sparkline chart { wave(int(state.range(0))), tint, true, 0.45 };
    paintChart(state, [&](QPainter& p, const QRectF& r) { chart.paint(p, r); });
}
// The longer series has far more values than the image has columns, about 21 for each of the 480.
BENCHMARK(paintSparkline)->Arg(90)->Arg(10000)->Unit(benchmark::kMicrosecond);

void paintMiniBars(benchmark::State& state)
{
    const MiniBars chart { wave(int(state.range(0))), tint };
    paintChart(state, [&](QPainter& p, const QRectF& r) { chart.paint(p, r); });
}
BENCHMARK(paintMiniBars)->Arg(30)->Arg(10000)->Unit(benchmark::kMicrosecond);

void paintGauge(benchmark::State& state)
{
    const GaugeArc chart { 0.64, tint, 8 };
    paintChart(state, [&](QPainter& p, const QRectF& r) { chart.paint(p, r); });
}
BENCHMARK(paintGauge)->Unit(benchmark::kMicrosecond);

QList<double> shares(int n)
{
    // Falling shares, 1000, 500, 333 and so on, none of them zero. Of six, the first takes 1000 /
    // 2450, about 41 %; of a thousand, the last is worth 1 in about 7485.
    QList<double> values;
    for (int i = 0; i < n; ++i)
        values.append(1000.0 / (i + 1));
    return values;
}

void paintSplitBar(benchmark::State& state)
{
    const SplitBar chart { shares(int(state.range(0))), 10 };
    paintChart(state, [&](QPainter& p, const QRectF& r) { chart.paint(p, r); });
}
// With 1000 shares the 240 units of width leave less than a quarter of a unit for the average
// segment.
BENCHMARK(paintSplitBar)->Arg(6)->Arg(1000)->Unit(benchmark::kMicrosecond);

void paintPie(benchmark::State& state)
{
    const PieChart chart { shares(int(state.range(0))), 0.18 };
    paintChart(state, [&](QPainter& p, const QRectF& r) { chart.paint(p, r); });
}
BENCHMARK(paintPie)->Arg(6)->Arg(1000)->Unit(benchmark::kMicrosecond);

void paintSliceLegend(benchmark::State& state)
{
    QList<SliceLegend::Row> rows;
    for (int i = 0; i < 12; ++i)
        rows.append({ QString::number(i), QStringLiteral("Plan %1").arg(i), QStringLiteral("$%1").arg(i * 120), i });
    const SliceLegend chart { rows, 11, 7 };
    paintChart(state, [&](QPainter& p, const QRectF& r) { chart.paint(p, r); });
}
BENCHMARK(paintSliceLegend)->Unit(benchmark::kMicrosecond);

void paintRankedBars(benchmark::State& state)
{
    // Each fraction is the row's value over the first and largest, from 900 / 900 = 1 down to 350
    // / 900, about 0.39. The formula holds for up to 18 rows; at i = 18 the value reaches zero.
    QList<RankedBars::Row> rows;
    for (int i = 0; i < 12; ++i)
        rows.append({ QString::number(i), QStringLiteral("Page %1").arg(i), QString::number(900 - i * 50),
            (900 - i * 50) / 900.0 });
    const RankedBars chart { rows, 11, 6 };
    paintChart(state, [&](QPainter& p, const QRectF& r) { chart.paint(p, r); });
}
BENCHMARK(paintRankedBars)->Unit(benchmark::kMicrosecond);

} // namespace

// Text needs a GUI application for its fonts.
int main(int argc, char** argv) { return runBenchmarks<QGuiApplication>(argc, argv); }
