/*
 * Buttons that paint themselves and take clicks, pressed state and checking from QAbstractButton.
 * The symbol and text buttons multiply their colour's alpha by 0.6 while pressed, so a translucent
 * tint of 0.5 goes to 0.3 instead of jumping to a fixed value. The switch has no pressed look; it
 * shows its checked and enabled states.
 */
#include "panes/common/plain_buttons.h"

#include "platform/symbols.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace bl {

PlainSymbolButton::PlainSymbolButton(QString symbol, double pointSize, QColor tint, QSize frame, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
    , m_pointSize(pointSize)
    , m_tint(std::move(tint))
    , m_frame(frame)
{
    setFixedSize(frame);
    setCursor(Qt::ArrowCursor);
    // Without a focus policy, a click leaves the keyboard focus where it was, for instance in a
    // text field.
    setFocusPolicy(Qt::NoFocus);
}

void PlainSymbolButton::setSymbol(QString symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = std::move(symbol);
    update();
}

void PlainSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = m_tint;
    if (isDown())
        tint.setAlphaF(tint.alphaF() * 0.6f);
    Symbols::draw(painter, QRectF(rect()), m_symbol, tint, m_pointSize);
}

PlainTextButton::PlainTextButton(const QString& text, QFont font, QColor colour, QColor disabledColour, QWidget* parent)
    : QAbstractButton(parent)
    , m_font(std::move(font))
    , m_colour(std::move(colour))
    , m_disabledColour(std::move(disabledColour))
{
    setText(text);
    setFocusPolicy(Qt::NoFocus);
}

QSize PlainTextButton::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    // Measured with m_font, the font paintEvent uses, not the widget's own. Rounding up keeps
    // fractional widths from being clipped: 41.2 becomes 42.
    return { int(std::ceil(metrics.horizontalAdvance(text()))), int(std::ceil(metrics.height())) };
}

void PlainTextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_font);
    QColor colour = currentColour();
    if (isDown())
        colour.setAlphaF(colour.alphaF() * 0.6f);
    painter.setPen(colour);
    painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace bl

namespace bl {

MiniSwitch::MiniSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFixedSize(sizeHint());
    // Reachable with Tab, while a click does not take the focus from another control.
    setFocusPolicy(Qt::TabFocus);
}

void MiniSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    QColor fill = isChecked() ? QColor(48, 120, 246) : QColor(255, 255, 255, 46);
    QColor knob = Qt::white;
    if (!isEnabled()) {
        fill.setAlphaF(fill.alphaF() * 0.45f);
        knob.setAlphaF(0.6f);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    const double knobSide = track.height() - 2;
    // The knob keeps 1 pixel from the track on each side. At 26 by 15 the track runs from 0.5 to
    // 25.5 and the knob is 12 wide, so its left edge is at 1.5 when off and 12.5 when on.
    const double x = isChecked() ? track.right() - 1 - knobSide : track.left() + 1;
    painter.setBrush(knob);
    painter.drawEllipse(QRectF(x, track.top() + 1, knobSide, knobSide));
}

} // namespace bl
