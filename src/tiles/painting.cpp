#include "tiles/painting.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace bl {

QImage renderImage(const QSizeF& size, qreal scale, const PaintFunction& paint)
{
    const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    QImage image(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    if (paint) {
        QPainter painter(&image);
        paint(painter, QRectF(QPointF(0, 0), size));
    }
    return image;
}

void fillInRowBands(QPainter& painter, const QRectF& bounds, const std::function<void()>& fill)
{
    constexpr int bandRows = 20;
    const QTransform device = painter.deviceTransform();
    const QRectF mapped = device.mapRect(bounds);
    const int top = int(std::floor(mapped.top())) - 1;
    const int bottom = int(std::ceil(mapped.bottom())) + 1;
    if (device.type() > QTransform::TxScale || bottom - top <= bandRows) {
        fill();
        return;
    }
    const QTransform back = device.inverted();
    const int left = int(std::floor(mapped.left())) - 2;
    const int right = int(std::ceil(mapped.right())) + 2;
    for (int row = top; row < bottom; row += bandRows) {
        painter.save();
        painter.setClipRect(
            back.mapRect(QRectF(left, row, right - left, std::min(bandRows, bottom - row))), Qt::IntersectClip);
        fill();
        painter.restore();
    }
}

} // namespace bl
