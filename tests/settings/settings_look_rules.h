#pragma once

// What a designer checks on a settings pane drawn in its window: text cut off or too faint, rows of
// a card that end short of its edge, a header out of line with its action, each push button as
// drawn, and the dialogs and check boxes the window shows. Header only: the look tests that use it link Qt Widgets.

#include "platform/colour_scheme.h"
#include "settings/common/form_style.h"
#include "settings/common/pane_widgets.h"
#include "support/image_probe.h"
#include "support/surface_probe.h"
#include "tiles/theme.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

#include <optional>

namespace bl::settings_look {

using namespace Qt::StringLiterals;

// A look's scheme and scale as its rows and images name them: "dark@2x".
inline QString schemeAndScale(ColourScheme scheme, qreal scale)
{
    return u"%1@%2x"_s.arg(scheme == ColourScheme::dark ? u"dark"_s : u"light"_s).arg(int(scale));
}

// What a look image is saved as: "<what>-dark@2x".
inline QString lookName(const QString& what, ColourScheme scheme, qreal scale)
{
    return what + u'-' + schemeAndScale(scheme, scale);
}

// Rows for a look drawn light and dark, at scale 1 and 2.
inline void addSchemeAndScaleRows()
{
    QTest::addColumn<ColourScheme>("scheme");
    QTest::addColumn<qreal>("scale");
    for (const qreal scale : { 1.0, 2.0 }) {
        for (const ColourScheme scheme : { ColourScheme::light, ColourScheme::dark })
            QTest::newRow(qPrintable(schemeAndScale(scheme, scale))) << scheme << scale;
    }
}

inline QImage drawn(QWidget& widget, qreal scale)
{
    QImage image((QSizeF(widget.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

// The share of the image's pixels whose lightness lies beyond `limit` (above it, or below it when
// `above` is false).
inline double shareBeyond(const QImage& image, int limit, bool above)
{
    qint64 count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int lightness = QColor(line[x]).lightness();
            if (above ? lightness > limit : lightness < limit)
                ++count;
        }
    }
    return double(count) / double(image.width() * image.height());
}

// Whether a parent (short of a scroll area's viewport) cuts off part of the widget.
inline bool clippedByParent(const QWidget* widget, const QWidget* root)
{
    for (const QWidget* w = widget; w != root && w->parentWidget(); w = w->parentWidget()) {
        if (w->parentWidget()->objectName() == u"qt_scrollarea_viewport")
            return false;
        if (!w->parentWidget()->rect().contains(w->geometry()))
            return true;
    }
    return false;
}

// Labels narrower than their text, wrapped ones shorter than their lines, or labels their parents
// cut: cut off.
inline QStringList cutOffLabels(const QWidget* root)
{
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty() || label->textFormat() == Qt::RichText)
            continue;
        if (clippedByParent(label, root)) {
            out.append(label->text());
        } else if (label->wordWrap() || label->text().contains(u'\n')) {
            if (label->height() < label->heightForWidth(label->width()))
                out.append(label->text());
        } else if (label->contentsRect().width() < label->fontMetrics().horizontalAdvance(label->text())) {
            out.append(label->text());
        }
    }
    return out;
}

// Rows of a card whose trailing edge is not the card's inner edge: misaligned.
inline QStringList misalignedRows(const QWidget* root)
{
    QStringList out;
    for (const FormCard* card : root->findChildren<FormCard*>()) {
        if (!card->isVisibleTo(root) || !card->layout())
            continue;
        const int edge = card->width() - card->layout()->contentsMargins().right();
        QList<QLayoutItem*> items;
        if (const auto* form = qobject_cast<const QFormLayout*>(card->layout())) {
            for (int row = 0; row < form->rowCount(); ++row) {
                for (const auto role : { QFormLayout::FieldRole, QFormLayout::SpanningRole }) {
                    if (QLayoutItem* item = form->itemAt(row, role))
                        items.append(item);
                }
            }
        } else {
            for (int i = 0; i < card->layout()->count(); ++i)
                items.append(card->layout()->itemAt(i));
        }
        for (QLayoutItem* item : items) {
            if (item->isEmpty() || item->spacerItem())
                continue;
            if (item->geometry().right() + 1 != edge)
                out.append(u"%1 row ends at %2, not %3"_s.arg(card->parentWidget()->objectName())
                               .arg(item->geometry().right() + 1)
                               .arg(edge));
        }
    }
    return out;
}

// Text that reads under 3:1 on what lies behind it (a card's base, else the window): a light grey in
// a dark window, say. Labels, tool buttons' and check boxes' texts and an empty field's placeholder,
// on any widget that is not disabled, whatever colour it is drawn in: one in a disabled colour (the
// window's, or the application's, which a row built outside the window takes) is a fault of its own,
// as it reads as switched off. The warning orange is the one colour both schemes share, and is left
// out.
inline QStringList faintText(const QWidget* root, const QPalette& window, double least = 3.0)
{
    QList<QColor> disabled;
    for (const QPalette& palette : { window, QApplication::palette() }) {
        for (const auto role : { QPalette::Text, QPalette::WindowText, QPalette::ButtonText })
            disabled.append(palette.color(QPalette::Disabled, role));
    }
    QStringList out;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || !w->isEnabled())
            continue;
        QString text;
        QColor colour;
        const QPalette& own = w->palette();
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            text = label->text();
            colour = own.color(QPalette::Active, label->foregroundRole());
        } else if (const auto* tool = qobject_cast<const QToolButton*>(w)) {
            if (tool->toolButtonStyle() != Qt::ToolButtonIconOnly)
                text = tool->text();
            colour = own.color(QPalette::Active, QPalette::ButtonText);
        } else if (const auto* check = qobject_cast<const QCheckBox*>(w)) {
            text = check->text();
            colour = own.color(QPalette::Active, check->foregroundRole());
        } else if (const auto* field = qobject_cast<const QLineEdit*>(w); field && field->text().isEmpty()) {
            text = field->placeholderText();
            colour = own.color(QPalette::Active, QPalette::PlaceholderText);
        }
        if (text.isEmpty() || colour == PaneStyle::orange())
            continue;
        bool onCard = false;
        for (const QWidget* up = w; up && up != root && !onCard; up = up->parentWidget())
            onCard = qobject_cast<const FormCard*>(up) != nullptr;
        const QColor behind = window.color(onCard ? QPalette::Base : QPalette::Window);
        if (contrastRatio(colour, behind) < least)
            out.append(u"%1 (%2 on %3)"_s.arg(text, colour.name(), behind.name()));
        else if (disabled.contains(colour))
            out.append(u"%1 (%2, a disabled colour)"_s.arg(text, colour.name()));
    }
    return out;
}

// A push button as drawn: its kind, and the colours and size a user sees.
struct DrawnButton {
    QString text;
    enum class Kind { bordered, prominent, link } kind;
    QRgb face; // left of the label, half way down
    bool evenFace; // the same colour a third and two thirds of the way down
    bool roundCorner; // the corner pixel is what lies beside the button
    bool clear; // what lies beside the button shows through
    int linkDistance; // how near the title comes to the window's link colour, summed over r, g, b
    int height;
};

// Whether the widget or a parent (short of `root`) is shorter than it asks to be: rows squeezed
// together overlap what they hold.
inline bool squeezed(const QWidget* widget, const QWidget* root)
{
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget()) {
        if (w->height() < w->minimumSizeHint().height())
            return true;
    }
    return false;
}

inline QList<DrawnButton> drawnButtons(const QImage& image, const QWidget& window, const QWidget* pane)
{
    QList<DrawnButton> out;
    for (const QPushButton* button : pane->findChildren<QPushButton*>()) {
        // Only those drawn whole: not scrolled partly out of sight, nor squeezed.
        if (!button->isVisibleTo(pane) || !button->isEnabled() || button->visibleRegion() != QRegion(button->rect())
            || squeezed(button, pane))
            continue;
        const QRectF r(button->mapTo(&window, QPoint(0, 0)), button->size());
        const auto at = [&](double x, double y) { return test::pixelAt(image, r.topLeft() + QPointF(x, y)); };
        const QRgb beside = test::pixelAt(image, r.topLeft() + QPointF(-1.5, 0.5));
        DrawnButton drawn;
        drawn.text = button->text();
        // One that removes something is bordered, with a red title, even as the default.
        drawn.kind = button->isFlat()                                          ? DrawnButton::Kind::link
            : button->isDefault() && !button->property("destructive").toBool() ? DrawnButton::Kind::prominent
                                                                               : DrawnButton::Kind::bordered;
        // Past the focus ring a default button draws 2 px inside its edge.
        drawn.face = at(5.5, r.height() / 2);
        drawn.evenFace = at(5.5, r.height() / 3) == at(5.5, r.height() * 2 / 3);
        drawn.roundCorner = at(0.25, 0.25) == beside;
        drawn.clear = at(r.width() / 2, 1.5) == beside; // above the title
        const QColor link = window.palette().color(QPalette::Link);
        drawn.linkDistance = 3 * 255;
        const qreal dpr = image.devicePixelRatio();
        for (int y = int(r.top() * dpr); y < int(r.bottom() * dpr); ++y) {
            for (int x = int(r.left() * dpr); x < int(r.right() * dpr); ++x) {
                const QColor c = image.pixelColor(x, y);
                drawn.linkDistance = std::min(drawn.linkDistance,
                    std::abs(c.red() - link.red()) + std::abs(c.green() - link.green())
                        + std::abs(c.blue() - link.blue()));
            }
        }
        drawn.height = button->height();
        out.append(drawn);
    }
    return out;
}

// Where a row's drawn ink sits: the middle between its highest and lowest pixel that stands out
// from `ground` at 2:1, in `image`'s logical pixels; nothing when it draws nothing.
inline std::optional<double> inkMiddle(const QImage& image, const QRectF& logical, const QColor& ground)
{
    const qreal scale = image.devicePixelRatio();
    const QRect device = QRectF(logical.topLeft() * scale, logical.size() * scale).toAlignedRect() & image.rect();
    int top = -1, bottom = -1;
    for (int y = device.top(); y <= device.bottom(); ++y) {
        for (int x = device.left(); x <= device.right(); ++x) {
            if (test::contrastOf(image.pixelColor(x, y), ground) >= 2) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    if (top < 0)
        return std::nullopt;
    return (top + bottom + 1) / 2.0 / scale;
}

inline void collectRows(const QLayout* layout, QList<const QBoxLayout*>& out)
{
    if (const auto* box = qobject_cast<const QBoxLayout*>(layout);
        box && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft))
        out.append(box);
    for (int i = 0; i < layout->count(); ++i) {
        if (const QLayout* inner = layout->itemAt(i)->layout())
            collectRows(inner, out);
    }
}

// Section headers that share a line with a button (the header's one action) and whose text is not
// centred with the button's: one sitting lower or higher than the other, as drawn in `image` (of
// `window`).
inline QStringList headersOutOfLine(const QImage& image, const QWidget& window, const QWidget* root)
{
    QList<const QBoxLayout*> rows;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (w->isVisibleTo(root) && w->layout())
            collectRows(w->layout(), rows);
    }
    QStringList out;
    for (const QBoxLayout* row : rows) {
        const QLabel* header = nullptr;
        const QPushButton* action = nullptr;
        for (int i = 0; i < row->count(); ++i) {
            QWidget* item = row->itemAt(i)->widget();
            if (!item || !item->isVisibleTo(root))
                continue;
            if (item->objectName() == u"sectionHeader"_s)
                header = qobject_cast<const QLabel*>(item);
            else if (const auto* button = qobject_cast<const QPushButton*>(item))
                action = button;
        }
        if (!header || !action)
            continue;
        const auto frame = [&window](const QWidget* w) { return QRectF(w->mapTo(&window, QPoint(0, 0)), w->size()); };
        const QRectF headerRect = frame(header);
        const QColor ground = test::colourAt(image, headerRect.topLeft() + QPointF(1.5, headerRect.height() / 2));
        const std::optional<double> text = inkMiddle(image, headerRect, ground);
        const std::optional<double> link = inkMiddle(image, frame(action), ground);
        if (!text || !link)
            out.append(u"\"%1\" or \"%2\" draws nothing"_s.arg(header->text(), action->text()));
        else if (std::abs(*text - *link) > 1.5)
            out.append(u"\"%1\" sits %2 px %3 \"%4\""_s.arg(header->text())
                           .arg(std::abs(*text - *link), 0, 'f', 1)
                           .arg(*text > *link ? u"lower than"_s : u"higher than"_s, action->text()));
    }
    return out;
}

// Lines that part rows inside a card (a frame drawn as a line, or any thin strip of a widget) that
// stand out from the card more than the card's own hairline between its rows does: a heavy line, or
// a sunken one of two colours. As drawn in `image` (of `window`).
inline QStringList heavyDividers(const QImage& image, const QWidget& window, const QWidget* root)
{
    QStringList out;
    const QPalette& palette = window.palette();
    const QColor card = palette.color(QPalette::Base);
    // The row hairline laid over the card, and a little room for smoothing.
    const QColor rowLine = FormStyle::hairline(palette, 0.08);
    const double a = rowLine.alphaF();
    const QColor drawnRowLine = QColor::fromRgbF(float(rowLine.redF() * a + card.redF() * (1 - a)),
        float(rowLine.greenF() * a + card.greenF() * (1 - a)), float(rowLine.blueF() * a + card.blueF() * (1 - a)));
    const double most = test::contrastOf(drawnRowLine, card) + 0.1;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->visibleRegion() != QRegion(w->rect()) || !w->children().isEmpty())
            continue;
        const auto* frame = qobject_cast<const QFrame*>(w);
        const bool line = frame && (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine);
        const bool thin = std::min(w->width(), w->height()) <= 3 && std::max(w->width(), w->height()) >= 16;
        if (!line && !thin)
            continue;
        const QRectF rect(w->mapTo(&window, QPoint(0, 0)), w->size());
        const bool across = w->width() >= w->height();
        // The ground just beside the line, and the line's strongest pixel against it.
        const QPointF beside
            = across ? QPointF(rect.center().x(), rect.top() - 2.5) : QPointF(rect.left() - 2.5, rect.center().y());
        const QColor ground = test::colourAt(image, beside);
        const double stands = test::inkContrast(image, rect, ground);
        if (stands > most)
            out.append(u"a %1 line %2 px %3 stands out at %4:1 (a row's hairline: %5:1)"_s
                           .arg(QString::fromLatin1(w->metaObject()->className()))
                           .arg(across ? w->width() : w->height())
                           .arg(across ? u"across"_s : u"down"_s)
                           .arg(stands, 0, 'f', 2)
                           .arg(most - 0.1, 0, 'f', 2));
    }
    return out;
}

// What is wrong with a dialog the window opens, as drawn in `image` (of `dialog`): a ground other
// than the window's (a grey box in the application's colours), a toolkit symbol (a saturated yellow
// or orange triangle: the window's own colours have none), a text field whose text reads under 4.5:1
// on its face or starts nearer than 6 px to the field's edge (past the edge itself, which shows the
// focus in the accent).
inline QStringList dialogFaults(const QImage& image, const QWidget* dialog, const QPalette& window)
{
    QStringList out;
    const QColor ground = test::colourAt(image, QPointF(2.5, 2.5));
    if (!test::near(ground, window.color(QPalette::Window), 1))
        out.append(u"a %1 ground, not the window's %2"_s.arg(ground.name(), window.color(QPalette::Window).name()));
    int warm = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int hue = c.hsvHue();
            warm += (c.hsvSaturation() > 150 && c.value() > 150 && hue >= 25 && hue <= 65) ? 1 : 0;
        }
    }
    if (warm > 16)
        out.append(u"a toolkit symbol (%1 yellow pixels)"_s.arg(warm));
    for (const QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
        if (!field->isVisibleTo(dialog) || field->text().isEmpty())
            continue;
        const QRectF r(field->mapTo(dialog, QPoint(0, 0)), field->size());
        const QColor face = test::colourAt(image, r.topLeft() + QPointF(1.5, r.height() / 2));
        const double ink = test::inkContrast(image, r.adjusted(2, 3, -2, -3), face);
        if (ink < 4.5)
            out.append(u"\"%1\" at %2:1 on its %3 field"_s.arg(field->text()).arg(ink, 0, 'f', 2).arg(face.name()));
        // The text's first column from the field's leading edge.
        double first = -1;
        for (double x = 2.25; x < r.width() - 2 && first < 0; x += 0.5) {
            for (double y = 3.25; y < r.height() - 3; y += 0.5) {
                if (test::contrastOf(test::colourAt(image, r.topLeft() + QPointF(x, y)), face) >= 2) {
                    first = x - 0.25;
                    break;
                }
            }
        }
        if (first >= 0 && first < 6)
            out.append(u"\"%1\" starts %2 px from its field's edge"_s.arg(field->text()).arg(first));
    }
    return out;
}

// What is wrong with the window's check boxes as drawn in `image` (of `window`): one the surface's
// style does not draw, or an empty box whose edge reads under 3:1 on the card.
inline QStringList checkBoxFaults(const QImage& image, const QWidget& window, const QWidget* root)
{
    QStringList out;
    const QColor card = window.palette().color(QPalette::Base);
    for (const QCheckBox* check : root->findChildren<QCheckBox*>()) {
        if (!check->isVisibleTo(root) || qobject_cast<const SwitchBox*>(check)
            || check->visibleRegion() != QRegion(check->rect()))
            continue;
        if (!SurfaceLook::isStyled(check)) {
            out.append(u"\"%1\" is the toolkit's"_s.arg(check->text()));
            continue;
        }
        QStyleOptionButton option;
        option.initFrom(check);
        const QRect box = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check);
        const QRectF at(QPointF(check->mapTo(&window, box.topLeft())), QSizeF(box.size()));
        if (!check->isChecked() && check->isEnabled()) {
            const double edge = test::inkContrast(image, at, card);
            if (edge < 3)
                out.append(u"\"%1\": its box's edge at %2:1"_s.arg(check->text()).arg(edge, 0, 'f', 2));
        }
    }
    return out;
}

// What is wrong with the window's switches as drawn in `image` (of `window`): a track, on or off,
// that reads under 3:1 on its card beside the knob, as a control must.
inline QStringList switchFaults(const QImage& image, const QWidget& window, const QWidget* root)
{
    QStringList out;
    const QColor card = window.palette().color(QPalette::Base);
    for (const SwitchBox* box : root->findChildren<SwitchBox*>()) {
        if (!box->isVisibleTo(root) || !box->isEnabled() || box->visibleRegion() != QRegion(box->rect()))
            continue;
        const QRect track = box->switchRect();
        const QRectF at(QPointF(box->mapTo(&window, track.topLeft())), QSizeF(track.size()));
        // The knob sits at the trailing end when on, at the leading end when off.
        const double inset = at.height() / 2;
        const QPointF free(box->isChecked() ? at.left() + inset : at.right() - inset, at.center().y());
        const double ratio = test::contrastOf(test::colourAt(image, free), card);
        if (ratio < 3)
            out.append(u"\"%1\" %2: its track at %3:1"_s.arg(box->text(), box->isChecked() ? u"on"_s : u"off"_s)
                           .arg(ratio, 0, 'f', 2));
    }
    return out;
}

} // namespace bl::settings_look
