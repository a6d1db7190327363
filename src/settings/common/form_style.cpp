/*
 * Builds and paints the settings window's grouped forms out of one palette and one spacing scale.
 * A section stacks an optional header, a card and a footer made on demand, and its rows go into
 * the card's own layout. At paint time the card reads the laid-out geometry back from that layout
 * to place the lines between rows, so rows bring no separators of their own. Card, divider and
 * switch look up their colours in the widget's palette on each paint, so they follow whatever
 * palette the window carries.
 */
#include "settings/common/form_style.h"

#include "platform/surface_colours.h"

#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

namespace FormStyle {

    // The roles have fixed meanings that the painting code depends on: Window lies behind the
    // cards, Base fills them, and PlaceholderText colours captions and other secondary text.
    // Changing a role here changes each place that reads it.
    QPalette palette(ColourScheme scheme)
    {
        const bool dark = scheme == ColourScheme::dark;
        const QColor window = dark ? QColor(30, 30, 32) : QColor(242, 242, 245);
        const QColor card = dark ? QColor(44, 44, 47) : QColor(255, 255, 255);
        const QColor text = dark ? QColor(240, 240, 245) : QColor(29, 29, 31);
        // Secondary text keeps 4.5:1 on both the window and the cards.
        const QColor secondary = dark ? QColor(158, 158, 165) : QColor(106, 106, 112);
        const QColor disabled = dark ? QColor(110, 110, 116) : QColor(160, 160, 166);
        const QColor accent = dark ? QColor(10, 132, 255) : QColor(0, 112, 235);
        const QColor button = dark ? QColor(64, 64, 68) : QColor(252, 252, 253);

        QPalette p;
        // Setting a colour for one group leaves the other two untouched, so all three are filled;
        // otherwise an inactive window or a disabled control would fall back to colours from
        // outside this scheme.
        for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
            p.setColor(group, QPalette::Window, window);
            p.setColor(group, QPalette::Base, card);
            p.setColor(group, QPalette::AlternateBase, window);
            p.setColor(group, QPalette::Button, button);
            p.setColor(group, QPalette::Highlight, accent);
            p.setColor(group, QPalette::HighlightedText, Qt::white);
            p.setColor(group, QPalette::Link, accent);
            p.setColor(group, QPalette::LinkVisited, accent);
            p.setColor(group, QPalette::PlaceholderText, secondary);
            p.setColor(group, QPalette::ToolTipBase, card);
            p.setColor(group, QPalette::ToolTipText, text);
            p.setColor(group, QPalette::Light, dark ? QColor(84, 84, 90) : Qt::white);
            p.setColor(group, QPalette::Midlight, dark ? QColor(70, 70, 75) : QColor(228, 228, 232));
            p.setColor(group, QPalette::Mid, dark ? QColor(52, 52, 56) : QColor(196, 196, 202));
            p.setColor(group, QPalette::Dark, dark ? QColor(18, 18, 20) : QColor(160, 160, 166));
            p.setColor(group, QPalette::Shadow, dark ? QColor(0, 0, 0) : QColor(120, 120, 126));
            // Only WindowText, Text and ButtonText dim in the Disabled group. PlaceholderText
            // stays the same in all three, so captions look alike on enabled and disabled widgets.
            const QColor shown = group == QPalette::Disabled ? disabled : text;
            p.setColor(group, QPalette::WindowText, shown);
            p.setColor(group, QPalette::Text, shown);
            p.setColor(group, QPalette::ButtonText, shown);
            p.setColor(group, QPalette::BrightText, dark ? Qt::white : Qt::black);
        }
        return p;
    }

    QColor hairline(const QPalette& palette, double opacity)
    {
        // Taken from the Active group whatever the widget's state, so lines don't change when the
        // window loses focus or a card is disabled. The opacity replaces the colour's alpha: 0.08
        // gives about 20 of 255.
        QColor c = palette.color(QPalette::Active, QPalette::WindowText);
        c.setAlphaF(float(opacity));
        return c;
    }

    QFont font(const QFont& base, int pixels, QFont::Weight weight)
    {
        // Works on a copy, so the family and other traits of `base` carry over and the caller's
        // font is unchanged. A pixel size replaces any point size set before and must be above
        // zero.
        QFont f = base;
        f.setPixelSize(pixels);
        f.setWeight(weight);
        return f;
    }

    QVBoxLayout* paneColumn(QWidget* host)
    {
        auto* column = new QVBoxLayout(host);
        column->setContentsMargins(paneMargins);
        // Comes to 20 + 4 = 24 px between sections, equal to the pane's side margins.
        column->setSpacing(gapLarge + gapSmall);
        return column;
    }

    // Reads each field's size hint once, so call it after the rows are in place, and again if a
    // field's height changes. Rows without both a QLabel and a field are left alone.
    void evenLabels(QFormLayout* form)
    {
        for (int row = 0; row < form->rowCount(); ++row) {
            const QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
            const QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
            auto* text = label ? qobject_cast<QLabel*>(label->widget()) : nullptr;
            if (!text || !field)
                continue;
            // The label becomes as tall as its field but no lower than a row: a field hint of 24
            // gives 30, a hint of 52 gives 52. Centred vertically, the text then sits at the
            // field's middle.
            text->setMinimumHeight(std::max(rowHeight, field->sizeHint().height()));
            text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }

    namespace {

        QLabel* captionLabel(const QString& text, QWidget* parent, QFont::Weight weight)
        {
            auto* label = new QLabel(text, parent);
            // Plain text keeps characters such as < and & as typed instead of letting QLabel
            // detect markup. The colour is set by role, so it follows later palette changes.
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setFont(font(label->font(), 11, weight));
            label->setForegroundRole(QPalette::PlaceholderText);
            return label;
        }

    } // namespace

    QLabel* sectionHeader(const QString& text, QWidget* parent)
    {
        QLabel* label = captionLabel(text, parent, QFont::DemiBold);
        label->setObjectName(u"sectionHeader"_s);
        // The side inset equals the card's inner margin, so the caption starts in line with the
        // text of the rows below it.
        label->setContentsMargins(cardInsetX, 0, cardInsetX, 0);
        return label;
    }

    QLabel* sectionFooter(const QString& text, QWidget* parent)
    {
        QLabel* label = captionLabel(text, parent, QFont::Normal);
        label->setObjectName(u"sectionFooter"_s);
        label->setContentsMargins(cardInsetX, 0, cardInsetX, 0);
        return label;
    }

} // namespace FormStyle

// ----- Card

namespace {

    // The card's edge and the lines between its rows.
    constexpr double rowLineOpacity = 0.08;

    // The visible rows of a card's layout, top to bottom.
    QList<QRect> rowRects(const QLayout* layout)
    {
        QList<QRect> rects;
        // A form layout counts label and field as separate items, so it needs its own branch that
        // joins them; otherwise one form row would come out as two rectangles.
        if (const auto* form = qobject_cast<const QFormLayout*>(layout)) {
            for (int row = 0; row < form->rowCount(); ++row) {
                QRect united;
                for (const auto role : { QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole }) {
                    const QLayoutItem* item = form->itemAt(row, role);
                    // Hidden widgets make their item empty, so they add nothing to the row.
                    if (item && !item->isEmpty())
                        united |= item->geometry();
                }
                // A row with nothing visible leaves the rectangle null and is dropped, so no line
                // is drawn for it.
                if (united.isValid())
                    rects.append(united);
            }
        } else if (const auto* box = qobject_cast<const QBoxLayout*>(layout); box
                   && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft)) {
            // Side by side, its items make one row.
            if (!box->isEmpty())
                rects.append(box->geometry());
        } else if (layout) {
            // In a vertical box or other layout each visible item is a row of its own. Spacers are
            // skipped, as they only hold distance.
            for (int i = 0; i < layout->count(); ++i) {
                QLayoutItem* item = layout->itemAt(i);
                if (item && !item->isEmpty() && !item->spacerItem())
                    rects.append(item->geometry());
            }
        }
        // Layout order need not match screen order, for instance in a bottom-to-top box, and the
        // painting code pairs neighbours by position.
        std::ranges::sort(rects, [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
        return rects;
    }

} // namespace

FormCard::FormCard(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"formCard"_s);
}

void FormCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half pixel inset centres the 1 px pen on the outermost pixels: a card 100 wide gets a
    // path from 0.5 to 99.5, whose stroke fills 0 to 100 without being cut off.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), FormStyle::radius, FormStyle::radius);
    painter.fillPath(shape, palette().color(QPalette::Base));
    painter.setPen(QPen(FormStyle::hairline(palette(), rowLineOpacity), 1));
    painter.drawPath(shape);

    const QList<QRect> rows = rowRects(layout());
    // Also covers a card without a layout, which yields no rows, so layout() is not null below.
    if (rows.size() < 2)
        return;
    const QMargins margins = layout()->contentsMargins();
    // The lines are horizontal, so without antialiasing they stay sharp. Pen width 0 is cosmetic:
    // one device pixel at any scale.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(FormStyle::hairline(palette(), rowLineOpacity), 0));
    for (qsizetype i = 1; i < rows.size(); ++i) {
        // QRect::bottom() is the last pixel inside the rectangle, hence the + 1. A row at 6 with
        // height 30 has bottom 35; with the next row at 48 the line falls at (36 + 48) / 2 = 42,
        // the middle of the gap.
        const int y = (rows[i - 1].bottom() + 1 + rows[i].top()) / 2;
        // The end point is drawn too, hence the - 1: at width 300 with margins of 14 the line runs
        // from 14 to 285, leaving 14 px on both sides.
        painter.drawLine(margins.left(), y, width() - margins.right() - 1, y);
    }
}

// ----- Divider

FormDivider::FormDivider(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"formDivider"_s);
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FormDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Uses the card's own line opacity, so a divider can't be told from the lines between rows.
    painter.fillRect(rect(), FormStyle::hairline(palette(), rowLineOpacity));
}

// ----- Section

FormSection::FormSection(const QString& header, QWidget* parent, Rows rows)
    : QWidget(parent)
{
    setObjectName(u"formSection"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(FormStyle::gap - 2);
    // Without a header no label is made at all, so the column spends no spacing on it and the card
    // starts at the top.
    if (!header.isEmpty())
        column->addWidget(FormStyle::sectionHeader(header, this));
    m_card = new FormCard(this);
    const QMargins inset(FormStyle::cardInsetX, FormStyle::cardInsetY, FormStyle::cardInsetX, FormStyle::cardInsetY);
    // Exactly one of m_form and m_rows is set here and the other stays null for the section's
    // life; addRow() picks its branch by that, and callers of rows() or form() must ask for the
    // matching one.
    if (rows == Rows::form) {
        m_form = new QFormLayout(m_card);
        m_form->setContentsMargins(inset);
        m_form->setHorizontalSpacing(FormStyle::gapLarge);
        m_form->setVerticalSpacing(FormStyle::gapMedium);
        m_form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        m_form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    } else {
        m_rows = new QVBoxLayout(m_card);
        m_rows->setContentsMargins(inset);
        m_rows->setSpacing(FormStyle::gapMedium);
    }
    column->addWidget(m_card);
}

// The layout reparents the row to the card, which then owns it. In a form the row spans both
// columns.
void FormSection::addRow(QWidget* row)
{
    if (m_rows)
        m_rows->addWidget(row);
    else
        m_form->addRow(row);
}

QWidget* FormSection::addRow(const QString& label, QWidget* control)
{
    // Goes through the other overload, so it works with either layout. In a form the whole row
    // spans both columns, and its label does not share the form's label column.
    QWidget* row = formRow(label, control, m_card);
    addRow(row);
    return row;
}

QLabel* FormSection::setFooter(const QString& text)
{
    // The label is made once, below the card, and later calls only replace its text. Passing an
    // empty text keeps the label in the column.
    if (!m_footer) {
        m_footer = FormStyle::sectionFooter(text, this);
        layout()->addWidget(m_footer);
    }
    m_footer->setText(text);
    return m_footer;
}

// `control` must not be null. The row becomes its parent and so deletes it along with itself.
QWidget* formRow(const QString& label, QWidget* control, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(u"formRow"_s);
    row->setMinimumHeight(FormStyle::rowHeight);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(FormStyle::gapMedium);
    auto* title = new QLabel(label, row);
    title->setTextFormat(Qt::PlainText);
    line->addWidget(title, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, which keeps the title at the left and the control at its
    // own width at the right.
    line->addStretch(1);
    control->setParent(row);
    line->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

// ----- Switch

namespace {

    constexpr QSize switchSize { 36, 20 };

} // namespace

SwitchBox::SwitchBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
{
    setMinimumHeight(FormStyle::rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SwitchBox::sizeHint() const
{
    // A text 100 px wide gives 100 + 20 + 36 = 156. Painting then puts the switch at 119 and ends
    // the text 12 px before it, leaving 108 px, so nothing is elided at the hinted width.
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return { textWidth + FormStyle::gapLarge + switchSize.width(),
        std::max(FormStyle::rowHeight, fontMetrics().height()) };
}

// Leaves the text out: a narrow row may shrink to 56 px, and the text is elided to fit.
QSize SwitchBox::minimumSizeHint() const { return { switchSize.width() + FormStyle::gapLarge, sizeHint().height() }; }

QRect SwitchBox::switchRect() const
{
    // Painting takes the switch's place from here too. At 200 by 30 it lies at x 163, y 5.
    return QRect(QPoint(width() - switchSize.width() - 1, (height() - switchSize.height()) / 2), switchSize);
}

// The whole row toggles, text and empty space included, not just the switch.
bool SwitchBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void SwitchBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An inactive window still uses the Active colours; only disabling changes the text.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;

    const QRect track = switchRect();
    QRect textRect = rect();
    textRect.setRight(track.left() - FormStyle::gapMedium);
    painter.setPen(palette().color(group, QPalette::WindowText));
    painter.drawText(
        textRect, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));

    const bool on = isChecked();
    // Set after the text is drawn, so only the switch fades; the text already has its disabled
    // colour.
    if (!isEnabled())
        painter.setOpacity(0.5);
    // The inset leaves a track of 35 by 19, and half the height, 9.5, as radius makes its ends
    // full half circles.
    const QRectF trackF = QRectF(track).adjusted(0.5, 0.5, -0.5, -0.5);
    const double round = trackF.height() / 2;
    painter.setPen(Qt::NoPen);
    // Off, the track still stands out from the card as much as a control's edge must (3:1).
    painter.setBrush(on ? palette().color(QPalette::Active, QPalette::Highlight)
                        : SurfaceColours::fromPalette(palette()).checkEdge());
    painter.drawRoundedRect(trackF, round, round);
    if (hasFocus()) {
        QColor ring = palette().color(QPalette::Active, QPalette::Highlight);
        ring.setAlphaF(0.5f);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ring, 2));
        // The radius grows by the same 2 px as the rectangle, which keeps the ring parallel to the
        // track's ends.
        painter.drawRoundedRect(trackF.adjusted(-2, -2, 2, 2), round + 2, round + 2);
        // Without this the knob and its shadow would be outlined in the ring's colour.
        painter.setPen(Qt::NoPen);
    }
    // 19 - 4 = 15 px across, with 2 px of track around it. The centre lies 9.5 px from the left
    // end when off and from the right end when on, a travel of 16 px.
    const double knob = trackF.height() - 4;
    const QPointF centre(on ? trackF.right() - 2 - knob / 2 : trackF.left() + 2 + knob / 2, trackF.center().y());
    // The shadow goes first, slightly larger and half a pixel lower, so only a thin rim shows
    // under the white knob.
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(centre + QPointF(0, 0.5), knob / 2 + 0.5, knob / 2 + 0.5);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, knob / 2, knob / 2);
}

} // namespace bl
