/*
 * Lays out and draws one tile for a test, and measures the alpha of the result. Layout and drawing
 * both take their frame from frameOf(), so a rect read from the layout can be looked up in the
 * image as it is.
 */
#include "tiles/tile_fixture.h"

#include "tiles/painting.h"

#include <QPainter>

#include <cmath>

namespace bl::test {

bool near(double a, double b, double tolerance) { return std::abs(a - b) <= tolerance; }

QRectF frameOf(WidgetSize size) { return QRectF(QPointF(5, 5), tileSize(size)); }

WidgetTile::Layout layoutOf(const WidgetTile& tile) { return tile.layout(frameOf(tile.widget.size), now); }

QImage render(const WidgetTile& tile, double seconds, bool reduceMotion)
{
    const QRectF frame = frameOf(tile.widget.size);
    // The 10 extra points leave a margin of 5 on each side.
    return renderImage(frame.size() + QSizeF(10, 10), 2, [&](QPainter& p, const QRectF&) {
        tile.paint(p, frame, TileFrame { seconds, reduceMotion, now, {} });
    });
}

int maxAlpha(const QImage& image, const QRectF& logical)
{
    const qreal dpr = image.devicePixelRatio();
    int most = 0;
    // Rounds inwards, so pixels only partly covered by the rect are not counted: at ratio 2 a top
    // of 5.25 becomes 10.5 and starts at row 11.
    for (int y = int(std::ceil(logical.top() * dpr)); y < int(std::floor(logical.bottom() * dpr)); ++y)
        for (int x = int(std::ceil(logical.left() * dpr)); x < int(std::floor(logical.right() * dpr)); ++x)
            most = std::max(most, qAlpha(image.pixel(x, y)));
    return most;
}

MetricSeries withDelta(std::optional<double> percent)
{
    MetricSeries s = revenueSeries();
    s.delta = MetricDelta { 10, percent };
    return s;
}

} // namespace bl::test
