/*
 * Shows plain text as a tooltip and runs a stored paint function over a widget's whole rectangle,
 * repainting whenever that function is replaced.
 */
#include "notch/canvas/painter_widget.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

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
    // An empty function is allowed: the event then ends before a painter is opened, and nothing is
    // drawn.
    if (!m_paint)
        return;
    QPainter painter(this);
    m_paint(painter, QRectF(rect()));
}

} // namespace bl
