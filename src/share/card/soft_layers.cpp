/*
 * Paints soft shadows and blurred content by way of a reduced offscreen layer. Both painters pick
 * a layer scale from the radius and the device, draw into the layer in the caller's coordinates,
 * blur it, and stretch it back over the same area. The blur radius is multiplied by the layer
 * scale on the way, since the blur counts in pixels. The target painter's state is saved and
 * restored around the final draw.
 */
#include "share/card/soft_layers.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace bl::SoftLayers {

namespace {

    // Pixels per radius in the small image: enough for a smooth falloff, few enough to stay cheap.
    constexpr double pixelsPerRadius = 3;

    // One pass of a running box sum along rows (or columns), zero beyond the ends.
    void boxPass(QImage& image, int radius, bool horizontal)
    {
        const int w = image.width(), h = image.height();
        const int length = horizontal ? w : h, lines = horizontal ? h : w;
        const int span = 2 * radius + 1;
        // A copy of the line, because results are written over the pixels that the window still
        // has to subtract later.
        std::vector<quint32> in(size_t(length) * 4);
        uchar* bits = image.bits();
        const qsizetype stride = image.bytesPerLine();
        for (int k = 0; k < lines; ++k) {
            auto pixel = [&](int i) -> QRgb* {
                return horizontal ? reinterpret_cast<QRgb*>(bits + k * stride) + i
                                  : reinterpret_cast<QRgb*>(bits + i * stride) + k;
            };
            for (int i = 0; i < length; ++i) {
                const QRgb p = *pixel(i);
                in[size_t(i) * 4] = qAlpha(p);
                in[size_t(i) * 4 + 1] = qRed(p);
                in[size_t(i) * 4 + 2] = qGreen(p);
                in[size_t(i) * 4 + 3] = qBlue(p);
            }
            // Starts with the right half of the window around pixel 0; the left half lies outside
            // and adds nothing.
            quint32 sum[4] = { 0, 0, 0, 0 };
            for (int i = 0; i <= std::min(radius, length - 1); ++i)
                for (int c = 0; c < 4; ++c)
                    sum[c] += in[size_t(i) * 4 + c];
            // Divides by the full span even at the ends, which makes edges fade: with radius 1,
            // alphas 255 255 255 become 170 255 170. Each step adds one pixel and drops one, so
            // the cost does not grow with the radius.
            for (int i = 0; i < length; ++i) {
                *pixel(i) = qRgba(int(sum[1] / span), int(sum[2] / span), int(sum[3] / span), int(sum[0] / span));
                const int enter = i + radius + 1, leave = i - radius;
                for (int c = 0; c < 4; ++c) {
                    if (enter < length)
                        sum[c] += in[size_t(enter) * 4 + c];
                    if (leave >= 0)
                        sum[c] -= in[size_t(leave) * 4 + c];
                }
            }
        }
    }

    // A transparent image covering `area` at `scale` pixels per point.
    QImage layerFor(const QRectF& area, double scale)
    {
        const QSize pixels(int(std::ceil(area.width() * scale)), int(std::ceil(area.height() * scale)));
        // At least one pixel each way, since a QImage with a zero side is null and cannot be
        // painted on.
        QImage image(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }

    double deviceScale(const QPainter& painter)
    {
        const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QTransform& t = painter.worldTransform();
        // The lengths of the transformed unit vectors, which stay right under rotation; the larger
        // wins when the axes differ.
        return dpr * std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    }

    // Pixels per point of the small image: a few per radius, never more than the device has.
    double layerScale(const QPainter& painter, double radius)
    {
        // A radius of 20 gives 0.15, so 400 points take 60 pixels and the blur is 3 pixels. The
        // tiny floor avoids dividing by zero and leaves the device scale in charge.
        return std::min(deviceScale(painter), pixelsPerRadius / std::max(radius, 1e-6));
    }

} // namespace

void blur(QImage& image, double sigma)
{
    if (sigma <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three boxes of width w have the variance of a Gaussian of sigma when w² = 4σ² + 1.
    const int radius = std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    // A sigma of 3 gives radius 3, a window of 7 pixels. Rows and columns are separate passes
    // because a square box is the product of the two.
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, radius, true);
        boxPass(image, radius, false);
    }
}

void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& colour, double radius, QPointF offset)
{
    if (shape.isEmpty() || colour.alpha() == 0)
        return;
    // Without a blur the shape is filled directly, at the device's own sharpness.
    if (radius <= 0) {
        painter.fillPath(shape.translated(offset), colour);
        return;
    }
    // Room for the falloff, which is negligible past three standard deviations; less would cut the
    // shadow off in a straight line.
    const QRectF area = shape.boundingRect().adjusted(-3 * radius, -3 * radius, 3 * radius, 3 * radius);
    const double scale = layerScale(painter, radius);
    QImage layer = layerFor(area, scale);
    {
        // The inner block ends this painter before the blur touches the layer's pixels.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(-area.topLeft());
        p.fillPath(shape, colour);
    }
    blur(layer, radius * scale);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The offset is applied only here, in points, so it needs no scaling and the layer needs no
    // extra room for it.
    painter.drawImage(area.translated(offset), layer);
    painter.restore();
}

void paintBlurred(
    QPainter& painter, const QRectF& area, double radius, const QPainterPath& clip, const PaintFunction& paint)
{
    if (clip.isEmpty() || area.isEmpty() || !paint)
        return;
    // A radius of 0 also works: the layer takes the device scale and the blur returns at once.
    const double scale = layerScale(painter, radius);
    QImage layer = layerFor(area, scale);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        p.translate(-area.topLeft());
        p.setClipRect(area);
        paint(p, area);
    }
    // The layer has no margin beyond `area`, so the content fades towards transparent near the
    // edges of `area`.
    blur(layer, radius * scale);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Intersects, so a clip the caller has already set still holds.
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.drawImage(area, layer);
    painter.restore();
}

} // namespace bl::SoftLayers
