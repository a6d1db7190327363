/*
 * A timer advances a step while the widget is shown, and painting turns that step into the opacity
 * of each tick, so the ticks stay put and only the fade travels round.
 */
#include "notch/panel/busy_indicator.h"

#include <QPainter>

#include <cmath>

namespace bl {

BusyIndicator::BusyIndicator(QColor tint, QWidget* parent)
    : QWidget(parent)
    , m_tint(tint)
{
    setFixedSize(sizeHint());
    // Twelve steps of 80 ms make one turn in 960 ms.
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % ticks;
        update();
    });
}

BusyIndicator::BusyIndicator(QWidget* parent)
    : BusyIndicator(QColor(), parent)
{
}

QColor BusyIndicator::tint() const
{
    // Looked up on each call, so a palette change shows at the next paint.
    return m_tint.isValid() ? m_tint : palette().color(QPalette::Active, QPalette::PlaceholderText);
}

void BusyIndicator::paint(QPainter& painter, const QRectF& box, const QColor& tint, int step)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center());
    const double radius = std::min(box.width(), box.height()) / 2.0;
    for (int k = 0; k < ticks; ++k) {
        QColor colour = tint;
        // How many steps ago the head passed this tick. The remainder of a negative number is
        // negative in C++, hence the second one: step 0 and k 11 give -11, then 1.
        const int age = ((step - k) % ticks + ticks) % ticks;
        // Age 0 keeps the full alpha, age 11 about 22 percent of it.
        colour.setAlphaF(colour.alphaF() * float(1.0 - double(age) / ticks * 0.85));
        painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 / ticks * k);
        painter.drawLine(QPointF(0, -radius * 0.5), QPointF(0, -radius * 0.95));
        painter.restore();
    }
    painter.restore();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), tint(), m_step);
}

void BusyIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void BusyIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace bl
