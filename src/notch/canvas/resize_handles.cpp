/*
 * Places, hit-tests and paints eight round handles on a tile's frame. The edge predicates are the
 * base of the geometry: centre() reads them to pick a point, visibleRect() puts a circle around
 * it, hitRect() widens that, and anchorAt() searches the results. Both paint overloads end in the
 * one taking an array, which is indexed by position in allResizeAnchors(), so that list's order
 * ties together drawing, overlap and hover looks.
 */
#include "notch/canvas/resize_handles.h"

#include "tiles/theme.h"

#include <QPainter>

namespace bl {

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

QPointF ResizeHandles::centre(ResizeAnchor a, const QRectF& tile)
{
    // An anchor that moves neither edge of an axis sits at its middle. For a tile at (0, 0) sized
    // 100 × 60, top gives (50, 0) and bottomTrailing gives (100, 60).
    const double x = movesLeadingEdge(a) ? tile.left() : movesTrailingEdge(a) ? tile.right() : tile.center().x();
    const double y = movesTopEdge(a) ? tile.top() : movesBottomEdge(a) ? tile.bottom() : tile.center().y();
    return { x, y };
}

QRectF ResizeHandles::visibleRect(ResizeAnchor anchor, const QRectF& tile, bool hovered) const
{
    const double side = hovered ? size + 3 : size;
    const QPointF c = centre(anchor, tile);
    return { c.x() - side / 2, c.y() - side / 2, side, side };
}

QRectF ResizeHandles::hitRect(ResizeAnchor anchor, const QRectF& tile, bool hovered) const
{
    // With the default sizes a resting handle takes 9 + 6 + 6 = 21 points across and a hovered one
    // 12 + 6 + 6 = 24, so a hovered handle keeps the pointer slightly beyond the line where it
    // first caught it.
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
    case ResizeAnchor::bottomTrailing:
        return Qt::SizeFDiagCursor;
    case ResizeAnchor::topTrailing:
    case ResizeAnchor::bottomLeading:
        return Qt::SizeBDiagCursor;
    }
    return Qt::ArrowCursor;
}

void ResizeHandles::paint(QPainter& painter, const QRectF& tile, std::optional<ResizeAnchor> hovered) const
{
    std::array<double, 8> hover {};
    // The list holds all eight enumerators, so indexOf finds a slot from 0 to 7; leading, for
    // instance, sets slot 3.
    if (hovered)
        hover.at(size_t(allResizeAnchors().indexOf(*hovered))) = 1;
    paint(painter, tile, hover);
}

void ResizeHandles::paint(QPainter& painter, const QRectF& tile, const std::array<double, 8>& hover) const
{
    const auto mix = [](const QColor& a, const QColor& b, double t) {
        return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
            float(a.greenF() + (b.greenF() - a.greenF()) * t), float(a.blueF() + (b.blueF() - a.blueF()) * t));
    };
    const QColor white(Qt::white);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& anchors = allResizeAnchors();
    for (qsizetype i = 0; i < anchors.size(); ++i) {
        // The array has eight slots and at() checks the index, so a longer list would throw here
        // instead of reading past the end.
        const double t = hover.at(size_t(i));
        const double side = size + 3 * t;
        const QPointF c = centre(anchors.at(i), tile);
        const QRectF r(c.x() - side / 2, c.y() - side / 2, side, side);
        // A soft shadow of two points, no offset.
        painter.setPen(Qt::NoPen);
        // Two discs, reaching 1 and 0.5 points beyond the handle, are laid over each other at
        // alpha 44, which makes the shadow denser close to the handle.
        for (int step = 2; step >= 1; --step) {
            painter.setBrush(QColor(0, 0, 0, int(0.35 * 255 / 2)));
            painter.drawEllipse(r.adjusted(-step * 0.5, -step * 0.5, step * 0.5, step * 0.5));
        }
        // Hovered, the colours swap: accent inside, white border.
        painter.setBrush(mix(white, NotchTheme::accent(), t));
        painter.drawEllipse(r);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(mix(NotchTheme::accent(), white, t), 1.5));
        // A pen straddles its path, so the inset of half its 1.5 width keeps the border's outer
        // edge on the circle's own edge.
        painter.drawEllipse(r.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    painter.restore();
}

} // namespace bl
