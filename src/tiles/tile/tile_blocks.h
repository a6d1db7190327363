#pragma once

// The pieces the widget tile's layout step is built from: the value blocks, the message line and
// the list rows, each placed into a rect it is given.

#include "tiles/tile/widget_tile.h"

namespace bl::TileBlocks {

// Row layout: the stack's spacing, the spacer's minimum and the spacing again.
constexpr double rowGap = 10 + 8 + 10;
constexpr double headerSpacing = 4;
constexpr double messageIconSpacing = 5;

// What every block reads from the tile being laid out.
struct Context {
    const WidgetTile& tile;
    WidgetSize size;
    bool oneByOne;
    const MetricSeries* series;
    QDateTime now;
};

QColor withOpacity(QColor colour, double opacity);
// Only these draw a chart of the points; for the other kinds the chart is an empty view, which
// takes no space either.
bool isLineKind(ChartKind kind);
bool isListKind(ChartKind kind);
QDateTime currentTime(const QDateTime& now);

TextRun centredRun(const QString& text, const QFont& font, const QColor& colour, const QRectF& box);
void moveRun(TextRun& run, QPointF topLeft);

QString figureText(const Context& c);
// The figure and its change on one baseline, fitted into `box`, its line starting at the box's top.
WidgetTile::FigureLine figureLine(const Context& c, const QRectF& box, double valueFont);
double figureNaturalWidth(const Context& c, double valueFont);
double figureSmallestWidth(const Context& c, double valueFont);
void centreVertically(WidgetTile::FigureLine& line, const QRectF& box);

WidgetTile::MessageLine messageLine(const Context& c, const QString& text, const QString& symbol, const QRectF& box);
double messageNaturalWidth(const Context& c, const QString& text);

// Whether `box` lies inside the inner edge of the gauge's half ring drawn in `rect`.
bool insideGaugeOpening(const GaugeArc& arc, const QRectF& rect, const QRectF& box);
WidgetTile::GaugeBlock gaugeBlock(const Context& c, const QRectF& rect, double valueFont);
WidgetTile::ListChartBlock listChart(const Context& c, const QRectF& rect, bool compact, double valueFont);
WidgetTile::LineChartBlock lineChart(const Context& c, const QRectF& rect);
// The rows that fit `rect`, one per item from the first.
WidgetTile::ListRowsBlock listRows(const Context& c, const QRectF& rect);

} // namespace bl::TileBlocks
