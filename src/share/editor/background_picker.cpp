/*
 * Shows the available backdrops as a scrolling popup of clickable thumbnails, grouped under
 * headings. A click writes the choice to the shared editor state, repaints the thumbnails and then
 * announces it. Thumbnails keep no selected flag of their own: each compares itself with the state
 * when it paints, so the state must change before the repaint.
 */
#include "share/editor/background_picker.h"

#include "platform/fonts.h"
#include "share/card/share_background_view.h"
#include "share/editor/share_editor_state.h"
#include "tiles/theme.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bl {

BackgroundThumbnail::BackgroundThumbnail(ShareEditorState& state, ShareBackground background, QWidget* parent)
    : QAbstractButton(parent)
    , m_state(state)
    , m_background(std::move(background))
{
    setFixedSize(62, 44);
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_background.name);
    setAccessibleName(m_background.name);
    // Decoded here because painting only looks pictures up.
    m_state.images().prepare(m_background, ShareImages::Detail::thumbnail);
}

bool BackgroundThumbnail::isCurrent() const { return m_background.id == m_state.background().id; }

void BackgroundThumbnail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, 7, 7);
    p.save();
    p.setClipPath(shape);
    ShareBackgroundView { m_background }.paint(p, bounds, &m_state.images(), ShareImages::Detail::thumbnail);
    // Lifts the rounded clip so that the ring is not cut by it.
    p.restore();
    const bool current = isCurrent();
    const double width = current ? 2 : 1;
    p.setPen(QPen(current ? NotchTheme::accent() : QColor::fromRgbF(1, 1, 1, 0.14f), width));
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen so the ring stays inside the widget: at width 2 the path moves in by 1
    // and its corner radius drops to 6, which keeps the outer edge at radius 7.
    p.drawRoundedRect(bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2), 7 - width / 2, 7 - width / 2);
}

BackgroundPicker::BackgroundPicker(ShareEditorState& state, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_state(state)
{
    // Closing the popup only hides it, so the thumbnails are kept for the next opening.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(sizeHint());
    // The share window's popup colours (its menus' too): the surface is dark whatever the desktop's
    // scheme, and the list shows the popover's fill through it.
    setPalette(NotchTheme::surfaceColours().palette());

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* outer = new QVBoxLayout(this);
    // Leaves one point free for the border drawn in `paintEvent`.
    outer->setContentsMargins(1, 1, 1, 1);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(14, 14, 14, 14);
    sections->setSpacing(16);
    for (const ShareBackground::Group& group : ShareBackground::groups()) {
        auto* section = new QVBoxLayout;
        section->setSpacing(8);
        auto* label = new QLabel(group.label, content);
        // Keeps QLabel from reading a heading as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setFont(Fonts::system(11, FontWeight::semibold));
        QPalette labelPalette = label->palette();
        labelPalette.setColor(QPalette::WindowText, NotchTheme::surfaceColours().secondaryText);
        label->setPalette(labelPalette);
        section->addWidget(label);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(8);
        for (qsizetype i = 0; i < group.backgrounds.size(); ++i) {
            auto* thumbnail = new BackgroundThumbnail(m_state, group.backgrounds[i], content);
            // Runs for the current backdrop too, so clicking it again still emits `chosen`. With
            // `this` as context, the connection ends with the picker.
            connect(thumbnail, &QAbstractButton::clicked, this, [this, thumbnail] {
                m_state.setBackground(thumbnail->background());
                refresh();
                emit chosen();
            });
            // Four to a row: index 5 goes to row 1, column 1. Four widths of 62 with three gaps of
            // 8 make 272, or 300 with the side margins.
            grid->addWidget(thumbnail, int(i / 4), int(i % 4));
            // Borrowed pointers for `refresh`; the thumbnails belong to `content`.
            m_thumbnails.append(thumbnail);
        }
        section->addLayout(grid);
        sections->addLayout(section);
    }
    // Takes up spare height, so short lists stay at the top instead of spreading out.
    sections->addStretch(1);
    // Hands `content`, created without a parent, to the scroll area. Its layout has to be in place
    // by now for the scroll area to size it.
    scroll->setWidget(content);
    // Setting it turned the list's own fill on.
    content->setAutoFillBackground(false);
}

void BackgroundPicker::paintEvent(QPaintEvent*)
{
    const SurfaceColours colours = NotchTheme::surfaceColours();
    QPainter p(this);
    p.fillRect(rect(), colours.background);
    p.setPen(QPen(colours.hairline(), 1));
    // The half-point inset keeps the whole 1-point line within the widget.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void BackgroundPicker::refresh()
{
    // Repaints all of them, since the previous choice has to lose its ring as well as the new one
    // gain it.
    for (BackgroundThumbnail* thumbnail : m_thumbnails)
        thumbnail->update();
}

} // namespace bl
