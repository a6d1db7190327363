#include "tiles/painting.h"

#include <QPainter>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <tuple>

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
    // Qt keeps the fills of its own pool's threads on them.
    if (device.type() > QTransform::TxScale || bottom - top <= bandRows
        || QThreadPool::globalInstance()->contains(QThread::currentThread())) {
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

QRegion unionOf(QList<QRect> rects)
{
    rects.removeIf([](const QRect& r) { return r.isEmpty(); });
    std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) {
        return std::tuple(a.top(), a.bottom(), a.left()) < std::tuple(b.top(), b.bottom(), b.left());
    });
    QList<QRegion> level;
    QList<QRect> band;
    for (qsizetype i = 0; i < rects.size();) {
        // One region of side-by-side rects: sorted, with those that overlap or touch joined.
        band.clear();
        const QRect& first = rects[i];
        for (; i < rects.size() && rects[i].top() == first.top() && rects[i].bottom() == first.bottom(); ++i) {
            if (!band.isEmpty() && rects[i].left() <= band.back().right() + 1)
                band.back().setRight(std::max(band.back().right(), rects[i].right()));
            else
                band.append(rects[i]);
        }
        QRegion region;
        region.setRects(band.constData(), int(band.size()));
        level.append(region);
    }
    while (level.size() > 1) {
        QList<QRegion> next;
        next.reserve(level.size() / 2 + 1);
        for (qsizetype i = 0; i + 1 < level.size(); i += 2)
            next.append(level[i].united(level[i + 1]));
        if (level.size() % 2)
            next.append(level.back());
        level = std::move(next);
    }
    return level.isEmpty() ? QRegion() : level.front();
}

} // namespace bl
