/*
 * Turns two corner radii and a rect into the notch outline and paints it. notchShapeLayout() first
 * cuts the radii to what the rect can hold, path() draws from those cut values, and
 * paintNotchShape() fills and strokes the result. The radii stored in NotchShape stay uncut, so
 * one shape can be laid out in rects of different sizes.
 */
#include "notch/panel/notch_shape.h"

#include "tiles/theme.h"

#include <QPainter>

#include <algorithm>

namespace bl {

double NotchShape::flareWidth() const { return 2 * std::max(topCornerRadius, 0.0); }

void NotchShape::setAnimatableData(std::pair<double, double> radii)
{
    topCornerRadius = radii.first;
    bottomCornerRadius = radii.second;
}

// Progress is not clamped: going from 10 to 20 at 1.1 gives 21, and an overshoot can even make a
// radius negative.
NotchShape NotchShape::interpolated(const NotchShape& from, const NotchShape& to, double progress)
{
    const auto mix = [progress](double a, double b) { return a + (b - a) * progress; };
    return { mix(from.topCornerRadius, to.topCornerRadius), mix(from.bottomCornerRadius, to.bottomCornerRadius) };
}

NotchShapeLayout notchShapeLayout(const NotchShape& shape, const QRectF& rect)
{
    NotchShapeLayout out;
    // The flare is cut first because the bottom corners share the width it leaves. Radii 10 and 20
    // in a 100 by 30 rect give top 10, inner edges 10 and 90, and bottom min(40, 15, 20) = 15.
    // Negative radii become 0.
    out.top = std::max(std::min(rect.width() / 2, shape.topCornerRadius), 0.0);
    out.innerLeft = rect.left() + out.top;
    out.innerRight = rect.right() - out.top;
    out.bottom = std::max(
        std::min((out.innerRight - out.innerLeft) / 2, std::min(rect.height() / 2, shape.bottomCornerRadius)), 0.0);
    return out;
}

QPainterPath NotchShape::path(const QRectF& rect) const
{
    // Every corner is one quadratic curve whose control point is the sharp corner it replaces.
    // Nothing ties the two radii to the height: when they exceed it the sides run upwards.
    const NotchShapeLayout l = notchShapeLayout(*this, rect);
    const double minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    const double left = l.innerLeft, right = l.innerRight, t = l.top, b = l.bottom;
    QPainterPath path;
    path.moveTo(minX, minY);
    path.quadTo(left, minY, left, minY + t);
    path.lineTo(left, maxY - b);
    path.quadTo(left, maxY, left + b, maxY);
    path.lineTo(right - b, maxY);
    path.quadTo(right, maxY, right, maxY - b);
    path.lineTo(right, minY + t);
    path.quadTo(right, minY, maxX, minY);
    path.closeSubpath();
    return path;
}

void paintNotchShape(QPainter& painter, const NotchShape& shape, const QRectF& rect, bool composited)
{
    const QPainterPath outline = shape.path(rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline, NotchTheme::panelMaterial(composited));
    // The tint goes over the material, so the order of the two fills matters.
    painter.fillPath(outline, NotchTheme::panelTint());
    painter.strokePath(outline, QPen(NotchTheme::panelStroke(), 1));
    painter.restore();
}

} // namespace bl
