#pragma once

#include "core/records/notch_layout.h"
#include "core/records/widget.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace bl {

// One cell of the packing grid, counted from the top left.
struct GridCell {
    qint64 col = 0;
    qint64 row = 0;
    bool operator==(const GridCell&) const = default;
};

size_t qHash(const GridCell& cell, size_t seed = 0);

// The one place that places widgets: on a grid of 6 columns and 24 rows, visible widgets never
// overlap, and `position` follows reading order (row, then column). Pure functions on values.
namespace GridPacker {

    inline constexpr qint64 columns = 6;
    inline constexpr qint64 gridRows = 24;

    // The widget's footprint at (col, row), columns outer; nothing when it leaves the grid's
    // 6 columns or `rowLimit` rows.
    std::optional<QList<GridCell>> cells(const NotchWidget& widget, qint64 col, qint64 row, qint64 rowLimit = gridRows);

    // Cells covered by the visible widgets other than those with id `excluding`.
    QSet<GridCell> occupiedCells(const QList<NotchWidget>& widgets, const std::optional<QString>& excluding = {});

    // Whether the widget fits at (col, row) among `widgets`, ignoring those with its own id.
    bool fits(const NotchWidget& widget, qint64 col, qint64 row, const QList<NotchWidget>& widgets);

    // The first place in reading order where the widget fits among the layout's other widgets.
    std::optional<GridCell> firstFit(const NotchWidget& widget, const NotchLayout& layout);

    // Positions renumbered in reading order, the list sorted by them.
    NotchLayout renumber(NotchLayout layout);

    // Every widget re-placed, in the order of its position, at its first free place; a widget
    // that fits nowhere becomes invisible and keeps its col and row.
    NotchLayout repack(NotchLayout layout);

    // The widget moved to `index` in the order (clamped) and everything re-placed; the layout
    // unchanged when no widget has the id.
    NotchLayout move(const QString& id, qint64 index, NotchLayout layout);

    // The place in the order a widget dropped with its top-left at (col, row) takes.
    qint64 orderIndex(qint64 col, qint64 row, const QString& id, const NotchLayout& layout);

    // Whether the widget, given `size` and left where it is, still fits.
    bool canResize(const QString& id, WidgetSize size, const NotchLayout& layout);

    // The layout with the widget added at its first free place; nothing when it fits nowhere.
    std::optional<NotchLayout> add(NotchWidget widget, const NotchLayout& layout);

} // namespace GridPacker

} // namespace bl
