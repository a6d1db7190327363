#pragma once

#include <QImage>
#include <QRectF>

#include <functional>

class QPainter;

namespace bl {

// A painter's paint step: draws into `rect` of whatever device the painter is on.
using PaintFunction = std::function<void(QPainter& painter, const QRectF& rect)>;

// Renders a painter into a transparent image of `size` logical pixels at `scale` device pixels each
// (scale 2 for PNG export).
QImage renderImage(const QSizeF& size, qreal scale, const PaintFunction& paint);

} // namespace bl
