#include "notch/icon_images.h"
#include "notch/theme.h"
#include "notch/tile_image_cache.h"
#include "notch/widget_tile.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <cmath>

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

struct Placed {
    WidgetTile tile;
    QRectF frame;
};

// 24 tiles, every one with a chart: rows of three 2x1 tiles, and rows of three 2x2 tiles.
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

QSize panelPixels(const QList<Placed>& tiles)
{
    QRectF bounds;
    for (const Placed& p : tiles)
        bounds = bounds.united(p.frame);
    return { int(std::ceil((bounds.right() + 10) * 2)), int(std::ceil((bounds.bottom() + 10) * 2)) };
}

void paintGrid(benchmark::State& state, bool loading, bool cold)
{
    const QList<Placed> tiles = grid(loading);
    QImage image(panelPixels(tiles), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    const QDateTime now(QDate(2025, 3, 2), QTime(9, 0), Qt::UTC);
    // The grid view's own caches.
    SystemClock clock;
    IconImages icons(clock);
    for (const Placed& p : tiles)
        icons.prepare(p.tile.headerIcon());
    TileImageCache cache(&icons);
    double seconds = 0;
    for (auto _ : state) {
        if (cold)
            cache.clear();
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Each frame moves the animations on, as the panel's frames do.
        seconds += 1.0 / 120;
        const TileFrame frame { seconds, false, now, std::nullopt };
        for (const Placed& p : tiles)
            p.tile.paint(painter, p.frame, frame, cache);
    }
    state.counters["tiles"] = double(tiles.size());
}

// One animation frame of the panel: 24 tiles with charts at scale 2, their still parts kept.
void paintGrid24(benchmark::State& state) { paintGrid(state, false, false); }
BENCHMARK(paintGrid24)->Unit(benchmark::kMillisecond);

// The same grid while every tile is loading, shimmering.
void paintGrid24Loading(benchmark::State& state) { paintGrid(state, true, false); }
BENCHMARK(paintGrid24Loading)->Unit(benchmark::kMillisecond);

// The frame after every tile's data changed: each tile drawn afresh.
void paintGrid24Fresh(benchmark::State& state) { paintGrid(state, false, true); }
BENCHMARK(paintGrid24Fresh)->Unit(benchmark::kMillisecond);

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

// Text needs a GUI application for its fonts.
int main(int argc, char** argv) { return runBenchmarks<QGuiApplication>(argc, argv); }
