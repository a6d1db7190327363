#pragma once

#include "core/logic/grid_packer.h"
#include "core/records/widget.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace bl {

// Whether `rect` holds `point`: the left and top edges belong to it, the right and bottom edges do
// not, and an empty rect holds nothing. (In device pixels this is the same set of pixels that a
// rect measured from the bottom left holds with its left and bottom edges.)
bool rectContainsPoint(const QRectF& rect, QPointF point);

// Maps the six-column widget grid to points: cell size, spacing, the top-left corner of cell
// (0, 0) and the number of rows laid out. Row 0 is at the top.
struct GridGeometry {
    static constexpr qint64 columns = GridPacker::columns;

    QSizeF cellSize;
    double spacing = 0;
    QPointF origin;
    qint64 rows = 1;

    // Cells share the available width; their height is `fixedCellHeight` when given, else they
    // share the available height among `rowCount` rows (at least one). Never below 1 point.
    GridGeometry(
        qint64 rowCount, std::optional<double> fixedCellHeight, QSizeF available, double gap, QPointF topLeft = {});

    QSizeF size() const;
    double rowStride() const;
    double columnStride() const;
    QRectF frame(qint64 col, qint64 row, qint64 cols, qint64 rowSpan) const;
    QRectF frame(const NotchWidget& widget) const;
    // The cell under a point, clamped into the grid.
    GridCell cell(QPointF point) const;
    // The cell whose top-left corner is nearest to a point, clamped into the grid.
    GridCell nearestCell(QPointF point) const;

    // Exact, field by field.
    bool operator==(const GridGeometry& other) const;
};

} // namespace bl
