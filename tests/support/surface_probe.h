#pragma once

// Opens the popups a user opens (a drop-down's list, a context menu, a menu) and measures how they
// are drawn: the fill, the contrast of each row's text, the check mark. Header only: the tests that
// use it link Qt Widgets.

#include "platform/gui/surface_look.h"
#include "platform/surface_colours.h"
#include "support/image_probe.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStringList>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <QStyleOptionSpinBox>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace bl::test {

// The popup's window drawn as the screen shows it, at `scale`.
inline QImage drawnPopup(QWidget* popup, qreal scale)
{
    QImage image((QSizeF(popup->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::magenta);
    popup->render(&image);
    return image;
}

// Opens `combo`'s list; returns its window.
inline QWidget* openDropDown(QComboBox* combo)
{
    combo->showPopup();
    return combo->view()->window();
}

// A right click on `field`: returns the context menu it opens, if any.
inline QMenu* openContextMenu(QWidget* field)
{
    const QPoint at(4, field->height() / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, field->mapToGlobal(at));
    QApplication::sendEvent(field, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

inline void closePopups()
{
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

// The WCAG contrast ratio of two opaque colours.
inline double contrastOf(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a.toRgb()), lb = luminance(b.toRgb());
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline QColor colourAt(const QImage& image, QPointF logical) { return QColor::fromRgba(pixelAt(image, logical)); }

// The strongest contrast between any pixel of `logical` and `background`.
inline double inkContrast(const QImage& image, const QRectF& logical, const QColor& background)
{
    const qreal scale = image.devicePixelRatio();
    const QRect device = QRectF(logical.topLeft() * scale, logical.size() * scale).toAlignedRect() & image.rect();
    double best = 1;
    for (int y = device.top(); y <= device.bottom(); ++y) {
        for (int x = device.left(); x <= device.right(); ++x)
            best = std::max(best, contrastOf(QColor::fromRgba(image.pixel(x, y)), background));
    }
    return best;
}

// Whether two opaque colours are the same to the eye (a few steps apart at most).
inline bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// One row of an open popup, in the popup's coordinates.
struct PopupRow {
    QString text;
    QRect rect;
    bool checked = false;
    bool enabled = true;
    int wanted = 0; // the width the row asks for, where the popup does not size itself to its rows
};

inline QList<PopupRow> menuRows(QMenu* menu)
{
    QList<PopupRow> rows;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        rows.append({ action->text(), menu->actionGeometry(action), action->isChecked(), action->isEnabled() });
    }
    return rows;
}

inline QList<PopupRow> dropDownRows(QComboBox* combo)
{
    QList<PopupRow> rows;
    QAbstractItemView* view = combo->view();
    QWidget* window = view->window();
    for (int row = 0; row < combo->count(); ++row) {
        const QModelIndex index = combo->model()->index(row, combo->modelColumn(), combo->rootModelIndex());
        const QRect rect = view->visualRect(index);
        rows.append({ combo->itemText(row), QRect(view->viewport()->mapTo(window, rect.topLeft()), rect.size()),
            row == combo->currentIndex(), true, view->sizeHintForIndex(index).width() });
    }
    return rows;
}

// What is wrong with an open popup drawn in `image` against the colours of its surface: a fill not
// the surface's, a row cut short, text under 4.5:1 on its row (3:1 on a disabled one), a check mark missing on the
// current row or shown on another. `textStart` is where a row's text begins after the check column (and icon).
inline QStringList popupFaults(
    const QImage& image, QSize size, const QList<PopupRow>& rows, const SurfaceColours& colours, int textStart = 26)
{
    using namespace Qt::StringLiterals;
    QStringList faults;
    const QColor fill = colourAt(image, QPointF(size.width() - 2.5, size.height() / 2.0));
    if (!near(fill, colours.background))
        faults.append(u"fill %1, not %2"_s.arg(fill.name(), colours.background.name()));
    if (rows.isEmpty())
        faults.append(u"no rows"_s);
    for (const PopupRow& row : rows) {
        // The popup's inside: its size less its hairline on each side.
        if (size.width() - 2 < row.wanted)
            faults.append(u"\"%1\" cut to %2 px of %3"_s.arg(row.text).arg(size.width() - 2).arg(row.wanted));
        // The row's own ground: the fill, or the selection under the pointer.
        const QColor ground = colourAt(image, QPointF(row.rect.left() + 6.5, row.rect.center().y() + 0.5));
        const QRectF text = QRectF(row.rect).adjusted(textStart, 1, -4, -1);
        // A row that cannot be chosen is dimmer, still plain to see.
        const double ink = inkContrast(image, text, ground);
        if (ink < (row.enabled ? 4.5 : 3.0))
            faults.append(u"\"%1\" at %2:1"_s.arg(row.text).arg(ink, 0, 'f', 2));
        const QRectF check(row.rect.left() + 8, row.rect.top() + 2, 16, row.rect.height() - 4);
        const double mark = inkContrast(image, check, ground);
        if (row.checked && mark < 3)
            faults.append(u"\"%1\" is current but unmarked"_s.arg(row.text));
        if (!row.checked && mark > 1.3)
            faults.append(u"\"%1\" is marked but not current"_s.arg(row.text));
    }
    return faults;
}

// Draws an open popup at `scale`, saves it as `name` for a person to look at, and tells what is wrong
// with it (see popupFaults).
inline QStringList lookOfOpenPopup(QWidget* popup, const QList<PopupRow>& rows, const SurfaceColours& colours,
    qreal scale, const QString& name, int textStart = 26)
{
    const QImage image = drawnPopup(popup, scale);
    saveArtifact(image, name);
    return popupFaults(image, popup->size(), rows, colours, textStart);
}

inline QStyleOptionSlider sliderOption(const QScrollBar* bar)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    return option;
}

// A scroll bar drawn thin, dark or light as its surface, without arrow buttons.
inline QStringList scrollBarFaults(QScrollBar* bar, int extent)
{
    using namespace Qt::StringLiterals;
    QStringList faults;
    const int breadth = bar->orientation() == Qt::Vertical ? bar->width() : bar->height();
    if (breadth != extent)
        faults.append(u"%1 px across, not %2"_s.arg(breadth).arg(extent));
    const QStyleOptionSlider option = sliderOption(bar);
    for (const auto sub : { QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine }) {
        if (!bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, sub, bar).isEmpty())
            faults.append(u"an arrow button"_s);
    }
    return faults;
}

// The scroll bars shown under `root`: those of every scroll area, the root's own popups aside.
inline QList<QScrollBar*> shownScrollBars(QWidget* root)
{
    QList<QScrollBar*> bars;
    for (QAbstractScrollArea* area : root->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisible() || area->window() != root->window())
            continue;
        for (QScrollBar* bar : { area->verticalScrollBar(), area->horizontalScrollBar() }) {
            if (bar->isVisible())
                bars.append(bar);
        }
    }
    return bars;
}

// What is wrong with the scroll bars shown under `root`, drawn in `image` (of `root`'s window): each
// thin and without arrows (see scrollBarFaults), drawn in the surface's look, its track the ground
// beside it, and its handle a soft bar on it.
inline QStringList scrollBarsFaults(QWidget* root, const QImage& image, int extent)
{
    using namespace Qt::StringLiterals;
    QStringList faults;
    QWidget* window = root->window();
    for (QScrollBar* bar : shownScrollBars(root)) {
        const QString name = bar->parentWidget() && bar->parentWidget()->parentWidget()
            ? QString::fromLatin1(bar->parentWidget()->parentWidget()->metaObject()->className())
            : u"scroll bar"_s;
        for (const QString& fault : scrollBarFaults(bar, extent))
            faults.append(name + u": "_s + fault);
        if (!SurfaceLook::isStyled(bar))
            faults.append(name + u": not in the surface's look"_s);
        const bool vertical = bar->orientation() == Qt::Vertical;
        const QRectF frame(bar->mapTo(window, QPoint(0, 0)), bar->size());
        // The bar and the ground just before it.
        const QRectF looked = vertical ? frame.adjusted(-3, 0, 0, 0) : frame.adjusted(0, -3, 0, 0);
        if (!QRectF(QPointF(), image.deviceIndependentSize()).contains(looked)) {
            faults.append(name + u": outside the drawn window"_s);
            continue;
        }
        // The ground just before the bar, across from each point looked at.
        const auto groundAt = [&](double along) {
            return vertical ? colourAt(image, QPointF(frame.left() - 2.5, frame.top() + along))
                            : colourAt(image, QPointF(frame.left() + along, frame.top() - 2.5));
        };
        const auto across = [&](double from, double to) {
            return vertical ? QRectF(frame.left(), frame.top() + from, frame.width() - 1, to - from)
                            : QRectF(frame.left() + from, frame.top(), to - from, frame.height() - 1);
        };
        const double length = vertical ? frame.height() : frame.width();
        const QStyleOptionSlider option = sliderOption(bar);
        const QRect handle
            = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        const double handleFrom = vertical ? handle.top() : handle.left();
        const double handleTo = vertical ? handle.bottom() + 1 : handle.right() + 1;
        // The track past the handle, short of the far end, where the frame around it may round off:
        // each line across it is the ground just before it.
        double track = 1;
        QColor worst;
        for (double at = handleTo + 4; at < length - 12; at += 1) {
            const QColor ground = groundAt(at + 0.5);
            const double line = inkContrast(image, across(at, at + 1), ground);
            if (line > track) {
                track = line;
                worst = ground;
            }
        }
        if (track > 1.05)
            faults.append(
                u"%1: its track stands out from the ground %2 at %3:1"_s.arg(name, worst.name()).arg(track, 0, 'f', 2));
        const double middle = (handleFrom + handleTo) / 2;
        const double stands = inkContrast(image, across(middle - 4, middle + 4), groundAt(middle));
        if (stands < 1.5 || stands > 6)
            faults.append(u"%1: its handle at %2:1 on the ground"_s.arg(name).arg(stands, 0, 'f', 2));
    }
    return faults;
}

// A control and a few points around it, as its window draws them over a dark desktop (behind a
// translucent window), at `scale`.
struct ControlShot {
    static constexpr int margin = 4;
    const QWidget* control;
    qreal scale;

    QRect area() const
    {
        return QRect(control->mapTo(control->window(), QPoint(0, 0)), control->size())
            .adjusted(-margin, -margin, margin, margin);
    }
    QImage operator()() const
    {
        const QRect where = area();
        QImage image((QSizeF(where.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(QColor(28, 28, 30));
        control->window()->render(&image, QPoint(), QRegion(where));
        return image;
    }
};

// What is wrong with a tool button as drawn at rest, under the pointer and held (as while its menu
// is open), over what lies behind it in its window: a face of more than one colour (a bevel), a box
// that stands out from the ground (one of another scheme), a face at rest or a border on a
// borderless one, an arrow beside a symbol that opens a menu, or, unless it is disabled and meant to
// look off, its symbol and text under 3:1 on its face. The three are saved side by side as `name`
// for a person to look at.
inline QStringList toolButtonFaults(QToolButton* button, qreal scale, const QString& name)
{
    using namespace Qt::StringLiterals;
    constexpr int margin = ControlShot::margin;
    const ControlShot drawn { button, scale };
    const QRect area = drawn.area();
    const QString title = button->text().isEmpty() ? button->objectName() : button->text();
    const QString named = title.isEmpty() ? button->accessibleName() : title;
    QStringList faults;
    QList<QImage> shots;
    for (const QString& state : { u"at rest"_s, u"under the pointer"_s, u"held"_s }) {
        button->setAttribute(Qt::WA_UnderMouse, state != u"at rest"_s);
        button->setDown(state == u"held"_s);
        const QImage image = drawn();
        button->setDown(false);
        button->setAttribute(Qt::WA_UnderMouse, false);
        shots.append(image);
        const QSizeF size = button->size();
        // What lies around the button: the colour most of four points just outside it share.
        QList<QColor> around { colourAt(image, QPointF(1.5, margin + size.height() / 2)),
            colourAt(image, QPointF(area.width() - 1.5, margin + size.height() / 2)),
            colourAt(image, QPointF(margin + size.width() / 2, 1.5)),
            colourAt(image, QPointF(margin + size.width() / 2, area.height() - 1.5)) };
        QColor ground = around.first();
        int best = 0;
        for (const QColor& candidate : around) {
            const int count = int(
                std::count_if(around.cbegin(), around.cend(), [&](const QColor& c) { return near(c, candidate, 2); }));
            if (count > best) {
                best = count;
                ground = candidate;
            }
        }
        // Above and below the symbol and text, which sit in the middle.
        const QColor top = colourAt(image, QPointF(margin + size.width() / 2, margin + 2.5));
        const QColor bottom = colourAt(image, QPointF(margin + size.width() / 2, margin + size.height() - 2.5));
        if (!near(top, bottom, 3))
            faults.append(
                u"\"%1\" %2: a face of more than one colour (%3, %4)"_s.arg(named, state, top.name(), bottom.name()));
        // A face of the other scheme: a light box in a dark window, or a dark one in a light window.
        if (contrastOf(top, ground) > 3)
            faults.append(u"\"%1\" %2: a %3 box on %4"_s.arg(named, state, top.name(), ground.name()));
        if (state == u"at rest"_s && button->autoRaise() && !near(top, ground, 3))
            faults.append(u"\"%1\" at rest: a %2 face on %3"_s.arg(named, top.name(), ground.name()));
        // The face's outermost line of pixels blends it into the ground; a border is darker or
        // lighter than both.
        const QColor edge = colourAt(image, QPointF(margin + size.width() / 2, margin + 0.5 / scale));
        const int lowest = std::min(top.lightness(), ground.lightness());
        const int highest = std::max(top.lightness(), ground.lightness());
        if (button->autoRaise() && (edge.lightness() < lowest - 8 || edge.lightness() > highest + 8))
            faults.append(u"\"%1\" %2: a %3 border"_s.arg(named, state, edge.name()));
        if (button->menu() && button->popupMode() == QToolButton::InstantPopup) {
            const QRectF corner(margin + size.width() - 7, margin + size.height() - 7, 5, 5);
            if (inkContrast(image, corner, top) > 1.5)
                faults.append(u"\"%1\" %2: an arrow in its corner"_s.arg(named, state));
        }
        const double ink = inkContrast(image, QRectF(margin + 3, margin + 3, size.width() - 6, size.height() - 6), top);
        if (ink < 3 && button->isEnabled())
            faults.append(
                u"\"%1\" %2: its symbol at %3:1 on %4"_s.arg(named, state).arg(ink, 0, 'f', 2).arg(top.name()));
    }
    QImage strip(QSize(shots.first().width() * 3, shots.first().height()), QImage::Format_ARGB32_Premultiplied);
    strip.setDevicePixelRatio(scale);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    for (int i = 0; i < 3; ++i)
        painter.drawImage(QPoint(i * area.width(), 0), shots.at(i));
    painter.end();
    saveArtifact(strip, name);
    return faults;
}

// What is wrong with a drop-down's or a stepper's face as drawn at rest, under the pointer and, for a
// drop-down, open, over what lies behind it in its window: a face of more than one colour down its
// height (a gradient, a bevel's highlight), on the text side or under the arrows, or across it (a
// field inside with a fill of its own); a box that stands
// out from the ground (one of another scheme); its text or its arrows under 3:1 on its face. The
// states are saved side by side as `name` for a person to look at.
inline QStringList fieldFaults(QWidget* control, qreal scale, const QString& name)
{
    using namespace Qt::StringLiterals;
    constexpr int margin = ControlShot::margin;
    auto* combo = qobject_cast<QComboBox*>(control);
    auto* spin = qobject_cast<QAbstractSpinBox*>(control);
    if (!combo && !spin)
        return { u"%1 is neither a drop-down nor a stepper"_s.arg(name) };
    const ControlShot drawn { control, scale };
    const QRect area = drawn.area();
    // The text's room and the arrows', as the control's own style lays them out.
    QRect text, arrows;
    if (combo) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        text = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        arrows = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
    } else {
        QStyleOptionSpinBox option;
        option.initFrom(spin);
        option.buttonSymbols = spin->buttonSymbols();
        option.frame = spin->hasFrame();
        text = spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, spin);
        arrows = spin->style()
                     ->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin)
                     .united(spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, spin));
    }
    const QString named = control->accessibleName().isEmpty()
        ? QString::fromLatin1(control->metaObject()->className()) + u" in "_s + name
        : control->accessibleName();
    QStringList faults;
    QList<QImage> shots;
    QStringList states { u"at rest"_s, u"under the pointer"_s };
    if (combo)
        states.append(u"open"_s);
    for (const QString& state : states) {
        control->setAttribute(Qt::WA_UnderMouse, state == u"under the pointer"_s);
        if (state == u"open"_s) {
            combo->showPopup();
            QCoreApplication::processEvents();
        }
        const QImage image = drawn();
        if (state == u"open"_s)
            combo->hidePopup();
        control->setAttribute(Qt::WA_UnderMouse, false);
        shots.append(image);
        const QSizeF size = control->size();
        const QPointF origin(margin, margin);
        const QColor ground = colourAt(image, QPointF(1.5, margin + size.height() / 2));
        // Down the face a few pixels in from its leading edge, before the text, and down the arrows'
        // column beside the arrows: one colour each, top to bottom.
        for (const double x : { 4.5, arrows.left() + 2.5 }) {
            const QColor first = colourAt(image, origin + QPointF(x, 4.5));
            for (double y = 4.5; y < size.height() - 4; y += 1) {
                const QColor here = colourAt(image, origin + QPointF(x, y));
                if (!near(here, first, 1)) {
                    faults.append(u"\"%1\" %2: a face of more than one colour (%3 at the top, %4 %5 px down)"_s
                                      .arg(named, state, first.name(), here.name())
                                      .arg(y - 0.5));
                    break;
                }
            }
        }
        // Along the top of the text's room to the arrows: a field inside filled apart from the face
        // shows here.
        const QColor lead = colourAt(image, origin + QPointF(4.5, 4.5));
        for (double x = 4.5; x < arrows.left() - 1; x += 1) {
            const QColor here = colourAt(image, origin + QPointF(x, 4.5));
            if (!near(here, lead, 1)) {
                faults.append(u"\"%1\" %2: a face of more than one colour (%3 at its leading edge, %4 %5 px in)"_s
                                  .arg(named, state, lead.name(), here.name())
                                  .arg(x - 0.5));
                break;
            }
        }
        const QColor face = colourAt(image, origin + QPointF(4.5, size.height() / 2));
        if (contrastOf(face, ground) > 3)
            faults.append(u"\"%1\" %2: a %3 box on %4"_s.arg(named, state, face.name(), ground.name()));
        const double words = inkContrast(image, QRectF(text).translated(origin).adjusted(1, 2, -1, -2), face);
        if (words < 3 && control->isEnabled())
            faults.append(
                u"\"%1\" %2: its text at %3:1 on %4"_s.arg(named, state).arg(words, 0, 'f', 2).arg(face.name()));
        const double mark = inkContrast(image, QRectF(arrows).translated(origin).adjusted(3, 2, -3, -2), face);
        if (mark < 3 && control->isEnabled())
            faults.append(
                u"\"%1\" %2: its arrows at %3:1 on %4"_s.arg(named, state).arg(mark, 0, 'f', 2).arg(face.name()));
    }
    QImage strip(
        QSize(shots.first().width() * int(shots.size()), shots.first().height()), QImage::Format_ARGB32_Premultiplied);
    strip.setDevicePixelRatio(scale);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    for (qsizetype i = 0; i < shots.size(); ++i)
        painter.drawImage(QPoint(int(i) * area.width(), 0), shots.at(i));
    painter.end();
    saveArtifact(strip, name);
    return faults;
}

// The tooltip on screen, if one is shown.
inline QWidget* shownToolTip()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowType() == Qt::ToolTip && window->isVisible())
            return window;
    }
    return nullptr;
}

// What is wrong with a tooltip as drawn: a fill other than the surface's (the toolkit's pale yellow),
// a frame that stands out from the fill (a black one) or text under 4.5:1 on the fill. Saved as `name`.
inline QStringList toolTipFaults(QWidget* tip, const SurfaceColours& colours, qreal scale, const QString& name)
{
    using namespace Qt::StringLiterals;
    const QImage image = drawnPopup(tip, scale);
    saveArtifact(image, name);
    QStringList faults;
    const double middle = tip->height() / 2.0;
    const QColor fill = colourAt(image, QPointF(2.5, middle));
    if (!near(fill, colours.background))
        faults.append(u"a %1 fill, not the surface's %2"_s.arg(fill.name(), colours.background.name()));
    const QColor frame = colourAt(image, QPointF(0.25, middle));
    if (contrastOf(frame, fill) > 1.6)
        faults.append(u"a %1 frame on its %2 fill"_s.arg(frame.name(), fill.name()));
    const double text = inkContrast(image, QRectF(3, 3, tip->width() - 6, tip->height() - 6), fill);
    if (text < 4.5)
        faults.append(u"its text at %1:1"_s.arg(text, 0, 'f', 2));
    return faults;
}

} // namespace bl::test
