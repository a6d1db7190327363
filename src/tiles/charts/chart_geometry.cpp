/*
 * Turns series of numbers into points, paths and averages, and supplies colours and arcs for
 * drawing. The results depend on the arguments alone; the one lasting state is the palette, built
 * on first use and handed out by reference. Inputs too short for the general arithmetic are
 * answered first, which keeps its divisors above zero. Angles are in radians, and only
 * clockwiseArc converts them to Qt's degrees and direction.
 */
#include "tiles/charts/chart_geometry.h"

#include "tiles/theme.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bl {

namespace SeriesDownsampler {

    QList<QPointF> downsample(const QList<QPointF>& points, qsizetype count)
    {
        const qsizetype n = points.size();
        if (count < 3 || n <= count)
            return points;
        // The inner points are split into count - 2 buckets of this width. With 10 points and 4
        // wanted it is 4: the first pass chooses among points 1 to 4 and averages 5 to 8, the
        // second chooses among 5 to 8 and averages point 9 alone.
        const double b = double(n - 2) / double(count - 2);
        QList<QPointF> result;
        result.reserve(count);
        result.append(points.front());
        for (qsizetype i = 0; i <= count - 3; ++i) {
            const auto a = qsizetype(b * double(i));
            const qsizetype e = std::min(n - 1, qsizetype(b * double(i + 1)) + 1);
            const qsizetype f = std::min(n, qsizetype(b * double(i + 2)) + 1);

            double cx = 0, cy = 0;
            for (qsizetype k = e; k < f; ++k) {
                cx += points[k].x();
                cy += points[k].y();
            }
            cx /= double(std::max<qsizetype>(f - e, 1));
            cy /= double(std::max<qsizetype>(f - e, 1));

            // The point kept last, the next bucket's mean and a candidate form a triangle; the
            // candidate with the largest area is kept.
            const QPointF p = result.back();
            // Below any area, so when all areas are 0 the first candidate is taken.
            double best = -1;
            qsizetype choice = a + 1;
            for (qsizetype k = a + 1; k < e; ++k) {
                const QPointF& q = points[k];
                const double area = std::abs((p.x() - cx) * (q.y() - p.y()) - (cy - p.y()) * (p.x() - q.x())) * 0.5;
                if (area > best) {
                    best = area;
                    choice = k;
                }
            }
            result.append(points[choice]);
        }
        result.append(points.back());
        return result;
    }

    QList<QPointF> chartPoints(const QList<double>& values, const QRectF& rect)
    {
        const qsizetype n = values.size();
        if (n == 0)
            return {};
        // Handled apart because the horizontal step below divides by n - 1.
        if (n == 1)
            return { rect.center() };
        double lo = values.front(), hi = values.front();
        for (const double v : values) {
            if (v < lo)
                lo = v;
            if (v > hi)
                hi = v;
        }
        const double span = hi - lo;
        QList<QPointF> points;
        points.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            const double x = rect.left() + rect.width() * double(i) / double(n - 1);
            // With y growing downward the lowest value sits at the bottom: 2, 4, 3 in a 100 × 40
            // rect at the origin give (0, 40), (50, 0) and (100, 20).
            const double y = span != 0 ? rect.bottom() - (values[i] - lo) / span * rect.height() : rect.center().y();
            points.append({ x, y });
        }
        return points;
    }

    QPainterPath smoothedPath(const QList<QPointF>& points, double t)
    {
        QPainterPath path;
        const qsizetype n = points.size();
        if (n == 0)
            return path;
        path.moveTo(points[0]);
        if (n == 1)
            return path;
        if (n == 2) {
            path.lineTo(points[1]);
            return path;
        }
        for (qsizetype k = 0; k + 1 < n; ++k) {
            const QPointF& p0 = points[k];
            const QPointF& p1 = points[k + 1];
            // The first and last segments lack a neighbour on one side and use their own end point
            // instead.
            const QPointF& before = points[k == 0 ? 0 : k - 1];
            const QPointF& after = points[k + 2 > n - 1 ? n - 1 : k + 2];
            QPointF c1 = p0 + (p1 - before) * t;
            QPointF c2 = p1 - (after - p0) * t;
            // Keeping the controls within the segment's own rise stops the curve overshooting.
            const double lo = std::min(p0.y(), p1.y());
            const double hi = std::max(p0.y(), p1.y());
            for (QPointF* c : { &c1, &c2 }) {
                // A cubic stays within the hull of its four points, so limiting the y of both
                // controls limits the curve; x is left alone.
                if (c->y() <= lo)
                    c->setY(lo);
                if (c->y() > hi)
                    c->setY(hi);
            }
            path.cubicTo(c1, c2, p1);
        }
        return path;
    }

    QList<double> bucketAverages(const QList<double>& values, qsizetype count)
    {
        const qsizetype m = values.size();
        if (count <= 0 || m == 0)
            return {};
        const double b = double(m) / double(count);
        QList<double> result;
        result.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            const auto s = qsizetype(b * double(i));
            // At least one value per bucket, so the division is never by 0. Five values in 2
            // buckets split into 2 and 3; two values in 4 buckets give first, first, second,
            // second.
            const qsizetype e = std::max(s + 1, std::min(m, qsizetype(b * double(i + 1))));
            double sum = 0;
            for (qsizetype k = s; k < e; ++k)
                sum += values[k];
            result.append(sum / double(e - s));
        }
        return result;
    }

} // namespace SeriesDownsampler

namespace SliceColours {

    const QList<QColor>& palette()
    {
        static const QList<QColor> colours = [] {
            struct Entry {
                QStringView hex;
                QColor fallback; // the dark appearance's system colours
            };
            const Entry entries[] = {
                { u"5E9EFF", QColor(10, 132, 255) },
                { u"F2B34B", QColor(255, 159, 10) },
                { u"4FD1A5", QColor(48, 209, 88) },
                { u"E86A8C", QColor(255, 55, 95) },
                { u"A98BFF", QColor(191, 90, 242) },
                { u"8C96A8", QColor(152, 152, 157) },
            };
            QList<QColor> list;
            for (const auto& e : entries)
                list.append(colorFromHex(e.hex).value_or(e.fallback));
            return list;
        }();
        return colours;
    }

} // namespace SliceColours

const QColor& sliceColour(qint64 index)
{
    const auto& colours = SliceColours::palette();
    // The 6 must match the palette's length. C++ keeps the sign of a remainder, so an index of -1
    // gives -1 first and then 5.
    return colours[((index % 6) + 6) % 6];
}

QPointF pointOnCircle(QPointF centre, double radius, double angle)
{
    // With y growing downward, π/2 points straight down.
    return centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
}

QPainterPath clockwiseArc(QPointF centre, double radius, double startAngle, double endAngle)
{
    QPainterPath path;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    constexpr double degrees = 180 / std::numbers::pi;
    // Qt measures counter-clockwise on screen, so both angles change sign. The start is Qt's own
    // point of its curves: an exact point on the circle would differ by a hair, and arcTo would join
    // the two with a tiny line whose miter join sticks out past the round cap.
    path.arcMoveTo(box, -startAngle * degrees);
    // An arc from π to 2π becomes a start of -180° and a length of -180°, which runs over the top
    // from left to right.
    path.arcTo(box, -startAngle * degrees, -(endAngle - startAngle) * degrees);
    return path;
}

} // namespace bl
