#pragma once

#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace bl {

// The small arc the grid lays over a tile while it refreshes: it turns once every 0.85 s, or stands
// still at 75 % when motion is reduced.
struct TileSpinner {
    bool reduceMotion = false;
    bool turning = false; // false until the spinner is first shown

    static constexpr double side = 11;
    static constexpr double period = 0.85; // seconds per turn
    static constexpr double lineWidth = 1.6;
    static constexpr auto accessibleName = u"Refreshing";

    struct Layout {
        QRectF frame; // side × side, centred in the rect
        QPainterPath arc; // 0 to 0.7 of the circle, before rotation
        double rotation = 0; // radians, clockwise
        double opacity = 1;
    };
    // `seconds`: time since the spinner started turning.
    Layout layout(const QRectF& rect, double seconds) const;
    void paint(QPainter& painter, const QRectF& rect, double seconds) const;
};

} // namespace bl
