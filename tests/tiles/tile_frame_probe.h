#pragma once

#include "tiles/painting.h"
#include "tiles/tile/widget_tile.h"
#include "tiles/tile_samples.h"

#include <QImage>
#include <QPainter>

#include <cstdlib>

namespace bl::test {

// A tile's frame at an odd spot of a larger canvas, drawn at scale 2.
inline const QRectF frameRect(10.5, 7.25, 206, 178);
inline const QSizeF canvas(230, 200);

inline QImage direct(const WidgetTile& tile, double seconds = 0)
{
    return renderImage(canvas, 2, [&](QPainter& p, const QRectF&) {
        WidgetTile::paint(p, tile.layout(frameRect, sheetNow), TileFrame { seconds, false, sheetNow, {} });
    });
}

// Device pixels that differ by more than `tolerance` in a channel.
inline QList<QPoint> differing(const QImage& a, const QImage& b, int tolerance = 2)
{
    QList<QPoint> out;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qAlpha(p) - qAlpha(q)) > tolerance || std::abs(qRed(p) - qRed(q)) > tolerance
                || std::abs(qGreen(p) - qGreen(q)) > tolerance || std::abs(qBlue(p) - qBlue(q)) > tolerance)
                out.append({ x, y });
        }
    return out;
}

} // namespace bl::test
