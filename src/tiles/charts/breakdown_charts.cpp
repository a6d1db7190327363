/*
 * Lays out and paints a half-ring gauge, a split capsule bar and a donut. Painting starts from the
 * chart's own layout, which turns the rect and the stored numbers into plain geometry without
 * touching the painter. The bar and the donut pass their shares through normalisedShares, which
 * keeps positions, so an index still picks the right colour after empty shares are skipped. A
 * caller's label is drawn before the painter is restored, so it is clipped to the rect too.
 */
#include "tiles/charts/breakdown_charts.h"

#include "tiles/charts/chart_geometry.h"
#include "tiles/painting.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bl {

namespace {

    constexpr double pi = std::numbers::pi;
    constexpr double threeDegrees = 0.05235987755982988;

    // Round caps reach half the width past each end of a stroke, which the gauge's radius and the
    // donut's angles allow for.
    QPen roundPen(const QColor& colour, double width)
    {
        QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        return pen;
    }

} // namespace

QList<double> normalisedShares(const QList<double>& shares)
{
    QList<double> counted;
    counted.reserve(shares.size());
    double sum = 0;
    for (const double share : shares) {
        // Zeroed rather than dropped, so the result lines up with the input: 2, -1, 6 gives 0.25,
        // 0, 0.75.
        const double c = (std::isnan(share) || share < 0) ? 0.0 : share;
        counted.append(c);
        sum += c;
    }
    if (!(sum > 0))
        return {};
    for (double& c : counted)
        c /= sum;
    return counted;
}

GaugeArc::Layout GaugeArc::layout(const QRectF& rect, double labelHeight) const
{
    Layout out;
    const double w = rect.width(), h = rect.height(), line = lineWidth;
    // Half a line is kept free at the left, right and top, and below the centre for the round
    // caps. A 100 × 60 rect with a line of 10 gives min(45, 50) = 45, centred at (50, 55).
    out.radius = std::max(0.0, std::min((w - line) * 0.5, h - line));
    out.centre = QPointF(rect.left() + w * 0.5, rect.top() + h - line * 0.5);
    const QPointF labelCentre(out.centre.x(), out.centre.y() - 0.34 * out.radius);
    const double labelWidth = out.radius * 1.5;
    out.label = QRectF(labelCentre.x() - labelWidth / 2, labelCentre.y() - labelHeight / 2, labelWidth, labelHeight);
    if (!(out.radius > 0))
        return out;
    out.track = clockwiseArc(out.centre, out.radius, pi, 2 * pi);
    if (!std::isnan(fraction)) {
        const double f = std::clamp(fraction, 0.0, 1.0);
        // A fraction of 0.25 ends at 225°, a quarter of the way over the top from the left; 0 or
        // NaN leaves the track alone.
        if (f > 0) {
            out.valueEndAngle = (f * 180 + 180) * pi / 180;
            out.value = clockwiseArc(out.centre, out.radius, pi, out.valueEndAngle);
        }
    }
    return out;
}

void GaugeArc::paint(QPainter& painter, const QRectF& rect, const PaintFunction& label, double labelHeight) const
{
    const Layout l = layout(rect, labelHeight);
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    if (l.radius > 0) {
        const QRectF around = l.track.boundingRect().adjusted(-lineWidth, -lineWidth, lineWidth, lineWidth);
        fillInRowBands(painter, around, [&] {
            painter.strokePath(l.track, roundPen(QColor::fromRgbF(1, 1, 1, 0.14f), lineWidth));
            if (!l.value.isEmpty())
                painter.strokePath(l.value, roundPen(tint, lineWidth));
        });
    }
    if (label)
        label(painter, l.label);
    painter.restore();
}

SplitBar::Layout SplitBar::layout(const QRectF& rect) const
{
    Layout out;
    const double w = rect.width();
    out.bar = QRectF(rect.left(), rect.center().y() - height / 2, w, height);
    const auto normalised = normalisedShares(shares);
    double x = rect.left();
    for (qsizetype i = 0; i < normalised.size(); ++i) {
        if (i > 0)
            x += spacing;
        // The spacing comes out of each segment, the last included. Shares 3 and 1 on a width of
        // 100 give 73.5 and 23.5, starting at 0 and 75, and the capsule ends at 98.5. A share too
        // small for its spacing gets width 0 but still moves the next one along.
        const double width = std::max(w * normalised[i] - spacing, 0.0);
        out.segments.append(QRectF(x, out.bar.top(), width, height));
        x += width;
    }
    if (!out.segments.isEmpty())
        out.capsule = QRectF(rect.left(), out.bar.top(), x - rect.left(), height);
    return out;
}

void SplitBar::paint(QPainter& painter, const QRectF& rect) const
{
    const Layout l = layout(rect);
    if (l.segments.isEmpty())
        return;
    QPainterPath capsule;
    const double radius = std::min(l.capsule.width(), l.capsule.height()) / 2;
    capsule.addRoundedRect(l.capsule, radius, radius);
    // Many tiny shares add up more spacing than the bar is wide; the bar's own width bounds them.
    QPainterPath bounds;
    bounds.addRect(l.bar.intersected(rect));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(capsule.intersected(bounds), Qt::IntersectClip);
    for (qsizetype i = 0; i < l.segments.size(); ++i)
        if (l.segments[i].width() > 0)
            painter.fillRect(l.segments[i], sliceColour(i));
    painter.restore();
}

// Divides the circle left after n gaps, raising small slices to 2 × cap, the room their two round
// caps take. With cap 0.25, gap 0 and shares 0.05 and 0.95, the raw sweeps 0.314 and 5.969 become
// 0.5 and 5.783.
QList<double> PieChart::sliceSweeps(double cap, double gap) const
{
    const auto s = normalisedShares(shares);
    const qsizetype n = s.size();
    if (n == 0)
        return {};
    const double available = 2 * pi - gap * double(n);
    if (!(available > 0))
        return QList<double>(n, 0.0);
    const double minimum = 2 * cap;
    QList<double> raw;
    raw.reserve(n);
    for (const double share : s)
        raw.append(share * available);
    double deficit = 0, surplus = 0;
    bool anySmall = false;
    for (qsizetype i = 0; i < n; ++i) {
        if (s[i] > 0 && raw[i] < minimum) {
            anySmall = true;
            deficit += minimum - raw[i];
        } else if (raw[i] >= minimum) {
            surplus += raw[i] - minimum;
        }
    }
    if (!anySmall)
        return raw;
    QList<double> sweeps(n, 0.0);
    for (qsizetype i = 0; i < n; ++i) {
        if (surplus > deficit) {
            // The larger slices give up the deficit in proportion to their excess over the minimum.
            if (s[i] <= 0)
                sweeps[i] = 0;
            else if (raw[i] < minimum)
                sweeps[i] = minimum;
            else
                sweeps[i] = raw[i] - deficit * (raw[i] - minimum) / surplus;
        } else {
            // The large slices cannot cover the deficit, so nonzero shares get equal sweeps
            // whatever their size.
            sweeps[i] = s[i] > 0 ? available / double(n) : 0;
        }
    }
    return sweeps;
}

PieChart::Layout PieChart::layout(const QRectF& rect) const
{
    Layout out;
    const double side = std::min(rect.width(), rect.height());
    out.canvas = QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    out.centre = out.canvas.center();
    const double labelSide = (1 - thickness) * side * 0.72;
    out.label = QRectF(out.centre.x() - labelSide / 2, out.centre.y() - labelSide / 2, labelSide, labelSide);

    // With side 100 and thickness 0.4 the ring is 20 wide on radius 40, the cap is 10 / 40 = 0.25
    // radians and the label's square is 43.2 wide.
    const double outer = side * 0.5;
    out.ringWidth = outer * thickness;
    const double half = out.ringWidth * 0.5;
    out.radius = outer - half;
    const qsizetype n = normalisedShares(shares).size();
    if (!(out.radius > 0) || n == 0)
        return out;
    out.cap = half / out.radius;
    // A quarter of an even slice, but at most 3°, a limit that applies up to 30 slices. A lone
    // slice has no neighbour to stand apart from.
    out.gap = n == 1 ? 0.0 : std::min(2 * pi / double(n) * 0.25, threeDegrees);
    out.sweeps = sliceSweeps(out.cap, out.gap);

    double a = -pi / 2;
    for (qsizetype i = 0; i < out.sweeps.size(); ++i) {
        const double sweep = out.sweeps[i];
        if (!(sweep > 0))
            continue;
        Slice slice;
        slice.index = i;
        // The ends are pulled in by the cap so the round caps finish at the slice's edges. A slice
        // at the minimum has no arc left and becomes a dot as wide as the ring.
        if (sweep > 2 * out.cap + 0.001) {
            slice.startAngle = a + out.cap;
            slice.endAngle = a + sweep - out.cap;
        } else {
            slice.isDot = true;
            slice.dotCentre = pointOnCircle(out.centre, out.radius, a + sweep * 0.5);
        }
        out.slices.append(slice);
        a += out.gap + sweep;
    }
    return out;
}

void PieChart::paint(QPainter& painter, const QRectF& rect, const PaintFunction& label) const
{
    const Layout l = layout(rect);
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Slice& slice : l.slices) {
        const QColor& colour = sliceColour(slice.index);
        if (slice.isDot) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            const double r = l.ringWidth / 2;
            painter.drawEllipse(QRectF(slice.dotCentre.x() - r, slice.dotCentre.y() - r, 2 * r, 2 * r));
        } else {
            painter.strokePath(
                clockwiseArc(l.centre, l.radius, slice.startAngle, slice.endAngle), roundPen(colour, l.ringWidth));
        }
    }
    if (label)
        label(painter, l.label);
    painter.restore();
}

} // namespace bl
