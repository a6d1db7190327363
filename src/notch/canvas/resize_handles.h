#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

#include <array>
#include <optional>

class QPainter;

namespace bl {

// The eight grab handles around a selected tile, in drawing order.
enum class ResizeAnchor { topLeading, top, topTrailing, leading, trailing, bottomLeading, bottom, bottomTrailing };

const QList<ResizeAnchor>& allResizeAnchors();
bool isCorner(ResizeAnchor anchor);
bool movesLeadingEdge(ResizeAnchor anchor);
bool movesTrailingEdge(ResizeAnchor anchor);
bool movesTopEdge(ResizeAnchor anchor);
bool movesBottomEdge(ResizeAnchor anchor);

// The handles' geometry and look over a tile's frame. They know nothing of grids or widgets: the
// canvas turns the pointer locations of a handle drag into spans.
struct ResizeHandles {
    double size = 9; // diameter at rest
    double grab = 6; // margin around a handle that still takes the pointer

    // The anchor's point on the tile: a corner or the middle of an edge.
    static QPointF centre(ResizeAnchor anchor, const QRectF& tile);
    // The circle drawn: size across, size + 3 while hovered.
    QRectF visibleRect(ResizeAnchor anchor, const QRectF& tile, bool hovered) const;
    // The square that takes the pointer: the circle plus the grab margin on every side.
    QRectF hitRect(ResizeAnchor anchor, const QRectF& tile, bool hovered) const;
    // The handle under a point; where two overlap, the one drawn last wins.
    std::optional<ResizeAnchor> anchorAt(
        const QRectF& tile, QPointF point, std::optional<ResizeAnchor> hovered = std::nullopt) const;
    // How far a tile's drawing reaches beyond its frame because of the handles.
    double reach() const { return (size + 3) / 2 + 2; }

    // Up-down on the top and bottom edges, left-right on the sides, diagonals on the corners.
    static Qt::CursorShape cursor(ResizeAnchor anchor);

    // `hover` gives each handle's hover look, 0 (resting) to 1, in the order of allResizeAnchors().
    void paint(QPainter& painter, const QRectF& tile, const std::array<double, 8>& hover) const;
    void paint(QPainter& painter, const QRectF& tile, std::optional<ResizeAnchor> hovered) const;
};

} // namespace bl
