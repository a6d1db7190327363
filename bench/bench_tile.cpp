#include "tiles/icon_images.h"
#include "tiles/theme.h"
#include "tiles/tile_image_cache.h"
#include "tiles/widget_tile.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// The panel's grid at its usual width: six columns of 108 points, 84 points tall, 10 apart.
constexpr double cellWidth = 108;
constexpr double cellHeight = 84;
constexpr double spacing = 10;

QRectF cellFrame(int col, int row, WidgetSize size)
{
    return { 10 + col * (cellWidth + spacing), 10 + row * (cellHeight + spacing),
        size.cols * cellWidth + (size.cols - 1) * spacing, size.rows * cellHeight + (size.rows - 1) * spacing };
}

MetricSeries series(int seed, MetricUnit unit)
{
    MetricSeries s;
    s.metric = u"metric-%1"_s.arg(seed);
    s.unit = unit;
    s.currency = u"USD"_s;
    s.value = unit == MetricUnit::ratio ? 0.42 + seed * 0.01 : 1234567 + seed * 1000;
    s.delta = MetricDelta { 1200, seed % 2 ? 4.2 : -1.3 };
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < 90; ++i)
        s.points.append({ start.addDays(i).toString(Qt::ISODate), 1000 + 300 * std::sin(i * 0.2 + seed) + i * 4 });
    return s;
}

QList<MetricListItem> items(int seed)
{
    QList<MetricListItem> out;
    for (int i = 0; i < 6; ++i) {
        MetricListItem item;
        item.id = QString::number(i);
        item.t = u"2025-03-01T10:00:00Z"_s;
        item.label = u"Plan %1"_s.arg(i + seed);
        item.detail = u"$%1"_s.arg(900 - i * 120);
        item.amount = (900 - i * 120) * 100.0;
        out.append(item);
    }
    return out;
}

// The calling thread's processor time: the frame's own work, whatever else runs on the machine.
double threadSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Placed {
    WidgetTile tile;
    QRectF frame;
};

// Builds now and again, running: the list rows of the tiles that show one pulse their marks.
QList<MetricListItem> runs(int seed)
{
    QList<MetricListItem> out;
    for (int i = 0; i < 4; ++i) {
        MetricListItem item;
        item.id = QString::number(i);
        item.t = u"2025-03-02T08:%1:00Z"_s.arg(10 + i * 7);
        item.label = u"Deploy #%1"_s.arg(400 + seed * 10 + i);
        item.state = i % 2 ? MetricListItemState::succeeded : MetricListItemState::running;
        out.append(item);
    }
    return out;
}

// 24 tiles, every one with a chart: rows of three 2x1 tiles, and rows of three 2x2 tiles. The
// sparkline tiles list recent builds, some running, above their chart.
QList<Placed> grid(bool loading)
{
    static const QList<ChartKind> kinds { ChartKind::sparkline, ChartKind::bars, ChartKind::gauge, ChartKind::split,
        ChartKind::pie, ChartKind::ranked };
    QList<Placed> out;
    int row = 0;
    for (int band = 0; band < 4; ++band) {
        const WidgetSize size = band % 2 ? WidgetSize(2, 2) : WidgetSize(2, 1);
        for (int line = 0; line < 2; ++line) {
            for (int col = 0; col < 3; ++col) {
                const int n = int(out.size());
                const ChartKind kind = kinds[n % kinds.size()];
                MetricSeries s = series(n, kind == ChartKind::gauge ? MetricUnit::ratio : MetricUnit::currency);
                if (kind == ChartKind::split || kind == ChartKind::pie || kind == ChartKind::ranked)
                    s.items = items(n);
                if (kind == ChartKind::sparkline)
                    s.items = runs(n);
                WidgetTile tile;
                tile.widget.id = QString::number(n);
                tile.widget.title = u"Revenue %1"_s.arg(n);
                tile.widget.size = size;
                tile.widget.chart = kind;
                tile.app = AppCatalog::all()[n % AppCatalog::all().size()];
                tile.state = loading ? TileState::loading() : TileState::value(s);
                tile.connectionName = u"Acme Inc."_s;
                out.append({ tile, cellFrame(col * 2, row, size) });
            }
            row += size.rows;
        }
    }
    return out;
}

// The panel's grid as its view draws it: the tiles' kept images in a deferred cache, and each frame
// painting only the region it was asked to.
struct Panel {
    QList<Placed> tiles;
    SystemClock clock;
    IconImages icons { clock };
    TileImageCache cache { &icons };
    QImage target;
    QDateTime now { QDate(2025, 3, 2), QTime(9, 0), Qt::UTC };
    double seconds = 0;
    QList<WidgetTile::Layout> layouts;

    explicit Panel(bool loading)
        : tiles(grid(loading))
    {
        cache.setDeferred(true);
        QRectF bounds;
        for (const Placed& p : std::as_const(tiles)) {
            bounds = bounds.united(p.frame);
            icons.prepare(p.tile.headerIcon());
        }
        target = QImage(int(std::ceil((bounds.right() + 10) * 2)), int(std::ceil((bounds.bottom() + 10) * 2)),
            QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(2);
        target.fill(Qt::transparent);
        for (const Placed& p : std::as_const(tiles))
            layouts.append(p.tile.layout(p.frame, now, &icons));
    }

    // One frame at the next animation time. A frame after a change repaints everything; an animated
    // one only what its tiles change between the last frame's time and its own, tile by tile, each
    // clipped to its own changes. Returns the main thread's time for it in seconds.
    double frame(bool animated)
    {
        const double start = threadSeconds();
        const double next = seconds + 1.0 / 120;
        const TileFrame f { next, false, now, std::nullopt };
        QPainter painter(&target);
        if (!animated) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(QRectF(QPointF(), target.deviceIndependentSize()), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            for (const Placed& p : std::as_const(tiles))
                p.tile.paint(painter, p.frame, f, cache);
        } else {
            for (qsizetype i = 0; i < tiles.size(); ++i) {
                QRegion changed;
                for (const QRectF& r : WidgetTile::changedRects(layouts[i], seconds, next))
                    changed += r.toAlignedRect();
                if (changed.isEmpty())
                    continue;
                painter.setClipRegion(changed);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.fillRect(changed.boundingRect(), Qt::transparent);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                tiles[i].tile.paint(painter, tiles[i].frame, f, cache);
            }
        }
        painter.end();
        seconds = next;
        return threadSeconds() - start;
    }

    // Every tile's data changes, as after a refresh.
    void refresh()
    {
        for (Placed& p : tiles)
            if (auto* value = std::get_if<TileState::Value>(&p.tile.state.state))
                value->series.value += 1;
    }
};

// A frame's main-thread time over the 8.33 ms of a 120 Hz frame, by row, for the summary lines.
std::map<std::string, double>& ratios()
{
    static std::map<std::string, double> values;
    return values;
}

constexpr double frameBudget = 1.0 / 120;
constexpr int warmUpFrames = 60;

void report(benchmark::State& state, const std::string& row, double total)
{
    const double mean = state.iterations() > 0 ? total / double(state.iterations()) : 0;
    state.counters["ratio"] = mean / frameBudget;
    ratios()[row] = mean / frameBudget;
}

// The first frame after every tile's data changed: the old images are shown while the new ones
// are drawn on worker threads, which finish before the next refresh.
void firstFrameAfterDataChange(benchmark::State& state)
{
    Panel panel(false);
    double total = 0;
    for (int i = 0; i < warmUpFrames; ++i) {
        panel.refresh();
        panel.frame(false);
        panel.cache.waitForPending();
    }
    for (auto _ : state) {
        panel.refresh();
        const double seconds = panel.frame(false);
        state.SetIterationTime(seconds);
        total += seconds;
        panel.cache.waitForPending();
    }
    report(state, "first frame after data change", total);
}
BENCHMARK(firstFrameAfterDataChange)->UseManualTime()->Unit(benchmark::kMillisecond);

// Animation frames after a warm-up: each repaints what moved since the last.
void animatedFrames(benchmark::State& state, bool loading, const std::string& row)
{
    Panel panel(loading);
    panel.frame(false);
    for (int i = 0; i < warmUpFrames; ++i)
        panel.frame(true);
    double total = 0;
    for (auto _ : state) {
        const double seconds = panel.frame(true);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, row, total);
}

// A frame while every tile is loading: the shimmer moves over the skeletons.
void shimmerFrame(benchmark::State& state) { animatedFrames(state, true, "shimmer frame"); }
BENCHMARK(shimmerFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

// A steady frame: nothing changed but the pulse of the running marks.
void steadyFrame(benchmark::State& state) { animatedFrames(state, false, "steady frame"); }
BENCHMARK(steadyFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

// The layout step alone for the same 24 tiles.
void layoutGrid24(benchmark::State& state)
{
    const QList<Placed> tiles = grid(false);
    const QDateTime now(QDate(2025, 3, 2), QTime(9, 0), Qt::UTC);
    for (auto _ : state)
        for (const Placed& p : tiles) {
            auto layout = p.tile.layout(p.frame, now);
            benchmark::DoNotOptimize(layout);
        }
}
BENCHMARK(layoutGrid24)->Unit(benchmark::kMillisecond);

} // namespace

// Text needs a GUI application for its fonts. The frame rows end the run as ratio lines.
int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv, [] {
        const std::pair<const char*, double> goals[] { { "first frame after data change", 1.0 },
            { "shimmer frame", 0.15 }, { "steady frame", 0.10 } };
        for (const auto& [row, goal] : goals)
            if (const auto found = ratios().find(row); found != ratios().end())
                std::printf("ratio: %s = %.3f (goal <= %.2f)\n", row, found->second, goal);
    });
}
