#pragma once

#include "tiles/tile/widget_tile.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>

namespace bl::test {

// Sample inputs for tile tests: series, list items, widgets and the grid's cell geometry.
inline constexpr double cellWidth = 98;
inline constexpr double cellHeight = 84;
inline constexpr double cellSpacing = 10;

// The frame a widget of `size` gets on the grid.
QSizeF tileSize(WidgetSize size);

// Sizes of the size table, in its order.
const QList<WidgetSize>& tableSizes();
QString sizeName(WidgetSize size);

QList<MetricPoint> wavePoints(int count);
MetricSeries revenueSeries(int points = 30);
MetricSeries ratioSeries();
// Items with amounts, as a breakdown of revenue by plan.
QList<MetricListItem> planItems();
// Build runs with states, details and times, as a list of recent events.
QList<MetricListItem> runItems(int count, const QDateTime& now);
MetricSeries listSeries(QList<MetricListItem> items);

NotchWidget widgetOf(WidgetSize size, ChartKind chart, const QString& title = QStringLiteral("MRR"));
WidgetTile tileOf(WidgetSize size, ChartKind chart, TileState state);

// Contact sheets: every state with the data its chart kind is made for, each drawn at every size
// of the table at the time `sheetNow`.
inline const QDateTime sheetNow { QDate(2025, 2, 1), QTime(12, 0), Qt::UTC };
struct NamedState {
    QString name;
    std::function<TileState(ChartKind)> make;
};
const QList<NamedState>& sheetStates();
// The sizes of the table placed as the grid would place them, six columns wide.
QList<std::pair<WidgetSize, QPointF>> sheetPlacement();
// `adjust` changes each tile before it is drawn.
QImage contactSheet(const NamedState& state, ChartKind chart, const std::function<void(WidgetTile&)>& adjust);

} // namespace bl::test
