// The shimmer's band over kept shapes: the part of a loading tile that changes every frame.
#include "tiles/tile/tile_skeleton.h"

#include "tiles/device_pixels.h"

#include <QPainter>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace bl::Shimmer {

namespace {

    // `shapes` filled inside `clip` with hard edges on whole device pixels of `scale`, in an alpha
    // mask over their lit bounds; null when nothing is lit.
    struct LitMask {
        QImage mask;
        QRectF rect; // the mask's area in logical units
        QPoint corner; // its top left in device pixels
    };

    LitMask litMask(const QList<QPainterPath>& shapes, const QRectF& clip, qreal scale)
    {
        QRectF lit;
        for (const QPainterPath& shape : shapes)
            lit |= shape.boundingRect();
        lit &= clip;
        if (lit.isEmpty() || scale <= 0)
            return {};
        const QPoint from(int(std::floor(lit.left() * scale)), int(std::floor(lit.top() * scale)));
        const QPoint to(int(std::ceil(lit.right() * scale)), int(std::ceil(lit.bottom() * scale)));
        const QSize size(to.x() - from.x(), to.y() - from.y());
        LitMask out { QImage(size, QImage::Format_Alpha8), QRectF(QPointF(from) / scale, QSizeF(size) / scale), from };
        out.mask.setDevicePixelRatio(scale);
        out.mask.fill(0);
        {
            QPainter p(&out.mask);
            p.translate(-out.rect.topLeft());
            p.setClipRect(clip);
            for (const QPainterPath& shape : shapes)
                p.fillPath(shape, Qt::white);
        }
        return out;
    }

} // namespace

KeptLight::KeptLight(const QList<QPainterPath>& shapes, const QRectF& clip, qreal scale)
{
    const LitMask lit = litMask(shapes, clip, scale);
    if (lit.mask.isNull())
        return;
    const QImage& mask = lit.mask;
    const QSize size = mask.size();
    m_rect = lit.rect;
    // Runs instead of the mask: a frame reads a few numbers per row instead of a byte per pixel.
    m_rowRuns.reserve(size.height() + 1);
    for (int y = 0; y < size.height(); ++y) {
        m_rowRuns.append(m_runs.size());
        const uchar* row = mask.constScanLine(y);
        for (int x = 0; x < size.width();) {
            while (x < size.width() && !row[x])
                ++x;
            const int start = x;
            while (x < size.width() && row[x])
                ++x;
            if (x > start)
                m_runs.append({ start, x });
        }
    }
    m_rowRuns.append(m_runs.size());
    m_scale = scale;
    m_size = size;
    m_corner = lit.corner;
}

LitColumns::LitColumns(const QList<QPainterPath>& shapes, const QRectF& clip, qreal scale)
{
    const LitMask lit = litMask(shapes, clip, scale);
    if (lit.mask.isNull() || lit.mask.height() > std::numeric_limits<qint16>::max())
        return;
    const int width = lit.mask.width();
    m_columns.fill({}, width);
    for (int y = 0; y < lit.mask.height(); ++y) {
        const uchar* row = lit.mask.constScanLine(y);
        for (int x = 0; x < width; ++x)
            if (row[x])
                m_columns[x].add({ qint16(y), qint16(y + 1) });
    }
    m_blocks.fill({}, (width + blockWidth - 1) / blockWidth);
    for (int x = 0; x < width; ++x)
        m_blocks[x / blockWidth].add(m_columns[x]);
    m_rect = lit.rect;
    m_scale = scale;
}

QRectF LitColumns::within(const QRectF& area) const
{
    if (isNull())
        return area;
    const auto width = int(m_columns.size());
    const int x0 = std::max(0, int(std::floor((area.left() - m_rect.left()) * m_scale)));
    const int x1 = std::min(width, int(std::ceil((area.right() - m_rect.left()) * m_scale)));
    // Column by column at the ends, a block at a time between: a frame looks at few numbers.
    Span rows;
    int first = x1; // the first and past the last lit column
    int last = x0;
    const auto column = [&](int x) {
        if (m_columns[x].isEmpty())
            return;
        rows.add(m_columns[x]);
        first = std::min(first, x);
        last = std::max(last, x + 1);
    };
    int x = x0;
    for (; x < x1 && x % blockWidth != 0; ++x)
        column(x);
    bool lastInBlock = false; // `last` only says which block holds the last lit column
    for (; x + blockWidth <= x1; x += blockWidth) {
        const Span& block = m_blocks[x / blockWidth];
        if (block.isEmpty())
            continue;
        if (first == x1) {
            // Where the lit columns begin matters.
            for (int i = x; i < x + blockWidth; ++i)
                column(i);
        } else {
            rows.add(block);
            last = x + blockWidth;
            lastInBlock = true;
        }
    }
    for (; x < x1; ++x)
        if (!m_columns[x].isEmpty()) {
            column(x);
            lastInBlock = false;
        }
    while (lastInBlock && m_columns[last - 1].isEmpty())
        --last;
    if (rows.isEmpty())
        return {};
    const QRectF lit(m_rect.left() + first / m_scale, m_rect.top() + rows.top / m_scale, (last - first) / m_scale,
        (rows.bottom - rows.top) / m_scale);
    return lit & area;
}

BL_ALSO_FOR_AVX2 KeptLight::Lit KeptLight::lit(const QRectF& content, double phase, const QRectF& within) const
{
    Lit out;
    const QRectF full = band(content, phase);
    const QRectF area = full & content & m_rect & within;
    if (area.isEmpty() || full.width() <= 0)
        return out;
    const int x0 = std::max(0, int(std::floor((area.left() - m_rect.left()) * m_scale)));
    const int y0 = std::max(0, int(std::floor((area.top() - m_rect.top()) * m_scale)));
    const int x1 = std::min(m_size.width(), int(std::ceil((area.right() - m_rect.left()) * m_scale)));
    const int y1 = std::min(m_size.height(), int(std::ceil((area.bottom() - m_rect.top()) * m_scale)));
    if (x1 <= x0 || y1 <= y0)
        return out;
    out.pixels = QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
    // The gradient at each column's pixel centre: clear at the band's edges, `peak` in its middle.
    // Worked out from the column alone, so a column's light does not depend on where a repaint starts.
    out.column.resize(x1 - x0);
    // Worked out in single precision, 4 columns a step where the processor allows, and the same way
    // on both paths: a column's light depends on nothing but the column.
    const auto start = float((m_rect.left() - full.left()) / full.width());
    const auto step = float(1 / (m_scale * full.width()));
    const float height = peak * 255;
    quint32* column = out.column.data();
    int x = x0;
#if defined(__SSE2__)
    const __m128 starts = _mm_set1_ps(start);
    const __m128 steps = _mm_set1_ps(step);
    const __m128 halves = _mm_set1_ps(0.5f);
    const __m128 ones = _mm_set1_ps(1.f);
    const __m128 twos = _mm_set1_ps(2.f);
    const __m128 heights = _mm_set1_ps(height);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    for (; x + 4 <= x1; x += 4) {
        const __m128 xs = _mm_add_ps(_mm_cvtepi32_ps(_mm_setr_epi32(x, x + 1, x + 2, x + 3)), halves);
        const __m128 t = _mm_add_ps(starts, _mm_mul_ps(xs, steps));
        const __m128 off = _mm_and_ps(_mm_sub_ps(_mm_mul_ps(twos, t), ones), magnitude);
        const __m128 tent = _mm_max_ps(_mm_sub_ps(ones, off), _mm_setzero_ps());
        const __m128i a = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(tent, heights), halves));
        const __m128i ab = _mm_or_si128(a, _mm_slli_epi32(a, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(column + (x - x0)), _mm_or_si128(ab, _mm_slli_epi32(ab, 16)));
    }
#endif
    for (; x < x1; ++x) {
        const float t = start + (float(x) + 0.5f) * step;
        const float tent = std::max(1.f - std::abs(2.f * t - 1.f), 0.f);
        column[x - x0] = quint32(int(tent * height + 0.5f)) * 0x01010101u;
    }
    return out;
}

template <typename Apply> void KeptLight::forRuns(const QRect& pixels, Apply apply) const
{
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (qsizetype i = m_rowRuns[y]; i < m_rowRuns[y + 1]; ++i) {
            const int from = std::max(m_runs[i].from, pixels.left());
            const int to = std::min(m_runs[i].to, pixels.right() + 1);
            if (from < to)
                apply(y, from, to);
        }
}

void KeptLight::paint(QPainter& painter, const QRectF& content, double phase, QPointF at, QImage& scratch) const
{
    if (isNull())
        return;
    const Lit l = lit(content, phase, painter.hasClipping() ? painter.clipBoundingRect().translated(-at) : m_rect);
    if (l.pixels.isEmpty())
        return;
    // Into memory kept between frames: fresh memory for each repaint costs page faults.
    const QSize size = l.pixels.size();
    if (scratch.width() < size.width() || scratch.height() < size.height()
        || scratch.format() != QImage::Format_ARGB32_Premultiplied)
        scratch = QImage(size.expandedTo(scratch.size()), QImage::Format_ARGB32_Premultiplied);
    const auto rowBytes = size_t(size.width()) * sizeof(quint32);
    for (int y = 0; y < size.height(); ++y)
        std::memset(scratch.scanLine(y), 0, rowBytes);
    forRuns(l.pixels, [&](int y, int from, int to) {
        std::memcpy(reinterpret_cast<quint32*>(scratch.scanLine(y - l.pixels.top())) + (from - l.pixels.left()),
            l.column.constData() + (from - l.pixels.left()), size_t(to - from) * sizeof(quint32));
    });
    painter.drawImage(QRectF(at + m_rect.topLeft() + QPointF(l.pixels.topLeft()) / m_scale, QSizeF(size) / m_scale),
        scratch, QRectF(QPointF(), QSizeF(size)));
}

void KeptLight::light(const DevicePixels& device, QPoint at, const QRectF& content, double phase) const
{
    if (isNull())
        return;
    Q_ASSERT(device.scale() == m_scale);
    const QRect local = device.clip().translated(-at); // device pixels from the shapes' origin
    const Lit l = lit(content, phase, QRectF(QPointF(local.topLeft()) / m_scale, QSizeF(local.size()) / m_scale));
    // Whatever lit() rounds, no pixel outside the clip.
    const QRect pixels = l.pixels & local.translated(-m_corner);
    if (pixels.isEmpty())
        return;
    const QPoint corner = at + m_corner;
    forRuns(pixels, [&](int y, int from, int to) {
        blendOver(
            device.row(corner.y() + y) + corner.x() + from, l.column.constData() + (from - l.pixels.left()), to - from);
    });
}

} // namespace bl::Shimmer
