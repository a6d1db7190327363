#include "tiles/tile/widget_tile.h"

#include <QGuiApplication>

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
