/*
 * Turns logical positions and rects into device pixels through the image's own device pixel ratio,
 * then reads colour or alpha there. Both touched counts share one scan, so for the same rect they
 * add up to all the pixels that are not fully transparent.
 */
#include "support/image_probe.h"

#include "support/temp_home.h"

#include <QDir>

#include <cmath>

namespace bl::test {

namespace {

    // Rounds outwards, so a partly covered pixel belongs to the rect. The -1 is there because
    // QRect's corner constructor includes its bottom right point: at ratio 1.5, logical 1 to 4
    // becomes 1.5 to 6, giving pixels 1 to 5.
    QRect devicePixels(const QImage& image, const QRectF& logical)
    {
        const qreal dpr = image.devicePixelRatio();
        return QRect(QPoint(int(std::floor(logical.left() * dpr)), int(std::floor(logical.top() * dpr))),
            QPoint(int(std::ceil(logical.right() * dpr)) - 1, int(std::ceil(logical.bottom() * dpr)) - 1));
    }

    int count(const QImage& image, const QRectF& logical, bool inside)
    {
        const QRect area = devicePixels(image, logical);
        int touched = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (area.contains(x, y) == inside && qAlpha(image.pixel(x, y)) != 0)
                    ++touched;
        return touched;
    }

} // namespace

QRgb pixelAt(const QImage& image, QPointF logical)
{
    const qreal dpr = image.devicePixelRatio();
    // The position must lie within the image; at ratio 2, logical 2.5 reads pixel 5.
    return image.pixel(int(std::floor(logical.x() * dpr)), int(std::floor(logical.y() * dpr)));
}

bool isTouched(const QImage& image, QPointF logical) { return qAlpha(pixelAt(image, logical)) != 0; }

int touchedOutside(const QImage& image, const QRectF& logical) { return count(image, logical, false); }

int touchedInside(const QImage& image, const QRectF& logical) { return count(image, logical, true); }

void saveArtifact(const QImage& image, const QString& name)
{
    image.save(QDir(artifactsDir()).filePath(name + QStringLiteral(".png")));
}

} // namespace bl::test
