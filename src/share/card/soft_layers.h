#pragma once

#include "tiles/painting.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace bl {

// Blurs and shadows for the card. Radii are the Gaussian's standard deviation in points. Both are
// drawn through a small image: a soft layer keeps no detail finer than its radius, so it is painted
// at a few pixels per radius and scaled up.
namespace SoftLayers {

    // Three box blurs of premultiplied pixels, about a Gaussian of `sigma` pixels; what lies beyond
    // the image counts as transparent, so edges fade.
    void blur(QImage& image, double sigma);

    // `shape` filled with `colour`, blurred by `radius` and moved by `offset`, drawn below whatever
    // is painted next.
    void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& colour, double radius, QPointF offset);

    // What `paint` draws inside `area`, blurred by `radius`, shown only inside `clip`.
    void paintBlurred(
        QPainter& painter, const QRectF& area, double radius, const QPainterPath& clip, const PaintFunction& paint);

} // namespace SoftLayers

} // namespace bl
