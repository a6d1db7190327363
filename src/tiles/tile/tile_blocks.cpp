/*
 * Turns a tile's series into placed geometry: text runs, symbol boxes and chart descriptions, with
 * nothing painted here. The block functions take the shared Context and a rect and return a
 * WidgetTile struct by value, so no state is kept between calls. Text is mostly fitted at a
 * provisional origin and then moved, because its height and baseline are known once the run
 * exists. Context::series is dereferenced unchecked, and listChart and listRows also need its
 * items to be set. The natural-width functions repeat the fonts and gaps of the functions that
 * place the same content, so each pair has to change together.
 */
#include "tiles/tile/tile_blocks.h"

#include "core/logic/metric_formatter.h"
#include "platform/fonts.h"
#include "platform/symbols.h"
#include "tiles/theme.h"

#include <QFontMetricsF>
#include <QLineF>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace bl::TileBlocks {

QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

bool isLineKind(ChartKind kind) { return kind == ChartKind::sparkline || kind == ChartKind::bars; }

// These are the kinds listChart can lay out. Its last branch takes whatever is neither pie nor
// split as ranked, so a kind added here needs a branch of its own there.
bool isListKind(ChartKind kind)
{
    return kind == ChartKind::split || kind == ChartKind::ranked || kind == ChartKind::pie;
}

// Fits the text to the box's width alone; a run taller than the box sticks out equally above and
// below. The baseline is set anew from the moved top, since the run was built at a null origin.
TextRun centredRun(const QString& text, const QFont& font, const QColor& colour, const QRectF& box)
{
    const QFontMetricsF metrics(font);
    TextRun run = TextFit::readableRun(text, font, colour, QPointF(), box.width());
    run.rect.moveTo(box.center().x() - run.rect.width() / 2, box.center().y() - run.rect.height() / 2);
    run.baseline = run.rect.top() + metrics.ascent();
    return run;
}

void moveRun(TextRun& run, QPointF topLeft)
{
    // Taken before the rect moves: afterwards the difference would be zero and the baseline, an
    // absolute y, would stay behind.
    const double dy = topLeft.y() - run.rect.top();
    run.rect.moveTo(topLeft);
    run.baseline += dy;
}

// An invalid time stands for the clock's; a valid one passes through, so a layout can be made for
// a chosen moment.
QDateTime currentTime(const QDateTime& now) { return now.isValid() ? now : QDateTime::currentDateTimeUtc(); }

// The one source of the figure's text for the line, the gauge and pie labels and the width
// measures, so that what is measured is what is shown.
QString figureText(const Context& c) { return MetricFormatter::format(*c.series, c.tile.widget.format); }

WidgetTile::FigureLine figureLine(const Context& c, const QRectF& box, double valueFont)
{
    WidgetTile::FigureLine out;
    const QString text = figureText(c);
    const QFont natural = Fonts::system(valueFont);
    const QColor colour = c.series->stale ? NotchTheme::textSecondary() : NotchTheme::textPrimary();
    // The figure shrinks to 60 % before it is cut. The change shows whole beside it when the figure
    // fits beside it at that size; otherwise it is left out and the figure has the box alone.
    const auto change = c.oneByOne ? std::nullopt : MetricFormatter::delta(c.series->delta);
    if (change) {
        const QFont changeFont = Fonts::system(10, FontWeight::medium);
        // The 6 is the gap between figure and change: a box 120 wide with a change of 30 leaves
        // the figure 84. In a very narrow box this goes negative, the test below fails and the
        // change is dropped.
        const double room = box.width() - TextFit::width(*change, changeFont) - 6;
        const QFont font = TextFit::shrunk(natural, text, room, box.height(), 0.6);
        // Measured again because the shrinking stops at 60 %, where the figure may still be too
        // wide.
        if (TextFit::width(TextFit::oneLine(text), font) <= room) {
            out.figure = TextFit::run(text, font, colour, box.topLeft(), room);
            const bool rising = c.series->delta && c.series->delta->percent && *c.series->delta->percent >= 0;
            // Starts from the figure's real right edge, not from the end of its room, so the
            // change follows a short figure closely.
            const double left = out.figure.rect.right() + 6;
            out.change = TextFit::run(*change, changeFont, rising ? NotchTheme::positive() : NotchTheme::negative(),
                QPointF(), box.right() - left);
            // Puts the top one ascent of the smaller font above the figure's baseline: baseline 30
            // and ascent 9.5 give a top of 20.5.
            moveRun(out.change, QPointF(left, out.figure.baseline - QFontMetricsF(changeFont).ascent()));
            return out;
        }
    }
    const QFont font = TextFit::shrunk(natural, text, box.width(), box.height(), 0.6);
    out.figure = TextFit::run(text, font, colour, box.topLeft(), box.width());
    return out;
}

// The width the figure takes at its smallest before it is cut.
double figureSmallestWidth(const Context& c, double valueFont)
{
    const QString text = figureText(c);
    const QFont font = Fonts::system(valueFont);
    // No text fits a width of 0, so the font goes down to the 0.6 limit, which has to stay the one
    // figureLine uses.
    return TextFit::width(text, TextFit::shrunk(font, text, 0, 0, 0.6));
}

// The width figureLine needs to show the figure unshrunk with its change beside it, including the
// gap of 6.
double figureNaturalWidth(const Context& c, double valueFont)
{
    double width = TextFit::width(figureText(c), Fonts::system(valueFont));
    if (!c.oneByOne) {
        if (const auto change = MetricFormatter::delta(c.series->delta))
            width += 6 + TextFit::width(*change, Fonts::system(10, FontWeight::medium));
    }
    return width;
}

void centreVertically(WidgetTile::FigureLine& line, const QRectF& box)
{
    // The figure alone decides the shift. Its change moves by the same amount, which keeps the two
    // on one baseline.
    const double dy = box.center().y() - line.figure.rect.center().y();
    moveRun(line.figure, line.figure.rect.topLeft() + QPointF(0, dy));
    if (!line.change.isEmpty())
        moveRun(line.change, line.change.rect.topLeft() + QPointF(0, dy));
}

// On a one-by-one tile the symbol stands alone; fullText carries the whole message in either case,
// also when the visible text is cut.
WidgetTile::MessageLine messageLine(const Context& c, const QString& text, const QString& symbol, const QRectF& box)
{
    WidgetTile::MessageLine out;
    out.fullText = text;
    if (c.oneByOne) {
        const double side = Symbols::boxSize(12);
        out.symbol = { QRectF(box.left(), box.center().y() - side / 2, side, side), symbol, NotchTheme::textTertiary(),
            12, false };
        return out;
    }
    const QFont font = Fonts::system(11, FontWeight::medium);
    const double side = Symbols::boxSize(11);
    out.symbol = { QRectF(box.left(), box.center().y() - side / 2, side, side), symbol, NotchTheme::textTertiary(), 11,
        false };
    const double left = out.symbol.rect.right() + messageIconSpacing;
    // Built at y 0 because centring needs the run's height, which is not known before.
    out.text = TextFit::run(text, font, NotchTheme::textTertiary(), QPointF(left, 0), box.right() - left);
    moveRun(out.text, QPointF(left, box.center().y() - out.text.rect.height() / 2));
    return out;
}

double messageNaturalWidth(const Context& c, const QString& text)
{
    if (c.oneByOne)
        return Symbols::boxSize(12);
    return Symbols::boxSize(11) + messageIconSpacing
        + TextFit::width(TextFit::oneLine(text), Fonts::system(11, FontWeight::medium));
}

// A circle is convex, so a box whose four corners lie within the inner radius lies within it
// entirely. With radius 40 and line width 8 the inner radius is 36: a corner 20 across and 30 up
// is about 36.06 away and fails.
bool insideGaugeOpening(const GaugeArc& arc, const QRectF& rect, const QRectF& box)
{
    const GaugeArc::Layout l = arc.layout(rect);
    const double inner = l.radius - arc.lineWidth / 2;
    // The circle goes on below the half ring, so the distance test alone would accept a box
    // hanging out of the rect's bottom. The negated comparison also turns away a radius that is
    // not a number.
    if (!(inner > 0) || box.bottom() > rect.bottom())
        return false;
    for (const QPointF corner : { box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight() })
        if (QLineF(l.centre, corner).length() > inner)
            return false;
    return true;
}

WidgetTile::GaugeBlock gaugeBlock(const Context& c, const QRectF& rect, double valueFont)
{
    WidgetTile::GaugeBlock out;
    out.rect = rect;
    out.arc = GaugeArc { c.series->value, c.tile.chartTint(), c.oneByOne ? 5.0 : 8.0 };
    const QString text = figureText(c);
    const double radius = out.arc.layout(rect).radius;
    const QFont natural = Fonts::system(0.78 * valueFont, FontWeight::semibold);
    // A first guess by width only: a radius of 40 allows 60. The ring itself is tested in the loop
    // below.
    QFont font = TextFit::shrunk(natural, text, radius * 1.5, 0, 0.5);
    // On a flat ring the label's box would reach over the ring: the label shrinks further, down to
    // the same half size, until it sits inside the ring's opening; at that size it moves down toward
    // the ring's centre, and as a last resort it is cut.
    const int smallest = std::max(1, int(std::ceil(natural.pixelSize() * 0.5)));
    const QColor colour = NotchTheme::textPrimary();
    for (;;) {
        // The label's box depends on the font's line height, so the arc is laid out again for each
        // size tried.
        out.label = centredRun(text, font, colour, out.arc.layout(rect, TextFit::lineHeight(font)).label);
        // The size falls by one pixel a pass, so the loop ends at `smallest` at the latest: from
        // 21 pixels that is 11. The label may still touch the ring then, which the lowering below
        // deals with.
        if (font.pixelSize() <= smallest || insideGaugeOpening(out.arc, rect, out.label.rect))
            break;
        font.setPixelSize(font.pixelSize() - 1);
    }
    const QRectF partBox = out.arc.layout(rect, TextFit::lineHeight(font)).label;
    // Tests the label left by the step before, so one that already fits is not moved. Each
    // position is counted from partBox, and the growing drop must at some point pass the rect's
    // bottom, which ends the search.
    for (double drop = 0.5; !insideGaugeOpening(out.arc, rect, out.label.rect); drop += 0.5) {
        const QRectF lower = partBox.translated(0, drop);
        if (lower.bottom() > rect.bottom()) {
            // Lowered as far as it goes: cut to the width that fits where it belongs.
            double width = partBox.width();
            // Narrows the box around its centre at its original height, one unit a pass, until the
            // label clears the ring, comes out empty or has no width left.
            do {
                width -= 1;
                out.label = centredRun(text, font, colour,
                    QRectF(partBox.center().x() - width / 2, partBox.top(), width, partBox.height()));
            } while (width > 0 && !out.label.isEmpty() && !insideGaugeOpening(out.arc, rect, out.label.rect));
            // Needed even when the cut label never got inside: the loop's condition would still
            // hold and the same cutting would repeat forever.
            break;
        }
        out.label = centredRun(text, font, colour, lower);
    }
    return out;
}

// Fills just the members of the chart's own kind and leaves the other kinds' at their defaults.
// `compact` is the row layout, where charts are centred vertically instead of starting at the top.
WidgetTile::ListChartBlock listChart(const Context& c, const QRectF& rect, bool compact, double valueFont)
{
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
        const QRectF labelBox = out.pie.layout(out.pieRect).label;
        const QFont font = TextFit::shrunk(Fonts::system(valueFont * (compact ? 0.6 : 0.72), FontWeight::semibold),
            text, labelBox.width(), labelBox.height(), 0.4);
        out.pieLabel = centredRun(text, font, NotchTheme::textPrimary(), labelBox);
    } else if (out.kind == ChartKind::split) {
        const double barHeight = compact ? 8 : 10;
        out.split = SplitBar { shares, barHeight };
        QList<SliceLegend::Row> legendRows;
        legendRows.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            legendRows.append({ items[i].id, items[i].label, items[i].detail, i });
        const double top = compact ? rect.center().y() - barHeight / 2 : rect.top();
        out.splitRect = QRectF(rect.left(), top, rect.width(), barHeight);
        // The legend begins 7 below the bar. A rect 80 high with a bar of 10 leaves it 63; one too
        // short for bar and gap leaves 0, not a negative height.
        out.legendRect = QRectF(
            rect.left(), out.splitRect.bottom() + 7, rect.width(), std::max(0.0, rect.bottom() - top - barHeight - 7));
        // Only whole lines: as many as the height holds.
        const double lineHeight = std::max(TextFit::lineHeight(Fonts::system(fontSize)), 0.6 * fontSize);
        // n lines have n - 1 gaps, so one spacing is added to the height before dividing by line
        // plus spacing. With a line of 14 and a spacing of 4, a height of 63 gives 67 / 18, so 3
        // lines.
        const int fitting
            = int((out.legendRect.height() + SliceLegend::rowSpacing) / (lineHeight + SliceLegend::rowSpacing));
        // Two tile rows allow 3 lines and three allow 7. One row would come to -1, hence its own
        // case.
        const int maxRows = compact ? 0 : rows >= 2 ? 4 * rows - 5 : 0;
        out.legend = SliceLegend { legendRows, fontSize, std::min(maxRows, fitting) };
    } else {
        double total = 0;
        for (const double s : shares)
            total += s;
        // Shares are scaled down only when they add up to more than 1: 0.9 and 0.6 become 0.6 and
        // 0.4, while 0.2 and 0.3 stay as they are. The divisor is therefore never zero.
        const double divisor = total > 1 ? total : 1;
        QList<RankedBars::Row> rankedRows;
        // The two lists are read by one index, so the shorter sets the count.
        const qsizetype n = std::min(items.size(), shares.size());
        rankedRows.reserve(n);
        for (qsizetype i = 0; i < n; ++i)
            rankedRows.append({ items[i].id, items[i].label, items[i].detail, shares[i] / divisor });
        // Only whole rows, label and bar: as many as the height holds, and at least the first.
        const double pitch
            = TextFit::lineHeight(Fonts::system(fontSize)) + 2 + RankedBars::barHeight + RankedBars::rowSpacing;
        const int fitting = std::max(1, int((rect.height() + RankedBars::rowSpacing) / pitch));
        // Two tile rows allow 3 bars and three allow 6; the formula would give a single row none,
        // so it gets 2. The compact layout takes this number without regard to `fitting`.
        const int maxRows = c.oneByOne || rows == 1 ? 2 : 3 * rows - 3;
        out.ranked = RankedBars { rankedRows, fontSize, compact ? maxRows : std::min(maxRows, fitting) };
        out.rankedRect = rect;
        if (compact) {
            // Laid out once in the full rect just to learn the height used, up to the last bar's
            // bottom. The final rect has that height about the same centre: 40 used of 60 starts
            // 10 down.
            const auto l = out.ranked.layout(rect);
            const double used = l.lines.isEmpty() ? 0 : l.lines.back().bar.bottom() - rect.top();
            out.rankedRect = QRectF(rect.left(), rect.center().y() - used / 2, rect.width(), used);
        }
    }
    return out;
}

// A kind that is neither sparkline nor bars gets its rect and kind back with no chart filled in.
WidgetTile::LineChartBlock lineChart(const Context& c, const QRectF& rect)
{
    WidgetTile::LineChartBlock out;
    out.rect = rect;
    out.kind = c.tile.widget.chart;
    QList<double> values;
    values.reserve(c.series->points.size());
    for (const MetricPoint& p : c.series->points)
        values.append(p.v);
    const auto& style = c.tile.widget.chartStyle;
    if (out.kind == ChartKind::sparkline) {
        // The two style fields fall back separately: a style that sets just the opacity is still
        // filled, and one that sets just the fill gets 0.45.
        out.sparkline = Sparkline { values, c.tile.chartTint(), style && style->fill ? *style->fill : true,
            style && style->fillOpacity ? *style->fillOpacity : 0.45 };
    } else if (out.kind == ChartKind::bars) {
        out.bars = MiniBars { values, c.tile.chartTint() };
    }
    return out;
}

namespace {

    // List rows: a line and its spacing come to the pitch that the count of fitting rows uses.
    constexpr double rowHeight = 14.3;
    constexpr double rowSpacing = 4;
    // A one-by-one tile's rows repeat every 13.7 instead of 18.3. WidgetTile::visibleRowCount has
    // to count with the same pitches, or the last row would not end inside the rect.
    constexpr double smallRowHeight = 11.7;
    constexpr double smallRowSpacing = 2;

    // When the age of `date` seen at `now` next reads differently: its unit's next step.
    QDateTime nextAgeChange(const QDateTime& date, const QDateTime& now)
    {
        const qint64 elapsed = date.msecsTo(now);
        // Milliseconds: minutes below an hour, hours below a day, days below 30 days, then steps
        // of 30 days. Each limit is a whole step of the unit before it, so the change of unit is
        // itself met as a step.
        const qint64 unit = elapsed < 3'600'000 ? 60'000
            : elapsed < 86'400'000              ? 3'600'000
            : elapsed < 2'592'000'000           ? 86'400'000
                                                : 2'592'000'000;
        // Rounds down for dates ahead of `now` too, where plain division would round toward zero.
        // An elapsed -90'000 gives -2 steps, so the change comes at `date` minus one minute, 30
        // seconds from now.
        const qint64 steps = elapsed >= 0 ? elapsed / unit : -((-elapsed + unit - 1) / unit);
        // One step past the current one, so the result is later than `now` even when the age sits
        // exactly on a step: 120'000 elapsed leads to 180'000.
        return date.addMSecs((steps + 1) * unit);
    }

    // Fills the row from both ends: the state dot at the left, age and then amount at the right,
    // and label and detail in what remains between.
    WidgetTile::ListRow listRow(const Context& c, const MetricListItem& item, const QRectF& rect)
    {
        WidgetTile::ListRow row;
        row.id = item.id;
        row.rect = rect;
        row.tooltip = WidgetTile::rowTooltip(item);
        row.accessibleLabel = WidgetTile::rowAccessibleLabel(item);
        const double textSize = c.oneByOne ? 9 : 11;
        const QFont labelFont = Fonts::system(textSize, FontWeight::medium);
        const QFontMetricsF labelMetrics(labelFont);
        const double baseline = rect.top() + (rect.height() - labelMetrics.height()) / 2 + labelMetrics.ascent();
        // Keeps x and sets y from the run's own font, so the text sizes in a row share the label's
        // baseline.
        auto onBaseline = [&](TextRun& run) {
            moveRun(run, QPointF(run.rect.left(), baseline - QFontMetricsF(run.font).ascent()));
        };

        double left = rect.left();
        if (item.state) {
            row.dot
                = StateDot { *item.state, c.oneByOne ? 9.0 : 11.0 }.mark(left, baseline - labelMetrics.capHeight() / 2);
            left = row.dot->rect.right() + 6;
        }

        // The trailing items keep their natural size; when the row cannot hold them beside a readable
        // label, the age goes first, then the amount.
        const QFont amountFont = Fonts::system(textSize, FontWeight::medium);
        // An item without a currency is written as USD.
        const QString amountText = item.amount
            ? MetricFormatter::currencyText(item.currency.value_or(u"USD"_s), *item.amount / 100, false, 2)
            : QString();
        const QColor labelColour = c.series->stale ? NotchTheme::textSecondary() : NotchTheme::textPrimary();
        // One unit more than measured. The same width is reserved in labelRoom and given to the
        // run, so the two have to stay equal.
        const double amountWidth = item.amount ? TextFit::width(amountText, amountFont) + 1 : 0;
        const std::optional<QDateTime> date = c.oneByOne ? std::nullopt : item.date();
        // The label's room beside the trailing items: its spacing, the spacer of at least 4 and the
        // spacing after it, the amount and its spacing, the age's frame.
        auto labelRoom = [&](bool amount, bool age) {
            // An amount 40 wide with an age makes 46 + 30 = 76, and 10 more takes 86 from the
            // label. With neither, the label has the whole row after the dot.
            const double trailing = (amount ? amountWidth + 6 : 0) + (age ? 24 + 6 : 0);
            return rect.right() - left - (trailing > 0 ? trailing + 4 + 6 : 0);
        };
        // An empty run from readableRun means the label cannot be shown readably in that room. An
        // item with no label has nothing to protect, so any room that is not negative will do.
        auto labelFits = [&](double room) {
            return room >= 0
                && (item.label.isEmpty()
                    || !TextFit::readableRun(item.label, labelFont, labelColour, QPointF(), room).isEmpty());
        };
        bool showsAmount = item.amount.has_value();
        bool showsAge = date.has_value();
        if (showsAge && !labelFits(labelRoom(showsAmount, true)))
            showsAge = false;
        // Tested after the age's fate is settled, so an amount that fits once the age is gone
        // stays. An age already dropped is not tried again when the amount goes too.
        if (showsAmount && !labelFits(labelRoom(true, showsAge)))
            showsAmount = false;

        double right = rect.right();
        if (showsAge) {
            row.age = TextFit::run(
                MetricFormatter::age(*date, c.now), Fonts::system(9), NotchTheme::textTertiary(), QPointF(), 24);
            moveRun(row.age, QPointF(right - row.age.rect.width(), 0));
            onBaseline(row.age);
            // The age takes its full frame of 24 however short its text, so amounts beside ages
            // end at the same x in every such row.
            right -= 24 + 6;
        }
        if (showsAmount) {
            // Case matters: "refunded" matches, "Refund" does not.
            const bool refund = item.status && item.status->contains(u"refund"_s, Qt::CaseSensitive);
            row.amount = TextFit::run(amountText, amountFont,
                refund ? NotchTheme::negative() : NotchTheme::textPrimary(), QPointF(), amountWidth);
            moveRun(row.amount, QPointF(right - row.amount.rect.width(), 0));
            onBaseline(row.amount);
            right -= row.amount.rect.width() + 6;
        }
        // Uses the same room the fitting tests used, so the label gets the width it was judged by.
        // The floor of 0 keeps the end from falling left of the start in a row too narrow for its
        // dot.
        const double textRight = left + std::max(0.0, labelRoom(showsAmount, showsAge));

        row.label = TextFit::readableRun(item.label, labelFont, labelColour, QPointF(left, 0), textRight - left);
        onBaseline(row.label);
        if (c.size.cols >= 3 && item.detail) {
            // The detail gives up its width first.
            const double detailLeft = row.label.rect.right() + 6;
            // What the label's run leaves over, measured from its real right edge; a label that
            // fills its room leaves nothing and the detail is not built.
            const double width = textRight - detailLeft;
            if (width > 0) {
                row.detail = TextFit::readableRun(
                    *item.detail, Fonts::system(10), NotchTheme::textTertiary(), QPointF(detailLeft, 0), width);
                onBaseline(row.detail);
            }
        }
        return row;
    }

} // namespace

// An empty list gives a single line of text and no rows, with `fitting` still set. Otherwise
// changesAt ends up as the earliest moment at which a shown age reads differently, and stays unset
// when no age is shown.
WidgetTile::ListRowsBlock listRows(const Context& c, const QRectF& rect)
{
    WidgetTile::ListRowsBlock out;
    out.fitting = WidgetTile::visibleRowCount(rect.height(), c.oneByOne);
    const QList<MetricListItem>& items = *c.series->items;
    if (items.isEmpty()) {
        out.empty = TextFit::run(QString::fromUtf16(WidgetTile::emptyListText), Fonts::system(11),
            NotchTheme::textTertiary(), rect.topLeft(), rect.width());
        return out;
    }
    const double height = c.oneByOne ? smallRowHeight : rowHeight;
    const double spacing = c.oneByOne ? smallRowSpacing : rowSpacing;
    const qsizetype shown = std::min<qsizetype>(out.fitting, items.size());
    out.rows.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        // Placed from the index, not from the row before: the third regular row starts 2 * 18.3 =
        // 36.6 below the top.
        const QRectF rowRect(rect.left(), rect.top() + double(i) * (height + spacing), rect.width(), height);
        out.rows.append(listRow(c, items[i], rowRect));
        // An age left out for lack of room must not ask for a new layout. A filled one also proves
        // that the item has a date, which the next line dereferences.
        if (!out.rows.back().age.isEmpty()) {
            const QDateTime change = nextAgeChange(*items[i].date(), c.now);
            if (!out.changesAt || change < *out.changesAt)
                out.changesAt = change;
        }
    }
    return out;
}

} // namespace bl::TileBlocks
