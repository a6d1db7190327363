/*
 * Lays out the inner blocks of a tile: figure, message, gauge, charts and list rows. Each builder
 * takes the shared context and a rectangle and returns measured text runs and shapes; nothing is
 * painted here. Runs are often made at a provisional position to learn their size and then moved
 * with moveRun(), which keeps rectangle and baseline together. The natural-width functions repeat
 * the fonts and gaps of their builders, so the two have to change together. Builders that show
 * data dereference the series unchecked, and the list builders its items as well.
 */
#include "notch/tile_blocks.h"

#include "core/metric_formatter.h"
#include "notch/theme.h"
#include "platform/fonts.h"
#include "platform/symbols.h"

#include <QFontMetricsF>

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

bool isListKind(ChartKind kind)
{
    return kind == ChartKind::split || kind == ChartKind::ranked || kind == ChartKind::pie;
}

// The run is made at the origin with the box's width as its room, then centred by its measured
// size. Height is not limited, so text taller than the box sticks out equally above and below.
TextRun centredRun(const QString& text, const QFont& font, const QColor& colour, const QRectF& box)
{
    const QFontMetricsF metrics(font);
    TextRun run = TextFit::run(text, font, colour, QPointF(), box.width());
    run.rect.moveTo(box.center().x() - run.rect.width() / 2, box.center().y() - run.rect.height() / 2);
    run.baseline = run.rect.top() + metrics.ascent();
    return run;
}

// The baseline is an absolute y position, so it has to shift with the rectangle: a run with top 10
// and baseline 19 moved to top 30 gets baseline 39.
void moveRun(TextRun& run, QPointF topLeft)
{
    const double dy = topLeft.y() - run.rect.top();
    run.rect.moveTo(topLeft);
    run.baseline += dy;
}

// An invalid time stands for no time given and falls back to the system clock.
QDateTime currentTime(const QDateTime& now) { return now.isValid() ? now : QDateTime::currentDateTimeUtc(); }

QString figureText(const Context& c) { return MetricFormatter::format(*c.series, c.tile.widget.format); }

// Works in three passes: the change is measured first, the figure is fitted into what it leaves,
// and the change is then made again in the room the figure really left. One-by-one tiles show no
// change.
WidgetTile::FigureLine figureLine(const Context& c, const QRectF& box, double valueFont)
{
    WidgetTile::FigureLine out;
    const auto change = c.oneByOne ? std::nullopt : MetricFormatter::delta(c.series->delta);
    double changeWidth = 0;
    if (change) {
        const QFont font = Fonts::system(10, FontWeight::medium);
        // A change of exactly 0 percent takes the positive colour.
        const bool rising = c.series->delta && c.series->delta->percent && *c.series->delta->percent >= 0;
        out.change = TextFit::run(
            *change, font, rising ? NotchTheme::positive() : NotchTheme::negative(), QPointF(), box.width());
        changeWidth = out.change.rect.width() + 6;
    }
    const QString text = figureText(c);
    const QFont font
        = TextFit::shrunk(Fonts::system(valueFont), text, std::max(0.0, box.width() - changeWidth), box.height(), 0.6);
    const QColor colour = c.series->stale ? NotchTheme::textSecondary() : NotchTheme::textPrimary();
    double figureRoom = std::max(0.0, box.width() - changeWidth);
    // In a box 100 wide with 40 for the change and its gap, the figure has 60. If it needs 80 it
    // gets 80, and the change is left with 100 - 80 - 6 = 14.
    if (const double needed = TextFit::width(text, font); needed > figureRoom && changeWidth > 0) {
        // The figure at its smallest still does not fit beside the change: the change gives way.
        figureRoom = std::min(needed, box.width());
        // Below the width of a sign, one digit and an ellipsis the change would tell nothing, so
        // it is dropped.
        if (box.width() - figureRoom - 6 < TextFit::width(u"+0…"_s, out.change.font))
            out.change = {};
    }
    out.figure = TextFit::run(text, font, colour, box.topLeft(), figureRoom);
    if (!out.change.isEmpty()) {
        const double left = out.figure.rect.right() + 6;
        const double width = std::max(0.0, box.right() - left);
        // Font and colour come from the first run, while position and width follow the figure's
        // final right edge.
        out.change = TextFit::run(*change, out.change.font, out.change.colour, QPointF(left, 0), width);
        const double ascent = QFontMetricsF(out.change.font).ascent();
        // Subtracting the small font's own ascent from the figure's baseline puts both texts on
        // one baseline.
        moveRun(out.change, QPointF(left, out.figure.baseline - ascent));
    }
    return out;
}

// The width before any shrinking. The gap of 6 and the medium font of 10 have to match
// figureLine().
double figureNaturalWidth(const Context& c, double valueFont)
{
    double width = TextFit::width(figureText(c), Fonts::system(valueFont));
    if (!c.oneByOne) {
        if (const auto change = MetricFormatter::delta(c.series->delta))
            width += 6 + TextFit::width(*change, Fonts::system(10, FontWeight::medium));
    }
    return width;
}

// The figure alone decides the shift and the change moves by the same amount, which keeps their
// common baseline.
void centreVertically(WidgetTile::FigureLine& line, const QRectF& box)
{
    const double dy = box.center().y() - line.figure.rect.center().y();
    moveRun(line.figure, line.figure.rect.topLeft() + QPointF(0, dy));
    if (!line.change.isEmpty())
        moveRun(line.change, line.change.rect.topLeft() + QPointF(0, dy));
}

// A one-by-one tile has room for the symbol only; fullText still carries the whole message in that
// case.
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
    out.text = TextFit::run(text, font, NotchTheme::textTertiary(), QPointF(left, 0), box.right() - left);
    moveRun(out.text, QPointF(left, box.center().y() - out.text.rect.height() / 2));
    return out;
}

// Adds up the same symbol sizes, spacing and font that messageLine() places.
double messageNaturalWidth(const Context& c, const QString& text)
{
    if (c.oneByOne)
        return Symbols::boxSize(12);
    return Symbols::boxSize(11) + messageIconSpacing
        + TextFit::width(TextFit::oneLine(text), Fonts::system(11, FontWeight::medium));
}

// The arc is laid out twice: first to get the radius that limits the text's width, then with the
// chosen font's line height to get the label's box. With a value font of 20 and a radius of 20,
// the text starts at 15.6 and may be 30 wide.
WidgetTile::GaugeBlock gaugeBlock(const Context& c, const QRectF& rect, double valueFont)
{
    WidgetTile::GaugeBlock out;
    out.rect = rect;
    out.arc = GaugeArc { c.series->value, c.tile.chartTint(), c.oneByOne ? 5.0 : 8.0 };
    const QString text = figureText(c);
    const double radius = out.arc.layout(rect).radius;
    const QFont font
        = TextFit::shrunk(Fonts::system(0.78 * valueFont, FontWeight::semibold), text, radius * 1.5, 0, 0.5);
    const double height = TextFit::lineHeight(font);
    out.label = centredRun(text, font, NotchTheme::textPrimary(), out.arc.layout(rect, height).label);
    return out;
}

// Fills only the part of the block that belongs to the widget's chart kind. Compact charts are
// centred vertically in the rectangle, the others start at its top.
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
        // Two rows allow 3 legend lines and three rows allow 7; a compact or single-row tile gets
        // 0.
        const int maxRows = compact ? 0 : rows >= 2 ? 4 * rows - 5 : 0;
        out.legend = SliceLegend { legendRows, fontSize, maxRows };
        const double top = compact ? rect.center().y() - barHeight / 2 : rect.top();
        out.splitRect = QRectF(rect.left(), top, rect.width(), barHeight);
        // The legend takes what is left under the bar and a gap of 7, never less than nothing. A
        // rectangle 60 high with a bar of 10 leaves 43.
        out.legendRect = QRectF(
            rect.left(), out.splitRect.bottom() + 7, rect.width(), std::max(0.0, rect.bottom() - top - barHeight - 7));
    } else {
        double total = 0;
        for (const double s : shares)
            total += s;
        // Shares that sum to more than 1 are scaled down, so 3 and 1 become 0.75 and 0.25. Smaller
        // sums stay as they are, which also avoids a division by zero.
        const double divisor = total > 1 ? total : 1;
        QList<RankedBars::Row> rankedRows;
        // Shares and items are read by the same index, so the shorter list sets the count.
        const qsizetype n = std::min(items.size(), shares.size());
        rankedRows.reserve(n);
        for (qsizetype i = 0; i < n; ++i)
            rankedRows.append({ items[i].id, items[i].label, items[i].detail, shares[i] / divisor });
        // A single row shows 2 bars, two rows show 3 and three rows show 6.
        const int maxRows = c.oneByOne || rows == 1 ? 2 : 3 * rows - 3;
        out.ranked = RankedBars { rankedRows, fontSize, maxRows };
        out.rankedRect = rect;
        if (compact) {
            // A first layout only measures how far down the bars reach; the rectangle is then cut
            // to that height and centred. Without lines its height is 0.
            const auto l = out.ranked.layout(rect);
            const double used = l.lines.isEmpty() ? 0 : l.lines.back().bar.bottom() - rect.top();
            out.rankedRect = QRectF(rect.left(), rect.center().y() - used / 2, rect.width(), used);
        }
    }
    return out;
}

// Only the values of the points are passed on, not their times. A kind other than sparkline or
// bars leaves both charts at their defaults.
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
        // The two style settings fall back separately: a style that sets only the opacity still
        // gets the fill.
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
    constexpr double smallRowHeight = 11.7;
    constexpr double smallRowSpacing = 2;

    // When the age of `date` seen at `now` next reads differently: its unit's next step.
    QDateTime nextAgeChange(const QDateTime& date, const QDateTime& now)
    {
        // Negative when the date lies after now.
        const qint64 elapsed = date.msecsTo(now);
        // The unit is a minute below one hour, an hour below one day, a day below 30 days, and 30
        // days from then on.
        const qint64 unit = elapsed < 3'600'000 ? 60'000
            : elapsed < 86'400'000              ? 3'600'000
            : elapsed < 2'592'000'000           ? 86'400'000
                                                : 2'592'000'000;
        // Rounds down for negative spans too, where plain integer division would round towards
        // zero. At 150 seconds the step is 2 and the next change comes at 3 minutes. At 90 seconds
        // before the date the step is -2 and the change comes 60 seconds before it.
        const qint64 steps = elapsed >= 0 ? elapsed / unit : -((-elapsed + unit - 1) / unit);
        return date.addMSecs((steps + 1) * unit);
    }

    // Fills the row from both ends: the state mark at the left, then age and amount from the
    // right. The label gets the space between them and the detail what the label leaves.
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
        // The label font sets one baseline for the row, and texts in other sizes are moved onto it
        // by their own ascent.
        const double baseline = rect.top() + (rect.height() - labelMetrics.height()) / 2 + labelMetrics.ascent();
        auto onBaseline = [&](TextRun& run) {
            moveRun(run, QPointF(run.rect.left(), baseline - QFontMetricsF(run.font).ascent()));
        };

        double left = rect.left();
        if (item.state) {
            // Half the capital height above the baseline is the middle of the capitals, so the
            // mark lines up with the text and not with the row's box.
            row.dot
                = StateDot { *item.state, c.oneByOne ? 9.0 : 11.0 }.mark(left, baseline - labelMetrics.capHeight() / 2);
            left = row.dot->rect.right() + 6;
        }

        // The trailing items first: they keep their natural size, overflowing the row's end (where the
        // tile clips them) rather than running back over the mark.
        double trailing = 0;
        // These sums have to match what the age and the amount take from the right end below.
        if (!c.oneByOne && item.date())
            trailing += 24 + 6;
        if (item.amount)
            trailing += TextFit::width(MetricFormatter::currencyText(
                                           item.currency.value_or(u"USD"_s), *item.amount / 100, false, 2),
                            Fonts::system(textSize, FontWeight::medium))
                + 1 + 6;
        // With the label starting at 30 and trailing items of 87, a row ending at 100 gets its
        // right end at 117.
        double right = std::max(rect.right(), left + trailing);
        if (!c.oneByOne) {
            if (const auto date = item.date()) {
                const QFont font = Fonts::system(9);
                const QString age = MetricFormatter::age(*date, c.now);
                row.age = TextFit::run(age, font, NotchTheme::textTertiary(), QPointF(), 24);
                moveRun(row.age, QPointF(right - row.age.rect.width(), 0));
                onBaseline(row.age);
                // The age takes its full slot of 24 however short its text is.
                right -= 24 + 6;
            }
        }
        if (item.amount) {
            const QFont font = Fonts::system(textSize, FontWeight::medium);
            // The stored amount is divided by 100 before formatting, so 1250 is passed on as 12.5.
            const QString text
                = MetricFormatter::currencyText(item.currency.value_or(u"USD"_s), *item.amount / 100, false, 2);
            // Any status containing the lower-case word counts, such as "partially_refunded".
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
        row.label = TextFit::run(item.label, labelFont, labelColour, QPointF(left, 0), std::max(0.0, textRight - left));
        onBaseline(row.label);
        // The detail needs a tile at least three columns wide and is left out when the label has
        // used up the space.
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

} // namespace

// Makes only the rows that fit, but keeps the fitting count even when there are fewer items.
// changesAt ends up as the earliest moment at which a shown age would read differently.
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
        // Rows are placed by whole pitches: the third regular row starts 2 * (14.3 + 4) = 36.6
        // below the top.
        const QRectF rowRect(rect.left(), rect.top() + double(i) * (height + spacing), rect.width(), height);
        out.rows.append(listRow(c, items[i], rowRect));
        if (!out.rows.back().age.isEmpty()) {
            // A row has an age only when its item has a date, so the date can be dereferenced
            // here.
            const QDateTime change = nextAgeChange(*items[i].date(), c.now);
            if (!out.changesAt || change < *out.changesAt)
                out.changesAt = change;
        }
    }
    return out;
}

} // namespace bl::TileBlocks
