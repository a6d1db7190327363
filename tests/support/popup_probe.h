#pragma once

// Opens the popups a user opens (a drop-down's list, a context menu, a menu) and measures how they
// are drawn: the fill, the contrast of each row's text, the check mark. Header only: the tests that
// use it link Qt Widgets.

#include "platform/popup_colours.h"
#include "support/image_probe.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStringList>
#include <QStyleOptionSlider>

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
    const QImage& image, QSize size, const QList<PopupRow>& rows, const PopupColours& colours, int textStart = 26)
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
inline QStringList lookOfOpenPopup(QWidget* popup, const QList<PopupRow>& rows, const PopupColours& colours,
    qreal scale, const QString& name, int textStart = 26)
{
    const QImage image = drawnPopup(popup, scale);
    saveArtifact(image, name);
    return popupFaults(image, popup->size(), rows, colours, textStart);
}

// A scroll bar drawn thin, dark or light as its surface, without arrow buttons.
inline QStringList scrollBarFaults(QScrollBar* bar, int extent)
{
    using namespace Qt::StringLiterals;
    QStringList faults;
    const int breadth = bar->orientation() == Qt::Vertical ? bar->width() : bar->height();
    if (breadth != extent)
        faults.append(u"%1 px across, not %2"_s.arg(breadth).arg(extent));
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    for (const auto sub : { QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine }) {
        if (!bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, sub, bar).isEmpty())
            faults.append(u"an arrow button"_s);
    }
    return faults;
}

} // namespace bl::test
