#include "core/logic/app_catalog.h"
#include "core/logic/grid_packer.h"
#include "notch/canvas/widget_canvas.h"
#include "notch/model/notch_layout_model.h"
#include "notch/model/notch_view_model.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

MetricSeries series(int seed)
{
    MetricSeries s;
    s.metric = u"metric-%1"_s.arg(seed);
    s.unit = MetricUnit::currency;
    s.currency = u"USD"_s;
    s.value = 1234567 + seed * 1000;
    s.delta = MetricDelta { 1200, seed % 2 ? 4.2 : -1.3 };
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < 90; ++i)
        s.points.append({ start.addDays(i).toString(Qt::ISODate), 1000 + 300 * std::sin(i * 0.2 + seed) + i * 4 });
    return s;
}

// 24 widgets with charts: 2x1 tiles, with a 2x2 one every fourth, packed on six columns.
NotchLayout layoutOf24(NotchTileData::TileStates& states)
{
    static const QList<ChartKind> kinds { ChartKind::sparkline, ChartKind::bars, ChartKind::gauge };
    QList<NotchWidget> widgets;
    for (int n = 0; n < 24; ++n) {
        NotchWidget w;
        w.id = u"w%1"_s.arg(n);
        w.appId = AppCatalog::all()[n % AppCatalog::all().size()].id;
        w.title = u"Revenue %1"_s.arg(n);
        w.size = n % 4 == 3 ? WidgetSize(2, 2) : WidgetSize(2, 1);
        w.chart = kinds[n % kinds.size()];
        w.position = n;
        widgets.append(w);
        states.insert(w.id, TileState::value(series(n)));
    }
    return GridPacker::repack(NotchLayout(1, 0, 4, widgets));
}

struct PaintCounter : QObject {
    qint64 paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void send(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, target->mapToGlobal(at), button, buttons, {});
    QApplication::sendEvent(target, &e);
}

// A tile lifted and dragged over the grid in 60 pointer moves, each followed by the repaint it
// causes, then dropped (committed) and the layout put back.
void dragOver24Tiles(benchmark::State& state)
{
    SystemClock clock;
    NotchTileData tiles;
    const NotchLayout layout = layoutOf24(tiles.states);
    NotchViewModel view { NotchGeometry {} };
    view.setTileData(tiles);
    NotchLayoutModel model(layout, [](const NotchLayout&) {});
    NotchWidgetCanvas canvas(&view, &model, clock);
    canvas.setReduceMotion(state.range(0) != 0);
    // Tall enough to show every row.
    const CanvasMetrics full(QSizeF(664, 0), layout.usedRows());
    canvas.resize(664, int(std::ceil(full.contentHeight())));
    canvas.show();
    QApplication::processEvents();
    PaintCounter counter;
    canvas.installEventFilter(&counter);

    const QPointF from = canvas.scene().tileRect(layout.widgets.first()).center();
    for (auto _ : state) {
        send(&canvas, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 60; ++i) {
            // Across to the far column and down through the rows.
            const QPointF at = from + QPointF(8.0 * i, 9.0 * i);
            send(&canvas, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
            QApplication::processEvents();
        }
        send(&canvas, QEvent::MouseButtonRelease, from + QPointF(480, 540), Qt::LeftButton, Qt::NoButton);
        QApplication::processEvents();
        state.PauseTiming();
        model.setLayout(layout);
        model.setIsEditing(false);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["paints/drag"] = benchmark::Counter(double(counter.paints), benchmark::Counter::kAvgIterations);
}
BENCHMARK(dragOver24Tiles)->Arg(0)->Arg(1)->ArgName("reduceMotion")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return runBenchmarks<QApplication>(argc, argv); }
