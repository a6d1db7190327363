#pragma once

#include "core/logic/app_catalog.h"
#include "core/logic/grid_packer.h"
#include "core/records/notch_layout.h"
#include "core/records/tile_state.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <cmath>

// The grid the frame benchmarks draw: tiles with charts, in bands of three 2x1 tiles (two lines)
// and three 2x2 tiles (two lines), six columns wide. The six chart kinds take turns; the sparkline
// tiles list recent builds, some running, so one tile in six pulses.
namespace benchgrid {

using namespace Qt::StringLiterals;

inline bl::MetricSeries series(int seed, bl::MetricUnit unit)
{
    bl::MetricSeries s;
    s.metric = u"metric-%1"_s.arg(seed);
    s.unit = unit;
    s.currency = u"USD"_s;
    s.value = unit == bl::MetricUnit::ratio ? 0.42 + seed * 0.01 : 1234567 + seed * 1000;
    s.delta = bl::MetricDelta { 1200, seed % 2 ? 4.2 : -1.3 };
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < 90; ++i)
        s.points.append({ start.addDays(i).toString(Qt::ISODate), 1000 + 300 * std::sin(i * 0.2 + seed) + i * 4 });
    return s;
}

inline QList<bl::MetricListItem> items(int seed)
{
    QList<bl::MetricListItem> out;
    for (int i = 0; i < 6; ++i) {
        bl::MetricListItem item;
        item.id = QString::number(i);
        item.t = u"2025-03-01T10:00:00Z"_s;
        item.label = u"Plan %1"_s.arg(i + seed);
        item.detail = u"$%1"_s.arg(900 - i * 120);
        item.amount = (900 - i * 120) * 100.0;
        out.append(item);
    }
    return out;
}

// Builds now and again, running.
inline QList<bl::MetricListItem> runs(int seed)
{
    QList<bl::MetricListItem> out;
    for (int i = 0; i < 4; ++i) {
        bl::MetricListItem item;
        item.id = QString::number(i);
        item.t = u"2025-03-02T08:%1:00Z"_s.arg(10 + i * 7);
        item.label = u"Deploy #%1"_s.arg(400 + seed * 10 + i);
        item.state = i % 2 ? bl::MetricListItemState::succeeded : bl::MetricListItemState::running;
        out.append(item);
    }
    return out;
}

inline const QList<bl::ChartKind>& kinds()
{
    static const QList<bl::ChartKind> all { bl::ChartKind::sparkline, bl::ChartKind::bars, bl::ChartKind::gauge,
        bl::ChartKind::split, bl::ChartKind::pie, bl::ChartKind::ranked };
    return all;
}

inline bl::WidgetSize sizeOf(int n) { return (n / 6) % 2 ? bl::WidgetSize(2, 2) : bl::WidgetSize(2, 1); }

// The state of tile `n`; `generation` moves every figure on, as a refresh does.
inline bl::TileState state(int n, int generation = 0)
{
    const bl::ChartKind kind = kinds()[n % kinds().size()];
    bl::MetricSeries s = series(n, kind == bl::ChartKind::gauge ? bl::MetricUnit::ratio : bl::MetricUnit::currency);
    s.value += generation * (kind == bl::ChartKind::gauge ? 0.001 : 17);
    if (kind == bl::ChartKind::split || kind == bl::ChartKind::pie || kind == bl::ChartKind::ranked)
        s.items = items(n + generation);
    if (kind == bl::ChartKind::sparkline)
        s.items = runs(n + generation);
    return bl::TileState::value(s);
}

// `count` tiles (a multiple of six), packed; `rows` is the layout's own shown-rows setting.
inline bl::NotchLayout layout(int count, qint64 rows = bl::NotchLayout::maxRows)
{
    QList<bl::NotchWidget> widgets;
    for (int n = 0; n < count; ++n) {
        bl::NotchWidget w;
        w.id = u"w%1"_s.arg(n);
        w.appId = bl::AppCatalog::all()[n % bl::AppCatalog::all().size()].id;
        w.title = u"Revenue %1"_s.arg(n);
        w.size = sizeOf(n);
        w.chart = kinds()[n % kinds().size()];
        w.position = n;
        widgets.append(w);
    }
    return bl::GridPacker::repack(bl::NotchLayout(1, 0, rows, widgets));
}

// Every tile of `layout` with its figures, or loading.
inline QHash<QString, bl::TileState> states(const bl::NotchLayout& layout, bool loading, int generation = 0)
{
    QHash<QString, bl::TileState> out;
    for (qsizetype n = 0; n < layout.widgets.size(); ++n)
        if (!loading)
            out.insert(layout.widgets[n].id, state(layout.widgets[n].id.mid(1).toInt(), generation));
    return out;
}

} // namespace benchgrid
