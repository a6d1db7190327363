/*
 * Places, hit-tests and paints the eight handles around a tile. The edge predicates classify an
 * anchor, centre() turns that into a point on the tile's outline, and the visible circle and the
 * larger pressable square are built around this point. anchorAt() walks the anchor list backwards
 * while paint() walks it forwards, so where handles overlap on a small tile the one drawn on top
 * gets the press.
 */
#include "notch/resize_handles.h"

#include "notch/theme.h"

#include <QPainter>

namespace bl {

// The order is the painting order. The canvas also fills an array of eight hover values by
// position in this list, so a new anchor needs that array to grow too.
const QList<ResizeAnchor>& allResizeAnchors()
{
    static const QList<ResizeAnchor> anchors { ResizeAnchor::topLeading, ResizeAnchor::top, ResizeAnchor::topTrailing,
        ResizeAnchor::leading, ResizeAnchor::trailing, ResizeAnchor::bottomLeading, ResizeAnchor::bottom,
        ResizeAnchor::bottomTrailing };
    return anchors;
}

bool isCorner(ResizeAnchor a)
{
    return a == ResizeAnchor::topLeading || a == ResizeAnchor::topTrailing || a == ResizeAnchor::bottomLeading
        || a == ResizeAnchor::bottomTrailing;
}

bool movesLeadingEdge(ResizeAnchor a)
{
    return a == ResizeAnchor::topLeading || a == ResizeAnchor::leading || a == ResizeAnchor::bottomLeading;
}

bool movesTrailingEdge(ResizeAnchor a)
{
    return a == ResizeAnchor::topTrailing || a == ResizeAnchor::trailing || a == ResizeAnchor::bottomTrailing;
}

bool movesTopEdge(ResizeAnchor a)
{
    return a == ResizeAnchor::topLeading || a == ResizeAnchor::top || a == ResizeAnchor::topTrailing;
}

bool movesBottomEdge(ResizeAnchor a)
{
    return a == ResizeAnchor::bottomLeading || a == ResizeAnchor::bottom || a == ResizeAnchor::bottomTrailing;
}

// An anchor that moves neither edge of an axis sits at the middle of it. For a tile at (0, 0) of
// 100 by 60, topTrailing gives (100, 0) and bottom gives (50, 60).
QPointF ResizeHandles::centre(ResizeAnchor a, const QRectF& tile)
{
    const double x = movesLeadingEdge(a) ? tile.left() : movesTrailingEdge(a) ? tile.right() : tile.center().x();
    const double y = movesTopEdge(a) ? tile.top() : movesBottomEdge(a) ? tile.bottom() : tile.center().y();
    return { x, y };
}

QRectF ResizeHandles::visibleRect(ResizeAnchor anchor, const QRectF& tile, bool hovered) const
{
    // Hovering adds 1.5 points on each side, as the centre stays where it is.
    const double side = hovered ? size + 3 : size;
    const QPointF c = centre(anchor, tile);
    return { c.x() - side / 2, c.y() - side / 2, side, side };
}

QRectF ResizeHandles::hitRect(ResizeAnchor anchor, const QRectF& tile, bool hovered) const
{
    // The margin is added to the visible square, so a hovered handle also has a larger press area.
    return visibleRect(anchor, tile, hovered).adjusted(-grab, -grab, grab, grab);
}

std::optional<ResizeAnchor> ResizeHandles::anchorAt(
    const QRectF& tile, QPointF point, std::optional<ResizeAnchor> hovered) const
{
    const auto& anchors = allResizeAnchors();
    for (auto it = anchors.crbegin(); it != anchors.crend(); ++it) {
        // Both edges belong to the square: a press 10.5 points from the centre still grabs.
        const QRectF r = hitRect(*it, tile, hovered == *it);
        if (point.x() >= r.left() && point.x() <= r.right() && point.y() >= r.top() && point.y() <= r.bottom())
            return *it;
    }
    return std::nullopt;
}

Qt::CursorShape ResizeHandles::cursor(ResizeAnchor anchor)
{
    switch (anchor) {
    case ResizeAnchor::top:
    case ResizeAnchor::bottom:
        return Qt::SizeVerCursor;
    case ResizeAnchor::leading:
    case ResizeAnchor::trailing:
        return Qt::SizeHorCursor;
    case ResizeAnchor::topLeading:
    // Opposite corners share a diagonal; SizeFDiagCursor runs from top left to bottom right.
    case ResizeAnchor::bottomTrailing:
        return Qt::SizeFDiagCursor;
    case ResizeAnchor::topTrailing:
    case ResizeAnchor::bottomLeading:
        return Qt::SizeBDiagCursor;
    }
    // Reached only by a value outside the eight anchors.
    return Qt::ArrowCursor;
}

void ResizeHandles::paint(QPainter& painter, const QRectF& tile, std::optional<ResizeAnchor> hovered) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const ResizeAnchor anchor : allResizeAnchors()) {
        const bool isHovered = hovered == anchor;
        const QRectF r = visibleRect(anchor, tile, isHovered);
        // A soft shadow of two points, no offset.
        for (int i = 2; i >= 1; --i) {
            painter.setPen(Qt::NoPen);
            // Each layer has an alpha of 44. The circles extend the handle by 1 and then 0.5
            // points, so the shadow is darker close to the handle.
            painter.setBrush(QColor(0, 0, 0, int(0.35 * 255 / 2)));
            painter.drawEllipse(r.adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5));
        }
        const QColor fill = isHovered ? NotchTheme::accent() : QColor(Qt::white);
        const QColor border = isHovered ? QColor(Qt::white) : NotchTheme::accent();
        // The pen is still NoPen from the shadow loop, so the fill gets no outline of its own.
        painter.setBrush(fill);
        painter.drawEllipse(r);
        // The border lies inside the circle's edge.
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path: insetting by 0.75, half the pen width, puts its outer
        // edge on the circle.
        painter.setPen(QPen(border, 1.5));
        painter.drawEllipse(r.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    painter.restore();
}

} // namespace bl
