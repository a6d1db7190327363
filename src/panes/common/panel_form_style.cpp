/*
 * A proxy over Fusion that paints combo boxes, spin boxes and line edits itself and leaves other
 * elements to the base style. Geometry and painting share subControlRect, so the chevrons are
 * drawn where the arrow areas are laid out, and sizeFromContents reserves the same arrow width.
 * Controls get the style through apply, one instance each; applyWithin walks a widget tree and
 * skips controls that already have it, so it can be called again after new controls are added.
 */
#include "panes/common/panel_form_style.h"

#include "panes/browser/pane_style.h"
#include "tiles/theme.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    constexpr int arrowWidth = 22;
    constexpr double radius = 7;

    // The control's rounded field: brighter under the pointer, an accent ring with the focus.
    void drawField(QPainter* painter, const QStyleOption* option, bool hover)
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the centre of the 1-pixel outline on pixel centres and keeps
        // the whole stroke inside the rectangle.
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool enabled = option->state & QStyle::State_Enabled;
        // Disabled wins over hover, so a disabled field does not brighten under the pointer. Focus
        // changes the outline alone, not this fill.
        painter->setBrush(PaneStyle::white(!enabled ? 0.04 : hover ? 0.13 : 0.09));
        QColor stroke = PaneStyle::white(0.12);
        if (option->state & QStyle::State_HasFocus) {
            stroke = NotchTheme::accent();
            stroke.setAlphaF(0.8f);
        }
        painter->setPen(QPen(stroke, 1));
        painter->drawRoundedRect(box, radius, radius);
        painter->restore();
    }

    // Up and down chevrons, one above the other, centred in `area`.
    void drawUpDown(QPainter* painter, const QRectF& area, const QColor& colour)
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        // The tips lie 4 above and below the centre and the open ends 1.5 from it, so the pair is
        // 7 wide and 8 high with a gap of 3.
        const QPointF c = area.center();
        const double w = 3.5;
        const double h = 2.5;
        QPainterPath up;
        up.moveTo(c.x() - w, c.y() - 1.5);
        up.lineTo(c.x(), c.y() - 1.5 - h);
        up.lineTo(c.x() + w, c.y() - 1.5);
        QPainterPath down;
        down.moveTo(c.x() - w, c.y() + 1.5);
        down.lineTo(c.x(), c.y() + 1.5 + h);
        down.lineTo(c.x() + w, c.y() + 1.5);
        painter->drawPath(up);
        painter->drawPath(down);
        painter->restore();
    }

} // namespace

// Fusion ships with Qt and does not follow the desktop, so whatever is not painted here still
// looks the same everywhere. QProxyStyle takes ownership of the base style.
PanelFormStyle::PanelFormStyle()
    : QProxyStyle(QStyleFactory::create(u"Fusion"_s))
{
}

void PanelFormStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const bool hover = option->state & State_MouseOver;
    const bool enabled = option->state & State_Enabled;
    const QColor mark = enabled ? NotchTheme::textSecondary() : NotchTheme::textTertiary();
    if (control == CC_ComboBox) {
        drawField(painter, option, hover);
        drawUpDown(painter, subControlRect(control, option, SC_ComboBoxArrow, widget), mark);
        return;
    }
    if (control == CC_SpinBox) {
        const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
        drawField(painter, option, hover);
        // Without buttons, or with an option of another type, only the field is drawn.
        if (spin && spin->buttonSymbols != QAbstractSpinBox::NoButtons) {
            const QRect up = subControlRect(control, option, SC_SpinBoxUp, widget);
            const QRect down = subControlRect(control, option, SC_SpinBoxDown, widget);
            painter->save();
            painter->setPen(PaneStyle::white(0.12));
            painter->drawLine(up.left(), option->rect.top() + 4, up.left(), option->rect.bottom() - 4);
            painter->restore();
            // The two halves stay separate sub-controls for clicks but share one mark, centred in
            // their union.
            drawUpDown(painter, QRectF(up.united(down)), mark);
        }
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void PanelFormStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (element == PE_PanelLineEdit) {
        // A frameless field (the configurator's inline ones) stays clear; inside a stepper the
        // stepper has drawn the field already.
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        // The editor inside a spin box is a child widget with its own panel; painting it too would
        // lay a second translucent fill over the first.
        const bool inSpinBox = widget && qobject_cast<const QAbstractSpinBox*>(widget->parentWidget());
        if (frame && frame->lineWidth > 0 && !inSpinBox)
            drawField(painter, option, option->state & State_MouseOver);
        return;
    }
    // drawField already gives the outline and the focus ring, so the base style's frames are left
    // out to avoid a double border.
    if (element == PE_FrameLineEdit || element == PE_FrameFocusRect)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QRect PanelFormStyle::subControlRect(
    ComplexControl control, const QStyleOptionComplex* option, SubControl sub, const QWidget* widget) const
{
    const QRect r = option->rect;
    if (control == CC_ComboBox) {
        switch (sub) {
        case SC_ComboBoxArrow:
            // QRect::right() is left + width - 1, hence the + 1. For a control 100 wide at x 0 the
            // arrow covers 78 to 99, and the edit field below ends at 77, right beside it.
            return QRect(r.right() - arrowWidth + 1, r.top(), arrowWidth, r.height());
        case SC_ComboBoxEditField:
            return r.adjusted(9, 1, -arrowWidth, -1);
        case SC_ComboBoxFrame:
            return r;
        default:
            break;
        }
    }
    if (control == CC_SpinBox) {
        const int half = r.height() / 2;
        switch (sub) {
        case SC_SpinBoxUp:
            return QRect(r.right() - arrowWidth + 1, r.top(), arrowWidth, half);
        case SC_SpinBoxDown:
            // The lower half takes the remainder of an odd height: 27 splits into 13 and 14,
            // leaving no dead row between the buttons.
            return QRect(r.right() - arrowWidth + 1, r.top() + half, arrowWidth, r.height() - half);
        case SC_SpinBoxEditField:
            // Two pixels more than the arrow width keep the text clear of the separator line.
            return r.adjusted(8, 1, -arrowWidth - 2, -1);
        case SC_SpinBoxFrame:
            return r;
        default:
            break;
        }
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

QSize PanelFormStyle::sizeFromContents(
    ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const
{
    if (type == CT_ComboBox)
        return QSize(size.width() + 9 + arrowWidth + 4, std::max(size.height() + 8, 26));
    if (type == CT_SpinBox)
        return QSize(size.width() + 8 + arrowWidth + 4, std::max(size.height() + 8, 26));
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

void PanelFormStyle::apply(QWidget* control)
{
    // Each control owns its style, so the style outlives nothing that draws with it.
    auto* style = new PanelFormStyle;
    // QWidget::setStyle takes no ownership; the parent link is what frees the style with its
    // control.
    style->setParent(control);
    control->setStyle(style);
    control->setPalette(PaneStyle::palette());
    // With this attribute Qt repaints the control when the pointer enters or leaves, which the
    // hover fill depends on.
    control->setAttribute(Qt::WA_Hover);
}

void PanelFormStyle::applyWithin(QWidget* root)
{
    for (QComboBox* combo : root->findChildren<QComboBox*>()) {
        if (!qobject_cast<PanelFormStyle*>(combo->style()))
            apply(combo);
    }
    for (QAbstractSpinBox* spin : root->findChildren<QAbstractSpinBox*>()) {
        if (!qobject_cast<PanelFormStyle*>(spin->style()))
            apply(spin);
    }
    for (QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        // A combo's or a stepper's own field is drawn by its owner.
        if (edit->parentWidget()
            && (qobject_cast<QComboBox*>(edit->parentWidget())
                || qobject_cast<QAbstractSpinBox*>(edit->parentWidget())))
            continue;
        if (!qobject_cast<PanelFormStyle*>(edit->style())) {
            // Keep the field's own palette (its clear base and tertiary placeholder).
            const QPalette own = edit->palette();
            // apply replaces the palette, so the copy has to be taken before it and put back
            // after.
            apply(edit);
            edit->setPalette(own);
        }
    }
}

} // namespace bl
