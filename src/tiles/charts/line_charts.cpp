/*
 * Turns a series of numbers into either a smoothed line with an optional gradient beneath it or a
 * row of rounded bars. In both charts layout() does the arithmetic from the rect and the fields,
 * and paint() calls it afresh and draws the result, so no geometry is kept between calls. A layout
 * without points or bars means there is nothing to draw, and paint() then returns before it
 * touches the painter. Long series are reduced to what the width can show before the shapes are
 * built.
 */
#include "tiles/charts/line_charts.h"

#include "tiles/charts/chart_geometry.h"
#include "tiles/painting.h"

#include <QPainter>

#include <algorithm>

namespace bl {

namespace {

    // Scales the colour's own alpha instead of replacing it: a tint at alpha 0.5 with opacity 0.9
    // ends at 0.45.
    QColor withOpacity(QColor colour, double opacity)
    {
        colour.setAlphaF(float(colour.alphaF() * opacity));
        return colour;
    }

} // namespace

Sparkline::Layout Sparkline::layout(const QRectF& rect) const
{
    Layout out;
    // The inset leaves room for the end dot, 2 in radius, when the last point lies on the plot's
    // edge; paint() clips to the full rect.
    out.plot = rect.adjusted(2, 2.75, -2, -2.75);
    // Written as !(x > 0) so that a NaN size is turned away along with zero and negative ones.
    if (values.size() < 2 || !(out.plot.width() > 0) || !(out.plot.height() > 0))
        return out;
    // A plot 100 wide allows 50 points, and a very narrow one still gets the 2 a line needs.
    const qsizetype target = std::max<qsizetype>(2, qsizetype(out.plot.width() * 0.5));
    const auto placed = SeriesDownsampler::chartPoints(values, out.plot);
    out.points = SeriesDownsampler::downsample(placed, std::min(placed.size(), target));
    out.line = SeriesDownsampler::smoothedPath(out.points, 0.2);
    if (fill) {
        // The fill continues the line's own path down to the bottom edge and back, so its top
        // follows the curve exactly.
        out.area = out.line;
        out.area.lineTo(out.points.back().x(), out.plot.bottom());
        out.area.lineTo(out.points.front().x(), out.plot.bottom());
        out.area.closeSubpath();
    }
    const QPointF last = out.points.back();
    out.endDot = QRectF(last.x() - 2, last.y() - 2, 4, 4);
    return out;
}

void Sparkline::paint(QPainter& painter, const QRectF& rect) const
{
    const Layout l = layout(rect);
    if (l.points.isEmpty())
        return;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!l.area.isEmpty()) {
        QLinearGradient gradient(
            QPointF(l.plot.center().x(), l.plot.top()), QPointF(l.plot.center().x(), l.plot.bottom()));
        gradient.setColorAt(0, withOpacity(tint, fillOpacity));
        gradient.setColorAt(0.45, withOpacity(tint, fillOpacity * 0.36));
        gradient.setColorAt(1, withOpacity(tint, 0));
        fillInRowBands(painter, l.area.boundingRect(), [&] { painter.fillPath(l.area, gradient); });
    }
    QPen pen(tint, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    // A path's bounds leave out the pen, which reaches 0.75 past the line, so the area is widened
    // by 2.
    fillInRowBands(painter, l.line.boundingRect().adjusted(-2, -2, 2, 2), [&] { painter.strokePath(l.line, pen); });
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawEllipse(l.endDot);
    painter.restore();
}

MiniBars::Layout MiniBars::layout(const QRectF& rect) const
{
    Layout out;
    out.plot = rect.adjusted(1, 2, -1, -2);
    if (values.isEmpty() || !(out.plot.width() > 0))
        return out;
    // A plot 90 wide allows 30 bars: 100 values are averaged into 30, while 20 stay as they are.
    // Under a width of 3 nothing is allowed, and several values fold into one bar.
    const auto allowed = qsizetype(out.plot.width() / 3);
    if (allowed <= 0 && values.size() > 1)
        out.barValues = SeriesDownsampler::bucketAverages(values, 1);
    else if (allowed > 0 && values.size() > allowed)
        out.barValues = SeriesDownsampler::bucketAverages(values, allowed);
    else
        out.barValues = values;

    // The scale comes from the averaged values, so the tallest bar shown reaches the top of the
    // plot even when averaging has flattened a peak.
    double top = out.barValues.front();
    for (const double v : out.barValues)
        if (v > top)
            top = v;

    const qsizetype n = out.barValues.size();
    const double slot = out.plot.width() / double(n);
    const double barWidth = std::max(slot * 0.7, 1.0);
    const double offset = (slot - barWidth) * 0.5;
    out.cornerRadius = std::min(barWidth * 0.5, 1.5);
    out.bars.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        // With no value above zero there is no scale: every bar keeps to the floor instead of
        // growing past the plot.
        double height = top > 0 ? out.plot.height() * (out.barValues[i] / top) : 1.0;
        // Zero, negative and tiny values get a bar 1 high, and the negated test catches NaN too.
        if (!(height >= 1))
            height = 1;
        out.bars.append(
            QRectF(out.plot.left() + slot * double(i) + offset, out.plot.bottom() - height, barWidth, height));
    }
    return out;
}

void MiniBars::paint(QPainter& painter, const QRectF& rect) const
{
    const Layout l = layout(rect);
    if (l.bars.isEmpty())
        return;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(tint, 0.9));
    for (const QRectF& bar : l.bars)
        fillInRowBands(painter, bar, [&] { painter.drawRoundedRect(bar, l.cornerRadius, l.cornerRadius); });
    painter.restore();
}

} // namespace bl
