#pragma once

#include "notch/widget_tile.h"

#include <QList>
#include <QRectF>
#include <QString>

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

} // namespace bl::test
