/*
 * Paints menus, scroll bars and tool buttons from one shared set of colours, and leaves what
 * neither this code nor its field and button helpers claim to Fusion. Measuring and painting are
 * tied together: sizeFromContents reserves the columns that drawMenuItem later cuts off a row, and
 * subControlRect yields the same scroll bar handle that drawScrollBar paints. A change to a row
 * constant or a section's font therefore has to suit both sides. Colours are read through
 * m_colours at each paint and not copied into the style.
 */
#include "platform/gui/surface_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QStyleOptionSlider>
#include <QStyleOptionSpinBox>
#include <QStyleOptionToolButton>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // A row: the selection's inset from the panel's edges, the check mark's column, the gaps.
    constexpr int rowInset = 4;
    // Ordinary rows and section titles reserve this column whether or not anything in the menu can
    // be checked, so their texts start on one line.
    constexpr int checkColumn = 22;
    constexpr int iconGap = 6;
    constexpr int textEndPadding = 14;
    constexpr int shortcutGap = 24;
    // Added to a row's width only for a submenu, and cut from its trailing edge when the row is
    // drawn.
    constexpr int arrowWidth = 12;
    constexpr int separatorHeight = 9;
    constexpr int panelPadding = 4;
    // The handle's air on each side across the bar, and at its ends.
    constexpr int handleInset = 2;

    // A menu section's title: smaller and semibold.
    QFont sectionFont(QFont font)
    {
        font.setWeight(QFont::DemiBold);
        // A font sized in points reports a pixel size of -1, so each unit is reduced in its own
        // branch. A 13 px font becomes 11 px, while a 10 px one stops at the floor of 9.
        if (font.pixelSize() > 0)
            font.setPixelSize(std::max(9, font.pixelSize() - 2));
        else
            font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1.5));
        return font;
    }

    // Strokes a tick of fixed size about the centre of `box`; the box only places it and never
    // scales it. The painter is saved and restored, so the pen and the antialiasing do not leak
    // into the text drawn next.
    void drawCheck(QPainter* painter, const QRectF& box, const QColor& colour)
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        const QPointF c = box.center();
        QPainterPath tick;
        tick.moveTo(c.x() - 4, c.y() + 0.2);
        tick.lineTo(c.x() - 1.2, c.y() + 3);
        tick.lineTo(c.x() + 4.2, c.y() - 3.6);
        painter->drawPath(tick);
        painter->restore();
    }

    void drawArrow(QPainter* painter, const QRectF& box, const QColor& colour, bool pointsLeft)
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = box.center();
        const double d = pointsLeft ? 1.5 : -1.5;
        QPainterPath chevron;
        chevron.moveTo(c.x() - d, c.y() - 3.5);
        chevron.lineTo(c.x() + d, c.y());
        chevron.lineTo(c.x() - d, c.y() + 3.5);
        painter->drawPath(chevron);
        painter->restore();
    }

    // The length of a scroll bar's handle and where it starts along `length`.
    std::pair<int, int> handleSpan(const QStyleOptionSlider& bar, int length, int least)
    {
        // Widened to 64 bits before subtracting, since the ends of an int range can lie further
        // apart than an int holds.
        const qint64 range = qint64(bar.maximum) - bar.minimum;
        int size = length;
        if (range > 0) {
            // The handle takes the share of the track that one page takes of the whole content.
            // With values 0 to 300, a page of 100 and a track of 200, that is 100 * 200 / 400 =
            // 50. A page step of 0 gives 0 here and is raised by the clamp below.
            size = int(qint64(bar.pageStep) * length / (range + std::max(bar.pageStep, 1)));
            // The lower bound is itself capped at the track's length, because std::clamp needs its
            // low end not to exceed its high end; a bar shorter than `least` gets a handle that
            // fills it.
            size = std::clamp(size, std::min(least, length), length);
        }
        // The handle can only travel over what it leaves free. In the example above that is 200 -
        // 50 = 150, so a position of 150 out of 300 starts it at 75. Without a range the handle
        // fills the bar and starts at 0.
        const int start = QStyle::sliderPositionFromValue(
            bar.minimum, bar.maximum, bar.sliderPosition, length - size, bar.upsideDown);
        return { start, size };
    }

} // namespace

// The proxy takes ownership of the Fusion instance created here, so each surface's style has a
// base of its own, whatever style the application runs. `colours` must not be null: the drawing
// code dereferences it without a check.
SurfaceStyle::SurfaceStyle(std::shared_ptr<const SurfaceColours> colours)
    : QProxyStyle(QStyleFactory::create(u"Fusion"_s))
    , m_colours(std::move(colours))
{
}

// The half-pixel inset puts the one-pixel pen on the centres of the outermost pixels, which keeps
// the hairline sharp and inside `rect`.
void SurfaceStyle::drawPanel(QPainter* painter, const QRect& rect) const
{
    painter->save();
    painter->fillRect(rect, m_colours->background);
    painter->setPen(QPen(m_colours->hairline(), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
}

void SurfaceStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    switch (element) {
    case PE_PanelMenu:
        drawPanel(painter, option->rect);
        return;
    // Only the border is drawn here, with no fill, so that a frame painted after the rows does not
    // cover them.
    case PE_FrameMenu: {
        painter->save();
        painter->setPen(QPen(m_colours->hairline(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        return;
    }
    default:
        // Each helper returns true once it has drawn the element, so the chain stops at the first
        // taker and Fusion paints only what both decline.
        if (!drawFieldPrimitive(element, option, painter, widget)
            && !drawButtonPrimitive(element, option, painter, widget))
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void SurfaceStyle::drawControl(
    ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    switch (element) {
    case CE_MenuItem:
        // An option of another type fails the cast and leaves the switch for Fusion's drawing at
        // the end.
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            drawMenuItem(*item, painter);
            return;
        }
        break;
    // The space around the rows gets the same fill as the rows themselves, so no seam shows
    // between them.
    case CE_MenuEmptyArea:
    case CE_MenuHMargin:
    case CE_MenuVMargin:
        painter->fillRect(option->rect, m_colours->background);
        return;
    case CE_MenuScroller: {
        painter->fillRect(option->rect, m_colours->background);
        const bool down = option->state & State_DownArrow;
        painter->save();
        painter->translate(option->rect.center());
        painter->rotate(down ? 90 : -90);
        drawArrow(painter, QRectF(-6, -6, 12, 12), m_colours->secondaryText, false);
        painter->restore();
        return;
    }
    default:
        if (drawButtonControl(element, option, painter, widget))
            return;
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void SurfaceStyle::drawMenuItem(const QStyleOptionMenuItem& item, QPainter* painter) const
{
    const SurfaceColours& c = *m_colours;
    const QRect rect = item.rect;
    painter->save();
    // The whole row is filled first, because the selection is inset and rounded and would
    // otherwise leave its corners and sides unpainted.
    painter->fillRect(rect, c.background);
    if (item.menuItemType == QStyleOptionMenuItem::EmptyArea || item.menuItemType == QStyleOptionMenuItem::Margin) {
        painter->restore();
        return;
    }
    const bool rightToLeft = item.direction == Qt::RightToLeft;
    if (item.menuItemType == QStyleOptionMenuItem::Separator) {
        if (item.text.isEmpty()) {
            // QRect::center() gives whole coordinates; the added half puts the one-pixel line in
            // the middle of a pixel row instead of across two.
            const double y = rect.center().y() + 0.5;
            painter->setPen(QPen(c.hairline(), 1));
            painter->drawLine(QPointF(rect.left() + rowInset + 6, y), QPointF(rect.right() + 1 - rowInset - 6, y));
        } else {
            // A section title: smaller, in the secondary colour.
            painter->setFont(sectionFont(item.font));
            // The font set just above has to be the one sizeFromContents measures the title with,
            // or a long title could outgrow its row.
            painter->setPen(c.secondaryText);
            const QRect text = rect.adjusted(rowInset + checkColumn, 0, -textEndPadding, 0);
            painter->drawText(text, Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft), item.text);
        }
        painter->restore();
        return;
    }

    const bool enabled = item.state & State_Enabled;
    // A disabled row never counts as selected, even when the menu marks it as the current one.
    const bool selected = enabled && (item.state & State_Selected);
    if (selected) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(c.selection());
        painter->drawRoundedRect(QRectF(rect.adjusted(rowInset, 0, -rowInset, 0)), 5, 5);
    }
    // `ink` is for the text and the check mark, `quiet` for the shortcut and the submenu arrow. On
    // a selected row both become the selection's text colour, so the quieter parts stay readable
    // on the fill.
    const QColor ink = !enabled ? c.disabledText() : selected ? c.selectionText() : c.text;
    const QColor quiet = !enabled ? c.disabledText() : selected ? c.selectionText() : c.secondaryText;

    // From the leading edge: the check column, the icon, the text; at the trailing edge the arrow of
    // a submenu and the shortcut.
    QRect lead = rect.adjusted(rowInset, 0, -rowInset, 0);
    // Cuts a box of `width` off the leading edge of `lead` and moves that edge inwards, so the
    // calls must follow the visual order. From a `lead` spanning 4 to 195, place(22) returns 4 to
    // 25 and leaves 26 to 195; right to left it returns 174 to 195. The + 1 is there because
    // QRect::right() is the last pixel inside.
    const auto place = [&](int width) {
        const QRect box = rightToLeft ? QRect(lead.right() + 1 - width, lead.top(), width, lead.height())
                                      : QRect(lead.left(), lead.top(), width, lead.height());
        if (rightToLeft)
            lead.setRight(lead.right() - width);
        else
            lead.setLeft(lead.left() + width);
        return box;
    };
    const QRect check = place(checkColumn);
    if (item.checkType != QStyleOptionMenuItem::NotCheckable && item.checked)
        drawCheck(painter, QRectF(check).adjusted(2, 0, 0, 0), ink);
    // maxIconWidth belongs to the whole menu, so a row without an icon still gives up the column
    // and its text lines up with the others.
    if (item.maxIconWidth > 0) {
        const QRect iconBox = place(item.maxIconWidth + iconGap);
        if (!item.icon.isNull()) {
            // The icon is a square that keeps two pixels of air above and below, even when the
            // column is wider than the row is high.
            const int side = std::min(item.maxIconWidth, rect.height() - 4);
            const QIcon::Mode mode = !enabled ? QIcon::Disabled : selected ? QIcon::Selected : QIcon::Normal;
            // The device's pixel ratio is passed so that the icon is rendered at full resolution
            // on a scaled screen.
            const QPixmap pixmap = item.icon.pixmap(QSize(side, side), painter->device()->devicePixelRatioF(), mode);
            // The + 1 makes up for QRect::center() rounding down on even heights. In a row of 24
            // starting at 0 the centre is 11, so an icon of 16 starts at 11 - 8 + 1 = 4 and leaves
            // 4 pixels on both sides.
            const QRect at(rightToLeft ? iconBox.right() + 1 - side : iconBox.left(), rect.center().y() - side / 2 + 1,
                side, side);
            painter->drawPixmap(at, pixmap);
        }
    }
    // What the leading columns left over, less six pixels at the trailing edge, so that neither
    // arrow nor shortcut touches the end of the selection.
    QRect trail = lead.adjusted(rightToLeft ? 6 : 0, 0, rightToLeft ? 0 : -6, 0);
    if (item.menuItemType == QStyleOptionMenuItem::SubMenu) {
        const QRect arrow = rightToLeft
            ? QRect(trail.left(), trail.top(), arrowWidth, trail.height())
            : QRect(trail.right() + 1 - arrowWidth, trail.top(), arrowWidth, trail.height());
        drawArrow(painter, arrow, quiet, rightToLeft);
        // The arrow's width comes off before the texts are drawn, which keeps the shortcut and the
        // label clear of it.
        if (rightToLeft)
            trail.setLeft(trail.left() + arrowWidth);
        else
            trail.setRight(trail.right() - arrowWidth);
    }
    QString text = item.text;
    QString shortcut;
    // Qt passes the label and the shortcut as one string with a tab between them: "Save\tCtrl+S"
    // becomes "Save" and "Ctrl+S". Without a tab the shortcut stays empty.
    if (const qsizetype tab = text.indexOf(u'\t'); tab >= 0) {
        shortcut = text.mid(tab + 1);
        text.truncate(tab);
    }
    painter->setFont(item.font);
    // Mnemonics work without their underlines, as in the desktop's own menus.
    const int flags = Qt::AlignVCenter | Qt::TextHideMnemonic | Qt::TextSingleLine;
    if (!shortcut.isEmpty()) {
        painter->setPen(quiet);
        painter->drawText(trail, flags | (rightToLeft ? Qt::AlignLeft : Qt::AlignRight), shortcut);
    }
    painter->setPen(ink);
    const QString shown = item.fontMetrics.elidedText(text, Qt::ElideRight, std::max(0, trail.width()));
    painter->drawText(trail, flags | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft), shown);
    painter->restore();
}

QSize SurfaceStyle::sizeFromContents(
    ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const
{
    // The order matters: fields and buttons are answered from their contents alone, and whatever
    // they do not claim goes on to the cases below.
    if (type == CT_ComboBox || type == CT_SpinBox)
        return fieldSize(type, size);
    if (const std::optional<QSize> button = buttonSize(type, option, size))
        return *button;
    // A text field is measured by Fusion first, and that result is then adjusted for the inset
    // text.
    if (type == CT_LineEdit)
        return textFieldSize(option, widget, QProxyStyle::sizeFromContents(type, option, size, widget));
    if (type == CT_MenuItem) {
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            // Four pixels of air above and below the text, but at least 22 in all: a font 17 high
            // gives 25, one 12 high gives 22.
            const int rowHeight = std::max(22, item->fontMetrics.height() + 8);
            if (item->menuItemType == QStyleOptionMenuItem::Separator) {
                if (item->text.isEmpty())
                    return { size.width(), separatorHeight };
                // Measured with the reduced section font, as it is drawn; the item's own metrics
                // would come out too wide.
                const int title = QFontMetrics(sectionFont(item->font)).horizontalAdvance(item->text);
                return { std::max(size.width(), rowInset + checkColumn + title + textEndPadding + rowInset),
                    rowHeight };
            }
            QString text = item->text;
            int shortcut = 0;
            if (const qsizetype tab = text.indexOf(u'\t'); tab >= 0) {
                shortcut = item->fontMetrics.horizontalAdvance(text.mid(tab + 1));
                text.truncate(tab);
            }
            // The width the menu reserves for shortcuts counts in rows that have none, so the rows
            // agree on the shortcut column.
            shortcut = std::max(shortcut, item->reservedShortcutWidth);
            // A label 60 wide needs 4 + 22 + 60 + 14 + 4 = 104. An icon column of 16 adds 22 and a
            // shortcut of 40 adds 64, which makes 190. Measuring with TextShowMnemonic leaves the
            // mnemonic's ampersand out of the width.
            int width = rowInset + checkColumn + item->fontMetrics.size(Qt::TextShowMnemonic, text).width()
                + textEndPadding + rowInset;
            if (item->maxIconWidth > 0)
                width += item->maxIconWidth + iconGap;
            if (shortcut > 0)
                width += shortcutGap + shortcut;
            if (item->menuItemType == QStyleOptionMenuItem::SubMenu)
                width += arrowWidth;
            return { width, rowHeight };
        }
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

int SurfaceStyle::styleHint(
    StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returned) const
{
    // A menu's sections show their titles.
    if (hint == SH_Menu_SupportsSections)
        return 1;
    // Tooltips are opaque windows in the surface's colours.
    if (hint == SH_ToolTipLabel_Opacity)
        return 255;
    return QProxyStyle::styleHint(hint, option, widget, returned);
}

int SurfaceStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    // Room for the one-pixel hairline that drawPanel puts around the menu.
    case PM_MenuPanelWidth:
        return 1;
    case PM_MenuVMargin:
        return panelPadding;
    // Rows run to the panel's border; the gap beside the selection comes from rowInset, inside the
    // row.
    case PM_MenuHMargin:
        return 0;
    case PM_MenuScrollerHeight:
        return 14;
    case PM_MenuTearoffHeight:
        return 0;
    case PM_ScrollBarExtent:
        return scrollBarExtent;
    // The shortest handle, which handleSpan receives through subControlRect, so that a very long
    // page still leaves something to grab.
    case PM_ScrollBarSliderMin:
        return 24;
    default:
        if (const std::optional<int> button = buttonMetric(metric))
            return *button;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QRect SurfaceStyle::subControlRect(
    ComplexControl control, const QStyleOptionComplex* option, SubControl sub, const QWidget* widget) const
{
    if (control == CC_ComboBox || control == CC_SpinBox) {
        // An empty result means the part is not one the field code places, and Fusion's geometry
        // is used instead.
        if (const std::optional<QRect> part = fieldSubControlRect(control, option->rect, sub))
            return *part;
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect r = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? r.width() : r.height();
    // The minimum is asked for through pixelMetric, so the handle that is drawn and the one that
    // is hit share one source.
    const auto [start, size] = handleSpan(*bar, length, pixelMetric(PM_ScrollBarSliderMin, option, widget));
    const auto along = [&](int from, int span) {
        return horizontal ? QRect(r.left() + from, r.top(), span, r.height())
                          : QRect(r.left(), r.top() + from, r.width(), span);
    };
    // The three parts tile the bar without gap or overlap. With a track of 200 and a handle of 50
    // at 75, the page areas are 0 to 75 and 125 to 200, so a press anywhere lands in exactly one
    // of them.
    switch (sub) {
    case SC_ScrollBarSlider:
        return along(start, size);
    case SC_ScrollBarSubPage:
        return along(0, start);
    case SC_ScrollBarAddPage:
        return along(start + size, length - start - size);
    case SC_ScrollBarGroove:
        return r;
    default:
        // No arrow buttons, no first and last: the handle's track is the whole bar.
        return {};
    }
}

void SurfaceStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            drawScrollBar(*bar, painter);
            return;
        }
    }
    if (control == CC_ComboBox) {
        drawComboBox(*option, painter, widget);
        return;
    }
    if (control == CC_SpinBox) {
        if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option)) {
            drawSpinBox(*spin, painter, widget);
            return;
        }
    }
    // A button with a separate menu part keeps Fusion's two faces.
    if (control == CC_ToolButton) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
            button && !(button->subControls & SC_ToolButtonMenu)) {
            drawToolButton(*button, painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void SurfaceStyle::drawToolButton(const QStyleOptionToolButton& button, QPainter* painter, const QWidget* widget) const
{
    const bool enabled = button.state & State_Enabled;
    const bool down = enabled && (button.state & (State_Sunken | State_On));
    const bool hovered = enabled && (button.state & State_MouseOver);
    const QRectF face = QRectF(button.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    // Never more than half the shorter side: a face 7 high gets a radius of 3.5 instead of 6.
    const double radius = std::min(toolButtonRadius, std::min(face.width(), face.height()) / 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (button.state & State_AutoRaise) {
        // Nothing at rest; a wash of the surface's text colour under the pointer, deeper while held
        // or while its menu is open.
        if (down || hovered) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(m_colours->wash(down));
            painter->drawRoundedRect(face, radius, radius);
        }
    } else {
        // The surface's bordered button: one flat face with a hairline.
        const QPalette& palette = button.palette;
        painter->setPen(QPen(m_colours->hairline(), 1));
        // The fill comes from the button's own palette, not from the shared colours, so a palette
        // set on a single button takes effect.
        painter->setBrush(palette.color(QPalette::Button));
        painter->drawRoundedRect(face, radius, radius);
        if (down || hovered) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(m_colours->wash(down));
            painter->drawRoundedRect(face, radius, radius);
        }
    }
    // The ring needs both states, so focus gained by a click does not show it.
    if ((button.state & State_HasFocus) && (button.state & State_KeyboardFocusChange)) {
        QColor ring = m_colours->accent;
        ring.setAlphaF(0.5f);
        painter->setPen(QPen(ring, 2));
        painter->setBrush(Qt::NoBrush);
        // The ring's centre line lies one pixel inside the button's rect, so its two-pixel pen
        // covers exactly the outer two pixels and is not clipped.
        painter->drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    painter->restore();

    // The label stays in place when held, and no arrow marks a menu: the button says what it opens.
    QStyleOptionToolButton label = button;
    label.state &= ~(State_Sunken | State_On);
    // Goes through this style's own pixelMetric, where buttonMetric may answer before Fusion does.
    const int frame = pixelMetric(PM_DefaultFrameWidth, &button, widget);
    label.rect = button.rect.adjusted(frame, frame, -frame, -frame);
    // Calls the base class directly, so the label does not pass through this style's own
    // drawControl and its button code.
    QProxyStyle::drawControl(CE_ToolButtonLabel, &label, painter, widget);
}

void SurfaceStyle::drawScrollBar(const QStyleOptionSlider& bar, QPainter* painter) const
{
    // With nothing to scroll, or when disabled, the bar paints nothing at all; otherwise only the
    // handle is drawn, never a track.
    if (bar.minimum == bar.maximum || !(bar.state & State_Enabled))
        return;
    // No widget is at hand, and none is needed: the scroll bar branches of subControlRect and
    // pixelMetric do not look at it.
    const QRect handle = subControlRect(CC_ScrollBar, &bar, SC_ScrollBarSlider, nullptr);
    // The second condition keeps the handle highlighted during a drag when the pointer has strayed
    // off the bar.
    const bool active
        = (bar.state & State_MouseOver) || ((bar.activeSubControls & SC_ScrollBarSlider) && (bar.state & State_Sunken));
    // A bar 10 wide leaves a handle 6 wide with a radius of 3, so its ends are half circles.
    const QRectF shape = QRectF(handle).adjusted(handleInset, handleInset, -handleInset, -handleInset);
    const double radius = std::min(shape.width(), shape.height()) / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_colours->scrollHandle(active));
    painter->drawRoundedRect(shape, radius, radius);
    painter->restore();
}

} // namespace bl
