/*
 * Lays out and paints the faint placeholder of a loading tile, and the band of light that sweeps
 * across it. One layout, computed from the rectangle alone, yields both the geometry painted as
 * still shapes and a list of outlines for the light to fill. Shapes and light are drawn by
 * separate calls, so the shapes can be kept as an image while the light is redrawn each frame;
 * both need the same rectangle to line up. No state is carried between frames: the band's place
 * follows from the time in seconds.
 */
#include "tiles/tile/tile_skeleton.h"

#include "tiles/charts/breakdown_charts.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <array>
#include <cmath>

namespace bl {

namespace {

    const QColor& faint()
    {
        static const QColor c = QColor::fromRgbF(1, 1, 1, 0.07f);
        return c;
    }

    // Shared by the painted gauge and the stroked outline in the layout, so the light covers the
    // same line width as the track.
    constexpr double gaugeLine = 6;

    // The empty gauge whose track stands in for a gauge.
    const GaugeArc& emptyGauge()
    {
        static const GaugeArc gauge { 0, Qt::transparent, gaugeLine };
        return gauge;
    }

} // namespace

QPainterPath SkeletonWave::path(const QRectF& rect)
{
    // Heights as fractions of the rect, measured up from its bottom: six points bound five equal
    // steps.
    static constexpr std::array<double, 6> levels { 0.62, 0.3, 0.72, 0.42, 0.9, 0.55 };
    const double step = rect.width() / 5;
    const double half = step * 0.5;
    const double h = rect.height();
    const double bottom = rect.bottom();
    QPainterPath path;
    path.moveTo(rect.left(), bottom - levels[0] * h);
    for (int k = 0; k < 5; ++k) {
        const double x0 = rect.left() + step * k;
        const double x1 = rect.left() + step * (k + 1);
        // Both control points sit level with their own end of the step, so the curve is flat at
        // each joint: neighbouring pieces meet without a kink and never overshoot the levels.
        path.cubicTo(QPointF(x0 + half, bottom - h * levels[k]), QPointF(x1 - half, bottom - h * levels[k + 1]),
            QPointF(x1, bottom - h * levels[k + 1]));
    }
    // Down to the bottom corners, which turns the line into an area that can be filled.
    path.lineTo(rect.right(), bottom);
    path.lineTo(rect.left(), bottom);
    path.closeSubpath();
    return path;
}

namespace Shimmer {

    double phase(double seconds)
    {
        double cycles = seconds / period;
        // Keeps the fraction in [0, 1), for negative times too: 2.25 cycles become 0.25, and -0.25
        // becomes 0.75.
        cycles -= std::floor(cycles);
        return startPhase + (endPhase - startPhase) * cycles;
    }

    QRectF band(const QRectF& content, double phase)
    {
        const double w = content.width();
        // Not clipped to the content: with width 200 and phase 0.5 it runs from 100 to 220 past
        // the left edge.
        return { content.left() + phase * w, content.top(), 0.6 * w, content.height() };
    }

} // namespace Shimmer

TileSkeleton::Layout TileSkeleton::layout(const QRectF& rect) const
{
    Layout out;
    const bool hasChart = chartHeight > 0 && chart != ChartKind::none;
    const double chartH = hasChart ? std::min(chartHeight, std::max(0.0, rect.height())) : 0.0;
    const double barHeight = 0.8 * valueHeight;
    const double barWidth = std::min(3.2 * valueHeight, std::max(0.0, rect.width()));
    // Two flexible spaces centre the bar in the height left above the chart.
    const double above = std::max(0.0, rect.height() - chartH);
    // With a height of 100, a chart of 40 and a value height of 20, the bar is 16 high and starts
    // 22 below the top.
    out.valueBar = QRectF(rect.left(), rect.top() + (above - barHeight) / 2, barWidth, barHeight);
    auto roundedBar = [](const QRectF& bar) {
        QPainterPath path;
        path.addRoundedRect(bar, barRadius, barRadius);
        return path;
    };
    // The value bar must stay first: the tile's painting takes shape 0 as the bar and the rest as
    // the chart.
    out.shapes.append(roundedBar(out.valueBar));
    if (!hasChart)
        return out;

    out.chartArea = QRectF(rect.left(), rect.bottom() - chartH, rect.width(), chartH);
    const QRectF& area = out.chartArea;
    switch (chart) {
    case ChartKind::sparkline:
        out.wave = SkeletonWave::path(area);
        out.shapes.append(out.wave);
        break;
    case ChartKind::bars: {
        static constexpr std::array<double, 8> levels { 0.45, 0.7, 0.35, 0.85, 0.55, 0.95, 0.6, 0.8 };
        constexpr double spacing = 3;
        // Eight bars share seven gaps: a width of 101 leaves bars of 10, the last from 91 to 101.
        const double width = std::max(0.0, (area.width() - spacing * 7) / 8);
        for (int k = 0; k < 8; ++k) {
            const double h = std::max(levels[k] * chartHeight, 3.0);
            out.bars.append(QRectF(area.left() + k * (width + spacing), area.bottom() - h, width, h));
        }
        break;
    }
    case ChartKind::gauge: {
        out.gauge = area;
        const auto track = emptyGauge().layout(area).track;
        QPainterPathStroker stroker;
        stroker.setWidth(gaugeLine);
        stroker.setCapStyle(Qt::RoundCap);
        // The track is an open line, so it is widened into an outline that the light can fill like
        // the other shapes.
        out.shapes.append(stroker.createStroke(track));
        break;
    }
    case ChartKind::split:
    case ChartKind::ranked:
    case ChartKind::pie: {
        constexpr double spacing = 2;
        const double width = std::max(0.0, (area.width() - spacing * 2) / 3);
        const double h = std::max(0.4 * chartHeight, 3.0);
        for (int k = 0; k < 3; ++k)
            out.bars.append(QRectF(area.left() + k * (width + spacing), area.center().y() - h / 2, width, h));
        break;
    }
    case ChartKind::none:
        break;
    }
    for (const QRectF& bar : std::as_const(out.bars))
        out.shapes.append(roundedBar(bar));
    return out;
}

void TileSkeleton::paint(QPainter& painter, const QRectF& rect, std::optional<double> shimmerPhase) const
{
    paintShapes(painter, rect);
    if (shimmerPhase)
        paintShimmer(painter, rect, *shimmerPhase);
}

void TileSkeleton::paintShapes(QPainter& painter, const QRectF& rect) const
{
    const Layout l = layout(rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faint());
    painter.drawRoundedRect(l.valueBar, barRadius, barRadius);
    for (const QRectF& bar : l.bars)
        painter.drawRoundedRect(bar, barRadius, barRadius);
    if (!l.wave.isEmpty())
        painter.drawPath(l.wave);
    if (!l.gauge.isEmpty())
        emptyGauge().paint(painter, l.gauge);
    painter.restore();
}

void TileSkeleton::paintShimmer(QPainter& painter, const QRectF& rect, double shimmerPhase) const
{
    paintShimmer(painter, rect, layout(rect).shapes, shimmerPhase);
}

void TileSkeleton::paintShimmer(
    QPainter& painter, const QRectF& rect, const QList<QPainterPath>& shapes, double shimmerPhase)
{
    // The band lights the shapes alone: a gradient that is clear outside the band, over them.
    const QRectF band = Shimmer::band(rect, shimmerPhase).intersected(rect);
    if (band.isEmpty())
        return;
    // The gradient spans the unclipped band, so its peak keeps its place as the band slides over
    // an edge: at phase -0.3 and width 200 it runs from -60 to 60, and the visible part starts at
    // full light.
    const QRectF full = Shimmer::band(rect, shimmerPhase);
    QLinearGradient gradient(full.left(), 0, full.right(), 0);
    gradient.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0));
    gradient.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, Shimmer::peak));
    gradient.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter.save();
    // This runs every frame. Hard edges (the shapes below keep their soft ones; at this faint light
    // the difference does not show) and one piece at a time, only those under the band, keep each
    // fill short enough that the raster engine does it on this thread instead of handing it over.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setClipRect(band, Qt::IntersectClip);
    // A repaint of part of the tile fills the shapes in it alone.
    const QRectF lit = painter.clipBoundingRect();
    for (const QPainterPath& shape : shapes)
        if (shape.boundingRect().intersects(lit))
            painter.fillPath(shape, gradient);
    painter.restore();
}

} // namespace bl
