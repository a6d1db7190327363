#pragma once

#include <QPoint>
#include <QRect>
#include <QtGlobal>

#include <optional>

class QImage;
class QPainter;

// Marks a function built a second time for AVX2, which the loader picks where the processor has
// it: legacy SSE code run after the raster engine's wider code costs several times as much.
#if defined(__x86_64__)
#define BL_ALSO_FOR_AVX2 __attribute__((target_clones("avx2", "default")))
#else
#define BL_ALSO_FOR_AVX2
#endif

namespace bl {

// The 32-bit premultiplied pixels a raster painter draws into, where it draws them at whole device
// pixels under a clip of one rect: a frame's many small copies and blends go straight there,
// without the raster engine's setup for each draw.
class DevicePixels {
public:
    // Null unless the painter draws with full opacity on 32-bit premultiplied or RGB pixels (the
    // raster engine copies and blends both alike) at a plain offset and scale, and its clip falls on
    // whole device pixels. The caller vouches that the clip is one rect inside what the device shows.
    static std::optional<DevicePixels> of(const QPainter& painter);

    qreal scale() const { return m_scale; }
    // The device pixels the clip leaves.
    QRect clip() const { return m_clip; }
    // The device pixel at `logical`, when it falls on one.
    std::optional<QPoint> wholePixel(QPointF logical) const;
    // The same pixels with the clip narrowed to `logical`, when it falls on whole device pixels.
    // The caller vouches that the painter's clip holds all of it.
    std::optional<DevicePixels> within(const QRectF& logical) const;
    // Copies `image` (32-bit premultiplied) with its top left at device pixel `at`, inside the clip.
    void copy(const QImage& image, QPoint at) const;
    quint32* row(int y) const { return reinterpret_cast<quint32*>(m_bits + y * m_stride); }

private:
    uchar* m_bits = nullptr;
    qsizetype m_stride = 0;
    qreal m_scale = 1;
    QPointF m_offset; // the device pixel of the painter's logical origin
    QRect m_clip;
};

// `light` (premultiplied) blended over `pixels`, `count` of each, rounded as the raster engine
// rounds its own blend.
void blendOver(quint32* pixels, const quint32* light, int count);

} // namespace bl
