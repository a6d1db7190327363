/*
 * Runs one paint step on either an image or a widget, in both cases with a rectangle in logical
 * units starting at the origin, and shows tooltips as literal text.
 */
#include "notch/painting.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace bl {

void showPlainToolTip(QHelpEvent* help, const QString& text, QWidget* widget)
{
    if (text.isEmpty()) {
        QToolTip::hideText();
        help->ignore();
        return;
    }
    // Escaped inside explicit rich text: the text shows exactly as it is.
    QToolTip::showText(
        help->globalPos(), QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>"), widget);
}

QImage renderImage(const QSizeF& size, qreal scale, const PaintFunction& paint)
{
    // Rounded up so that a fractional edge keeps its pixel: a width of 10.2 at scale 2 is 20.4, so
    // 21 pixels. The 1 by 1 minimum below keeps an empty size from giving a null image.
    const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    QImage image(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    // Must be set before the painter opens, so that it draws in logical units.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    if (paint) {
        QPainter painter(&image);
        paint(painter, QRectF(QPointF(0, 0), size));
    }
    return image;
}

PainterWidget::PainterWidget(PaintFunction paint, QWidget* parent)
    : QWidget(parent)
    , m_paint(std::move(paint))
{
}

void PainterWidget::setPaintFunction(PaintFunction paint)
{
    m_paint = std::move(paint);
    update();
}

void PainterWidget::paintEvent(QPaintEvent*)
{
    if (!m_paint)
        return;
    QPainter painter(this);
    m_paint(painter, QRectF(rect()));
}

} // namespace bl
