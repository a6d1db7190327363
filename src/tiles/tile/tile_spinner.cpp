/*
 * Draws a partial ring whose angle follows the given time: layout turns the rect and the seconds
 * into a frame, an arc, a rotation and an opacity, and paint strokes them. Nothing is kept between
 * calls.
 */
#include "tiles/tile/tile_spinner.h"

#include "tiles/charts/chart_geometry.h"
#include "tiles/theme.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace bl {

TileSpinner::Layout TileSpinner::layout(const QRectF& rect, double seconds) const
{
    constexpr double pi = std::numbers::pi;
    Layout out;
    out.frame = QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // The circle's outline starts at its rightmost point and runs clockwise; the stroke sits on it.
    out.arc = clockwiseArc(out.frame.center(), side / 2, 0, 0.7 * 2 * pi);
    if (turning && !reduceMotion) {
        double turns = seconds / period;
        // Keeps the fraction of a turn alone: 2 s / 0.85 is 2.353 turns, so 0.353 remain, about
        // 2.22 radians.
        turns -= std::floor(turns);
        out.rotation = 2 * pi * turns;
    }
    out.opacity = reduceMotion ? 0.75 : 1.0;
    return out;
}

void TileSpinner::paint(QPainter& painter, const QRectF& rect, double seconds) const
{
    const Layout l = layout(rect, seconds);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * l.opacity);
    const QPointF c = l.frame.center();
    // Moved to the centre and back around the rotation, or the arc would circle the painter's
    // origin.
    painter.translate(c);
    painter.rotate(l.rotation * 180 / std::numbers::pi);
    painter.translate(-c);
    painter.strokePath(l.arc, QPen(NotchTheme::textSecondary(), lineWidth, Qt::SolidLine, Qt::RoundCap));
    painter.restore();
}

} // namespace bl
