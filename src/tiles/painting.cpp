#include "tiles/painting.h"

#include <QPainter>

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

} // namespace bl
