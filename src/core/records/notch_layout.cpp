/*
 * Reads, writes, measures and hashes the stored grid. Reading drops repeated ids and then goes
 * through the constructor, which limits the row count; the positions of the widgets are left as
 * they were read.
 */
#include "core/records/notch_layout.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace bl {

using namespace Qt::StringLiterals;

NotchLayout::NotchLayout(qint64 version, qint64 revisionNumber, qint64 rowCount, QList<NotchWidget> placed)
    : schemaVersion(version)
    , revision(revisionNumber)
    , rows(std::clamp(rowCount, minRows, maxRows))
    , widgets(std::move(placed))
{
}

qint64 NotchLayout::usedRows() const
{
    qint64 used = 0;
    // A visible tile at row 2 that is 2 rows high reaches 4. If that sum would overflow, the row
    // itself is used; hidden tiles don't count.
    for (const NotchWidget& w : widgets)
        if (w.visible) // saturating: a stored row can be any integer
            used = std::max(
                used, w.row > std::numeric_limits<qint64>::max() - w.size.rows ? w.row : w.row + w.size.rows);
    return used;
}

NotchLayout NotchLayout::fromJson(const JsonReader& r)
{
    QList<NotchWidget> widgets = r.optList(u"widgets", &NotchWidget::fromJson).value_or(QList<NotchWidget> {});
    // One id names one tile: a later copy of an id is dropped, or every edit would move both.
    QSet<QString> seen;
    widgets.removeIf([&seen](const NotchWidget& w) {
        if (seen.contains(w.id))
            return true;
        seen.insert(w.id);
        return false;
    });
    return NotchLayout(r.optInteger(u"schemaVersion").value_or(1), r.optInteger(u"revision").value_or(0),
        r.optInteger(u"rows").value_or(defaultRows), std::move(widgets));
}

QJsonObject NotchLayout::toJson() const
{
    return QJsonObject {
        { u"schemaVersion"_s, schemaVersion },
        { u"revision"_s, revision },
        { u"rows"_s, rows },
        { u"widgets"_s, writeList(widgets, [](const NotchWidget& w) { return w.toJson(); }) },
    };
}

size_t qHash(const NotchLayout& layout, size_t seed)
{
    seed = qHashMulti(seed, layout.schemaVersion, layout.revision, layout.rows);
    return qHashRange(layout.widgets.cbegin(), layout.widgets.cend(), seed);
}

} // namespace bl
