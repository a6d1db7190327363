#pragma once

#include "core/logic/grid_packer.h"
#include "core/records/notch_layout.h"

#include <QSet>
#include <QString>

#include <utility>

namespace bl::test {

// What every packed layout promises; empty when it holds: positions 0…n−1 in list order, that order
// is reading order (invisible widgets take part with the cell they kept), and visible widgets stay
// inside the grid without overlapping.
inline QString layoutInvariantBroken(const NotchLayout& layout)
{
    using namespace Qt::StringLiterals;
    QSet<GridCell> taken;
    for (qsizetype i = 0; i < layout.widgets.size(); ++i) {
        const NotchWidget& w = layout.widgets[i];
        if (w.position != i)
            return u"%1 has position %2 at index %3"_s.arg(w.id).arg(w.position).arg(i);
        if (i > 0) {
            const NotchWidget& before = layout.widgets[i - 1];
            if (std::pair(before.row, before.col) > std::pair(w.row, w.col))
                return u"%1 comes before %2 out of reading order"_s.arg(before.id, w.id);
        }
        if (!w.visible)
            continue;
        const auto footprint = GridPacker::cells(w, w.col, w.row);
        if (!footprint)
            return u"%1 leaves the grid"_s.arg(w.id);
        const QSet<GridCell> mine(footprint->cbegin(), footprint->cend());
        if (taken.intersects(mine))
            return u"%1 overlaps another widget"_s.arg(w.id);
        taken.unite(mine);
    }
    return {};
}

} // namespace bl::test
