#include "tiles/device_pixels.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cmath>
#include <cstring>

namespace bl {

namespace {

    bool nearWhole(qreal v) { return std::abs(v - std::round(v)) < 1e-6; }

    // x × a / 255 for each channel, as the raster engine works it out.
    quint32 byteMul(quint32 x, quint32 a)
    {
        quint32 t = (x & 0xff00ffu) * a;
        t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
        x = ((x >> 8) & 0xff00ffu) * a;
        x = (x + ((x >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
        return x | t;
    }

} // namespace

std::optional<DevicePixels> DevicePixels::of(const QPainter& painter)
{
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !painter.hasClipping() || painter.opacity() != 1
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return std::nullopt;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return std::nullopt;
    const auto* image = static_cast<const QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32)
        return std::nullopt;
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || toDevice.m11() != toDevice.m22() || toDevice.m11() <= 0)
        return std::nullopt;
    const QRectF clip = toDevice.mapRect(painter.clipBoundingRect());
    if (!nearWhole(clip.left()) || !nearWhole(clip.top()) || !nearWhole(clip.right()) || !nearWhole(clip.bottom()))
        return std::nullopt;
    DevicePixels out;
    // Where the painter itself writes: the image is not detached from under it.
    out.m_bits = const_cast<uchar*>(image->constBits());
    out.m_stride = image->bytesPerLine();
    out.m_scale = toDevice.m11();
    out.m_offset = QPointF(toDevice.dx(), toDevice.dy());
    out.m_clip = clip.toRect() & image->rect();
    return out;
}

std::optional<QPoint> DevicePixels::wholePixel(QPointF logical) const
{
    const QPointF at = logical * m_scale + m_offset;
    if (!nearWhole(at.x()) || !nearWhole(at.y()))
        return std::nullopt;
    return at.toPoint();
}

std::optional<DevicePixels> DevicePixels::within(const QRectF& logical) const
{
    const QRectF mapped(logical.topLeft() * m_scale + m_offset, logical.size() * m_scale);
    if (!nearWhole(mapped.left()) || !nearWhole(mapped.top()) || !nearWhole(mapped.right())
        || !nearWhole(mapped.bottom()))
        return std::nullopt;
    DevicePixels out = *this;
    out.m_clip &= mapped.toRect();
    return out;
}

void DevicePixels::copy(const QImage& image, QPoint at) const
{
    Q_ASSERT(image.depth() == 32);
    const QRect area = QRect(at, image.size()) & m_clip;
    if (area.isEmpty())
        return;
    const auto bytes = size_t(area.width()) * sizeof(quint32);
    const int x = area.left() - at.x();
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memcpy(row(y) + area.left(), reinterpret_cast<const quint32*>(image.constScanLine(y - at.y())) + x, bytes);
}

namespace {

#if defined(__x86_64__)
    // Each 16-bit lane: x × a, then (t + t / 256 + 128) / 256, as the raster engine's own blend.
    __attribute__((target("avx2"))) __m256i scaleLanes(__m256i x, __m256i a)
    {
        const __m256i t = _mm256_mullo_epi16(x, a);
        return _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(0x80)), 8);
    }

    // Eight pixels a step. Built for AVX2 alone: legacy SSE code run after the raster engine's wider
    // code costs several times as much here.
    __attribute__((target("avx2"))) void blendOverWide(quint32* pixels, const quint32* light, int count)
    {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i ones = _mm256_set1_epi32(-1);
        int i = 0;
        for (; i + 8 <= count; i += 8) {
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
            const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(light + i));
            // 255 − the light's alpha in every channel of its pixel.
            const __m256i alpha = _mm256_srli_epi32(s, 24);
            __m256i inverse = _mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 16));
            inverse = _mm256_andnot_si256(_mm256_or_si256(inverse, _mm256_slli_epi32(inverse, 8)), ones);
            // Unpacking works within each 128-bit half, and packing undoes it the same way.
            const __m256i low = scaleLanes(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(inverse, zero));
            const __m256i high = scaleLanes(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(inverse, zero));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(pixels + i), _mm256_add_epi8(s, _mm256_packus_epi16(low, high)));
        }
        for (; i < count; ++i)
            pixels[i] = light[i] + byteMul(pixels[i], 255 - (light[i] >> 24));
    }
#endif

} // namespace

void blendOver(quint32* pixels, const quint32* light, int count)
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        blendOverWide(pixels, light, count);
        return;
    }
#endif
    // Fully transparent light leaves a pixel as it is and opaque light replaces it, through the
    // same sum: x × 255 / 255 rounds back to x.
    for (int i = 0; i < count; ++i)
        pixels[i] = light[i] + byteMul(pixels[i], 255 - (light[i] >> 24));
}

} // namespace bl
