#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace bl {

// Geometry the small charts share. Drawing coordinates have y growing downward.
namespace SeriesDownsampler {

    // Largest-triangle-three-buckets: `count` points that keep the line's shape, first and last kept.
    // Fewer than 3 wanted, or no more points than wanted, returns the points unchanged.
    QList<QPointF> downsample(const QList<QPointF>& points, qsizetype count);
    // One point per value spread over `rect`: the largest value on its top edge, the smallest on its
    // bottom edge, a flat series through its middle.
    QList<QPointF> chartPoints(const QList<double>& values, const QRectF& rect);
    // A smooth line through the points whose curves never rise above or fall below their own two ends.
    QPainterPath smoothedPath(const QList<QPointF>& points, double tension);
    // Exactly `count` means of neighbouring values (values repeat when count exceeds them); no values
    // give an empty list.
    QList<double> bucketAverages(const QList<double>& values, qsizetype count);

} // namespace SeriesDownsampler

namespace SliceColours {

    const QList<QColor>& palette();

} // namespace SliceColours

// The palette colour for a slice, legend row or bar; any index, negative ones included, wraps.
const QColor& sliceColour(qint64 index);

// Angles here grow clockwise on screen (y down), 0 pointing right; Qt's own arcs grow the other way.
QPointF pointOnCircle(QPointF centre, double radius, double angle);
QPainterPath clockwiseArc(QPointF centre, double radius, double startAngle, double endAngle);

} // namespace bl
