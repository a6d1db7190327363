#pragma once

#include "base/json.h"
#include "core/records/widget.h"

#include <QJsonObject>
#include <QList>

namespace bl {

// The whole notch grid as stored in layout.json: the widgets and how many rows the panel shows.
struct NotchLayout {
    static constexpr qint64 defaultRows = 2;
    static constexpr qint64 minRows = 1;
    static constexpr qint64 maxRows = 4;

    qint64 schemaVersion = 1;
    qint64 revision = 0;
    qint64 rows = defaultRows; // shown rows; the packer itself places on all 24
    QList<NotchWidget> widgets; // ordered by position after every packer operation

    NotchLayout() = default;
    NotchLayout(qint64 version, qint64 revisionNumber, qint64 rowCount, QList<NotchWidget> placed);

    // Rows reached by the visible widgets (may exceed `rows`); 0 when none is visible.
    qint64 usedRows() const;

    bool operator==(const NotchLayout&) const = default;

    // Every key optional; a wrong type or one bad widget fails the whole layout. Places nothing.
    static NotchLayout fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

size_t qHash(const NotchLayout& layout, size_t seed = 0);

} // namespace bl
