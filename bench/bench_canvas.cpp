// The grid as the user gets it: the real canvas in a translucent window over the panel's fill, with
// the panel's fade along its lower edge, at scale 2, repainting through Qt's backing store (run it
// on an X server: the offscreen platform's flush moves no pixels). The panel holds still, so the
// canvas lays the panel's pixels under its tiles, as in the panel. Its frames run on the canvas's
// own frame timer; each row is timed on the main thread (or, for the refresh rows, on every
// thread) and ends the run as a ratio line, for 24 and 48 tiles, with the canvas at the panel's
// height (four rows shown, the rest scrolled out of view) and with every row laid out in view.
#include "notch/canvas/grid_edge_softening.h"
#include "notch/canvas/widget_canvas.h"
#include "notch/model/notch_layout_model.h"
#include "notch/model/notch_view_model.h"
#include "notch/panel/panel_backdrop.h"
#include "tiles/tile/tile_image_cache.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "bench_grid.h"
#include "bench_ratio.h"
#include "bench_screen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

constexpr double frameBudget = 1.0 / 120;
constexpr int tileCounts[] { 24, 48 };
// The canvas's heights: the panel's (0), which shows the layout's four rows and scrolls to the
// rest, and every row at once (1).
constexpr int panelHeight = 0;
constexpr int everyRow = 1;

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The top-level window standing in for the panel: translucent, with the panel's backdrop drawn
// as the panel's content view draws it.
class PanelFill : public QWidget {
public:
    PanelFill() { setAttribute(Qt::WA_TranslucentBackground); }

    // What the panel's content view hands its grid while the panel holds still.
    QImage underlay(const QRect& area) { return m_backdrop.pixels(look(), area, devicePixelRatioF()); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        m_backdrop.paint(painter, event->region(), look(), rect(), devicePixelRatioF());
    }

private:
    PanelBackdrop::Look look() const { return { QRectF(rect()), NotchShape { 0, 16 }, 1, true }; }

    PanelBackdrop m_backdrop;
};

struct PaintCounter : QObject {
    const NotchWidgetCanvas* canvas = nullptr;
    qint64 paints = 0;
    bool drawingAtLastPaint = false; // whether images were still being drawn as it began
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            drawingAtLastPaint = canvas->isDrawingTiles();
        }
        return false;
    }
};

// `count` tiles, the canvas as tall as the panel makes it or showing every row, inset in its
// window as in the panel.
struct GridHost {
    static constexpr int inset = 8;
    static constexpr double footer = 22; // the grid's footer, where the tiles fade out

    SystemClock clock;
    NotchViewModel view { NotchGeometry {} };
    NotchLayoutModel model;
    PanelFill window;
    NotchWidgetCanvas* canvas;
    PaintCounter counter;

    GridHost(int count, bool loading, int height = panelHeight)
        : model(benchgrid::layout(count), [](const NotchLayout&) {})
    {
        setGeneration(loading, 0);
        // Drawing on the pool the window controller hands its grids.
        canvas = new NotchWidgetCanvas(&view, &model, clock, &window, TileImageCache::sharedWorkers());
        const CanvasMetrics full(QSizeF(664, 0), model.layout().usedRows());
        const int canvasHeight = height == everyRow ? int(std::ceil(full.contentHeight()))
                                                    : CanvasMetrics::canvasHeight(model.displayedRows());
        canvas->setGeometry(inset, inset, 664, canvasHeight);
        softenBottomEdge(canvas, footer);
        window.resize(664 + 2 * inset, canvasHeight + inset + int(footer));
        window.show();
        canvas->setUnderlay(window.underlay(canvas->geometry()));
        counter.canvas = canvas;
        canvas->installEventFilter(&counter);
        settle();
    }

    void setGeneration(bool loading, int generation) { view.setTileData(tileData(loading, generation)); }

    // What a refresh hands the view, made before the clock starts: building the figures is not the
    // grid's work.
    NotchTileData tileData(bool loading, int generation) const
    {
        NotchTileData data = view.tileData();
        data.states = benchgrid::states(model.layout(), loading, generation);
        return data;
    }

    // Runs the event loop until the canvas has painted once more.
    void nextPaint()
    {
        const qint64 before = counter.paints;
        const QDeadlineTimer deadline(2000);
        while (counter.paints == before) {
            if (deadline.hasExpired())
                qFatal("the canvas painted nothing for 2 s");
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    // Until every tile is drawn and a few frames went by.
    void settle()
    {
        QCoreApplication::processEvents();
        const QDeadlineTimer deadline(10000);
        while (canvas->isDrawingTiles() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        for (int i = 0; i < 30 && canvas->isAnimatingTiles(); ++i)
            nextPaint();
        QCoreApplication::processEvents();
    }
};

std::string row(const char* name, int tiles, int height)
{
    return std::string(name) + ", " + std::to_string(tiles) + " tiles"
        + (height == panelHeight ? ", panel height" : ", every row in view");
}

// The frames of a grid left alone: one tile in six pulses its running marks, or every tile shows
// the shimmer of loading. Each iteration is one frame, from the timer's tick through the paint.
void animatedFrames(benchmark::State& state, bool loading)
{
    GridHost host(int(state.range(0)), loading, int(state.range(1)));
    if (!host.canvas->isAnimatingTiles()) {
        state.SkipWithError("the grid does not animate");
        return;
    }
    for (int i = 0; i < 60; ++i)
        host.nextPaint();
    std::vector<double> frames;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        host.nextPaint();
        const double spent = threadCpuSeconds() - start;
        state.SetIterationTime(spent);
        frames.push_back(spent);
    }
    state.counters["ratio"] = median(frames) / frameBudget;
}

void steadyFrame(benchmark::State& state) { animatedFrames(state, false); }
BENCHMARK(steadyFrame)
    ->ArgsProduct({ { 24, 48 }, { panelHeight, everyRow } })
    ->Iterations(240)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void shimmerFrame(benchmark::State& state) { animatedFrames(state, true); }
BENCHMARK(shimmerFrame)
    ->ArgsProduct({ { 24, 48 }, { panelHeight, everyRow } })
    ->Iterations(240)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// One refresh that changes every figure: the main thread's time up to the end of the first paint
// after it, and the wall and all-thread processor time until every new image is on screen.
struct Refresh {
    double firstFrame = 0;
    double wall = 0;
    double cpu = 0;
};

Refresh refresh(GridHost& host, int generation)
{
    Refresh out;
    const NotchTileData data = host.tileData(false, generation);
    const double wall = wallSeconds();
    const double cpu = processCpuSeconds();
    const double main = threadCpuSeconds();
    host.view.setTileData(data);
    host.nextPaint();
    out.firstFrame = threadCpuSeconds() - main;
    // Drawn at once, the new images came with that paint. Drawn later, they are all on screen with
    // the first paint that began once none was pending.
    if (host.canvas->isDrawingTiles()) {
        do
            host.nextPaint();
        while (host.counter.drawingAtLastPaint);
    }
    out.wall = wallSeconds() - wall;
    out.cpu = processCpuSeconds() - cpu;
    return out;
}

// The same refresh drawn two ways in turn: later on the worker threads, as the grid does, and at
// once in the frame that shows it.
void dataChange(benchmark::State& state)
{
    GridHost host(int(state.range(0)), false, int(state.range(1)));
    std::vector<double> first, laterWall, laterCpu, onceWall, onceCpu;
    int generation = 0;
    for (int i = 0; i < 4; ++i) {
        host.canvas->setDefersRefreshedTiles(i % 2 == 0);
        refresh(host, ++generation);
        host.settle();
    }
    for (auto _ : state) {
        host.canvas->setDefersRefreshedTiles(true);
        const Refresh later = refresh(host, ++generation);
        host.settle();
        host.canvas->setDefersRefreshedTiles(false);
        const Refresh once = refresh(host, ++generation);
        host.settle();
        state.SetIterationTime(later.wall);
        first.push_back(later.firstFrame);
        laterWall.push_back(later.wall);
        laterCpu.push_back(later.cpu);
        onceWall.push_back(once.wall);
        onceCpu.push_back(once.cpu);
    }
    host.canvas->setDefersRefreshedTiles(true);
    state.counters["first frame"] = median(first) / frameBudget;
    state.counters["fresh figures"] = median(laterWall) / median(onceWall);
    state.counters["refresh CPU"] = median(laterCpu) / median(onceCpu);
    state.counters["at once ms"] = median(onceWall) * 1000;
}
BENCHMARK(dataChange)
    ->ArgsProduct({ { 24, 48 }, { panelHeight, everyRow } })
    ->Iterations(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void send(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, target->mapToGlobal(at), button, buttons, {});
    QApplication::sendEvent(target, &e);
}

// A tile lifted and dragged over the grid in 60 pointer moves, each followed by the repaint it
// causes, then dropped (committed) and the layout put back.
void dragOver24Tiles(benchmark::State& state)
{
    GridHost host(24, false, everyRow);
    host.canvas->setReduceMotion(state.range(0) != 0);
    host.settle();
    NotchWidgetCanvas& canvas = *host.canvas;
    const NotchLayout layout = host.model.layout();
    const qint64 paintsBefore = host.counter.paints;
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
        host.model.setLayout(layout);
        host.model.setIsEditing(false);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["paints/drag"]
        = benchmark::Counter(double(host.counter.paints - paintsBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(dragOver24Tiles)->Arg(0)->Arg(1)->ArgName("reduceMotion")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The panel as a high-density screen shows it.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    printPlatform();
    return runBenchmarksWithRatios(argc, argv, [](const RecordingReporter& reporter) {
        const struct {
            const char* row;
            const char* benchmark;
            const char* counter;
            double goal;
        } rows[] { { "steady frame", "steadyFrame", "ratio", 0.10 }, { "shimmer frame", "shimmerFrame", "ratio", 0.15 },
            { "first frame after data change", "dataChange", "first frame", 1.0 },
            { "fresh figures", "dataChange", "fresh figures", 0.5 },
            { "refresh CPU", "dataChange", "refresh CPU", 1.1 } };
        for (const int height : { panelHeight, everyRow })
            for (const int tiles : tileCounts)
                for (const auto& r : rows) {
                    const std::string name
                        = std::string(r.benchmark) + "/" + std::to_string(tiles) + "/" + std::to_string(height);
                    const std::string suffix = r.benchmark == std::string("dataChange") ? "/iterations:16/manual_time"
                                                                                        : "/iterations:240/manual_time";
                    if (const auto value = reporter.counter(name + suffix, r.counter))
                        printRatio(platformRow(row(r.row, tiles, height)).c_str(), *value, r.goal);
                }
    });
}
