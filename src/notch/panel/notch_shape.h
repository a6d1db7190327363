#pragma once

#include <QPainterPath>
#include <QRectF>

#include <utility>

class QPainter;

namespace bl {

// The notch outline: a body with rounded bottom corners whose top corners flare outwards along the
// screen's top edge. Both radii animate together.
struct NotchShape {
    double topCornerRadius = 0;
    double bottomCornerRadius = 0;

    // The width the two flares add beside the body; the content is inset by half of it each side.
    double flareWidth() const;

    std::pair<double, double> animatableData() const { return { topCornerRadius, bottomCornerRadius }; }
    void setAnimatableData(std::pair<double, double> radii);
    // Both radii at `progress` (0 → from, 1 → to) of the way.
    static NotchShape interpolated(const NotchShape& from, const NotchShape& to, double progress);

    QPainterPath path(const QRectF& rect) const;

    bool operator==(const NotchShape&) const = default;
};

// Where the outline's corners fall in a rect: the radii as used (cut to fit) and the body's
// inner left and right edges.
struct NotchShapeLayout {
    double top = 0; // flare radius
    double bottom = 0; // bottom corner radius
    double innerLeft = 0;
    double innerRight = 0;

    bool operator==(const NotchShapeLayout&) const = default;
};

NotchShapeLayout notchShapeLayout(const NotchShape& shape, const QRectF& rect);

// Fills the outline with the panel's material and tint and strokes it with the panel's 1-point
// outline. Without a compositor the material is opaque.
void paintNotchShape(QPainter& painter, const NotchShape& shape, const QRectF& rect, bool composited = true);

} // namespace bl
