/*
 * Paints twelve ticks round the centre, each fainter the longer ago the current step passed it,
 * while a timer advances the step every 80 ms, one turn in 960 ms. The timer follows the show and
 * hide events, and the step is kept, so turning resumes where it stopped.
 */
#include "panes/common/busy_indicator.h"

#include <QPainter>

#include <cmath>

namespace bl {

namespace {
    constexpr int ticks = 12;
}

BusyIndicator::BusyIndicator(QColor tint, QWidget* parent)
    : QWidget(parent)
    , m_tint(std::move(tint))
{
    setFixedSize(sizeHint());
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % ticks;
        update();
    });
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double radius = std::min(width(), height()) / 2.0;
    for (int k = 0; k < ticks; ++k) {
        QColor colour = m_tint;
        // Adding ticks keeps the dividend from going negative. At step 2, tick 2 has age 0 and the
        // full tint; tick 3 has age 11 and about 22% of it.
        const int age = (m_step - k + ticks) % ticks;
        colour.setAlphaF(colour.alphaF() * float(1.0 - double(age) / ticks * 0.85));
        QPen pen(colour, 1.6, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 / ticks * k);
        painter.drawLine(QPointF(0, -radius * 0.5), QPointF(0, -radius * 0.95));
        painter.restore();
    }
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
