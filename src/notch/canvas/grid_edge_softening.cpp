/*
 * Fades the bottom of painted content by multiplying its alpha with a vertical gradient. The mask
 * can be applied straight to a painter or through a widget effect that works on a copy of the
 * widget's picture; softenBottomEdge chooses between the canvas's own fade and that effect.
 */
#include "notch/canvas/grid_edge_softening.h"

#include "notch/canvas/widget_canvas.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace bl {

QGradientStops GridEdgeSoftening::stops(double height, double band)
{
    // At least 1, so the division below holds for an empty rectangle. A height of 100 with a band
    // of 20 stays solid until 0.8; a band of 80 is cut to 50 and gives 0.5.
    const double h = height > 1 ? height : 1;
    const double b = band <= 0 ? 0 : std::min(band, h / 2);
    const double solidUntil = std::clamp((h - b) / h, 0.0, 1.0);
    return { { 0, Qt::black }, { solidUntil, Qt::black }, { 1, Qt::transparent } };
}

void GridEdgeSoftening::apply(QPainter& painter, const QRectF& rect) const
{
    const QGradientStops fade = stops(rect.height(), bandHeight);
    // Solid to the very bottom: nothing fades. (Qt would merge the two stops at 1 into a fade.)
    if (fade[1].first >= 1)
        return;
    QLinearGradient gradient(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
    gradient.setStops(fade);
    painter.save();
    // Keeps what is already there, scaled by the gradient's alpha; its colour plays no part.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(rect, gradient);
    painter.restore();
}

GridEdgeSofteningEffect::GridEdgeSofteningEffect(double bandHeight, QObject* parent)
    : QGraphicsEffect(parent)
    , m_softening { bandHeight }
{
}

void GridEdgeSofteningEffect::setBandHeight(double bandHeight)
{
    if (bandHeight == m_softening.bandHeight)
        return;
    m_softening.bandHeight = bandHeight;
    update();
}

void GridEdgeSofteningEffect::draw(QPainter* painter)
{
    QPoint offset;
    // Without padding the picture's lower edge is the source's own, which is where the fade must
    // end.
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull())
        return;
    QImage layer = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&layer);
        // Measured in points, not pixels, so the band keeps its height on high-density screens.
        m_softening.apply(p, QRectF(QPointF(0, 0), layer.deviceIndependentSize()));
    }
    painter->drawImage(offset, layer);
}

void softenBottomEdge(QWidget* widget, double band)
{
    // The grid fades its own repaints; an effect would draw all of it again for every frame.
    if (auto* canvas = qobject_cast<NotchWidgetCanvas*>(widget)) {
        canvas->setBottomFade(band);
        return;
    }
    // An existing softening is adjusted in place; an effect of another kind is replaced, as a
    // widget holds only one.
    if (auto* effect = qobject_cast<GridEdgeSofteningEffect*>(widget->graphicsEffect()))
        effect->setBandHeight(band);
    else
        widget->setGraphicsEffect(new GridEdgeSofteningEffect(band, widget));
}

} // namespace bl
