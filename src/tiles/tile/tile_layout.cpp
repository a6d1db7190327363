/*
 * Turns a tile's widget, state and rectangle into one finished Layout: placed text runs,
 * rectangles, a state block and tooltips, with nothing painted yet. The sizes that depend on the
 * widget size are set first, since the arranging code reads them back from the Layout. The header
 * is then measured without a position, and either a row or a column arrangement places it together
 * with the block that suits the state. A last pass derives tooltips, moving areas and the next
 * text change from what was placed, so it has to run after everything else.
 */
#include "tiles/tile/tile_blocks.h"

#include "core/logic/metric_formatter.h"
#include "platform/fonts.h"
#include "platform/symbols.h"
#include "tiles/theme.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

using namespace TileBlocks;

namespace {

    // The header row and the title line, measured before they are placed.
    struct Header {
        double icon = 0;
        QFont labelFont;
        QString label; // empty on a 1x1 tile
        bool stale = false;
        // Measured even when the data is fresh; it counts towards height and width only while
        // stale is set.
        double badgeSide = 0;
        double height = 0; // of the header row
        QFont titleFont;
        QString titleText;
        QString suffixText;
        double titleHeight = 0;
        // The larger of the header row and the title line, not their sum, as they are stacked.
        // arrangeRow weighs the state block against it.
        double natural = 0; // the width both want
    };

    // Gives no positions, because arrangeRow must know how wide the header would like to be before
    // it can decide which column the header gets.
    Header measureHeader(const Context& c, bool showsRange)
    {
        const WidgetTile& t = c.tile;
        Header h;
        h.icon = WidgetTile::iconSize(c.size);
        h.labelFont = Fonts::system(11, FontWeight::semibold);
        h.label = c.oneByOne ? QString() : t.connectionLabel();
        h.stale = c.series && c.series->stale;
        h.badgeSide = Symbols::boxSize(8);
        // As tall as the tallest part shown: parts that are absent count as 0, so the label's line
        // height does not stretch a 1x1 header.
        h.height
            = std::max({ h.icon, c.oneByOne ? 0.0 : TextFit::lineHeight(h.labelFont), h.stale ? h.badgeSide : 0.0 });
        h.titleFont = Fonts::system(WidgetTile::titleFontSize(c.size));
        h.titleText = TextFit::oneLine(t.widget.displayTitle());
        // Kept apart from the title so that it can be drawn fainter and left out whole when the
        // title does not fit.
        h.suffixText = showsRange ? u" · "_s + rawValue(t.widget.range) : QString();
        h.titleHeight = TextFit::lineHeight(h.titleFont);
        // Icon, label, the spacing before the spacer and, when stale, the spacing and the badge after it.
        h.natural = std::max(h.icon + (h.label.isEmpty() ? 0 : headerSpacing + TextFit::width(h.label, h.labelFont))
                + headerSpacing + (h.stale ? headerSpacing + h.badgeSide : 0),
            TextFit::width(h.titleText + h.suffixText, h.titleFont));
        return h;
    }

    // Works inwards from both ends of the row: the icon at the left, the badge at the right, and
    // the label in what remains. The title line goes below. The column's height only ends up in
    // headerColumn; the row's height comes from the measured header.
    void placeHeader(WidgetTile::Layout& out, const Context& c, const ConnectorIcon::Layout& icon, const Header& h,
        const QRectF& column, double titleGap)
    {
        out.headerColumn = column;
        out.headerRow = QRectF(column.left(), column.top(), column.width(), h.height);
        out.icon = c.tile.headerIcon();
        out.iconRect = QRectF(column.left(), column.top() + (h.height - h.icon) / 2, h.icon, h.icon);
        // The icon was laid out with its top left at the origin, so moving it by the rectangle's
        // corner is enough.
        out.iconLayout = icon.translated(out.iconRect.topLeft());
        double labelRight = column.right() - headerSpacing;
        if (h.stale) {
            const QRectF badge(
                column.right() - h.badgeSide, column.top() + (h.height - h.badgeSide) / 2, h.badgeSide, h.badgeSide);
            out.staleBadge = SymbolMark { badge, u"clock"_sym, NotchTheme::textTertiary(), 8, false };
            out.tooltips.append({ badge, QString::fromUtf16(WidgetTile::staleTooltip) });
            // Two spacings, as in the measured width: one after the label, one before the badge.
            // In a column exactly as wide as the header row measured, the label therefore gets
            // exactly its own width and is not cut.
            labelRight = badge.left() - 2 * headerSpacing;
        }
        if (!h.label.isEmpty()) {
            const double left = out.iconRect.right() + headerSpacing;
            // Placed at y 0 first, since the height needed to centre it is known only from the
            // finished run. The width is held at 0 where a narrow column leaves less than nothing.
            out.connectionLabel = TextFit::readableRun(
                h.label, h.labelFont, NotchTheme::textTertiary(), QPointF(left, 0), std::max(0.0, labelRight - left));
            moveRun(
                out.connectionLabel, QPointF(left, out.headerRow.center().y() - out.connectionLabel.rect.height() / 2));
        }
        const QPointF titleTop(column.left(), out.headerRow.bottom() + titleGap);
        out.title
            = TextFit::readableRun(h.titleText, h.titleFont, NotchTheme::textSecondary(), titleTop, column.width());
        // The text differs from what was asked for once the title has been shortened, and a range
        // after a cut title is not wanted. The suffix gets only the room right of the title.
        if (!h.suffixText.isEmpty() && out.title.text == h.titleText) {
            const double left = out.title.rect.right();
            out.titleSuffix = TextFit::readableRun(h.suffixText, h.titleFont,
                withOpacity(NotchTheme::textSecondary(), 0.7), QPointF(left, titleTop.y()), column.right() - left);
        }
        // Taken from the widget rather than from the placed runs, so shortening the title on
        // screen does not shorten this name.
        out.titleAccessibleName = c.tile.widget.headerTitle(c.tile.showsRange);
    }

    QString messageSymbol(const TileState& state)
    {
        // Both callers ask only after messageText() returned something, so what is not a failure
        // here is a setup instruction.
        return std::holds_alternative<TileState::Failed>(state.state) ? u"exclamationmark.triangle.fill"_sym
                                                                      : u"link"_sym;
    }

    // The text of a failure or of a setup instruction; nothing for the other states.
    std::optional<QString> messageText(const TileState& state)
    {
        // Callers test whether there is a value, not whether the text is empty: a failure with an
        // empty reason still gets a message block.
        if (const auto* failed = std::get_if<TileState::Failed>(&state.state))
            return failed->reason;
        if (const auto* setup = std::get_if<TileState::NeedsSetup>(&state.state))
            return setup->text;
        return std::nullopt;
    }

    // No series, a series without items and an empty list all count as having none.
    bool hasListItems(const Context& c) { return c.series && c.series->items && !c.series->items->isEmpty(); }

    // One row: the header column on the left, the state block at its natural width on the right.
    void arrangeRow(WidgetTile::Layout& out, const Context& c, const ConnectorIcon::Layout& icon, const Header& h)
    {
        const WidgetTile& t = c.tile;
        const QRectF& content = out.content;
        // The 1 is the title gap handed to placeHeader at the end of this method. Both must stay
        // equal, or the header is no longer centred.
        const double columnHeight = h.height + 1 + h.titleHeight;
        const double avail = content.width();
        const double centreY = content.center().y();
        // The state block takes its natural width, sharing with the header only when both want more.
        auto share = [&](double natural) {
            // With 300 left after the gap, a header wanting 120 lets the block grow to max(180,
            // 150) = 180, while one wanting 200 still leaves it half, 150. The 0 keeps the upper
            // bound from falling below the lower one, which std::clamp does not allow.
            return std::clamp(natural, 0.0, std::max({ avail - rowGap - h.natural, (avail - rowGap) * 0.5, 0.0 }));
        };
        double blockWidth = 0;
        if (t.state.isLoading()) {
            blockWidth = std::min(180.0, share(180));
            out.block = WidgetTile::Block::skeleton;
            out.blockRect = QRectF(content.right() - blockWidth, content.top(), blockWidth, content.height());
            out.skeleton = TileSkeleton { out.valueFontSize, out.chartHeight, t.widget.chart };
        } else if (const auto text = messageText(t.state)) {
            blockWidth = share(messageNaturalWidth(c, *text));
            out.block = WidgetTile::Block::message;
            out.blockRect = QRectF(content.right() - blockWidth, centreY - 8, blockWidth, 16);
            out.message = messageLine(c, *text, messageSymbol(t.state), out.blockRect);
        } else if (isListKind(t.widget.chart) && hasListItems(c)) {
            // A list kind without items does not stop here but goes on to the gauge or the figure.
            blockWidth = share(c.size.cols < 4 ? 90 : 150);
            out.block = WidgetTile::Block::listChart;
            out.blockRect = QRectF(content.right() - blockWidth, content.top(), blockWidth, content.height());
            out.listChart = listChart(c, out.blockRect, true, out.valueFontSize);
        } else if (t.showsGauge()) {
            // A fixed width that does not go through share(): the header gets whatever is left
            // beside it.
            blockWidth = 68;
            out.block = WidgetTile::Block::gauge;
            out.blockRect = QRectF(content.right() - 68, centreY - 17, 68, 34);
            out.gauge = gaugeBlock(c, out.blockRect, out.valueFontSize);
        } else {
            // Fewer than two points make no line, so the figure then has the block to itself. This
            // branch relies on the ones above having taken the states without a series.
            const bool withChart = isLineKind(t.widget.chart) && c.series->points.size() >= 2;
            const double chartWidth = withChart ? (c.size.cols < 4 ? 90 : 150) : 0;
            const double chartPart = withChart ? chartWidth + 10 : 0;
            // The figure takes its natural width beside a whole header, else the room the header
            // leaves; when that is less than the figure at its smallest, the title is cut first.
            const double natural = figureNaturalWidth(c, out.valueFontSize) + chartPart;
            const double smallest = figureSmallestWidth(c, out.valueFontSize) + chartPart;
            const double room = avail - rowGap - h.natural;
            const double headerFloor = std::min(h.natural, h.icon + headerSpacing + TextFit::readableWidth);
            // Say 300 is left after the gap, the header wants 200 and can shrink to 100, and the
            // figure with its chart wants 180 and needs at least 140. The room is 100, so wanted
            // is min(180, max(100, min(140, 200))) = 140, and the header is cut to 160. Were the
            // header to want only 100, the room would be 200 and the figure would get its full
            // 180.
            const double wanted = std::min(natural, std::max(room, std::min(smallest, avail - rowGap - headerFloor)));
            // Only the figure gives way: if wanted is less than the chart's part, the figure
            // shrinks to 0 and the block still keeps the chart's full width.
            const double figureWidth = std::max(0.0, wanted - chartPart);
            blockWidth = figureWidth + chartPart;
            out.block = WidgetTile::Block::figure;
            const double left = content.right() - blockWidth;
            // Covers the figure alone; the chart lies to its right, past a gap of 10, though
            // blockWidth counts both.
            out.blockRect = QRectF(left, content.top(), figureWidth, content.height());
            out.figure = figureLine(c, out.blockRect, out.valueFontSize);
            centreVertically(out.figure, out.blockRect);
            if (withChart)
                out.lineChart = lineChart(c, QRectF(content.right() - chartWidth, centreY - 15, chartWidth, 30));
        }
        const double headerWidth = std::max(0.0, avail - blockWidth - rowGap);
        placeHeader(out, c, icon, h, QRectF(content.left(), centreY - columnHeight / 2, headerWidth, columnHeight), 1);
    }

    // One column: the header row, the title line, the state's block and, below it, the chart strip.
    void arrangeColumn(WidgetTile::Layout& out, const Context& c, const ConnectorIcon::Layout& icon, const Header& h)
    {
        const WidgetTile& t = c.tile;
        const QRectF& content = out.content;
        const double titleGap = c.oneByOne ? 3 : 7;
        placeHeader(out, c, icon, h,
            QRectF(content.left(), content.top(), content.width(), h.height + titleGap + h.titleHeight), titleGap);
        // Read from the placed title, so the header has to be placed before the body is measured.
        const double top = out.title.rect.bottom();
        // Reserved before the block is chosen, so whichever block follows stays clear of the chart
        // at the bottom.
        const double strip = t.showsChartStrip() && isLineKind(t.widget.chart) ? out.chartHeight : 0;
        const QRectF body(content.left(), top, content.width(), std::max(0.0, content.bottom() - strip - top));
        if (t.state.isLoading()) {
            out.block = WidgetTile::Block::skeleton;
            out.blockRect = body;
            out.skeleton = TileSkeleton { out.valueFontSize, out.chartHeight, t.widget.chart };
        } else if (c.series && isListKind(t.widget.chart) && hasListItems(c)) {
            out.block = WidgetTile::Block::listChart;
            out.blockRect = body.adjusted(0, 6, 0, 0);
            out.listChart = listChart(c, out.blockRect, false, out.valueFontSize);
        } else if (c.series && c.series->items) {
            // Reached by an empty list, or by items under a chart that is not a list kind. Any
            // series with items ends here at the latest and never becomes a gauge or a figure.
            out.block = WidgetTile::Block::listRows;
            out.blockRect = body.adjusted(0, 6, 0, 0);
            out.listRows = listRows(c, out.blockRect);
        } else if (t.showsGauge()) {
            out.block = WidgetTile::Block::gauge;
            out.blockRect = body.adjusted(0, 2, 0, 0);
            out.gauge = gaugeBlock(c, out.blockRect, out.valueFontSize);
        } else if (const auto text = messageText(t.state)) {
            out.block = WidgetTile::Block::message;
            out.blockRect = body;
            out.message = messageLine(c, *text, messageSymbol(t.state), body);
        } else if (c.series) {
            // A state that matches none of these branches leaves the block at its default.
            out.block = WidgetTile::Block::figure;
            out.blockRect = body;
            out.figure = figureLine(c, body, out.valueFontSize);
            centreVertically(out.figure, body);
        }
        if (strip > 0)
            out.lineChart = lineChart(c, QRectF(content.left(), content.bottom() - strip, content.width(), strip));
    }

    // Tooltips, what animates and when the texts next change, from what was placed.
    void finish(WidgetTile::Layout& out)
    {
        // The tooltip carries the full text, as the line may have been cut. When no text was
        // placed, the symbol alone is the area to hover.
        if (out.block == WidgetTile::Block::message) {
            const QRectF area = out.message.text.isEmpty() ? out.message.symbol.rect
                                                           : out.message.symbol.rect.united(out.message.text.rect);
            out.tooltips.append({ area, out.message.fullText });
        }
        // Only the list rows block fills these, so for the other blocks the loop does nothing.
        for (const WidgetTile::ListRow& row : std::as_const(out.listRows.rows)) {
            out.tooltips.append({ row.rect, row.tooltip });
            if (row.dot && row.dot->pulses) {
                out.animates = true;
                // The mark's square with a pixel around it for its smoothed edge.
                out.movingRects.append(row.dot->rect.adjusted(-1, -1, 1, 1).intersected(out.tile));
            }
        }
        if (out.block == WidgetTile::Block::skeleton) {
            out.animates = true;
            // The shimmer fills these every frame, and the raster engine would flatten their curves
            // again each time: flattened once here, as finely as it does at scale 2 (a path flattens
            // to half a unit of the space it is mapped to, the engine to a quarter device pixel).
            constexpr double fineness = 4;
            // Half a unit in the space enlarged 4 times is 0.125 of a tile unit, the same as a
            // quarter device pixel at scale 2. This transform brings the flattened points back to
            // tile size.
            const QTransform back = QTransform::fromScale(1 / fineness, 1 / fineness);
            for (const QPainterPath& shape : out.skeleton.layout(out.blockRect).shapes) {
                QPainterPath flat;
                // A new path starts with the odd-even rule, so without this a shape using the
                // winding rule could fill differently once flattened.
                flat.setFillRule(shape.fillRule());
                for (const QPolygonF& polygon : shape.toSubpathPolygons(QTransform::fromScale(fineness, fineness))) {
                    flat.addPolygon(back.map(polygon));
                    // addPolygon() leaves its subpath open.
                    flat.closeSubpath();
                }
                out.skeletonShapes.append(flat);
            }
            QRectF lit;
            for (qsizetype i = 0; i < out.skeletonShapes.size(); ++i) {
                const QRectF bounds = out.skeletonShapes[i].boundingRect();
                lit = lit.united(bounds);
                // The first shape has bounds of its own and all later ones share the second: with
                // three shapes, slot 1 holds the union of the last two. Each is widened by a pixel
                // for its smoothed edge and kept within the tile.
                out.skeletonBounds.at(i == 0 ? 0 : 1) |= bounds.adjusted(-1, -1, 1, 1).intersected(out.tile);
            }
            out.movingRects.append(lit.adjusted(-1, -1, 1, 1).intersected(out.tile));
        }
        out.textsChangeAt = out.listRows.changesAt;
    }

} // namespace

WidgetTile::Layout WidgetTile::layout(const QRectF& rect, const QDateTime& now, const IconImages* icons) const
{
    // The other overload sets the icon without the decoded images, so it is replaced here to match
    // the icon layout made with them.
    Layout out = layout(rect, now, headerIconLayout(icons));
    out.icon = headerIcon(icons);
    return out;
}

// Laid out at the origin, so the result does not depend on where the tile stands. The side comes
// from the same size as in measureHeader, which keeps the marks in step with iconRect.
ConnectorIcon::Layout WidgetTile::headerIconLayout(const IconImages* icons) const
{
    const double side = iconSize(widget.size);
    return headerIcon(icons).layout(QRectF(0, 0, side, side));
}

WidgetTile::Layout WidgetTile::layout(const QRectF& rect, const QDateTime& now, const ConnectorIcon::Layout& icon) const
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
    // A tile narrower than its paddings gets empty content rather than a negative width: 20 wide
    // with 14 on each side gives 0, not -8.
    const double contentWidth = std::max(0.0, rect.width() - 2 * out.sidePadding);
    const double contentHeight = std::max(0.0, rect.height() - 2 * out.verticalPadding);
    out.content = QRectF(rect.left() + out.sidePadding, rect.top() + out.verticalPadding, contentWidth, contentHeight);
    // Hovering alone does not highlight the tile; it must also be in editing.
    const bool accent = isEditing && isHovered;
    out.border = accent ? NotchTheme::accent() : NotchTheme::tileStroke();
    out.borderWidth = accent ? 2 : 1;

    const Header header = measureHeader(c, showsRange);
    if (out.rowLayout)
        arrangeRow(out, c, icon, header);
    else
        arrangeColumn(out, c, icon, header);
    finish(out);
    return out;
}

} // namespace bl
