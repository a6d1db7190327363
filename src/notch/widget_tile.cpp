/*
 * Works out where everything in one dashboard tile goes, then paints it, keeping the unmoving part
 * as an image between frames. The layout step measures the header, picks a main block from the
 * tile's state and chart kind, and fills a Layout with placed rectangles and fitted text, so that
 * painting only has to draw it. Painting has two halves: a still one that ignores time, and a
 * motion one that adds the skeleton's shimmer and the pulsing row marks. The still half is drawn
 * into an image held in a shared cache behind a mutex, and the motion half goes over it
 * afterwards. A kept Layout uses its image's coordinates, so the painter must be moved to the
 * image's origin before motion is drawn.
 */
#include "notch/widget_tile.h"

#include "core/metric_formatter.h"
#include "notch/theme.h"
#include "platform/fonts.h"
#include "platform/symbols.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Scales the alpha the colour already has instead of replacing it: a colour at alpha 0.5 with
    // opacity 0.7 ends at 0.35.
    QColor withOpacity(QColor colour, double opacity)
    {
        colour.setAlphaF(float(colour.alphaF() * opacity));
        return colour;
    }

    // Only these draw a chart of the points; for the other kinds the chart is an empty view, which
    // takes no space either.
    bool isLineKind(ChartKind kind) { return kind == ChartKind::sparkline || kind == ChartKind::bars; }

    // These kinds draw from the series' items rather than its points, so layout also requires a
    // non-empty item list before it chooses a list chart.
    bool isListKind(ChartKind kind)
    {
        return kind == ChartKind::split || kind == ChartKind::ranked || kind == ChartKind::pie;
    }

    // Row layout: the stack's spacing, the spacer's minimum and the spacing again.
    constexpr double rowGap = 10 + 8 + 10;
    // The same gap stands after the icon, before the spacer and before the stale badge. The
    // header's natural width and its placement both count these gaps, so a change to one sum has
    // to be made in the other.
    constexpr double headerSpacing = 4;
    constexpr double messageIconSpacing = 5;

    // List rows: a line and its spacing come to the pitch that the count of fitting rows uses.
    constexpr double rowHeight = 14.3;
    // 14.3 + 4 gives the pitch of 18.3, and the small pair below gives 11.7 + 2 = 13.7.
    // visibleRowCount holds these sums as plain numbers, so they have to change together.
    constexpr double rowSpacing = 4;
    constexpr double smallRowHeight = 11.7;
    constexpr double smallRowSpacing = 2;

    // The run is fitted at the origin first because its width is known only after fitting. Moving
    // the rectangle leaves the baseline behind, so the baseline is worked out again from the new
    // top.
    TextRun centredRun(const QString& text, const QFont& font, const QColor& colour, const QRectF& box)
    {
        const QFontMetricsF metrics(font);
        TextRun run = TextFit::run(text, font, colour, QPointF(), box.width());
        run.rect.moveTo(box.center().x() - run.rect.width() / 2, box.center().y() - run.rect.height() / 2);
        run.baseline = run.rect.top() + metrics.ascent();
        return run;
    }

    // A run stores its baseline as an absolute y beside its rectangle, and the two must move
    // together. The shift has to be read before the rectangle moves, or it would come out as zero.
    void moveRun(TextRun& run, QPointF topLeft)
    {
        const double dy = topLeft.y() - run.rect.top();
        run.rect.moveTo(topLeft);
        run.baseline += dy;
    }

    // An invalid time means "use the clock". paint resolves it once and hands the result to
    // layout, so the ages in an image and the check of its expiry rest on the same moment.
    QDateTime currentTime(const QDateTime& now) { return now.isValid() ? now : QDateTime::currentDateTimeUtc(); }

    // When the age of `date` seen at `now` next reads differently: its unit's next step.
    QDateTime nextAgeChange(const QDateTime& date, const QDateTime& now)
    {
        // Positive when the date is past, negative when it is still to come; both cases are
        // handled below.
        const qint64 elapsed = date.msecsTo(now);
        // Milliseconds in a minute, an hour, a day and thirty days. An age under an hour steps by
        // minutes, one under a day by hours, and so on.
        const qint64 unit = elapsed < 3'600'000 ? 60'000
            : elapsed < 86'400'000              ? 3'600'000
            : elapsed < 2'592'000'000           ? 86'400'000
                                                : 2'592'000'000;
        // Whole units elapsed, rounded down. Integer division rounds towards zero, so a future
        // date needs its own branch: 90 s ahead gives -((90000 + 59999) / 60000) = -2 steps, and
        // the result is one minute before the date, 30 s from now. For 90 s past, steps is 1 and
        // the result is date + 2 min. The result is later than now even when elapsed is an exact
        // multiple.
        const qint64 steps = elapsed >= 0 ? elapsed / unit : -((-elapsed + unit - 1) / unit);
        return date.addMSecs((steps + 1) * unit);
    }

} // namespace

// ---- Marks

void SymbolMark::paint(QPainter& painter, double opacity) const
{
    // A mark left at its defaults has no name and draws nothing, so callers can paint one without
    // checking it.
    if (name.isEmpty())
        return;
    // The opacity multiplies the painter's own, so a mark inside an already faded drawing fades
    // further. At full opacity the save and restore are skipped.
    if (opacity < 1) {
        painter.save();
        painter.setOpacity(painter.opacity() * opacity);
        Symbols::draw(painter, rect, name, colour, pointSize);
        painter.restore();
        return;
    }
    Symbols::draw(painter, rect, name, colour, pointSize);
}

// The unknown state leaves the switch and gets the hollow circle. Having no default label lets a
// compiler with switch warnings point out a newly added state.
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
    return u"circle"_sym;
}

// Neutral and unknown share one colour, so only their symbols tell them apart.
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

// The result runs from 1.0 at a whole second through 0.65 at a quarter to 0.3 at the half, so a
// pulsing mark does not vanish entirely.
double StateDot::pulseOpacity(double seconds)
{
    // A slow breath between full and faint, once a second.
    return 0.65 + 0.35 * std::cos(2 * std::numbers::pi * seconds);
}

// The mark starts at `left` and is centred on `centreY`. Its rectangle is 2 wider than the point
// size, and listRow starts the label from that right edge, so the width also decides where the
// text begins.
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
    const double byRows = size.rows == 1 ? 21.0 : 17.0 * size.rows + 10;
    return std::min({ 5.5 * size.cols + 14, byRows, 48.0 });
}

// Two rows give 42 and three would give 66, which is capped at 60. Chart kinds that draw no strip
// get a height too, so layout checks the kind before it reserves this space.
double WidgetTile::chartHeight(WidgetSize size, ChartKind chart)
{
    if (chart == ChartKind::none || isOneByOne(size))
        return 0;
    if (size.rows == 1)
        return 12;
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
    // The row layout puts the header on the left and the block on the right, which needs a tile
    // one row high and at least three columns wide.
    if (widget.size.rows != 1 || widget.size.cols < 3)
        return false;
    // Without a series, as with a message or a skeleton, the row layout still applies. A series
    // with items needs height for its rows and so stacks instead, except as a split chart, which
    // can shrink to a single bar.
    const MetricSeries* series = state.series();
    return !series || !series->items || widget.chart == ChartKind::split;
}

// A gauge needs a ratio to fill its arc. With another unit the chosen gauge kind is passed over
// and the value appears as a plain figure.
bool WidgetTile::showsGauge() const
{
    const MetricSeries* series = state.series();
    return widget.chart == ChartKind::gauge && series && series->unit == MetricUnit::ratio && !series->items;
}

// One point makes no line, so two are the minimum. This can also hold for a list kind whose series
// has points, which is why layout combines it with isLineKind.
bool WidgetTile::showsChartStrip() const
{
    const MetricSeries* series = state.series();
    return series && !showsGauge() && widget.chart != ChartKind::none && series->points.size() >= 2
        && !isOneByOne(widget.size);
}

// The widget's own tint wins if its hex text parses; a missing or unreadable one falls through to
// the app's tint.
QColor WidgetTile::chartTint() const
{
    if (widget.chartStyle && widget.chartStyle->tintHex) {
        if (const auto colour = colorFromHex(*widget.chartStyle->tintHex))
            return *colour;
    }
    // The namespace has to be spelled out: inside the class the bare name finds this member
    // function, which takes no argument.
    return bl::chartTint(app);
}

// The most specific name wins: the widget's, then the connection's, then the app's. Presence is
// what counts, not content, so a name set to empty text gives an empty label, and layout then
// places no label at all.
QString WidgetTile::connectionLabel() const
{
    if (widget.name)
        return *widget.name;
    if (connectionName)
        return *connectionName;
    return app.name;
}

// Gives the item's size without its sign, for comparing items within one chart. A stored amount
// takes precedence over anything read from the detail text.
double WidgetTile::itemMagnitude(const MetricListItem& item)
{
    if (item.amount)
        return std::abs(*item.amount);
    if (!item.detail)
        return 0;
    // Signs, separators, letters and symbols drop out; what is left must read as a plain number.
    QString digits;
    // "$1,234.50" is reduced to "1234.50" and reads as 1234.5, and "-12%" becomes 12. Text that
    // leaves two points, such as "1.2.3", does not parse and counts as 0.
    for (const QChar c : *item.detail)
        if (c.isNumber() || c == u'.')
            digits.append(c);
    bool ok = false;
    const double value = digits.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

// Returns one magnitude per item in item order, so share i belongs to item i; listChart pairs them
// by index. The values are not scaled to a total of 1.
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
    // If no item has a usable size, each gets 1 and the chart shows equal parts: three zeros
    // become 1, 1, 1. A single non-zero item is enough to leave the zeros as they are.
    if (!anyNonZero)
        shares.fill(1.0);
    return shares;
}

// Counts the rows a height can hold, with one as the minimum even when that row does not fit.
int WidgetTile::visibleRowCount(double height, bool oneByOne)
{
    // Written as a negation so that NaN, for which every comparison is false, also ends here.
    if (!(height > 0))
        return 1;
    // The last row has no spacing after it, so one spacing is added to the height before dividing.
    // A height of 60 gives 64 / 18.3 ≈ 3.5, so 3 rows, which take 3 × 18.3 - 4 = 50.9.
    const double count = oneByOne ? (height + 2) / 13.7 : (height + 4) / 18.3;
    // The cap comes before the conversion because turning a double too large for an int, or
    // infinity, into one is undefined behaviour.
    return std::max(1, int(std::min(count, 1e6)));
}

// An absent state and an unknown one both give empty text, which rowAccessibleLabel takes as a
// sign to say nothing about the state.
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
    return {};
}

// Joins only the parts that are present, so a missing detail leaves no stray separator. The texts
// go in uncut, which lets the tooltip show what the row had to shorten.
QString WidgetTile::rowTooltip(const MetricListItem& item)
{
    QStringList parts { item.label };
    if (item.detail)
        parts << *item.detail;
    if (item.status)
        parts << *item.status;
    return parts.join(u" · "_s);
}

// The state comes first because the row shows it only as a coloured symbol. A failed item "Build"
// with the detail "main" reads "Failed, Build, main". Unlike the tooltip, it leaves out the status
// text.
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

// ---- Layout

namespace {

    // What the block builders share during one layout call. It refers to the tile and its series
    // without owning them, so it must not outlive that call. The series is null for states that
    // carry none, and all the builders except the message ones dereference it.
    struct Context {
        const WidgetTile& tile;
        WidgetSize size;
        bool oneByOne;
        const MetricSeries* series;
        // Already resolved by currentTime, so the builders need not deal with an invalid time.
        QDateTime now;
    };

    // Measuring and drawing both take the figure from here, so a width worked out in advance
    // belongs to the text that is finally shown.
    QString figureText(const Context& c) { return MetricFormatter::format(*c.series, c.tile.widget.format); }

    // The figure and its change on one baseline, fitted into `box` (shrinking the figure to 60 %
    // before cutting it), its line starting at the box's top.
    WidgetTile::FigureLine figureLine(const Context& c, const QRectF& box, double valueFont)
    {
        WidgetTile::FigureLine out;
        // A 1×1 tile has no room for a change beside the figure, so it is dropped there;
        // figureNaturalWidth applies the same rule.
        const auto change = c.oneByOne ? std::nullopt : MetricFormatter::delta(c.series->delta);
        double changeWidth = 0;
        if (change) {
            const QFont font = Fonts::system(10, FontWeight::medium);
            // A percent of exactly zero takes the positive colour.
            const bool rising = c.series->delta && c.series->delta->percent && *c.series->delta->percent >= 0;
            // This first run only finds out how much width to hold back, plus a gap of 6. The
            // change is fitted again below, once the figure's right edge is known.
            out.change = TextFit::run(
                *change, font, rising ? NotchTheme::positive() : NotchTheme::negative(), QPointF(), box.width());
            changeWidth = out.change.rect.width() + 6;
        }
        const QString text = figureText(c);
        const QFont font = TextFit::shrunk(
            Fonts::system(valueFont), text, std::max(0.0, box.width() - changeWidth), box.height(), 0.6);
        const QColor colour = c.series->stale ? NotchTheme::textSecondary() : NotchTheme::textPrimary();
        double figureRoom = std::max(0.0, box.width() - changeWidth);
        // Suppose the box is 100 wide and the change needs 46 with its gap, leaving 54, while the
        // smallest figure needs 70. The figure then takes 70 and the change is cut to the
        // remaining 24. If even "+0…" would not fit in that, the change is removed, since a
        // shorter stub would say nothing.
        if (const double needed = TextFit::width(text, font); needed > figureRoom && changeWidth > 0) {
            // The figure at its smallest still does not fit beside the change: the change gives way.
            figureRoom = std::min(needed, box.width());
            if (box.width() - figureRoom - 6 < TextFit::width(u"+0…"_s, out.change.font))
                out.change = {};
        }
        out.figure = TextFit::run(text, font, colour, box.topLeft(), figureRoom);
        if (!out.change.isEmpty()) {
            // The change follows the figure's real right edge, not the end of the room it was
            // offered, so the two stay 6 apart when the figure is short.
            const double left = out.figure.rect.right() + 6;
            const double width = std::max(0.0, box.right() - left);
            out.change = TextFit::run(*change, out.change.font, out.change.colour, QPointF(left, 0), width);
            const double ascent = QFontMetricsF(out.change.font).ascent();
            // The two fonts differ in size, so equal tops would not line them up. The change's top
            // is set its own ascent above the figure's baseline.
            moveRun(out.change, QPointF(left, out.figure.baseline - ascent));
        }
        return out;
    }

    // The width figureLine would use with nothing shrunk or cut. The fonts, the gap of 6 and the
    // 1×1 rule repeat those in figureLine; if they drift apart, the row layout reserves the wrong
    // width.
    double figureNaturalWidth(const Context& c, double valueFont)
    {
        double width = TextFit::width(figureText(c), Fonts::system(valueFont));
        if (!c.oneByOne) {
            if (const auto change = MetricFormatter::delta(c.series->delta))
                width += 6 + TextFit::width(*change, Fonts::system(10, FontWeight::medium));
        }
        return width;
    }

    // Only the figure's rectangle decides the shift. The change moves by the same amount, which
    // keeps both on one baseline instead of centring each separately.
    void centreVertically(WidgetTile::FigureLine& line, const QRectF& box)
    {
        const double dy = box.center().y() - line.figure.rect.center().y();
        moveRun(line.figure, line.figure.rect.topLeft() + QPointF(0, dy));
        if (!line.change.isEmpty())
            moveRun(line.change, line.change.rect.topLeft() + QPointF(0, dy));
    }

    WidgetTile::MessageLine messageLine(const Context& c, const QString& text, const QString& symbol, const QRectF& box)
    {
        WidgetTile::MessageLine out;
        // Kept uncut because the visible text may be shortened, or absent in a 1×1 tile; layout
        // offers it as the tooltip.
        out.fullText = text;
        if (c.oneByOne) {
            const double side = Symbols::boxSize(12);
            out.symbol = { QRectF(box.left(), box.center().y() - side / 2, side, side), symbol,
                NotchTheme::textTertiary(), 12, false };
            return out;
        }
        const QFont font = Fonts::system(11, FontWeight::medium);
        const double side = Symbols::boxSize(11);
        out.symbol = { QRectF(box.left(), box.center().y() - side / 2, side, side), symbol, NotchTheme::textTertiary(),
            11, false };
        // The text starts after the symbol and gets what is left of the box, then is centred
        // vertically on the same middle as the symbol.
        const double left = out.symbol.rect.right() + messageIconSpacing;
        out.text = TextFit::run(text, font, NotchTheme::textTertiary(), QPointF(left, 0), box.right() - left);
        moveRun(out.text, QPointF(left, box.center().y() - out.text.rect.height() / 2));
        return out;
    }

    // Has to repeat messageLine's sizes: the symbol alone in a 1×1 tile, otherwise symbol, gap and
    // text in the same font. The row layout uses it to decide how wide the message block may be.
    double messageNaturalWidth(const Context& c, const QString& text)
    {
        if (c.oneByOne)
            return Symbols::boxSize(12);
        return Symbols::boxSize(11) + messageIconSpacing
            + TextFit::width(TextFit::oneLine(text), Fonts::system(11, FontWeight::medium));
    }

    WidgetTile::GaugeBlock gaugeBlock(const Context& c, const QRectF& rect, double valueFont)
    {
        // The arc is laid out twice. The first pass gives the radius, which limits the font; the
        // second takes the height of that font's line and returns the box the label is centred in.
        WidgetTile::GaugeBlock out;
        out.rect = rect;
        out.arc = GaugeArc { c.series->value, c.tile.chartTint(), c.oneByOne ? 5.0 : 8.0 };
        const QString text = figureText(c);
        const double radius = out.arc.layout(rect).radius;
        // The label starts at 0.78 of the value size, is limited to one and a half radii in width
        // and may shrink to half. With a value size of 20 that means from 15.6 down to 7.8.
        const QFont font
            = TextFit::shrunk(Fonts::system(0.78 * valueFont, FontWeight::semibold), text, radius * 1.5, 0, 0.5);
        const double height = TextFit::lineHeight(font);
        out.label = centredRun(text, font, NotchTheme::textPrimary(), out.arc.layout(rect, height).label);
        return out;
    }

    WidgetTile::ListChartBlock listChart(const Context& c, const QRectF& rect, bool compact, double valueFont)
    {
        // Needs a series with items, which layout checks beforehand. Only the members of the
        // chosen kind are filled in, and paintStill reads the same kind to know which ones to
        // draw.
        WidgetTile::ListChartBlock out;
        out.kind = c.tile.widget.chart;
        out.compact = compact;
        out.rect = rect;
        const QList<double> shares = c.tile.sliceShares();
        const QList<MetricListItem>& items = *c.series->items;
        const int rows = c.size.rows;
        const double fontSize = c.oneByOne ? 9 : 11;
        if (out.kind == ChartKind::pie) {
            out.pie = PieChart { shares, 0.18 };
            const double side = std::min(rect.width(), rect.height());
            // Square, at the top of the frame (centred in the row layout, which centres its blocks).
            out.pieRect = compact ? QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side)
                                  : QRectF(rect.center().x() - side / 2, rect.top(), side, side);
            const QString text = figureText(c);
            // The pie's own layout says how much room its middle leaves, so it has to be placed
            // before the label's font can be fitted.
            const QRectF labelBox = out.pie.layout(out.pieRect).label;
            const QFont font = TextFit::shrunk(Fonts::system(valueFont * (compact ? 0.6 : 0.72), FontWeight::semibold),
                text, labelBox.width(), labelBox.height(), 0.4);
            out.pieLabel = centredRun(text, font, NotchTheme::textPrimary(), labelBox);
        } else if (out.kind == ChartKind::split) {
            const double barHeight = compact ? 8 : 10;
            out.split = SplitBar { shares, barHeight };
            QList<SliceLegend::Row> legendRows;
            legendRows.reserve(items.size());
            // Each legend row carries its item's index, which is also the index of its share in
            // the bar.
            for (qsizetype i = 0; i < items.size(); ++i)
                legendRows.append({ items[i].id, items[i].label, items[i].detail, i });
            // Two tile rows allow 3 legend rows and three allow 7. A single row would come to -1,
            // so it is set to 0, as is the compact form, which shows the bar alone.
            const int maxRows = compact ? 0 : rows >= 2 ? 4 * rows - 5 : 0;
            out.legend = SliceLegend { legendRows, fontSize, maxRows };
            // The compact bar sits in the middle of the frame. Otherwise it starts at the top and
            // the legend takes the rest, 7 below it: a frame 80 high with a bar of 10 leaves 63.
            const double top = compact ? rect.center().y() - barHeight / 2 : rect.top();
            out.splitRect = QRectF(rect.left(), top, rect.width(), barHeight);
            out.legendRect = QRectF(rect.left(), out.splitRect.bottom() + 7, rect.width(),
                std::max(0.0, rect.bottom() - top - barHeight - 7));
        } else {
            double total = 0;
            for (const double s : shares)
                total += s;
            // Turns magnitudes into fractions of their total: 30 and 10 become 0.75 and 0.25. The
            // divisor is at least 1, which rules out a division by zero and leaves a total below 1
            // unscaled.
            const double divisor = total > 1 ? total : 1;
            QList<RankedBars::Row> rankedRows;
            const qsizetype n = std::min(items.size(), shares.size());
            rankedRows.reserve(n);
            for (qsizetype i = 0; i < n; ++i)
                rankedRows.append({ items[i].id, items[i].label, items[i].detail, shares[i] / divisor });
            // At most 2 bars in a single row, 3 in two rows and 6 in three.
            const int maxRows = c.oneByOne || rows == 1 ? 2 : 3 * rows - 3;
            out.ranked = RankedBars { rankedRows, fontSize, maxRows };
            out.rankedRect = rect;
            if (compact) {
                // How tall the bars will be is known only after laying them out, so a trial layout
                // at the top measures down to the last bar, and the frame is then cut to that
                // height and centred.
                const auto l = out.ranked.layout(rect);
                const double used = l.lines.isEmpty() ? 0 : l.lines.back().bar.bottom() - rect.top();
                out.rankedRect = QRectF(rect.left(), rect.center().y() - used / 2, rect.width(), used);
            }
        }
        return out;
    }

    WidgetTile::ListRow listRow(const Context& c, const MetricListItem& item, const QRectF& rect)
    {
        // Builds the row from both ends: the mark from the left, then the age and the amount from
        // the right, then the label in between, and last the detail in what the label leaves. Each
        // step depends on the edges left by the one before, so the order cannot be changed freely.
        WidgetTile::ListRow row;
        row.id = item.id;
        row.rect = rect;
        row.tooltip = WidgetTile::rowTooltip(item);
        row.accessibleLabel = WidgetTile::rowAccessibleLabel(item);
        const double textSize = c.oneByOne ? 9 : 11;
        const QFont labelFont = Fonts::system(textSize, FontWeight::medium);
        const QFontMetricsF labelMetrics(labelFont);
        // The label's line is centred in the row and its baseline then serves the other texts,
        // whatever their font size.
        const double baseline = rect.top() + (rect.height() - labelMetrics.height()) / 2 + labelMetrics.ascent();
        // Changes only the vertical position, so a run must already have its left edge when it
        // gets here.
        auto onBaseline = [&](TextRun& run) {
            moveRun(run, QPointF(run.rect.left(), baseline - QFontMetricsF(run.font).ascent()));
        };

        double left = rect.left();
        if (item.state) {
            // Half a capital's height above the baseline is the optical middle of the text, so the
            // mark lines up with the letters rather than with the line box.
            row.dot
                = StateDot { *item.state, c.oneByOne ? 9.0 : 11.0 }.mark(left, baseline - labelMetrics.capHeight() / 2);
            left = row.dot->rect.right() + 6;
        }

        // The trailing items first: they keep their natural size, overflowing the row's end (where the
        // tile clips them) rather than running back over the mark.
        double trailing = 0;
        // The age has a fixed slot of 24 plus a gap of 6, however short its text is, so amounts
        // keep the same right edge in rows that have an age.
        if (!c.oneByOne && item.date())
            trailing += 24 + 6;
        // Amounts are stored in hundredths, so 1200 is shown as 12, in US dollars when the item
        // names no currency. The extra 1 keeps a rounding difference from cutting text measured at
        // its exact width. This sum has to match what is taken off `right` below.
        if (item.amount)
            trailing += TextFit::width(MetricFormatter::currencyText(
                                           item.currency.value_or(u"USD"_s), *item.amount / 100, false, 2),
                            Fonts::system(textSize, FontWeight::medium))
                + 1 + 6;
        // With left at 20, trailing parts of 66 and a row ending at 80, the right edge moves out
        // to 86, so those parts start at the mark's end instead of over it.
        double right = std::max(rect.right(), left + trailing);
        if (!c.oneByOne) {
            if (const auto date = item.date()) {
                const QFont font = Fonts::system(9);
                const QString age = MetricFormatter::age(*date, c.now);
                row.age = TextFit::run(age, font, NotchTheme::textTertiary(), QPointF(), 24);
                // Aligned to the right within its slot, whose full width is then taken off, not
                // just the width of the text.
                moveRun(row.age, QPointF(right - row.age.rect.width(), 0));
                onBaseline(row.age);
                right -= 24 + 6;
            }
        }
        if (item.amount) {
            const QFont font = Fonts::system(textSize, FontWeight::medium);
            const QString text
                = MetricFormatter::currencyText(item.currency.value_or(u"USD"_s), *item.amount / 100, false, 2);
            // A status containing "refund" in lower case, "refunded" included, colours the amount
            // as negative. The match is case-sensitive.
            const bool refund = item.status && item.status->contains(u"refund"_s, Qt::CaseSensitive);
            row.amount = TextFit::run(text, font, refund ? NotchTheme::negative() : NotchTheme::textPrimary(),
                QPointF(), TextFit::width(text, font) + 1);
            moveRun(row.amount, QPointF(right - row.amount.rect.width(), 0));
            onBaseline(row.amount);
            right -= row.amount.rect.width() + 6;
        }
        // A spacer of at least 4 and the spacing before it.
        const double textRight = right - 4 - 6;

        const QColor labelColour = c.series->stale ? NotchTheme::textSecondary() : NotchTheme::textPrimary();
        // The label takes as much of the middle as it needs, down to nothing when the trailing
        // parts have used the row.
        row.label = TextFit::run(item.label, labelFont, labelColour, QPointF(left, 0), std::max(0.0, textRight - left));
        onBaseline(row.label);
        if (c.size.cols >= 3 && item.detail) {
            // The detail gives up its width first.
            const double detailLeft = row.label.rect.right() + 6;
            const double width = textRight - detailLeft;
            if (width > 0) {
                row.detail = TextFit::run(
                    *item.detail, Fonts::system(10), NotchTheme::textTertiary(), QPointF(detailLeft, 0), width);
                onBaseline(row.detail);
            }
        }
        return row;
    }

    WidgetTile::ListRowsBlock listRows(const Context& c, const QRectF& rect)
    {
        WidgetTile::ListRowsBlock out;
        // How many rows would fit, which can be more than there are items; it is recorded for an
        // empty list too.
        out.fitting = WidgetTile::visibleRowCount(rect.height(), c.oneByOne);
        const QList<MetricListItem>& items = *c.series->items;
        // An empty list shows a line of text in place of rows. With no ages on display it also
        // sets no time of change.
        if (items.isEmpty()) {
            out.empty = TextFit::run(QString::fromUtf16(WidgetTile::emptyListText), Fonts::system(11),
                NotchTheme::textTertiary(), rect.topLeft(), rect.width());
            return out;
        }
        const double height = c.oneByOne ? smallRowHeight : rowHeight;
        const double spacing = c.oneByOne ? smallRowSpacing : rowSpacing;
        // Items past the fitting count get no row, and so no tooltip and no part in the time of
        // change.
        const qsizetype shown = std::min<qsizetype>(out.fitting, items.size());
        out.rows.reserve(shown);
        for (qsizetype i = 0; i < shown; ++i) {
            const QRectF rowRect(rect.left(), rect.top() + double(i) * (height + spacing), rect.width(), height);
            out.rows.append(listRow(c, items[i], rowRect));
            // Keeps the earliest moment at which a shown age will read differently. If one row
            // changes in 10 s and another in 40 s, the result is 10 s ahead. Rows without a drawn
            // age, as in 1×1 tiles, do not count, so they cannot make an image expire.
            if (!out.rows.back().age.isEmpty()) {
                const QDateTime change = nextAgeChange(*items[i].date(), c.now);
                if (!out.changesAt || change < *out.changesAt)
                    out.changesAt = change;
            }
        }
        return out;
    }

    WidgetTile::LineChartBlock lineChart(const Context& c, const QRectF& rect)
    {
        // Fills in a chart for the two line kinds only; both callers check the kind first, so no
        // empty chart takes up space.
        WidgetTile::LineChartBlock out;
        out.rect = rect;
        out.kind = c.tile.widget.chart;
        QList<double> values;
        values.reserve(c.series->points.size());
        // Only the values go on to the chart, in the order of the points.
        for (const MetricPoint& p : c.series->points)
            values.append(p.v);
        const auto& style = c.tile.widget.chartStyle;
        // A missing style and a style with the field unset get the same defaults: filled, at an
        // opacity of 0.45.
        if (out.kind == ChartKind::sparkline) {
            out.sparkline = Sparkline { values, c.tile.chartTint(), style && style->fill ? *style->fill : true,
                style && style->fillOpacity ? *style->fillOpacity : 0.45 };
        } else if (out.kind == ChartKind::bars) {
            out.bars = MiniBars { values, c.tile.chartTint() };
        }
        return out;
    }

} // namespace

// Measures first and places second, because the row layout must know the header's natural width
// before it can share out the space. Exactly one of the two arrangements then runs, and tooltips,
// animation and the time of change are gathered at the end from what was placed. All positions are
// in the coordinates of `rect`.
WidgetTile::Layout WidgetTile::layout(const QRectF& rect, const QDateTime& now) const
{
    const WidgetSize size = widget.size;
    const Context c { *this, size, isOneByOne(size), state.series(), currentTime(now) };
    Layout out;
    out.valueFontSize = valueFontSize(size);
    out.chartHeight = chartHeight(size, widget.chart);
    out.cornerRadius = cornerRadius(size);
    out.sidePadding = sidePadding(size);
    out.verticalPadding = verticalPadding(size);
    out.rowLayout = usesRowLayout();
    out.tile = rect;
    // A tile smaller than its padding gets an empty content area instead of a negative one, which
    // would upset the sums below.
    const double contentWidth = std::max(0.0, rect.width() - 2 * out.sidePadding);
    const double contentHeight = std::max(0.0, rect.height() - 2 * out.verticalPadding);
    out.content = QRectF(rect.left() + out.sidePadding, rect.top() + out.verticalPadding, contentWidth, contentHeight);
    // The accent needs both editing and hovering. When no emphasis is passed in, paintStill takes
    // a border width above 1 as the sign for the accent look.
    const bool accent = isEditing && isHovered;
    out.border = accent ? NotchTheme::accent() : NotchTheme::tileStroke();
    out.borderWidth = accent ? 2 : 1;
    const QRectF& content = out.content;

    // Header row and title line, measured before they are placed.
    const double icon = iconSize(size);
    const QFont labelFont = Fonts::system(11, FontWeight::semibold);
    const QString label = c.oneByOne ? QString() : connectionLabel();
    const bool stale = c.series && c.series->stale;
    const double badgeSide = Symbols::boxSize(8);
    // The tallest of icon, label line and badge sets the row's height; the others are centred in
    // it.
    const double headerHeight
        = std::max({ icon, c.oneByOne ? 0.0 : TextFit::lineHeight(labelFont), stale ? badgeSide : 0.0 });
    const QFont titleFont = Fonts::system(titleFontSize(size));
    const QString titleText = TextFit::oneLine(widget.displayTitle());
    const QString suffixText = showsRange ? u" · "_s + rawValue(widget.range) : QString();
    const double titleHeight = TextFit::lineHeight(titleFont);
    // Icon, label, the spacing before the spacer and, when stale, the spacing and the badge after it.
    const double headerNatural
        = std::max(icon + (label.isEmpty() ? 0 : headerSpacing + TextFit::width(label, labelFont)) + headerSpacing
                + (stale ? headerSpacing + badgeSide : 0),
            TextFit::width(titleText + suffixText, titleFont));

    // Called once by either arrangement, but at different moments. Stacked, it runs before the
    // block, which starts at the title's bottom; in a row it runs after, because the header gets
    // the width the block leaves.
    auto placeHeader = [&](const QRectF& column, double titleGap) {
        out.headerColumn = column;
        out.headerRow = QRectF(column.left(), column.top(), column.width(), headerHeight);
        out.icon = ConnectorIcon { app, icon, true, std::nullopt };
        out.iconRect = QRectF(column.left(), column.top() + (headerHeight - icon) / 2, icon, icon);
        double labelRight = column.right() - headerSpacing;
        if (stale) {
            const QRectF badge(
                column.right() - badgeSide, column.top() + (headerHeight - badgeSide) / 2, badgeSide, badgeSide);
            out.staleBadge = SymbolMark { badge, u"clock"_sym, NotchTheme::textTertiary(), 8, false };
            out.tooltips.append({ badge, QString::fromUtf16(staleTooltip) });
            // Two gaps, one on either side of the spacer that stands between the label and the
            // badge.
            labelRight = badge.left() - 2 * headerSpacing;
        }
        if (!label.isEmpty()) {
            const double left = out.iconRect.right() + headerSpacing;
            out.connectionLabel = TextFit::run(
                label, labelFont, NotchTheme::textTertiary(), QPointF(left, 0), std::max(0.0, labelRight - left));
            moveRun(
                out.connectionLabel, QPointF(left, out.headerRow.center().y() - out.connectionLabel.rect.height() / 2));
        }
        const QPointF titleTop(column.left(), out.headerRow.bottom() + titleGap);
        out.title = TextFit::run(titleText, titleFont, NotchTheme::textSecondary(), titleTop, column.width());
        // The suffix appears only if the title came through fitting unchanged. After a shortened
        // title there is no room, and the range would seem to belong to the cut text.
        if (!suffixText.isEmpty() && out.title.text == titleText) {
            const double left = out.title.rect.right();
            out.titleSuffix = TextFit::run(suffixText, titleFont, withOpacity(NotchTheme::textSecondary(), 0.7),
                QPointF(left, titleTop.y()), column.right() - left);
        }
        // Taken from the widget, so it stays complete when the visible title is cut or loses its
        // suffix.
        out.titleAccessibleName = widget.headerTitle(showsRange);
    };

    // Both pointers look into one variant, so at most one is set; for the other states both are
    // null.
    const auto* failed = std::get_if<TileState::Failed>(&state.state);
    const auto* setup = std::get_if<TileState::NeedsSetup>(&state.state);
    const bool hasListItems = c.series && c.series->items && !c.series->items->isEmpty();

    if (out.rowLayout) {
        // Header row, a gap of 1 and the title, centred together on the content's middle.
        const double columnHeight = headerHeight + 1 + titleHeight;
        const double avail = content.width();
        const double centreY = content.center().y();
        // The state block takes its natural width, sharing with the header only when both want more.
        auto share = [&](double natural) {
            // With 300 available and a header that needs 100, the block may take max(300 - 28 -
            // 100, 136) = 172. If the header needs 200 the block is still granted 136, half of
            // what is left after the gap, and the header's text is cut.
            return std::clamp(natural, 0.0, std::max({ avail - rowGap - headerNatural, (avail - rowGap) * 0.5, 0.0 }));
        };
        double blockWidth = 0;
        if (state.isLoading()) {
            blockWidth = std::min(180.0, share(180));
            out.block = Block::skeleton;
            out.blockRect = QRectF(content.right() - blockWidth, content.top(), blockWidth, content.height());
            out.skeleton = TileSkeleton { out.valueFontSize, out.chartHeight, widget.chart };
        } else if (failed || setup) {
            const QString& text = failed ? failed->reason : setup->text;
            blockWidth = share(messageNaturalWidth(c, text));
            out.block = Block::message;
            out.blockRect = QRectF(content.right() - blockWidth, centreY - 8, blockWidth, 16);
            out.message
                = messageLine(c, text, failed ? u"exclamationmark.triangle.fill"_sym : u"link"_sym, out.blockRect);
        } else if (isListKind(widget.chart) && hasListItems) {
            blockWidth = share(size.cols < 4 ? 90 : 150);
            out.block = Block::listChart;
            out.blockRect = QRectF(content.right() - blockWidth, content.top(), blockWidth, content.height());
            out.listChart = listChart(c, out.blockRect, true, out.valueFontSize);
        } else if (showsGauge()) {
            // The gauge has a fixed size and does not go through share; the header has to make do
            // with the rest.
            blockWidth = 68;
            out.block = Block::gauge;
            out.blockRect = QRectF(content.right() - 68, centreY - 17, 68, 34);
            out.gauge = gaugeBlock(c, out.blockRect, out.valueFontSize);
        } else {
            const bool withChart = isLineKind(widget.chart) && c.series->points.size() >= 2;
            const double chartWidth = withChart ? (size.cols < 4 ? 90 : 150) : 0;
            const double chartPart = withChart ? chartWidth + 10 : 0;
            // The chart's part is taken off after sharing, so a shortage falls on the figure,
            // which can shrink. A figure of 60 with a chart part of 100 wants 160; granted 136,
            // the figure gets 36 and the chart keeps its full width.
            const double figureWidth
                = std::max(0.0, share(figureNaturalWidth(c, out.valueFontSize) + chartPart) - chartPart);
            blockWidth = figureWidth + chartPart;
            out.block = Block::figure;
            const double left = content.right() - blockWidth;
            out.blockRect = QRectF(left, content.top(), figureWidth, content.height());
            out.figure = figureLine(c, out.blockRect, out.valueFontSize);
            centreVertically(out.figure, out.blockRect);
            if (withChart)
                out.lineChart = lineChart(c, QRectF(content.right() - chartWidth, centreY - 15, chartWidth, 30));
        }
        // Placed last, once the block's final width is known, and kept rowGap away from it.
        const double headerWidth = std::max(0.0, avail - blockWidth - rowGap);
        placeHeader(QRectF(content.left(), centreY - columnHeight / 2, headerWidth, columnHeight), 1);
    } else {
        placeHeader(
            QRectF(content.left(), content.top(), content.width(), headerHeight + (c.oneByOne ? 3 : 7) + titleHeight),
            c.oneByOne ? 3 : 7);
        const double top = out.title.rect.bottom();
        // The strip is reserved at the bottom before the body is measured. With the title ending
        // at 40, the content at 150 and a strip of 42, the body is 68 high.
        const double strip = showsChartStrip() && isLineKind(widget.chart) ? out.chartHeight : 0;
        const QRectF body(content.left(), top, content.width(), std::max(0.0, content.bottom() - strip - top));
        // The first match wins, so the order carries meaning. A list kind without items falls to
        // the plain rows, which show the empty-list text, and a state with items or a gauge shows
        // those before any message. If nothing matches, the block stays unset.
        if (state.isLoading()) {
            out.block = Block::skeleton;
            out.blockRect = body;
            out.skeleton = TileSkeleton { out.valueFontSize, out.chartHeight, widget.chart };
        } else if (c.series && isListKind(widget.chart) && hasListItems) {
            out.block = Block::listChart;
            out.blockRect = body.adjusted(0, 6, 0, 0);
            out.listChart = listChart(c, out.blockRect, false, out.valueFontSize);
        } else if (c.series && c.series->items) {
            out.block = Block::listRows;
            out.blockRect = body.adjusted(0, 6, 0, 0);
            out.listRows = listRows(c, out.blockRect);
        } else if (showsGauge()) {
            out.block = Block::gauge;
            out.blockRect = body.adjusted(0, 2, 0, 0);
            out.gauge = gaugeBlock(c, out.blockRect, out.valueFontSize);
        } else if (failed || setup) {
            out.block = Block::message;
            out.blockRect = body;
            out.message = messageLine(c, failed ? failed->reason : setup->text,
                failed ? u"exclamationmark.triangle.fill"_sym : u"link"_sym, body);
        } else if (c.series) {
            out.block = Block::figure;
            out.blockRect = body;
            out.figure = figureLine(c, body, out.valueFontSize);
            centreVertically(out.figure, body);
        }
        // Drawn in addition to whichever block was chosen. A strip above 0 already implies a
        // series with at least two points.
        if (strip > 0)
            out.lineChart = lineChart(c, QRectF(content.left(), content.bottom() - strip, content.width(), strip));
    }

    // The tooltip covers just the symbol and the visible text, not the whole block, and gives the
    // message uncut.
    if (out.block == Block::message) {
        const QRectF area = out.message.text.isEmpty() ? out.message.symbol.rect
                                                       : out.message.symbol.rect.united(out.message.text.rect);
        out.tooltips.append({ area, out.message.fullText });
    }
    // The row list is empty for the other blocks, so this loop needs no check of the block.
    for (const ListRow& row : std::as_const(out.listRows.rows)) {
        out.tooltips.append({ row.rect, row.tooltip });
        if (row.dot && row.dot->pulses)
            out.animates = true;
    }
    // The shapes are kept so that the shimmer need not lay out the skeleton again on each frame.
    if (out.block == Block::skeleton) {
        out.animates = true;
        out.skeletonShapes = out.skeleton.layout(out.blockRect).shapes;
    }
    // Set only when rows show ages. Left unset, it lets the cached image stay valid however much
    // time passes.
    out.textsChangeAt = out.listRows.changesAt;
    return out;
}

// ---- Painting

namespace {

    // One kept tile image: the still part of a tile drawn at one size, scale and sub-pixel offset.
    struct CachedTile {
        // A full copy, because the cache key is only a hash: paint compares this with the tile
        // being drawn before it uses the image.
        WidgetTile tile;
        QSizeF size;
        qreal scale = 1;
        QPointF offset; // device pixels, each in [0, 1)
        QImage image;
        // Shared so that paint can go on using it after releasing the lock, even if the entry has
        // been evicted meanwhile.
        std::shared_ptr<const WidgetTile::Layout> layout; // in the image's own coordinates
        // From this moment on the image shows outdated ages and is no longer a match; unset means
        // that time alone does not end it.
        std::optional<QDateTime> validUntil;
        // Value of the cache's use counter at the last draw; the smallest is evicted first.
        quint64 lastUse = 0;
    };

    // Every surface redraws its tiles on each animation frame; their still parts come from here.
    class TileImageCache {
    public:
        // Counts image bytes only; the tile copies and layouts kept beside them are not included.
        static constexpr qsizetype byteLimit = 64 * 1024 * 1024;
        static constexpr qsizetype perKey = 4; // the grid, a preview and a card may show the same widget

        // Guards all the members below. The methods do not lock it themselves, so a caller has to
        // hold it.
        std::mutex mutex;
        QHash<size_t, QList<CachedTile>> buckets;
        // Must equal the summed image sizes in all buckets, so each insertion and removal adjusts
        // it.
        qsizetype bytes = 0;
        quint64 uses = 0;
        int renders = 0;

        // First holds the bucket to its own limit by dropping its least recently used entry, then
        // the whole cache to its byte limit. The entry must arrive with its lastUse set, or it
        // would be the first to go.
        void insert(size_t key, CachedTile entry)
        {
            QList<CachedTile>& bucket = buckets[key];
            if (bucket.size() >= perKey) {
                const auto oldest = std::min_element(bucket.begin(), bucket.end(),
                    [](const CachedTile& a, const CachedTile& b) { return a.lastUse < b.lastUse; });
                // Subtracted before the erase, which destroys the image and invalidates the
                // iterator.
                bytes -= oldest->image.sizeInBytes();
                bucket.erase(oldest);
            }
            bytes += entry.image.sizeInBytes();
            bucket.append(std::move(entry));
            // Ends when the total fits or nothing is left. An image larger than the limit on its
            // own pushes out all others and finally itself, so the caller must have taken its
            // copies beforehand. Eviction can also remove this bucket, so the reference must not
            // be used after this line.
            while (bytes > byteLimit && evictOldest()) { }
        }

        void clear()
        {
            buckets.clear();
            bytes = 0;
            renders = 0;
        }

        int count() const
        {
            int n = 0;
            for (const auto& bucket : buckets)
                n += int(bucket.size());
            return n;
        }

    private:
        // Scans every entry for the smallest lastUse, and removes a bucket that becomes empty.
        // Returns false only when the cache holds nothing, which stops the loop in insert.
        bool evictOldest()
        {
            size_t key = 0;
            qsizetype index = -1;
            quint64 oldest = std::numeric_limits<quint64>::max();
            for (auto it = buckets.cbegin(); it != buckets.cend(); ++it)
                for (qsizetype i = 0; i < it->size(); ++i)
                    if (it->at(i).lastUse < oldest) {
                        oldest = it->at(i).lastUse;
                        key = it.key();
                        index = i;
                    }
            if (index < 0)
                return false;
            QList<CachedTile>& bucket = buckets[key];
            bytes -= bucket[index].image.sizeInBytes();
            bucket.removeAt(index);
            if (bucket.isEmpty())
                buckets.remove(key);
            return true;
        }
    };

    TileImageCache& imageCache()
    {
        // Created on first use; the language guarantees that this happens once even when several
        // threads arrive together.
        static TileImageCache cache;
        return cache;
    }

    // Covers identity, the kind of state and the geometry, rounded to 1/64, but not the data
    // shown. New values for a widget therefore land in the same bucket, where the limit per key
    // clears out the older images. Collisions and near sizes are harmless because paint compares
    // entries exactly.
    size_t cacheKey(const WidgetTile& tile, const QSizeF& size, qreal scale, QPointF offset)
    {
        QtPrivate::QHashCombine combine;
        size_t seed = 0;
        seed = combine(seed, tile.widget.id);
        seed = combine(seed, tile.widget.size);
        seed = combine(seed, tile.app.id);
        seed = combine(seed, tile.state.state.index());
        seed = combine(seed, qRound(size.width() * 64));
        seed = combine(seed, qRound(size.height() * 64));
        seed = combine(seed, qRound(scale * 64));
        seed = combine(seed, qRound(offset.x() * 64));
        seed = combine(seed, qRound(offset.y() * 64));
        return seed;
    }

    // Called once with each value of `pulsing`, by the still half and by the motion half, so a
    // mark is drawn by exactly one of them.
    void paintSymbolMarks(QPainter& painter, const WidgetTile::Layout& l, bool pulsing, double opacity)
    {
        for (const WidgetTile::ListRow& row : l.listRows.rows)
            if (row.dot && row.dot->pulses == pulsing)
                row.dot->paint(painter, opacity);
    }

} // namespace

namespace {

    // Places a kept image on whole device pixels (the sub-pixel rest is inside it) and draws what
    // moves over it.
    void drawKept(QPainter& painter, const QTransform& world, QPointF logicalWhole, const QImage& image,
        const std::shared_ptr<const WidgetTile::Layout>& moving, const TileFrame& frame)
    {
        // The painter applies its transform again when it draws, so the target is mapped back
        // through the inverse first. paint allows nothing beyond a translation here, which can be
        // inverted.
        const QPointF origin = world.inverted().map(logicalWhole);
        painter.drawImage(origin, image);
        if (moving) {
            painter.save();
            // The layout counts from the image's corner, so the painter is moved there before the
            // motion is drawn.
            painter.translate(origin);
            WidgetTile::paintMotion(painter, *moving, frame);
            painter.restore();
        }
    }

} // namespace

// Finds or renders the still image for this tile and puts the motion over it. The lock is held for
// the lookup and the bookkeeping, not while anything is drawn.
void WidgetTile::paint(QPainter& painter, const QRectF& rect, const TileFrame& frame) const
{
    const QTransform world = painter.worldTransform();
    const QPaintDevice* device = painter.device();
    // Only plain raster drawing at a plain offset can take a kept image pixel for pixel; a border
    // on its way between its looks is drawn afresh.
    if (frame.borderEmphasis || !device || !painter.paintEngine()
        || painter.paintEngine()->type() != QPaintEngine::Raster || world.type() > QTransform::TxTranslate
        || rect.isEmpty()) {
        // Lays out and draws directly in the painter's own coordinates, leaving the cache
        // untouched.
        paint(painter, layout(rect, frame.now), frame);
        return;
    }
    const qreal scale = device->devicePixelRatioF();
    // The position splits into whole device pixels and a rest. A corner at 10.3 with a scale of
    // 1.5 lies at 15.45, so the image goes to pixel 15 and has 0.45 drawn into it. Rounding down
    // keeps the rest in [0, 1) for negative positions too: -0.25 becomes -1 and 0.75.
    const QPointF devicePosition = world.map(rect.topLeft()) * scale;
    const QPointF whole(std::floor(devicePosition.x()), std::floor(devicePosition.y()));
    const QPointF offset = devicePosition - whole;
    const QDateTime now = currentTime(frame.now);
    const size_t key = cacheKey(*this, rect.size(), scale, offset);

    TileImageCache& cache = imageCache();
    std::unique_lock lock(cache.mutex);
    CachedTile* hit = nullptr;
    if (auto bucket = cache.buckets.find(key); bucket != cache.buckets.end()) {
        // The key only narrows the search; size, scale, offset and the whole tile must match
        // exactly, and the entry must not have expired.
        for (CachedTile& entry : *bucket)
            if (entry.size == rect.size() && entry.scale == scale && entry.offset == offset && entry.tile == *this
                && (!entry.validUntil || now < *entry.validUntil)) {
                hit = &entry;
                break;
            }
    }
    if (!hit) {
        // Rendering is slow, so other threads may use the cache meanwhile. Two threads can then
        // render the same tile and both insert it, which costs some memory but changes nothing on
        // screen.
        lock.unlock();
        CachedTile entry { *this, rect.size(), scale, offset, {}, {}, {}, 0 };
        // The tile starts at the sub-pixel rest inside its image, converted back to logical units:
        // 0.45 at a scale of 1.5 is 0.3.
        const QRectF local(offset / scale, rect.size());
        entry.layout = std::make_shared<const Layout>(layout(local, now));
        entry.validUntil = entry.layout->textsChangeAt;
        // Rounded up so that a partly covered last pixel has a place. A width of 100 at a scale of
        // 1.5 with a rest of 0.45 ends at 150.45 and needs 151 pixels.
        const QSize pixels(int(std::ceil(local.right() * scale)), int(std::ceil(local.bottom() * scale)));
        entry.image = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        entry.image.setDevicePixelRatio(scale);
        // A new QImage has undefined contents, and the area outside the rounded corners is not
        // painted, so it has to be cleared first.
        entry.image.fill(Qt::transparent);
        {
            // Confined to its own scope so that painting has ended before the image is copied. No
            // emphasis is passed, because a tile with one took the direct path above.
            QPainter p(&entry.image);
            paintStill(p, *entry.layout, std::nullopt);
        }
        lock.lock();
        ++cache.renders;
        entry.lastUse = ++cache.uses;
        // Copied before the entry is moved into the cache, where it may be evicted at once. QImage
        // shares its pixels, so the copy is cheap.
        const QImage image = entry.image;
        const auto moving = entry.layout->animates ? entry.layout : nullptr;
        cache.insert(key, std::move(entry));
        lock.unlock();
        drawKept(painter, world, whole / scale, image, moving, frame);
        return;
    }
    // `hit` points into a bucket and is valid only while the lock is held, so the image and the
    // layout are copied before it is released.
    hit->lastUse = ++cache.uses;
    const QImage image = hit->image;
    const auto moving = hit->layout->animates ? hit->layout : nullptr;
    lock.unlock();
    drawKept(painter, world, whole / scale, image, moving, frame);
}

// Draws a finished layout without the cache. The motion goes second because it lies over the still
// part.
void WidgetTile::paint(QPainter& painter, const Layout& l, const TileFrame& frame)
{
    paintStill(painter, l, frame.borderEmphasis);
    paintMotion(painter, l, frame);
}

void WidgetTile::paintMotion(QPainter& painter, const Layout& l, const TileFrame& frame)
{
    // Reduced motion drops the shimmer altogether, because the still half has already drawn the
    // skeleton's shapes.
    const bool shimmer = l.block == Block::skeleton && !frame.reduceMotion;
    const bool pulse = l.block == Block::listRows
        && std::any_of(l.listRows.rows.cbegin(), l.listRows.rows.cend(),
            [](const ListRow& row) { return row.dot && row.dot->pulses; });
    if (!shimmer && !pulse)
        return;
    painter.save();
    // Bounds the motion to the tile's rectangle; marks of rows that run past the tile are cut here
    // just as in the still half.
    painter.setClipRect(l.tile, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (shimmer)
        TileSkeleton::paintShimmer(painter, l.blockRect, l.skeletonShapes, Shimmer::phase(frame.seconds));
    // The still half leaves pulsing marks out, so they must be drawn here even with reduced
    // motion, then at full opacity.
    if (pulse)
        paintSymbolMarks(painter, l, true, frame.reduceMotion ? 1.0 : StateDot::pulseOpacity(frame.seconds));
    painter.restore();
}

// Nothing in here may depend on the frame's time, since the result is kept as an image and reused
// across frames.
void WidgetTile::paintStill(QPainter& painter, const Layout& l, std::optional<double> borderEmphasis)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath shape;
    shape.addRoundedRect(l.tile, l.cornerRadius, l.cornerRadius);
    painter.fillPath(shape, NotchTheme::tileFill());
    // Everything after this is cut to the rounded shape, including row parts that listRow lets run
    // past the row's end.
    painter.setClipPath(shape, Qt::IntersectClip);

    // Header and title.
    l.icon.paint(painter, l.iconRect);
    l.connectionLabel.paint(painter);
    if (l.staleBadge)
        l.staleBadge->paint(painter);
    l.title.paint(painter);
    l.titleSuffix.paint(painter);

    switch (l.block) {
    case Block::nothing:
        break;
    case Block::skeleton:
        l.skeleton.paintShapes(painter, l.blockRect);
        break;
    case Block::message:
        l.message.symbol.paint(painter);
        l.message.text.paint(painter);
        break;
    case Block::figure:
        l.figure.figure.paint(painter);
        l.figure.change.paint(painter);
        break;
    case Block::gauge: {
        const auto& label = l.gauge.label;
        // The box the arc offers is ignored because layout has already placed the label.
        l.gauge.arc.paint(painter, l.gauge.rect, [&](QPainter& p, const QRectF&) { label.paint(p); });
        break;
    }
    case Block::listChart: {
        const auto& chart = l.listChart;
        painter.save();
        // Keeps a chart or legend that needs more room than its frame from running over the title.
        painter.setClipRect(chart.rect, Qt::IntersectClip);
        if (chart.kind == ChartKind::pie) {
            chart.pie.paint(painter, chart.pieRect, [&](QPainter& p, const QRectF&) { chart.pieLabel.paint(p); });
        } else if (chart.kind == ChartKind::split) {
            chart.split.paint(painter, chart.splitRect);
            chart.legend.paint(painter, chart.legendRect);
        } else {
            chart.ranked.paint(painter, chart.rankedRect);
        }
        painter.restore();
        break;
    }
    case Block::listRows:
        l.listRows.empty.paint(painter);
        // Pulsing marks belong to the moving part.
        paintSymbolMarks(painter, l, false, 1.0);
        for (const ListRow& row : l.listRows.rows) {
            row.label.paint(painter);
            row.detail.paint(painter);
            row.amount.paint(painter);
            row.age.paint(painter);
        }
        break;
    }
    // Separate from the switch because a line chart accompanies a block, beside the figure or
    // along the bottom, rather than replacing it.
    if (l.lineChart) {
        if (l.lineChart->kind == ChartKind::sparkline)
            l.lineChart->sparkline.paint(painter, l.lineChart->rect);
        else if (l.lineChart->kind == ChartKind::bars)
            l.lineChart->bars.paint(painter, l.lineChart->rect);
    }

    // The border, just inside the edge, over the content.
    const double emphasis = borderEmphasis ? std::clamp(*borderEmphasis, 0.0, 1.0) : (l.borderWidth > 1 ? 1 : 0);
    // Runs from 1 to 2 along with the colour: an emphasis of 0.5 gives a border 1.5 wide, halfway
    // between the two colours.
    const double width = 1 + emphasis;
    const QColor& from = NotchTheme::tileStroke();
    const QColor& to = NotchTheme::accent();
    // Linear in each channel, alpha included, so an emphasis of 0 gives exactly the plain stroke
    // colour.
    auto mix = [&](float a, float b) { return float(a + (b - a) * emphasis); };
    const QColor border = QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
        mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
    // A pen is centred on its path, so the path moves in by half the width; otherwise the clip
    // would cut off the outer half. The radius shrinks by the same amount to keep the curves
    // parallel: 16 with a width of 2 becomes 15.
    const QRectF inner = l.tile.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    const double radius = std::max(0.0, l.cornerRadius - width / 2);
    painter.setPen(QPen(border, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, radius, radius);
    painter.restore();
}

// Counts the entries in all buckets, including expired ones not yet evicted.
int WidgetTile::cachedImageCount()
{
    TileImageCache& cache = imageCache();
    const std::lock_guard lock(cache.mutex);
    return cache.count();
}

// Goes up once for each image rendered for the cache and starts again at zero when it is cleared;
// direct drawing is not counted.
int WidgetTile::imageRenders()
{
    TileImageCache& cache = imageCache();
    const std::lock_guard lock(cache.mutex);
    return cache.renders;
}

// Can run while another thread is painting, since paint holds its own copies of the image and
// layout once it has released the lock.
void WidgetTile::clearImageCache()
{
    TileImageCache& cache = imageCache();
    const std::lock_guard lock(cache.mutex);
    cache.clear();
}

} // namespace bl
