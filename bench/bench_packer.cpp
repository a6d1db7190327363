#include "core/logic/grid_packer.h"

#include <benchmark/benchmark.h>

using namespace bl;

namespace {

// 72 one-cell widgets: a full 6 x 12 block, packed.
NotchLayout fullLayout()
{
    QList<NotchWidget> widgets;
    for (int i = 0; i < 72; ++i) {
        NotchWidget w;
        w.id = QStringLiteral("widget-%1").arg(i);
        w.kind = WidgetKind::providerMetric;
        w.appId = QStringLiteral("stripe");
        w.metric = QStringLiteral("mrr");
        w.title = QStringLiteral("Monthly recurring revenue");
        w.params.insert(QStringLiteral("product"), QStringLiteral("pro"));
        w.size = WidgetSize::oneByOne;
        w.position = i;
        widgets.append(w);
    }
    return GridPacker::repack(NotchLayout(1, 0, 4, widgets));
}

void repack(benchmark::State& state)
{
    const NotchLayout layout = fullLayout();
    for (auto _ : state) {
        NotchLayout packed = GridPacker::repack(layout);
        benchmark::DoNotOptimize(packed);
    }
}
BENCHMARK(repack)->Unit(benchmark::kMicrosecond);

// One drag: the pointer sweeps the first widget over 60 cells of the block, and every pointer
// move asks for the drop index and the previewed layout, as the grid editor does.
void dragMoves(benchmark::State& state)
{
    const NotchLayout layout = fullLayout();
    const QString dragged = layout.widgets.first().id;
    constexpr int kPointerMoves = 60;
    for (auto _ : state) {
        for (int step = 0; step < kPointerMoves; ++step) {
            const qint64 col = step % 6;
            const qint64 row = (step * 7 / 6) % 12;
            const qint64 index = GridPacker::orderIndex(col, row, dragged, layout);
            NotchLayout preview = GridPacker::move(dragged, index, layout);
            benchmark::DoNotOptimize(preview);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPointerMoves);
}
BENCHMARK(dragMoves)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
