#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <utility>

namespace bl {

// Exact equality for the change test of observable properties. Qt's own == on sizes, points and
// rects is fuzzy, so those compare component by component; a NaN never equals anything.
template <class T> bool sameValue(const T& a, const T& b) { return a == b; }
inline bool sameValue(const QSizeF& a, const QSizeF& b) { return a.width() == b.width() && a.height() == b.height(); }
inline bool sameValue(const QPointF& a, const QPointF& b) { return a.x() == b.x() && a.y() == b.y(); }
inline bool sameValue(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// Stores `value`; emits `changed` on `owner` only when it differs from what was stored. An equal
// value is still stored, so the field always holds the last value written.
template <class Owner, class T> void assignIfChanged(Owner* owner, T& field, T value, void (Owner::*changed)())
{
    const bool differs = !sameValue(field, value);
    field = std::move(value);
    if (differs)
        (owner->*changed)();
}

} // namespace bl
