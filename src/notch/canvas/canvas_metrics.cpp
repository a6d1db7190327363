/*
 * Turns a view size and a row count into the canvas's measurements, and finds which painted thing
 * lies under a point. CanvasMetrics holds the scroll and fold arithmetic, free functions place
 * tile overlays and resize spans, and CanvasScene joins both with the state of one pass for hit
 * testing. Handles, badges and the fold button are tested in canvas points, tiles and the empty
 * prompt in grid points, with the scroll offset between the two. The scene's own hover state feeds
 * back into the test, so a shape that grew under the pointer is tested at its grown size.
 */
#include "notch/canvas/canvas_metrics.h"

#include "notch/model/grid_geometry.h"
#include "tiles/tile/tile_spinner.h"

#include <algorithm>
#include <cmath>

namespace bl {

double CanvasMetrics::rowsHeight(double rows) { return cellHeight * rows + spacing * std::max(rows - 1, 0.0); }

int CanvasMetrics::canvasHeight(double displayedRows)
{
    // Rounded up so a fractional row keeps its last points: 1.25 rows need 107.5 + 20 = 127.5, so
    // 128.
    return int(std::ceil(rowsHeight(displayedRows) + 2 * padding));
}

qint64 CanvasMetrics::contentRowsFor(double displayedRows, qint64 usedRows, qint64 dragLayoutRows)
{
    // A partly revealed row is laid out whole: 2.4 rows shown with 2 used and none dragged give 3.
    return std::max({ qint64(std::ceil(displayedRows)), usedRows, dragLayoutRows });
}

CanvasMetrics::CanvasMetrics(QSizeF viewSize, qint64 rowCount)
    : size(viewSize)
    , contentRows(rowCount)
    , geometry(rowCount, cellHeight, QSizeF(viewSize.width() - 2 * padding, 0), spacing)
{
}

double CanvasMetrics::maxScrollOffset() const { return std::max(contentHeight() - size.height(), 0.0); }

bool CanvasMetrics::hasMoreBelow(double scrollOffset) const
{
    // A remainder of one point or less does not count, so a rounding rest at the end of the scroll
    // does not read as more rows.
    return scrollOffset + size.height() < contentHeight() - 1;
}

// Both results are capped by the content. With 5 rows at a stride of 94 and a view 198 high at
// offset 0, 198 / 94 rounds down to row 2 and the offset is 188, below the maximum of 480 - 198 =
// 282. Nearer the end the maximum wins, and the target row then stops short of the top.
std::optional<CanvasMetrics::Fold> CanvasMetrics::nextFold(double scrollOffset) const
{
    const double pitch = geometry.rowStride();
    if (pitch <= 0)
        return std::nullopt;
    const double below = std::floor((size.height() + scrollOffset) / pitch);
    const qint64 target = std::min(contentRows - 1, std::max(qint64(below), qint64(0)));
    return Fold { target, std::min(maxScrollOffset(), pitch * double(target)) };
}

QRectF CanvasMetrics::foldButtonRect(bool hovered) const
{
    const double side = FoldButton::style.side;
    const QPointF centre(size.width() / 2, size.height() - FoldButton::bottomPadding - side / 2);
    return FoldButton::style.frame(centre, hovered);
}

QRectF CanvasMetrics::emptyPromptFrame() const { return { 0, 0, gridWidth(), rowsHeight(double(gridRows())) }; }

// The pointer leads into the layout's own list, so it holds only while that layout lives and its
// widgets are not changed.
const NotchWidget* findWidget(const NotchLayout& layout, const QString& id)
{
    for (const NotchWidget& w : layout.widgets)
        if (w.id == id)
            return &w;
    return nullptr;
}

std::optional<QString> widgetAt(const NotchLayout& layout, const GridGeometry& geometry, QPointF gridPoint)
{
    for (const NotchWidget& w : layout.widgets)
        if (w.visible && rectContainsPoint(geometry.frame(w), gridPoint))
            return w.id;
    return std::nullopt;
}

// The limit is inclusive and measured from the start point, not added up along the way: 10 points
// out and back again no longer pass.
bool passesResizeThreshold(ResizeAnchor anchor, QPointF start, QPointF location)
{
    constexpr double threshold = 10;
    const double dx = std::abs(location.x() - start.x());
    const double dy = std::abs(location.y() - start.y());
    if (isCorner(anchor))
        return dx >= threshold || dy >= threshold;
    if (anchor == ResizeAnchor::top || anchor == ResizeAnchor::bottom)
        return dy >= threshold;
    return dx >= threshold;
}

// Works on inclusive cell indices, so the size is last - first + 1. A widget at column 2, two
// wide, covers 2 to 3: its leading edge dragged to column 0 gives 4 columns from 0, while dragged
// to column 5 it stops at 3 and leaves one column. The clamp against the opposite edge keeps both
// sizes at 1 or more for a widget that starts out that way.
ResizeSpan resizeSpan(ResizeAnchor anchor, const NotchWidget& current, GridCell pointer)
{
    qint64 left = current.col;
    qint64 right = current.col + current.size.cols - 1;
    qint64 top = current.row;
    qint64 bottom = current.row + current.size.rows - 1;
    if (movesLeadingEdge(anchor))
        left = std::min(right, pointer.col);
    if (movesTrailingEdge(anchor))
        right = std::max(left, pointer.col);
    if (movesTopEdge(anchor))
        top = std::min(bottom, pointer.row);
    if (movesBottomEdge(anchor))
        bottom = std::max(top, pointer.row);
    ResizeSpan span;
    span.col = left;
    span.row = top;
    // Assigned field by field: WidgetSize's constructor would clamp, and the model clamps itself.
    span.size.cols = int(right - left + 1);
    span.size.rows = int(bottom - top + 1);
    return span;
}

TileOverlay tileOverlay(const QRectF& tile, bool refreshing, qsizetype badgeCount)
{
    constexpr double inset = 6;
    constexpr double gap = 4;
    const double side = TileBadge::style.side;
    // The row is as tall as the badges when there are some, so a spinner beside them is centred on
    // their line; alone, it sets the height itself.
    const double rowHeight = badgeCount > 0 ? side : (refreshing ? TileSpinner::side : 0);
    const double centreY = tile.top() + inset + rowHeight / 2;
    TileOverlay out;
    double right = tile.right() - inset;
    // Placed from the right edge inwards but prepended, so the list reads left to right and index
    // i matches tileBadges. With a side of 20 and a tile ending at x = 200, two badges start at
    // 150 and 174, and a spinner would end at 146.
    for (qsizetype i = 0; i < badgeCount; ++i) {
        out.badges.prepend(QRectF(right - side, centreY - side / 2, side, side));
        right -= side + gap;
    }
    if (refreshing)
        out.spinner
            = QRectF(right - TileSpinner::side, centreY - TileSpinner::side / 2, TileSpinner::side, TileSpinner::side);
    return out;
}

QList<TileBadgeKind> tileBadges(bool editing)
{
    if (editing)
        return { TileBadgeKind::configure, TileBadgeKind::remove };
    return { TileBadgeKind::share };
}

const NotchWidget* CanvasScene::widget(const QString& id) const { return findWidget(layout, id); }

QRectF CanvasScene::tileRect(const NotchWidget& w) const
{
    return metrics.geometry.frame(w).translated(metrics.gridOrigin(scrollOffset));
}

// The count comes from tileBadges for the same mode; hitAt pairs these rectangles with the kinds
// by index and relies on that.
QList<QRectF> CanvasScene::badgeRects(const NotchWidget& w) const
{
    return tileOverlay(tileRect(w), refreshingIDs.contains(w.id), tileBadges(editing).size()).badges;
}

namespace {

    // Takes the width as the diameter, so the rectangle must be square. Points on the rim count as
    // inside.
    bool inCircle(const QRectF& r, QPointF p)
    {
        const QPointF d = p - r.center();
        const double radius = r.width() / 2;
        return d.x() * d.x() + d.y() * d.y() <= radius * radius;
    }

} // namespace

// The first match wins, so the order of the tests is the stacking order. Changing it lets a tile
// swallow clicks meant for the handles or badges that lie over it.
CanvasHit CanvasScene::hitAt(QPointF p) const
{
    using Kind = CanvasHit::Kind;
    if (!rectContainsPoint(QRectF(QPointF(0, 0), metrics.size), p))
        return {};
    if (showsFoldButton && inCircle(metrics.foldButtonRect(foldHovered), p))
        return { Kind::foldButton, {}, {}, {} };
    if (editing && selectedID)
        if (const NotchWidget* w = widget(*selectedID); w && w->visible)
            if (const auto anchor = handles.anchorAt(tileRect(*w), p, hoveredHandle))
                return { Kind::handle, w->id, anchor, {} };
    // Badges of other tiles are not tested: hoveredID must be up to date before a badge can be
    // hit.
    if (hoveredID)
        if (const NotchWidget* w = widget(*hoveredID); w && w->visible) {
            const QList<QRectF> rects = badgeRects(*w);
            const QList<TileBadgeKind> kinds = tileBadges(editing);
            for (qsizetype i = 0; i < rects.size(); ++i) {
                const bool hovered = hoveredBadge == kinds.at(i);
                const QRectF r = TileBadge::style.frame(rects.at(i).center(), hovered);
                if (inCircle(r, p))
                    return { Kind::badge, w->id, {}, kinds.at(i) };
            }
        }
    const QPointF g = toGrid(p);
    if (const auto id = widgetAt(layout, metrics.geometry, g))
        return { Kind::tile, *id, {}, {} };
    // Asks for a layout with no widgets at all; one that holds only hidden widgets does not offer
    // the button.
    if (layout.widgets.isEmpty()) {
        const auto l = EmptyNotch::layout(metrics.emptyPromptFrame());
        const QRectF button = l.button;
        const double radius = button.height() / 2;
        // The capsule: its middle band, or one of its round ends.
        if (rectContainsPoint(button.adjusted(radius, 0, -radius, 0), g)
            || inCircle(QRectF(button.left(), button.top(), button.height(), button.height()), g)
            || inCircle(QRectF(button.right() - button.height(), button.top(), button.height(), button.height()), g))
            return { Kind::addButton, {}, {}, {} };
    }
    if (editing) {
        // Stepping back from the grid origin by the padding gives the content's corner, so the
        // backdrop scrolls along with the tiles.
        const QRectF backdrop(metrics.gridOrigin(scrollOffset) - QPointF(metrics.padding, metrics.padding),
            QSizeF(metrics.gridWidth() + 2 * metrics.padding, metrics.contentHeight()));
        if (rectContainsPoint(backdrop, p))
            return { Kind::backdrop, {}, {}, {} };
    }
    return {};
}

Qt::CursorShape cursorFor(const CanvasHit& hit, bool editing, bool tileHasLink)
{
    switch (hit.kind) {
    case CanvasHit::Kind::handle:
        // A handle hit must carry its anchor, as those from hitAt do.
        return ResizeHandles::cursor(*hit.anchor);
    case CanvasHit::Kind::badge:
    case CanvasHit::Kind::foldButton:
        return Qt::PointingHandCursor;
    case CanvasHit::Kind::tile:
        return !editing && tileHasLink ? Qt::PointingHandCursor : Qt::ArrowCursor;
    case CanvasHit::Kind::addButton:
    case CanvasHit::Kind::backdrop:
    case CanvasHit::Kind::nothing:
        break;
    }
    return Qt::ArrowCursor;
}

} // namespace bl
