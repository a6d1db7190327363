// The part of a surface's style that draws its drop-downs, steppers and text fields.
#include "platform/gui/surface_style.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFrame>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <optional>
#include <utility>

namespace bl {

namespace {

    // The panel's fields round a little more than the opaque surfaces' buttons, whose corners
    // they share.
    constexpr double washedRadius = 7;
    constexpr double opaqueRadius = 6;
    // The room of the chevrons at a field's trailing end.
    constexpr int arrowWidth = 22;
    // A text field's text from its edge, less the field's own margin: as far in as a drop-down's.
    constexpr int textInset = 6;

    bool isField(const QWidget* widget)
    {
        return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
            || qobject_cast<const QLineEdit*>(widget);
    }

    // The text field inside a drop-down or a stepper, whose owner draws the face around it.
    bool isInnerField(const QWidget* widget)
    {
        const QWidget* owner = widget ? widget->parentWidget() : nullptr;
        return qobject_cast<const QComboBox*>(owner) || qobject_cast<const QAbstractSpinBox*>(owner);
    }

    // A text field that draws its own face: framed, and not inside another field.
    bool isFramedField(const QStyleOption* option, const QWidget* widget)
    {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        return frame && frame->lineWidth > 0 && qobject_cast<const QLineEdit*>(widget) && !isInnerField(widget);
    }

    // One of a pair of chevrons about `centre`, the upper pointing up.
    void drawChevron(QPainter* painter, QPointF centre, bool up, const QColor& colour)
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        const double side = up ? -1 : 1;
        QPainterPath chevron;
        chevron.moveTo(centre.x() - 3.5, centre.y() + side * 1.5);
        chevron.lineTo(centre.x(), centre.y() + side * 4);
        chevron.lineTo(centre.x() + 3.5, centre.y() + side * 1.5);
        painter->drawPath(chevron);
        painter->restore();
    }

} // namespace

QRect SurfaceStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    if (element == SE_LineEditContents && isFramedField(option, widget))
        return option->rect.adjusted(textInset, 1, -textInset, -1);
    return QProxyStyle::subElementRect(element, option, widget);
}

bool SurfaceStyle::drawFieldPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    switch (element) {
    case PE_PanelLineEdit: {
        // Inside a drop-down or a stepper the owner has drawn the face; a frameless field (the
        // panel's inline ones) keeps its own ground.
        if (isInnerField(widget))
            return true;
        if (!isFramedField(option, widget))
            return false;
        drawField(painter, *option, false);
        return true;
    }
    case PE_FrameLineEdit:
        // Drawn with the face.
        return true;
    case PE_FrameFocusRect:
        // A field shows the focus on its edge.
        return isField(widget);
    default:
        return false;
    }
}

double SurfaceStyle::fieldRadius() const { return m_colours->buttonFace.isValid() ? opaqueRadius : washedRadius; }

void SurfaceStyle::drawField(QPainter* painter, const QStyleOption& option, bool button) const
{
    // Brighter under the pointer, an accent edge with the focus; an open drop-down shows its list.
    const bool enabled = option.state & State_Enabled;
    const bool hovered = option.state & State_MouseOver;
    QColor edge = m_colours->fieldBorder();
    if (option.state & State_HasFocus) {
        edge = m_colours->accent;
        edge.setAlphaF(0.8f);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(m_colours->field(button, enabled, hovered));
    painter->setPen(QPen(edge, 1));
    const double radius = fieldRadius();
    painter->drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter->restore();
}

void SurfaceStyle::drawComboBox(const QStyleOptionComplex& combo, QPainter* painter, const QWidget* widget) const
{
    drawField(painter, combo, true);
    const bool enabled = combo.state & State_Enabled;
    const QPointF centre = QRectF(subControlRect(CC_ComboBox, &combo, SC_ComboBoxArrow, widget)).center();
    drawChevron(painter, centre, true, m_colours->fieldMark(enabled));
    drawChevron(painter, centre, false, m_colours->fieldMark(enabled));
}

void SurfaceStyle::drawSpinBox(const QStyleOptionSpinBox& spin, QPainter* painter, const QWidget* widget) const
{
    drawField(painter, spin, false);
    if (spin.buttonSymbols == QAbstractSpinBox::NoButtons)
        return;
    const QRect up = subControlRect(CC_SpinBox, &spin, SC_SpinBoxUp, widget);
    const QRect down = subControlRect(CC_SpinBox, &spin, SC_SpinBoxDown, widget);
    const bool enabled = spin.state & State_Enabled;
    // The half being held takes the tool buttons' deeper wash, inside the field's edge.
    for (const auto& [part, rect] : { std::pair { SC_SpinBoxUp, up }, std::pair { SC_SpinBoxDown, down } }) {
        if (!enabled || !(spin.activeSubControls & part) || !(spin.state & State_Sunken))
            continue;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath inside;
        inside.addRoundedRect(QRectF(spin.rect).adjusted(1, 1, -1, -1), fieldRadius() - 1, fieldRadius() - 1);
        painter->setClipPath(inside);
        painter->fillRect(rect, m_colours->wash(true));
        painter->restore();
    }
    painter->save();
    painter->setPen(m_colours->fieldBorder());
    painter->drawLine(up.left(), spin.rect.top() + 4, up.left(), spin.rect.bottom() - 4);
    painter->restore();
    // A chevron dims where the value can go no further.
    const QPointF centre = QRectF(up.united(down)).center();
    const auto mark = [&](QAbstractSpinBox::StepEnabledFlag step) {
        return m_colours->fieldMark(enabled && (spin.stepEnabled & step));
    };
    drawChevron(painter, centre, true, mark(QAbstractSpinBox::StepUpEnabled));
    drawChevron(painter, centre, false, mark(QAbstractSpinBox::StepDownEnabled));
}

std::optional<QRect> SurfaceStyle::fieldSubControlRect(ComplexControl control, const QRect& r, SubControl sub)
{
    // The text, then the chevrons at the trailing end; nothing for the parts Fusion places.
    const QRect chevrons(r.right() - arrowWidth + 1, r.top(), arrowWidth, r.height());
    if (control == CC_ComboBox) {
        switch (sub) {
        case SC_ComboBoxArrow:
            return chevrons;
        case SC_ComboBoxEditField:
            return r.adjusted(9, 1, -arrowWidth, -1);
        case SC_ComboBoxFrame:
            return r;
        default:
            return std::nullopt;
        }
    }
    const int half = r.height() / 2;
    switch (sub) {
    case SC_SpinBoxUp:
        return QRect(chevrons.left(), r.top(), arrowWidth, half);
    case SC_SpinBoxDown:
        return QRect(chevrons.left(), r.top() + half, arrowWidth, r.height() - half);
    case SC_SpinBoxEditField:
        return r.adjusted(8, 1, -arrowWidth - 2, -1);
    case SC_SpinBoxFrame:
        return r;
    default:
        return std::nullopt;
    }
}

QSize SurfaceStyle::fieldSize(ContentsType type, const QSize& contents)
{
    // The text's room, its air and the chevrons'; a row's height at least.
    const int lead = type == CT_ComboBox ? 9 : 8;
    return { contents.width() + lead + arrowWidth + 4, std::max(contents.height() + 8, 26) };
}

QSize SurfaceStyle::textFieldSize(const QStyleOption* option, const QWidget* widget, const QSize& size)
{
    if (!isFramedField(option, widget))
        return size;
    const int frame = qstyleoption_cast<const QStyleOptionFrame*>(option)->lineWidth;
    return size + QSize(2 * std::max(0, textInset - frame), 0);
}

} // namespace bl
