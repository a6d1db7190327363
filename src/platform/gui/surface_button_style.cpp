// The part of a surface's style that draws its push buttons, check boxes and tooltips, and leaves the
// toolkit's icons out of its message boxes.
#include "platform/gui/surface_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionButton>

#include <algorithm>

namespace bl {

namespace {

    constexpr double buttonRadius = 6;
    constexpr double washedButtonRadius = 7;
    constexpr double checkRadius = 4;
    constexpr int checkSide = 16;
    // A bordered button's air around its title, and the least height of every button, flat or not,
    // so a row of them lines up.
    constexpr int buttonPaddingX = 12;
    constexpr int buttonHeight = 28;
    constexpr int linkPaddingX = 2;

    bool isDark(const QPalette& palette) { return palette.color(QPalette::Active, QPalette::Window).lightness() < 128; }

    // One that removes or ends something, drawn in red: marked so by the surface.
    bool isDestructive(const QWidget* widget) { return widget && widget->property("destructive").toBool(); }

    QColor destructiveRed(const QPalette& palette)
    {
        // 4.5:1 on the button's face in either scheme.
        return isDark(palette) ? QColor(255, 140, 130) : QColor(200, 0, 20);
    }

    void drawTick(QPainter* painter, const QRectF& box, const QColor& colour)
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        const QPointF c = box.center();
        const double s = box.width() / 16;
        QPainterPath tick;
        tick.moveTo(c.x() - 4 * s, c.y() + 0.2 * s);
        tick.lineTo(c.x() - 1.2 * s, c.y() + 3 * s);
        tick.lineTo(c.x() + 4.2 * s, c.y() - 3.4 * s);
        painter->drawPath(tick);
        painter->restore();
    }

} // namespace

bool SurfaceStyle::drawButtonPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    switch (element) {
    case PE_PanelTipLabel:
        drawPanel(painter, option->rect);
        return true;
    case PE_FrameFocusRect:
        // A push button shows the focus on its edge.
        return qobject_cast<const QPushButton*>(widget) != nullptr;
    case PE_IndicatorCheckBox: {
        const bool enabled = option->state & State_Enabled;
        const bool on = option->state & (State_On | State_NoChange);
        const bool hovered = enabled && (option->state & State_MouseOver);
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (on) {
            QColor fill = m_colours->selection();
            if (!enabled)
                fill.setAlphaF(0.45f);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(box, checkRadius, checkRadius);
            if (option->state & State_NoChange) {
                painter->setPen(QPen(m_colours->selectionText(), 1.8, Qt::SolidLine, Qt::RoundCap));
                painter->drawLine(
                    QPointF(box.left() + 4, box.center().y()), QPointF(box.right() - 4, box.center().y()));
            } else {
                drawTick(painter, box, m_colours->selectionText());
            }
        } else {
            painter->setBrush(m_colours->field(false, enabled, hovered));
            painter->setPen(QPen(enabled ? m_colours->checkEdge() : m_colours->disabledText(), 1));
            painter->drawRoundedRect(box, checkRadius, checkRadius);
        }
        if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
            QColor ring = m_colours->accent;
            ring.setAlphaF(0.5f);
            painter->setPen(QPen(ring, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(box.adjusted(-2, -2, 2, 2), checkRadius + 2, checkRadius + 2);
        }
        painter->restore();
        return true;
    }
    default:
        return false;
    }
}

SurfaceStyle::ButtonLook SurfaceStyle::buttonLook(const QStyleOptionButton& button, const QWidget* widget) const
{
    const QPalette& palette = button.palette;
    const bool enabled = button.state & State_Enabled;
    const bool flat = button.features & QStyleOptionButton::Flat;
    const bool destructive = isDestructive(widget);
    // One that removes something keeps the bordered face with its red title, default or not.
    const bool prominent = enabled && (button.features & QStyleOptionButton::DefaultButton) && !destructive;
    const bool down = enabled && (button.state & (State_Sunken | State_On));
    const bool hovered = enabled && (button.state & State_MouseOver);
    ButtonLook look;
    look.prominent = prominent;
    const QColor accent = m_colours->accent;
    if (m_colours->buttonFace.isValid()) {
        // An opaque surface: the window's button face with a lighter rim in dark (a raised face), a
        // grey hairline in light.
        const bool dark = isDark(palette);
        look.radius = buttonRadius;
        look.face = palette.color(QPalette::Active, QPalette::Button);
        look.rim = palette.color(QPalette::Active, dark ? QPalette::Light : QPalette::Mid);
        if (down)
            look.face = palette.color(QPalette::Active, dark ? QPalette::Mid : QPalette::Midlight);
        else if (hovered)
            look.face = palette.color(QPalette::Active, QPalette::Midlight);
        look.ink = palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
        if (destructive)
            look.ink = destructiveRed(palette);
    } else {
        // A translucent surface: a faint wash of its text colour with a hairline, fainter when off.
        const auto faint = [this](double alpha) {
            QColor c = m_colours->text;
            c.setAlphaF(float(alpha));
            return c;
        };
        look.radius = washedButtonRadius;
        look.face = faint(!enabled || down ? 0.06 : hovered ? 0.16 : 0.10);
        look.rim = faint(enabled ? 0.14 : 0.10);
        look.ink = enabled ? m_colours->text : m_colours->disabledText();
        if (destructive && enabled)
            look.ink = QColor(255, 69, 58);
    }
    if (prominent) {
        look.face = look.rim = down ? accent.darker(112) : hovered ? accent.lighter(108) : accent;
        look.ink = m_colours->selectionText();
    } else if (flat) {
        look.face = look.rim = Qt::transparent;
        if (enabled && !destructive)
            look.ink = down ? accent.darker(125) : accent;
    }
    return look;
}

bool SurfaceStyle::drawButtonControl(
    ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (!button || (element != CE_PushButtonBevel && element != CE_PushButtonLabel))
        return false;
    const ButtonLook look = buttonLook(*button, widget);
    if (element == CE_PushButtonBevel) {
        if (button->features & QStyleOptionButton::Flat)
            return true;
        const QRectF shape = QRectF(button->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(look.rim, 1));
        painter->setBrush(look.face);
        painter->drawRoundedRect(shape, look.radius, look.radius);
        if ((button->state & State_HasFocus) && (button->state & State_KeyboardFocusChange)) {
            // On an accent face an accent ring would not show: a ring of the title's colour inside it.
            QColor ring = look.prominent ? look.ink : m_colours->accent;
            ring.setAlphaF(look.prominent ? 0.8f : 1.0f);
            painter->setPen(QPen(ring, look.prominent ? 1.5 : 1));
            painter->setBrush(Qt::NoBrush);
            const double inset = look.prominent ? 2 : 0;
            painter->drawRoundedRect(
                shape.adjusted(inset, inset, -inset, -inset), look.radius - inset, look.radius - inset);
        }
        painter->restore();
        return true;
    }
    // The title, in place when held; on a translucent surface a default button's is semibold.
    QStyleOptionButton label = *button;
    label.palette.setColor(QPalette::ButtonText, look.ink);
    label.state &= ~(State_Sunken | State_On);
    painter->save();
    if (look.prominent && !m_colours->buttonFace.isValid()) {
        QFont font = painter->font();
        font.setWeight(QFont::DemiBold);
        painter->setFont(font);
    }
    QProxyStyle::drawControl(CE_PushButtonLabel, &label, painter, widget);
    painter->restore();
    return true;
}

std::optional<QSize> SurfaceStyle::buttonSize(ContentsType type, const QStyleOption* option, const QSize& contents)
{
    if (type != CT_PushButton)
        return std::nullopt;
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    const bool flat = button && (button->features & QStyleOptionButton::Flat);
    const int padding = flat ? linkPaddingX : buttonPaddingX;
    return QSize(contents.width() + 2 * padding + 2, std::max(buttonHeight, contents.height() + 10));
}

std::optional<int> SurfaceStyle::buttonMetric(PixelMetric metric)
{
    switch (metric) {
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
    case PM_ButtonDefaultIndicator:
        return 0;
    case PM_ButtonMargin:
        return 0;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        return checkSide;
    case PM_CheckBoxLabelSpacing:
        return 8;
    case PM_ToolTipLabelFrameWidth:
        return 5;
    default:
        return std::nullopt;
    }
}

QIcon SurfaceStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    // A message box says what it asks in words, under the surface's own title; no toolkit symbol.
    switch (icon) {
    case SP_MessageBoxInformation:
    case SP_MessageBoxWarning:
    case SP_MessageBoxCritical:
    case SP_MessageBoxQuestion:
        return {};
    default:
        return QProxyStyle::standardIcon(icon, option, widget);
    }
}

} // namespace bl
