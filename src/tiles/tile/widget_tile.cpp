/*
 * Turns a tile's inputs into what its drawing needs: symbols and colours for item states, sizes
 * from the number of grid cells, the choice between gauge, strip and row layout, and the texts and
 * shares of list items. The rules read the tile's fields and keep nothing, so the same tile gives
 * the same answers. Those about content start from the state's series, which may be null, and
 * treat that as having no list and no points. Only the marks at the top draw.
 */
#include "tiles/tile/widget_tile.h"

#include "core/logic/metric_formatter.h"
#include "platform/fonts.h"
#include "platform/symbols.h"
#include "tiles/theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace bl {

// ---- Marks

namespace {

    // The running mark: the icon font has no dotted outline circle, so its dots are drawn here, on
    // the circle the font's filled marks take (20 of 24 units of the symbol's square).
    void drawDottedCircle(QPainter& painter, const QRectF& rect, const QColor& colour, double pointSize)
    {
        constexpr int dots = 10;
        const double diameter = Symbols::boxSize(pointSize) * 20 / 24;
        // The dots' outer edges touch the circle: a diameter of 10 gives dots of 1.7 on a radius
        // of 4.15. Below a diameter of about 8.8 the floor of 1.5 takes over.
        const double dot = std::max(1.5, diameter * 0.17);
        const double radius = (diameter - dot) / 2;
        const QPointF centre = rect.center();
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        for (int i = 0; i < dots; ++i) {
            const double angle = 2 * std::numbers::pi * i / dots;
            const QPointF at = centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
            painter.drawEllipse(at, dot / 2, dot / 2);
        }
        painter.restore();
    }

    void drawSymbol(QPainter& painter, const SymbolMark& mark)
    {
        // StateDot::symbolName gives this name to running items; the two must stay the same, or
        // the running mark goes to the icon font, which lacks it.
        if (mark.name == u"circle.dotted"_sym)
            drawDottedCircle(painter, mark.rect, mark.colour, mark.pointSize);
        else
            Symbols::draw(painter, mark.rect, mark.name, mark.colour, mark.pointSize);
    }

} // namespace

void SymbolMark::paint(QPainter& painter, double opacity) const
{
    if (name.isEmpty())
        return;
    if (opacity < 1) {
        painter.save();
        // Multiplied with the painter's own opacity, so a mark in a tile that is itself faded
        // stays faded. At full opacity the save and restore are skipped.
        painter.setOpacity(painter.opacity() * opacity);
        drawSymbol(painter, *this);
        painter.restore();
        return;
    }
    drawSymbol(painter, *this);
}

QString StateDot::symbolName(MetricListItemState state)
{
    switch (state) {
    case MetricListItemState::succeeded:
        return u"checkmark.circle.fill"_sym;
    case MetricListItemState::failed:
        return u"xmark.circle.fill"_sym;
    case MetricListItemState::running:
        return u"circle.dotted"_sym;
    case MetricListItemState::neutral:
        return u"minus.circle.fill"_sym;
    case MetricListItemState::unknown:
        break;
    }
    // Reached by the unknown state, and by a value outside the enum.
    return u"circle"_sym;
}

QColor StateDot::colour(MetricListItemState state)
{
    switch (state) {
    case MetricListItemState::succeeded:
        return NotchTheme::positive();
    case MetricListItemState::failed:
        return NotchTheme::negative();
    case MetricListItemState::running:
        return NotchTheme::warning();
    case MetricListItemState::neutral:
    case MetricListItemState::unknown:
        break;
    }
    return NotchTheme::textTertiary();
}

// Runs from 1 at 0 s through 0.7 at 0.25 s down to 0.4 at 0.5 s, and back to 1 at 1 s.
double StateDot::pulseOpacity(double seconds)
{
    // A slow breath between full and faint, once a second; never so faint that the dots sink into
    // the tile.
    return 0.7 + 0.3 * std::cos(2 * std::numbers::pi * seconds);
}

SymbolMark StateDot::mark(double left, double centreY) const
{
    SymbolMark m;
    const double box = Symbols::boxSize(size);
    m.rect = QRectF(left, centreY - box / 2, size + 2, box);
    m.name = symbolName(state);
    m.colour = colour(state);
    m.pointSize = size;
    m.pulses = pulses(state);
    return m;
}

// ---- Size rules

double WidgetTile::valueFontSize(WidgetSize size)
{
    // The tightest of width, height and the cap of 48 wins: a 4×1 tile has 36 by columns but 21 by
    // its row, so 21; a 2×2 tile has 25 by columns and 44 by rows, so 25.
    const double byRows = size.rows == 1 ? 21.0 : 17.0 * size.rows + 10;
    return std::min({ 5.5 * size.cols + 14, byRows, 48.0 });
}

double WidgetTile::chartHeight(WidgetSize size, ChartKind chart)
{
    if (chart == ChartKind::none || isOneByOne(size))
        return 0;
    if (size.rows == 1)
        return 12;
    // Two rows give 42; three would give 66 and are held at 60.
    return std::min(24.0 * size.rows - 6, 60.0);
}

double WidgetTile::sidePadding(WidgetSize size) { return isOneByOne(size) ? 11 : 14; }
double WidgetTile::verticalPadding(WidgetSize size) { return size.rows == 1 ? 8 : 13; }
double WidgetTile::cornerRadius(WidgetSize size) { return isOneByOne(size) ? 12 : 16; }
double WidgetTile::iconSize(WidgetSize size) { return isOneByOne(size) ? 13 : 15; }
double WidgetTile::titleFontSize(WidgetSize size) { return isOneByOne(size) ? 10 : 12; }

// ---- Rules

bool WidgetTile::usesRowLayout() const
{
    if (widget.size.rows != 1 || widget.size.cols < 3)
        return false;
    const MetricSeries* series = state.series();
    // Without a series there is no list to make room for, so the row layout holds. A list gives it
    // up unless it is drawn as a split bar.
    return !series || !series->items || widget.chart == ChartKind::split;
}

bool WidgetTile::showsGauge() const
{
    // Only a ratio without a list fills a gauge. A gauge widget with other data gets false here
    // and may still count as a chart strip below.
    const MetricSeries* series = state.series();
    return widget.chart == ChartKind::gauge && series && series->unit == MetricUnit::ratio && !series->items;
}

bool WidgetTile::mayAnimate() const
{
    // Asked first because a loading tile animates whatever its series holds. After that a single
    // running item is enough, and the search stops at the first.
    if (state.isLoading())
        return true;
    const MetricSeries* series = state.series();
    return series && series->items
        && std::any_of(series->items->cbegin(), series->items->cend(),
            [](const MetricListItem& item) { return item.state && StateDot::pulses(*item.state); });
}

bool WidgetTile::showsChartStrip() const
{
    const MetricSeries* series = state.series();
    // One point makes no line, so at least two are needed. The chart kind is not narrowed further
    // here.
    return series && !showsGauge() && widget.chart != ChartKind::none && series->points.size() >= 2
        && !isOneByOne(widget.size);
}

QColor WidgetTile::chartTint() const
{
    // A tint that does not parse falls through to the app's colour, as a missing one does.
    if (widget.chartStyle && widget.chartStyle->tintHex) {
        if (const auto colour = colorFromHex(*widget.chartStyle->tintHex))
            return *colour;
    }
    // Qualified because the member of the same name hides the free function.
    return bl::chartTint(app);
}

ConnectorIcon WidgetTile::headerIcon(const IconImages* icons) const
{
    return ConnectorIcon { app, iconSize(widget.size), true, std::nullopt, icons };
}

QString WidgetTile::connectionLabel() const
{
    // Presence decides, not content: a name that is set but empty is returned as it is.
    if (widget.name)
        return *widget.name;
    if (connectionName)
        return *connectionName;
    return app.name;
}

double WidgetTile::itemMagnitude(const MetricListItem& item)
{
    // An amount wins over the detail text. Its sign is dropped, so −30 weighs as much as 30.
    if (item.amount)
        return std::abs(*item.amount);
    if (!item.detail)
        return 0;
    // Signs, separators, letters and symbols drop out; what is left must read as a plain number.
    QString digits;
    for (const QChar c : *item.detail)
        if (c.isNumber() || c == u'.')
            digits.append(c);
    // "1,204.50 ms" is left as 1204.50, while "1.2.3" keeps both dots, does not parse and counts
    // as 0.
    bool ok = false;
    const double value = digits.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

// The shares follow the items' order and are not scaled to a sum: amounts of 30 and 10 give 30 and
// 10.
QList<double> WidgetTile::sliceShares() const
{
    const MetricSeries* series = state.series();
    QList<double> shares;
    if (!series || !series->items)
        return shares;
    bool anyNonZero = false;
    shares.reserve(series->items->size());
    for (const MetricListItem& item : *series->items) {
        const double m = itemMagnitude(item);
        anyNonZero = anyNonZero || m != 0;
        shares.append(m);
    }
    // With every magnitude 0 nothing could be divided, so the items share equally. One nonzero
    // magnitude is enough to leave the zeros as they are.
    if (!anyNonZero)
        shares.fill(1.0);
    return shares;
}

int WidgetTile::visibleRowCount(double height, bool oneByOne)
{
    // Written as a negation so that NaN ends here too.
    if (!(height > 0))
        return 1;
    // n rows need 18.3n − 4 of height, or 13.7n − 2 on a 1x1 tile: a height of 100 gives 104 /
    // 18.3 = 5.68, so 5 rows.
    const double count = oneByOne ? (height + 2) / 13.7 : (height + 4) / 18.3;
    // The cap comes before the cast, since a double too large for an int has no defined result.
    return std::max(1, int(std::min(count, 1e6)));
}

QString WidgetTile::stateWord(const std::optional<MetricListItemState>& state)
{
    if (!state)
        return {};
    switch (*state) {
    case MetricListItemState::succeeded:
        return u"Passed"_s;
    case MetricListItemState::failed:
        return u"Failed"_s;
    case MetricListItemState::running:
        return u"Running"_s;
    case MetricListItemState::neutral:
        return u"Skipped"_s;
    case MetricListItemState::unknown:
        break;
    }
    // Unknown reads like no state at all: rowAccessibleLabel leaves out an empty word.
    return {};
}

QString WidgetTile::rowTooltip(const MetricListItem& item)
{
    QStringList parts { item.label };
    if (item.detail)
        parts << *item.detail;
    if (item.status)
        parts << *item.status;
    return parts.join(u" · "_s);
}

QString WidgetTile::rowAccessibleLabel(const MetricListItem& item)
{
    QStringList parts;
    if (const QString word = stateWord(item.state); !word.isEmpty())
        parts << word;
    parts << item.label;
    if (item.detail)
        parts << *item.detail;
    return parts.join(u", "_s);
}

} // namespace bl
