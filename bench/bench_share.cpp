/*
 * Times the export of one share card as a PNG, in CPU time of the main thread. request() builds
 * the card's content from fixed numbers, and squareExport renders it once untimed to fill the
 * picture store, then once per round. The mean round, as a multiple of one frame at 120 Hz,
 * becomes a counter that main() prints against its goal.
 */
#include "base/clock.h"
#include "share/card/share_card.h"
#include "share/card/share_export.h"

#include <QDate>
#include <QGuiApplication>

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

constexpr double frameBudget = 1.0 / 120;

ShareRequest request()
{
    MetricSeries s;
    s.metric = u"mrr"_s;
    s.unit = MetricUnit::currency;
    s.currency = u"USD"_s;
    s.value = 1234567;
    s.delta = MetricDelta { 12000, 12.3 };
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    // A wave of 300 either way on a rise of 20 a day from 1000, without chance, so each run draws
    // the same curve.
    for (int i = 0; i < 30; ++i)
        s.points.append({ start.addDays(i).toString(Qt::ISODate), 1000 + 300 * std::sin(i * 0.4) + i * 20 });
    NotchWidget widget;
    widget.id = u"w1"_s;
    widget.appId = u"stripe"_s;
    widget.title = u"Monthly revenue"_s;
    widget.chart = ChartKind::sparkline;
    return ShareRequest { widget, AppCatalog::app(u"stripe"_s), TileState::value(s), u"Acme Inc."_s, true };
}

// One Download press on the square frame: the card rendered at 1080 × 1080 and encoded as PNG, with
// the editor's pictures already decoded (its preview shows the same backdrop).
void squareExport(benchmark::State& state)
{
    SystemClock clock;
    ShareImages images(clock);
    const ShareRequest r = request();
    const ShareBackground& background = ShareBackground::standard();
    (void)ShareExport::renderCardPNG(
        r, ShareCard::standardWidgetSize, background, std::nullopt, ShareFrame::square(), images);
    double total = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        auto png = ShareExport::renderCardPNG(
            r, ShareCard::standardWidgetSize, background, std::nullopt, ShareFrame::square(), images);
        const double seconds = threadCpuSeconds() - start;
        benchmark::DoNotOptimize(png);
        // Replaces the library's real-time measurement with the CPU time, as UseManualTime() below
        // requires.
        state.SetIterationTime(seconds);
        total += seconds;
    }
    // A mean of 50 ms gives 6, since a frame lasts 8.33 ms; with no iterations it stays 0.
    state.counters["ratio"] = state.iterations() ? total / double(state.iterations()) / frameBudget : 0;
}
BENCHMARK(squareExport)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// Text needs a GUI application for its fonts.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return runBenchmarksWithRatios(argc, argv, [](const RecordingReporter& reporter) {
        // UseManualTime() adds "/manual_time" to the name.
        if (const auto ratio = reporter.counter("squareExport/manual_time", "ratio"))
            // About 100 ms: a button press that still feels immediate.
            printRatio("1080 x 1080 share export", *ratio, 12);
    });
}
