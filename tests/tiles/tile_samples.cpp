/*
 * Builds the sample data the tile tests share and draws contact sheets from it. The series start
 * from revenueSeries() and change only what differs, so a change there reaches the ratio and list
 * samples too. tileOf() joins a widget with a state, and contactSheet() asks a named state for
 * fresh data per tile and paints it at the places sheetPlacement() gives. Dates and values are
 * fixed, so the same call gives the same data each time.
 */
#include "tiles/tile_samples.h"

#include "core/logic/iso8601.h"
#include "tiles/painting.h"
#include "tiles/theme.h"

#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

namespace bl::test {

QSizeF tileSize(WidgetSize size)
{
    // The gaps between spanned cells belong to the tile: two columns and one row give 2 * 98 + 10
    // = 206 by 84.
    return { size.cols * cellWidth + (size.cols - 1) * cellSpacing,
        size.rows * cellHeight + (size.rows - 1) * cellSpacing };
}

const QList<WidgetSize>& tableSizes()
{
    static const QList<WidgetSize> sizes { { 1, 1 }, { 2, 1 }, { 3, 1 }, { 6, 1 }, { 1, 2 }, { 2, 2 }, { 3, 2 },
        { 6, 2 }, { 2, 3 }, { 6, 4 } };
    return sizes;
}

QString sizeName(WidgetSize size) { return size.description(); }

QList<MetricPoint> wavePoints(int count)
{
    QList<MetricPoint> points;
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        // Runs from 0 to just under 1, so the last of 30 points is at 29/30. The values climb from
        // 120000 towards 160000, with a sine of up to 9000 either way on top.
        const double t = double(i) / std::max(1, count);
        points.append({ start.addDays(i).toString(Qt::ISODate), 120000 + 40000 * t + 9000 * std::sin(i * 0.9) });
    }
    return points;
}

MetricSeries revenueSeries(int points)
{
    MetricSeries s;
    s.metric = u"mrr"_s;
    s.unit = MetricUnit::currency;
    s.currency = u"USD"_s;
    s.value = 1234567;
    s.delta = MetricDelta { 12000, 12.3 };
    s.points = wavePoints(points);
    s.from = u"2025-01-01T00:00:00Z"_s;
    s.to = u"2025-01-31T00:00:00Z"_s;
    s.generatedAt = s.to;
    return s;
}

MetricSeries ratioSeries()
{
    MetricSeries s = revenueSeries();
    s.metric = u"conversion"_s;
    s.unit = MetricUnit::ratio;
    // A ratio has no currency, so the one from the revenue series has to go.
    s.currency.reset();
    s.value = 0.64;
    s.delta = MetricDelta { -0.02, -3.1 };
    return s;
}

QList<MetricListItem> planItems()
{
    QList<MetricListItem> items;
    const QList<std::pair<QString, double>> plans { { u"Pro"_s, 640000 }, { u"Team"_s, 310000 },
        { u"Starter"_s, 120000 }, { u"Enterprise"_s, 90000 }, { u"Legacy"_s, 30000 } };
    for (qsizetype i = 0; i < plans.size(); ++i) {
        MetricListItem item;
        item.id = u"plan-%1"_s.arg(i);
        item.t = u"2025-01-31T00:00:00Z"_s;
        item.label = plans[i].first;
        // The amounts are in hundredths and the detail is in whole units: 640000 is shown as
        // $6400.
        item.detail = u"$%1"_s.arg(plans[i].second / 100);
        item.amount = plans[i].second;
        items.append(item);
    }
    return items;
}

QList<MetricListItem> runItems(int count, const QDateTime& now)
{
    static const QList<MetricListItemState> states { MetricListItemState::succeeded, MetricListItemState::running,
        MetricListItemState::failed, MetricListItemState::neutral, MetricListItemState::unknown };
    QList<MetricListItem> items;
    for (int i = 0; i < count; ++i) {
        MetricListItem item;
        item.id = u"run-%1"_s.arg(i);
        // The first run is 120 seconds before `now` and each further one 3700 seconds older, a
        // little over an hour, so the list goes from newest to oldest.
        item.t = ISO8601::format(now.addSecs(-qint64(i) * 3700 - 120));
        item.label = u"Deploy #%1"_s.arg(480 - i);
        item.detail = u"main · build and test"_s;
        // The states repeat after five rows, so a list of five or more holds each of them.
        item.state = states[i % states.size()];
        // Only even rows have an amount and a status, which mixes rows with and without them. Row
        // 2 gets 1999 * 3 = 5997 and is the one refunded; the others are paid.
        if (i % 2 == 0) {
            item.amount = 1999.0 * (i + 1);
            item.status = i == 2 ? u"refunded"_s : u"paid"_s;
        }
        items.append(item);
    }
    return items;
}

MetricSeries listSeries(QList<MetricListItem> items)
{
    MetricSeries s = revenueSeries();
    s.unit = MetricUnit::count;
    // The count has to be read before the items are moved into the series below. The delta and
    // points remain those of the revenue series.
    s.value = double(items.size());
    s.currency.reset();
    s.items = std::move(items);
    return s;
}

NotchWidget widgetOf(WidgetSize size, ChartKind chart, const QString& title)
{
    NotchWidget w;
    w.id = u"w1"_s;
    w.appId = u"stripe"_s;
    w.metric = u"mrr"_s;
    w.title = title;
    w.size = size;
    w.chart = chart;
    return w;
}

WidgetTile tileOf(WidgetSize size, ChartKind chart, TileState state)
{
    WidgetTile tile;
    tile.widget = widgetOf(size, chart);
    tile.app = AppCatalog::app(u"stripe"_s);
    tile.state = std::move(state);
    tile.connectionName = u"Acme Inc."_s;
    return tile;
}

// ---- Contact sheets

// Every state, each with the data its chart kind is made for.
const QList<NamedState>& sheetStates()
{
    // The states hold functions instead of finished data, because what a state shows can depend on
    // the chart kind it is asked for.
    static const QList<NamedState> states {
        { u"value"_s,
            [](ChartKind chart) {
                if (chart == ChartKind::gauge)
                    return TileState::value(ratioSeries());
                if (chart == ChartKind::split || chart == ChartKind::ranked || chart == ChartKind::pie) {
                    MetricSeries s = listSeries(planItems());
                    s.unit = MetricUnit::currency;
                    s.currency = u"USD"_s;
                    // The sum of the plan amounts: 640000 + 310000 + 120000 + 90000 + 30000. It
                    // replaces the item count that listSeries() put there and must follow any
                    // change to planItems().
                    s.value = 1190000;
                    return TileState::value(s);
                }
                return TileState::value(revenueSeries());
            } },
        { u"rows"_s, [](ChartKind) { return TileState::value(listSeries(runItems(12, sheetNow))); } },
        { u"stale"_s,
            [](ChartKind chart) {
                MetricSeries s = chart == ChartKind::gauge ? ratioSeries() : revenueSeries();
                s.stale = true;
                return TileState::value(s);
            } },
        { u"failed"_s, [](ChartKind) { return TileState::failed(u"Stripe rejected the key (401), retry in 30s"_s); } },
        { u"setup"_s, [](ChartKind) { return TileState::needsSetup(u"Connect Stripe"_s); } },
        { u"loading"_s, [](ChartKind) { return TileState::loading(); } },
    };
    return states;
}

// The sizes of the table packed as the grid would place them, six columns wide.
QList<std::pair<WidgetSize, QPointF>> sheetPlacement()
{
    // No line is wider than six columns; the first fills them with 1 + 2 + 3. The order is that of
    // tableSizes(), and contactSheet() relies on the 6 by 4 tile being last.
    const QList<QList<WidgetSize>> lines { { { 1, 1 }, { 2, 1 }, { 3, 1 } }, { { 6, 1 } },
        { { 1, 2 }, { 2, 2 }, { 3, 2 } }, { { 6, 2 } }, { { 2, 3 } }, { { 6, 4 } } };
    QList<std::pair<WidgetSize, QPointF>> out;
    double y = 10;
    for (const auto& line : lines) {
        double x = 10, height = 0;
        for (const WidgetSize size : line) {
            out.append({ size, { x, y } });
            const QSizeF s = tileSize(size);
            x += s.width() + cellSpacing;
            // The tallest tile sets the height of the line, so the next one starts below all of
            // them. After the first line, y goes from 10 to 10 + 84 + 10 = 104.
            height = std::max(height, s.height());
        }
        y += height + cellSpacing;
    }
    return out;
}

QImage contactSheet(const NamedState& state, ChartKind chart, const std::function<void(WidgetTile&)>& adjust)
{
    const auto placement = sheetPlacement();
    // The width is that of a full line, 638, plus margins of 10. The height is the last tile's
    // top, 856, plus its 366 and a margin of 10, which gives 658 by 1232 points.
    const QSizeF sheet(tileSize({ 6, 1 }).width() + 20, placement.back().second.y() + tileSize({ 6, 4 }).height() + 10);
    return renderImage(sheet, 2, [&](QPainter& p, const QRectF& r) {
        p.fillRect(r, NotchTheme::panelMaterial(false));
        for (const auto& [size, origin] : placement) {
            WidgetTile tile = tileOf(size, chart, state.make(chart));
            tile.showsRange = size.cols >= 3;
            // Runs after the defaults are set, so it can override any of them, and an empty
            // function leaves the tile as it is.
            if (adjust)
                adjust(tile);
            tile.paint(p, QRectF(origin, tileSize(size)), TileFrame { 0.5, false, sheetNow, std::nullopt });
        }
    });
}

} // namespace bl::test
