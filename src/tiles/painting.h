#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QRegion>

#include <functional>

class QPainter;

namespace bl {

// A painter's paint step: draws into `rect` of whatever device the painter is on.
using PaintFunction = std::function<void(QPainter& painter, const QRectF& rect)>;

// Renders a painter into a transparent image of `size` logical pixels at `scale` device pixels each
// (scale 2 for PNG export).
QImage renderImage(const QSizeF& size, qreal scale, const PaintFunction& paint);

// Runs `fill`, which covers no more than `bounds`, once per band of a few device rows under a clip.
// Qt's raster engine hands a fill of more than about 96 spans (some 32 rows of an antialiased
// shape) to the threads of its global pool and waits for them, which costs more than the fill.
// The bands fall on whole device rows, so the pixels are those of one fill. On a thread of that
// pool, which keeps its fills, `fill` runs once: each band redoes the shape's outline.
void fillInRowBands(QPainter& painter, const QRectF& bounds, const std::function<void()>& fill);

// The union of many rects as a region. Rects over the same rows (a row of tiles' value bars) make
// one region at once, side by side, and those regions are merged in pairs: adding a hundred rects
// to a region one by one costs a pass over all it already holds for each.
QRegion unionOf(QList<QRect> rects);

} // namespace bl
