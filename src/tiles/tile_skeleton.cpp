/*
 * Draws the placeholder shown in place of a tile: one bar for the value and faint shapes for its
 * chart, with an optional band of light sweeping over them. TileSkeleton::layout turns a rectangle
 * into geometry that both painting steps share, so the light falls on the shapes that were drawn.
 * The light can be painted in two ways: paintShimmer fills the paths with a gradient on each call,
 * while Shimmer::KeptLight rasterises them once into a mask and then only colours the pixels under
 * the band. Both take the band's place from Shimmer::band and its strength from Shimmer::peak.
 */
#include "tiles/tile_skeleton.h"

#include "tiles/charts/breakdown_charts.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>
#include <QVarLengthArray>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

    // Used both for the gauge itself and for the stroke that outlines its track in layout(), so
    // the light is as wide as the line width given to the gauge.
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
    // Six heights, as shares of the rectangle's height, bound five equal steps, so the loop may
    // read levels[k + 1] up to k = 4. In a 100 by 50 rectangle at the origin the curve starts at
    // (0, 19) and reaches (20, 35) after one step.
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
        // Each control point sits half a step in, at the height of its own end point. The curve is
        // therefore level at every join, and neighbouring pieces meet without a corner.
        path.cubicTo(QPointF(x0 + half, bottom - h * levels[k]), QPointF(x1 - half, bottom - h * levels[k + 1]),
            QPointF(x1, bottom - h * levels[k + 1]));
    }
    // Running down to the bottom corners closes the curve into an area that can be filled.
    path.lineTo(rect.right(), bottom);
    path.lineTo(rect.left(), bottom);
    path.closeSubpath();
    return path;
}

namespace Shimmer {

    namespace {

        // `out` takes `column`'s light where `mask` is set and nothing elsewhere, 16 pixels a step
        // where the processor allows: this runs over every lit pixel of every frame.
        void lightRow(const uchar* mask, const quint32* column, quint32* out, int count)
        {
            int x = 0;
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            for (; x + 16 <= count; x += 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x));
                // A zero mask byte becomes 0xFF here. Unpacking the result with itself twice
                // widens each byte to a full 32-bit pixel, and the and-not below then clears
                // exactly those pixels.
                const __m128i off = _mm_cmpeq_epi8(bytes, zero);
                const __m128i low = _mm_unpacklo_epi8(off, off);
                const __m128i high = _mm_unpackhi_epi8(off, off);
                const __m128i dark[] { _mm_unpacklo_epi16(low, low), _mm_unpackhi_epi16(low, low),
                    _mm_unpacklo_epi16(high, high), _mm_unpackhi_epi16(high, high) };
                for (int k = 0; k < 4; ++k) {
                    const __m128i lit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + x + 4 * k));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4 * k), _mm_andnot_si128(dark[k], lit));
                }
            }
#endif
            // Takes the last pixels that do not fill a step of 16, or the whole row without SSE2.
            for (; x < count; ++x)
                out[x] = mask[x] ? column[x] : 0;
        }

    } // namespace

    double phase(double seconds)
    {
        double cycles = seconds / period;
        // Keeps the fraction of the current cycle: 2.25 cycles become 0.25, a quarter of the way
        // from startPhase to endPhase. Because floor rounds down, negative times also land in 0 to
        // 1.
        cycles -= std::floor(cycles);
        return startPhase + (endPhase - startPhase) * cycles;
    }

    QRectF band(const QRectF& content, double phase)
    {
        // The phase is the band's left edge in content widths. For content from 0 to 100, phase
        // 0.5 gives a band from 50 to 110; at -0.6 or below, and at 1 or above, it lies wholly
        // outside.
        const double w = content.width();
        return { content.left() + phase * w, content.top(), 0.6 * w, content.height() };
    }

    KeptLight::KeptLight(const QList<QPainterPath>& shapes, const QRectF& clip, qreal scale)
    {
        QRectF lit;
        for (const QPainterPath& shape : shapes)
            lit |= shape.boundingRect();
        lit &= clip;
        if (lit.isEmpty() || scale <= 0)
            return;
        // Rounds outwards to whole device pixels, so that the mask covers every lit part and its
        // pixels line up with the grid. At scale 2, a span from 10.3 to 15.2 becomes pixels 20 to
        // 31, and m_rect starts at 10 and is 5.5 wide.
        const QPoint from(int(std::floor(lit.left() * scale)), int(std::floor(lit.top() * scale)));
        const QPoint to(int(std::ceil(lit.right() * scale)), int(std::ceil(lit.bottom() * scale)));
        m_rect = QRectF(QPointF(from) / scale, QSizeF(to.x() - from.x(), to.y() - from.y()) / scale);
        m_mask = QImage(QSize(to.x() - from.x(), to.y() - from.y()), QImage::Format_Alpha8);
        m_mask.setDevicePixelRatio(scale);
        // A new QImage holds undefined bytes, and lightRow treats any nonzero byte as lit.
        m_mask.fill(0);
        QPainter p(&m_mask);
        // The translation must come before the clip, since `clip` and the shapes are both in
        // content coordinates.
        p.translate(-m_rect.topLeft());
        p.setClipRect(clip);
        for (const QPainterPath& shape : shapes)
            p.fillPath(shape, Qt::white);
    }

    void KeptLight::paint(QPainter& painter, const QRectF& content, double phase, QPointF at) const
    {
        if (isNull())
            return;
        const QRectF full = band(content, phase);
        // Everything up to the final draw is in content coordinates; `at` is where their origin
        // lies for the painter, so the painter's clip is moved back by it.
        QRectF area = full & content & m_rect;
        if (painter.hasClipping())
            area &= painter.clipBoundingRect().translated(-at);
        if (area.isEmpty() || full.width() <= 0)
            return;
        const qreal scale = m_mask.devicePixelRatio();
        // Rounding outwards may step past the mask, so the ends are held to its size before they
        // index its rows.
        const int x0 = std::max(0, int(std::floor((area.left() - m_rect.left()) * scale)));
        const int y0 = std::max(0, int(std::floor((area.top() - m_rect.top()) * scale)));
        const int x1 = std::min(m_mask.width(), int(std::ceil((area.right() - m_rect.left()) * scale)));
        const int y1 = std::min(m_mask.height(), int(std::ceil((area.bottom() - m_rect.top()) * scale)));
        if (x1 <= x0 || y1 <= y0)
            return;
        // The gradient at each column's pixel centre: clear at the band's edges, `peak` in its middle.
        QVarLengthArray<quint32, 1024> column(x1 - x0);
        const double step = 1 / (scale * full.width());
        double t = (m_rect.left() + (x0 + 0.5) / scale - full.left()) / full.width();
        for (quint32& light : column) {
            // Rises and falls in a straight line: t = 0.25 gives half of `peak`, t = 0.5 all of
            // it. An opacity of 0.2 becomes 51, or 0x33333333, with alpha and all three colours
            // equal.
            const double opacity = t <= 0 || t >= 1 ? 0.0 : peak * (1 - std::abs(2 * t - 1));
            light = quint32(opacity * 255 + 0.5) * 0x01010101u; // white, premultiplied
            t += step;
        }
        // Needs no clearing, because lightRow writes every pixel of each row.
        QImage light(x1 - x0, y1 - y0, QImage::Format_ARGB32_Premultiplied);
        light.setDevicePixelRatio(scale);
        for (int y = y0; y < y1; ++y)
            lightRow(m_mask.constScanLine(y) + x0, column.constData(),
                reinterpret_cast<quint32*>(light.scanLine(y - y0)), x1 - x0);
        painter.drawImage(at + m_rect.topLeft() + QPointF(x0, y0) / scale, light);
    }

} // namespace Shimmer

TileSkeleton::Layout TileSkeleton::layout(const QRectF& rect) const
{
    Layout out;
    const bool hasChart = chartHeight > 0 && chart != ChartKind::none;
    // The chart never takes more than the rectangle's height, so the space left for the value bar
    // cannot be negative.
    const double chartH = hasChart ? std::min(chartHeight, std::max(0.0, rect.height())) : 0.0;
    const double barHeight = 0.8 * valueHeight;
    const double barWidth = std::min(3.2 * valueHeight, std::max(0.0, rect.width()));
    // Two flexible spaces centre the bar in the height left above the chart.
    const double above = std::max(0.0, rect.height() - chartH);
    // With a height of 100, a chart of 40 and a valueHeight of 20, the bar is 16 high and starts
    // 22 below the top.
    out.valueBar = QRectF(rect.left(), rect.top() + (above - barHeight) / 2, barWidth, barHeight);
    auto roundedBar = [](const QRectF& bar) {
        QPainterPath path;
        path.addRoundedRect(bar, barRadius, barRadius);
        return path;
    };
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
        // Eight bars leave seven gaps: an area 101 wide gives bars 10 wide, each starting 13 after
        // the last.
        const double width = std::max(0.0, (area.width() - spacing * 7) / 8);
        for (int k = 0; k < 8; ++k) {
            const double h = std::max(levels[k] * chartHeight, 3.0);
            out.bars.append(QRectF(area.left() + k * (width + spacing), area.bottom() - h, width, h));
        }
        break;
    }
    case ChartKind::gauge: {
        out.gauge = area;
        // The track is a line, but the light fills areas, so the line is stroked into an outline
        // first.
        const auto track = emptyGauge().layout(area).track;
        QPainterPathStroker stroker;
        stroker.setWidth(gaugeLine);
        stroker.setCapStyle(Qt::RoundCap);
        out.shapes.append(stroker.createStroke(track));
        break;
    }
    case ChartKind::split:
    case ChartKind::ranked:
    case ChartKind::pie: {
        constexpr double spacing = 2;
        // Three equal blocks, centred vertically, stand in for all three kinds. An area 64 wide
        // gives blocks 20 wide at 0, 22 and 44.
        const double width = std::max(0.0, (area.width() - spacing * 2) / 3);
        const double h = std::max(0.4 * chartHeight, 3.0);
        for (int k = 0; k < 3; ++k)
            out.bars.append(QRectF(area.left() + k * (width + spacing), area.center().y() - h / 2, width, h));
        break;
    }
    case ChartKind::none:
        break;
    }
    // Bars join `shapes` only here, so a chart kind that fills `bars` must not append them itself.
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

// Works out the layout again on every call; the overload below takes shapes the caller already
// has.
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
    // The gradient spans the whole band, not the visible part, so its brightest point stays in the
    // band's middle while the band slides in or out.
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
    // Intersecting keeps the caller's own clip, which the test against `lit` below relies on.
    painter.setClipRect(band, Qt::IntersectClip);
    // A repaint of part of the tile fills the shapes in it alone.
    const QRectF lit = painter.clipBoundingRect();
    for (const QPainterPath& shape : shapes)
        if (shape.boundingRect().intersects(lit))
            painter.fillPath(shape, gradient);
    painter.restore();
}

} // namespace bl
