/*
 * Places widgets on a grid with fixed columns and rows and keeps their positions numbered in
 * reading order, row by row from the left. Searches run on a bit map of the covered cells, which
 * is built for the call and then dropped. Repacking takes the widgets in order of position, gives
 * each the first free place, hides those that find none, and renumbers. Moving a widget only
 * changes that order and then repacks, while adding one leaves the others in their cells. Layouts
 * are taken by value or const reference and returned as new values, and much of the code avoids
 * detaching lists that are still shared.
 */
#include "core/logic/grid_packer.h"

#include <QHash>
#include <QHashFunctions>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <numeric>

namespace bl {

// Lets GridCell be an element of the QSet that occupiedCells returns.
size_t qHash(const GridCell& cell, size_t seed) { return qHashMulti(seed, cell.col, cell.row); }

namespace GridPacker {

    namespace {

        // start + length <= limit, without overflow for any stored start.
        bool endsWithin(qint64 start, int length, qint64 limit)
        {
            // A stored start close to the qint64 maximum would overflow when the length is added;
            // in 128 bits the sum is exact and the comparison simply fails.
            return static_cast<__int128>(start) + length <= static_cast<__int128>(limit);
        }

        // Does not reject a size of zero or less, so callers have to cope with empty footprints.
        bool insideGrid(qint64 col, qint64 row, WidgetSize size, qint64 rowLimit = gridRows)
        {
            return col >= 0 && row >= 0 && endsWithin(col, size.cols, columns) && endsWithin(row, size.rows, rowLimit);
        }

        // The cells of the grid that visible widgets cover, one bit per cell and a byte per row,
        // built once per search so that a scan of all 144 candidates costs almost nothing.
        class Occupancy {
        public:
            void add(const NotchWidget& w)
            {
                // Hidden widgets and those that stick out of the grid cover nothing. The test also
                // keeps the row index and the shift in mask within bounds.
                if (!w.visible || !insideGrid(w.col, w.row, w.size))
                    return;
                const quint8 bits = mask(w.col, w.size.cols);
                for (int j = 0; j < w.size.rows; ++j)
                    m_rows[w.row + j] |= bits;
                // Can only move forward, because cells are never freed; leaving a widget out means
                // building a new map.
                while (m_firstOpenRow < gridRows && m_rows[m_firstOpenRow] == kFullRow)
                    ++m_firstOpenRow;
            }

            bool fits(qint64 col, qint64 row, WidgetSize size) const
            {
                if (!insideGrid(col, row, size))
                    return false;
                const quint8 bits = mask(col, size.cols);
                for (int j = 0; j < size.rows; ++j)
                    if (m_rows[row + j] & bits)
                        return false;
                return true;
            }

            std::optional<GridCell> firstFit(WidgetSize size) const
            {
                // Sizes outside the grid's range are dealt with before the shift that builds span,
                // which would be undefined for a negative or very large width.
                if (size.cols <= 0 || size.rows <= 0)
                    return firstFitCellByCell(size);
                if (size.cols > columns || size.rows > gridRows)
                    return std::nullopt;
                // One pass over the rows: the cells blocked anywhere in the widget's height, then
                // the first run of free columns wide enough.
                const unsigned span = (1u << size.cols) - 1u;
                // A widget needs a free cell in its top row, so the full rows at the start can be
                // skipped.
                for (qint64 row = m_firstOpenRow; row + size.rows <= gridRows; ++row) {
                    // Rows 0b011 and 0b100 combine to 0b111, so a widget one wide and two tall
                    // skips columns 0 to 2 and lands in column 3.
                    unsigned blocked = 0;
                    for (int j = 0; j < size.rows; ++j)
                        blocked |= m_rows[row + j];
                    for (qint64 col = 0; col + size.cols <= columns; ++col)
                        if ((blocked & (span << col)) == 0)
                            return GridCell { col, row };
                }
                return std::nullopt;
            }

        private:
            // Sizes made by hand outside 1…6 x 1…4 take the plain path.
            std::optional<GridCell> firstFitCellByCell(WidgetSize size) const
            {
                // An empty footprint collides with nothing: a size of 0 x 2 gets cell 0, 0 even on
                // a full grid.
                for (qint64 row = 0; row < gridRows; ++row)
                    for (qint64 col = 0; col < columns; ++col)
                        if (fits(col, row, size))
                            return GridCell { col, row };
                return std::nullopt;
            }

            // Only called with a footprint inside the grid; an empty footprint covers nothing.
            static quint8 mask(qint64 col, int cols)
            {
                // Column 2 with a width of 3 gives 0b111 shifted by 2, which is 0b11100: bit n
                // stands for column n.
                return cols <= 0 ? quint8(0) : quint8(((1u << cols) - 1u) << col);
            }

            // A row is held in a quint8, so the grid cannot have more than 8 columns without a
            // wider type.
            static constexpr quint8 kFullRow = (1u << columns) - 1u;
            std::array<quint8, gridRows> m_rows {};
            qint64 m_firstOpenRow = 0; // rows above it are full: no widget can start there
        };

        // A null excluding counts every widget; otherwise all widgets with that id are left out,
        // not just one.
        template <class Widgets> Occupancy occupancyOf(const Widgets& widgets, const QString* excluding)
        {
            Occupancy occupancy;
            for (const NotchWidget& w : widgets)
                if (!excluding || w.id != *excluding)
                    occupancy.add(w);
            return occupancy;
        }

        bool byPosition(const NotchWidget& a, const NotchWidget& b) { return a.position < b.position; }

        void sortByPosition(QList<NotchWidget>& widgets)
        {
            // Usually sorted already; checking first spares a shared list its copy.
            const QList<NotchWidget>& view = widgets;
            // Iterates through a const reference because begin() on a non-const QList detaches it.
            // The stable sort keeps widgets with equal positions in their list order.
            if (!std::is_sorted(view.cbegin(), view.cend(), byPosition))
                std::stable_sort(widgets.begin(), widgets.end(), byPosition);
        }

        // Ids are unique by contract; checking it by hashes spares building a set of strings on
        // every pointer move of a drag.
        bool idsAreUnique(const QList<NotchWidget>& widgets)
        {
            QVarLengthArray<std::pair<size_t, qsizetype>, 128> hashes;
            for (qsizetype i = 0; i < widgets.size(); ++i)
                hashes.append({ qHash(widgets[i].id), i });
            std::sort(hashes.begin(), hashes.end());
            // Compares across the whole run of equal hashes and not just neighbours: if two
            // different ids collide, a repeated one can be separated by the other, as in A, B, A.
            for (qsizetype a = 0; a < hashes.size(); ++a)
                for (qsizetype b = a + 1; b < hashes.size() && hashes[b].first == hashes[a].first; ++b)
                    if (widgets[hashes[a].second].id == widgets[hashes[b].second].id)
                        return false;
            return true;
        }

        // Sets each position to the widget's rank by row and then column. Hidden widgets are
        // ranked too, by the cell they last had. The caller passes unique so that the ids need not
        // be checked twice.
        NotchLayout renumber(NotchLayout layout, bool unique)
        {
            QList<NotchWidget>& widgets = layout.widgets;
            const QList<NotchWidget>& view = widgets; // reads that do not detach a shared list
            const qsizetype count = view.size();
            QVarLengthArray<qsizetype, 128> order(count);
            std::iota(order.begin(), order.end(), 0);
            // Sorts indices and not widgets, so nothing is copied until it is clear that the order
            // changes.
            std::stable_sort(order.begin(), order.end(), [&view](qsizetype a, qsizetype b) {
                const NotchWidget& x = view[a];
                const NotchWidget& y = view[b];
                return x.row != y.row ? x.row < y.row : x.col < y.col;
            });

            if (unique) {
                // Reading order is then the new order itself.
                if (std::is_sorted(order.cbegin(), order.cend())) {
                    // Writes only where the number differs: a layout already numbered correctly
                    // stays shared and costs no copy.
                    for (qsizetype k = 0; k < count; ++k)
                        if (view[k].position != k)
                            widgets[k].position = k;
                    return layout;
                }
                QList<NotchWidget> sorted;
                sorted.reserve(count);
                // When nobody else shares the list its widgets can be moved out; a shared one must
                // be copied, or the other owner would lose its contents. The order holds each
                // index once, so no widget is moved twice.
                const bool owned = widgets.isDetached();
                for (qsizetype k = 0; k < count; ++k) {
                    if (owned)
                        sorted.append(std::move(widgets[order[k]]));
                    else
                        sorted.append(view[order[k]]);
                    sorted.last().position = k;
                }
                widgets = std::move(sorted);
                return layout;
            }

            // A repeated id: only the first widget of each id is renumbered.
            QHash<QString, qsizetype> firstOfId;
            for (qsizetype i = 0; i < count; ++i)
                if (!firstOfId.contains(view[i].id))
                    firstOfId.insert(view[i].id, i);
            // A widget is written once for each namesake, so the last rank stays. For ids a, b, a
            // in reading order the first a gets 0 and then 2, b gets 1, and the second a keeps the
            // position it had.
            for (qsizetype k = 0; k < count; ++k)
                widgets[firstOfId.value(view[order[k]].id)].position = k;
            sortByPosition(widgets);
            return layout;
        }

    } // namespace

    // Nothing means the footprint leaves the grid; an empty list means it is inside but covers no
    // cell. Cells are listed column by column.
    std::optional<QList<GridCell>> cells(const NotchWidget& widget, qint64 col, qint64 row, qint64 rowLimit)
    {
        if (!insideGrid(col, row, widget.size, rowLimit))
            return std::nullopt;
        QList<GridCell> out;
        // Each side is clamped by itself, since two negative sides would multiply to a positive
        // count.
        out.reserve(qMax(0, widget.size.cols) * qMax(0, widget.size.rows));
        for (int i = 0; i < widget.size.cols; ++i)
            for (int j = 0; j < widget.size.rows; ++j)
                out.append(GridCell { col + i, row + j });
        return out;
    }

    QSet<GridCell> occupiedCells(const QList<NotchWidget>& widgets, const std::optional<QString>& excluding)
    {
        QSet<GridCell> out;
        for (const NotchWidget& w : widgets) {
            if (!w.visible || (excluding && w.id == *excluding))
                continue;
            // A widget that is partly outside adds none of its cells, the same rule as in
            // Occupancy::add.
            if (const auto footprint = cells(w, w.col, w.row))
                for (const GridCell& cell : *footprint)
                    out.insert(cell);
        }
        return out;
    }

    // Ignores widgets with the same id, so a widget may overlap the place it holds now. The grid
    // test comes first and spares building the map for a place that is out of the question.
    bool fits(const NotchWidget& widget, qint64 col, qint64 row, const QList<NotchWidget>& widgets)
    {
        return insideGrid(col, row, widget.size) && occupancyOf(widgets, &widget.id).fits(col, row, widget.size);
    }

    std::optional<GridCell> firstFit(const NotchWidget& widget, const NotchLayout& layout)
    {
        return occupancyOf(layout.widgets, &widget.id).firstFit(widget.size);
    }

    NotchLayout renumber(NotchLayout layout)
    {
        // Has to be worked out before the layout is moved into the call below.
        const bool unique = idsAreUnique(layout.widgets);
        return renumber(std::move(layout), unique);
    }

    // Visibility is a result here and not an input: a hidden widget is tried as well and reappears
    // once there is room. One that does not fit is hidden but keeps its old cell, and smaller ones
    // after it still get their try, so a later widget can fill a gap an earlier one left.
    NotchLayout repack(NotchLayout layout)
    {
        QList<NotchWidget>& widgets = layout.widgets;
        sortByPosition(widgets);
        const bool unique = idsAreUnique(widgets);
        QSet<QString> placedIds; // only needed when an id repeats

        Occupancy placed;
        const QList<NotchWidget>& view = widgets; // reads that do not detach a shared list
        for (qsizetype i = 0; i < view.size(); ++i) {
            const WidgetSize size = view[i].size;
            // A repeated id ignores its namesakes, as firstFit does: search a map without them.
            const bool repeated = !unique && placedIds.contains(view[i].id);
            // view.first(i) holds just the widgets already handled, so the rebuilt map equals
            // placed minus the namesakes.
            const auto place
                = repeated ? occupancyOf(view.first(i), &view[i].id).firstFit(size) : placed.firstFit(size);
            if (place) {
                // Guards the non-const access: widgets[i] detaches a shared list, so a layout that
                // is already packed is not copied.
                if (view[i].col != place->col || view[i].row != place->row || !view[i].visible) {
                    NotchWidget& w = widgets[i];
                    w.col = place->col;
                    w.row = place->row;
                    w.visible = true;
                }
            } else if (view[i].visible) {
                widgets[i].visible = false;
            }
            // Must follow the update above, so that the map records the new cell; a widget that
            // was just hidden is skipped by add.
            placed.add(view[i]);
            if (!unique && !repeated)
                placedIds.insert(view[i].id);
        }
        // Placement order and reading order can differ when a small widget fills an earlier gap,
        // so the positions are taken again from the cells. The ids have not changed, so unique
        // still holds.
        return renumber(std::move(layout), unique);
    }

    // An unknown id returns the layout as it came, without repacking. With a repeated id, the
    // widget with the lowest position is moved.
    NotchLayout move(const QString& id, qint64 index, NotchLayout layout)
    {
        // Works on indices and builds the reordered list in one pass: the caller usually keeps
        // the layout it passed (a drag's starting point), so the list is shared and every
        // element is copied once, whatever the order.
        const QList<NotchWidget>& view = layout.widgets;
        QVarLengthArray<qsizetype, 128> order(view.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(
            order.begin(), order.end(), [&view](qsizetype a, qsizetype b) { return byPosition(view[a], view[b]); });
        const auto found = std::find_if(order.begin(), order.end(), [&](qsizetype i) { return view[i].id == id; });
        if (found == order.end())
            return layout;
        const qsizetype moving = *found;
        order.erase(found);
        // The index counts the list without the moved widget: for a, b, c, moving a to 1 leaves b,
        // c and gives b, a, c. Out-of-range values are clamped, so a negative index means first
        // and a large one last.
        order.insert(order.begin() + std::clamp<qint64>(index, 0, order.size()), moving);

        QList<NotchWidget> reordered;
        reordered.reserve(view.size());
        const bool owned = layout.widgets.isDetached();
        for (qsizetype k = 0; k < order.size(); ++k) {
            if (owned)
                reordered.append(std::move(layout.widgets[order[k]]));
            else
                reordered.append(view[order[k]]);
            // repack sorts by position, so without the new numbers it would restore the old order.
            reordered.last().position = k;
        }
        layout.widgets = std::move(reordered);
        return repack(std::move(layout));
    }

    // Counts the other visible widgets that start before the drop cell in reading order. With two
    // of them in row 0 and one at column 0 of row 1, a drop on that last cell gives 2, because an
    // equal cell does not count as before.
    qint64 orderIndex(qint64 col, qint64 row, const QString& id, const NotchLayout& layout)
    {
        // Numbers the cells row by row, in 128 bits because a stored row times the column count
        // could overflow a qint64.
        const auto key = [](qint64 c, qint64 r) { return static_cast<__int128>(r) * columns + c; };
        const auto drop = key(col, row);
        return std::count_if(layout.widgets.cbegin(), layout.widgets.cend(),
            [&](const NotchWidget& w) { return w.visible && w.id != id && key(w.col, w.row) < drop; });
    }

    // The top left cell stays where it is and no neighbour makes way, so the new size must fit
    // into free cells or those the widget covers already. An unknown id gives false.
    bool canResize(const QString& id, WidgetSize size, const NotchLayout& layout)
    {
        const auto found = std::find_if(
            layout.widgets.cbegin(), layout.widgets.cend(), [&id](const NotchWidget& w) { return w.id == id; });
        if (found == layout.widgets.cend())
            return false;
        // Works on a copy, so asking does not change the layout.
        NotchWidget resized = *found;
        resized.size = size;
        return fits(resized, resized.col, resized.row, layout.widgets);
    }

    // Gives nothing if there is no free place, even where a repack could have made one. Otherwise
    // the new widget is numbered by its cell, so one that fills a gap ends up between the others
    // and not last.
    std::optional<NotchLayout> add(NotchWidget widget, const NotchLayout& layout)
    {
        const auto place = firstFit(widget, layout);
        if (!place)
            return std::nullopt;
        widget.col = place->col;
        widget.row = place->row;
        NotchLayout result = layout;
        result.widgets.append(std::move(widget));
        return renumber(std::move(result));
    }

} // namespace GridPacker

} // namespace bl
