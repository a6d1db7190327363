/*
 * Converts between grid cells and panel coordinates in points. The constructor fixes one cell size
 * from the available area, and the conversions then work from that size, the spacing and the
 * origin. A stride, one cell plus one gap, separates the corners of neighbouring cells: frames
 * multiply by it, while the two point lookups divide by it and clamp the quotient into the grid.
 */
#include "notch/model/grid_geometry.h"

#include "notch/model/observable.h"

#include <algorithm>
#include <cmath>

namespace bl {

bool rectContainsPoint(const QRectF& rect, QPointF point)
{
    // Where two rects share an edge, a point on it belongs only to the right or lower one.
    return !rect.isEmpty() && point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
        && point.y() < rect.bottom();
}

namespace {

    // A quotient rounded by `round`, clamped to 0…last; a NaN (from a non-finite pointer position)
    // counts as 0.
    template <class Round> qint64 clampedIndex(double quotient, qint64 last, Round round)
    {
        const double r = round(quotient);
        // Tested before the clamp, because std::clamp passes NaN through and casting NaN to an
        // integer is undefined.
        if (std::isnan(r))
            return 0;
        // Clamped while still a double, so an infinite or huge quotient is brought into range
        // before the cast.
        return qint64(std::clamp(r, 0.0, double(last)));
    }

} // namespace

GridGeometry::GridGeometry(
    qint64 rowCount, std::optional<double> fixedCellHeight, QSizeF available, double gap, QPointF topLeft)
    : spacing(gap)
    , origin(topLeft)
    , rows(std::max<qint64>(rowCount, 1))
{
    // Six columns have five gaps: a width of 640 with a gap of 8 leaves 600, so 100 per cell.
    const double width = std::max((available.width() - double(columns - 1) * spacing) / double(columns), 1.0);
    // rows is already at least 1 here, so a rowCount of 0 can't divide by zero.
    const double height = fixedCellHeight
        ? *fixedCellHeight
        : std::max((available.height() - double(rows - 1) * spacing) / double(rows), 1.0);
    cellSize = QSizeF(width, height);
}

QSizeF GridGeometry::size() const
{
    return QSizeF(double(columns) * cellSize.width() + double(columns - 1) * spacing,
        double(rows) * cellSize.height() + double(rows - 1) * spacing);
}

double GridGeometry::rowStride() const { return cellSize.height() + spacing; }

double GridGeometry::columnStride() const { return cellSize.width() + spacing; }

QRectF GridGeometry::frame(qint64 col, qint64 row, qint64 cols, qint64 rowSpan) const
{
    // A span includes its inner gaps: with cells 100 wide and a gap of 8, two columns from column
    // 1 start 108 past the origin and are 208 wide.
    return QRectF(origin.x() + columnStride() * double(col), origin.y() + rowStride() * double(row),
        cellSize.width() * double(cols) + spacing * double(cols - 1),
        cellSize.height() * double(rowSpan) + spacing * double(rowSpan - 1));
}

QRectF GridGeometry::frame(const NotchWidget& widget) const
{
    return frame(widget.col, widget.row, widget.size.cols, widget.size.rows);
}

GridCell GridGeometry::cell(QPointF point) const
{
    const auto floor = [](double q) { return std::floor(q); };
    // The gap after a cell counts as part of it: with a stride of 108, an offset of 105 still
    // gives column 0.
    return GridCell { clampedIndex((point.x() - origin.x()) / columnStride(), columns - 1, floor),
        clampedIndex((point.y() - origin.y()) / rowStride(), rows - 1, floor) };
}

GridCell GridGeometry::nearestCell(QPointF point) const
{
    // std::round takes halves away from zero.
    const auto round = [](double q) { return std::round(q); };
    // The answer changes at half a stride: with a stride of 108, an offset of 53 gives column 0
    // and 54 gives column 1.
    return GridCell { clampedIndex((point.x() - origin.x()) / columnStride(), columns - 1, round),
        clampedIndex((point.y() - origin.y()) / rowStride(), rows - 1, round) };
}

bool GridGeometry::operator==(const GridGeometry& other) const
{
    // Qt's own == on QSizeF and QPointF is approximate, hence sameValue for those two fields.
    return sameValue(cellSize, other.cellSize) && spacing == other.spacing && sameValue(origin, other.origin)
        && rows == other.rows;
}

} // namespace bl
