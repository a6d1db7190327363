/*
 * Builds the sample share request that tests start from, finds share frames by id, and averages
 * the colour of an image region so that rendered output can be checked without comparing single
 * pixels.
 */
#include "share_samples.h"

#include "tiles/tile_samples.h"

#include <QtTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace bl::test {

ShareRequest shareRequest(const TileState& state)
{
    NotchWidget widget = widgetOf(WidgetSize::twoByOne, ChartKind::sparkline, u"Monthly revenue"_s);
    widget.id = u"w-revenue"_s;
    widget.appId = u"stripe"_s;
    return ShareRequest { widget, AppCatalog::app(u"stripe"_s), state, u"Acme Inc."_s, true };
}

ShareRequest shareRequest() { return shareRequest(TileState::value(revenueSeries(30))); }

const ShareFrame& frameWithId(const QString& id)
{
    for (const ShareFrame& frame : ShareFrame::all())
        if (frame.id == id)
            return frame;
    // An unknown id is a mistake in the test itself. qFatal ends the process, so no reference to
    // return is needed.
    qFatal("no frame %s", qPrintable(id));
}

QColor meanColour(const QImage& image, const QRectF& logical)
{
    const qreal dpr = image.devicePixelRatio();
    // Grows the logical area outward to whole device pixels and cuts it to the image. At ratio 2,
    // a left of 1.2 and a right of 3.6 give columns 2 to 7.
    const QRect area = QRect(QPoint(int(std::floor(logical.left() * dpr)), int(std::floor(logical.top() * dpr))),
        QPoint(int(std::ceil(logical.right() * dpr)) - 1, int(std::ceil(logical.bottom() * dpr)) - 1))
                           .intersected(image.rect());
    double r = 0, g = 0, b = 0, a = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.redF(), g += c.greenF(), b += c.blueF(), a += c.alphaF();
        }
    // An area outside the image has no pixels; dividing by at least 1 then gives transparent
    // black.
    const double n = std::max(1, area.width() * area.height());
    return QColor::fromRgbF(float(r / n), float(g / n), float(b / n), float(a / n));
}

} // namespace bl::test
