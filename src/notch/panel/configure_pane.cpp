/*
 * Lays out a preview column beside a supplied configurator and keeps both in step with the widget
 * being configured. setTile() is the only place that changes the shown widget: it fills the
 * preview and caption, marks the matching size button and calls place(), which a resize of the
 * pane also runs. A click on a size only calls the resize callback; the preview and capsule move
 * when a later setTile() brings the new size. Content heights come in separately, from widgets
 * below the pane, and leave as one signal per pass of the event loop.
 */
#include "notch/panel/configure_pane.h"

#include "notch/canvas/tile_view.h"
#include "notch/panel/notch_content_sizes.h"
#include "notch/panel/panel_controls.h"
#include "platform/fonts.h"
#include "platform/motion.h"
#include "tiles/text_run.h"
#include "tiles/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace bl {

namespace ConfigurePanelHeightKey {

    // The walk starts at the reporter itself and stops at the nearest pane, so the reporter may
    // sit at any depth or be the pane.
    bool report(QWidget* reporter, double height)
    {
        for (QWidget* w = reporter; w; w = w->parentWidget())
            if (auto* pane = qobject_cast<WidgetConfigurePane*>(w)) {
                pane->collectHeight(height);
                return true;
            }
        return false;
    }

} // namespace ConfigurePanelHeightKey

namespace {
    QFont sizeFont() { return Fonts::system(10.5, FontWeight::medium); }
    constexpr double columnPadding = 6;
    constexpr double sizeRowInset = 3;
} // namespace

SizeChoiceButton::SizeChoiceButton(WidgetSize size, QWidget* parent)
    : QAbstractButton(parent)
    , m_size(size)
{
    setFocusPolicy(Qt::NoFocus);
    setText(size.description());
    setAccessibleName(size.description());
}

void SizeChoiceButton::setSelected(bool selected)
{
    if (selected != m_selected) {
        m_selected = selected;
        update();
    }
}

// Rounded up so the text is not squeezed: a text 20.3 wide plus 18 of padding asks for 39.
QSize SizeChoiceButton::sizeHint() const
{
    return QSizeF(std::ceil(TextFit::width(text(), sizeFont()) + 18), std::ceil(TextFit::lineHeight(sizeFont()) + 8))
        .toSize();
}

// Draws the text alone; the capsule behind a selected choice is the pane's m_selection, a separate
// widget under the buttons.
void SizeChoiceButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r(rect());
    p.setFont(sizeFont());
    p.setPen(m_selected ? QColor(Qt::white) : NotchTheme::textSecondary());
    p.drawText(r, Qt::AlignCenter, text());
}

// Members are initialised in the order the class declares them, and several take an earlier one as
// parent: m_column has to come before the preview, caption and size row, and m_sizeRow before
// m_selection. A null configurator is replaced by an empty widget, so the right side exists either
// way. The pane owns it once setParent() has run.
WidgetConfigurePane::WidgetConfigurePane(std::unique_ptr<QWidget> configurator, Resize onResize, QWidget* parent)
    : QWidget(parent)
    , m_column(new RoundedPanel(QColor::fromRgbF(0, 0, 0, 0.12f), Qt::transparent, 12, this))
    , m_preview(new TileView(nullptr, m_column))
    , m_caption(new QLabel(m_column))
    , m_sizeRow(new RoundedPanel(NotchTheme::panelMaterial(), QColor::fromRgbF(1, 1, 1, 0.10f), -1, m_column))
    , m_configurator(configurator ? configurator.release() : new QWidget)
    , m_onResize(std::move(onResize))
    , m_previewAnimation(new MotionAnimation(Motion::spring(0.22, 0.85), this))
    , m_selection(new RoundedPanel(NotchTheme::accent(), Qt::transparent, -1, m_sizeRow))
    , m_selectionAnimation(new MotionAnimation(Motion::spring(0.2, 0.85), this))
{
    connect(m_previewAnimation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { m_preview->setGeometry(value.toRectF().toRect()); });
    m_preview->setTileScale(NotchContent::configurePreviewScale());
    m_configurator->setParent(this);
    // A widget name that contains markup must show as typed.
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setFont(Fonts::system(10.5));
    m_caption->setAlignment(Qt::AlignCenter);
    QPalette palette = m_caption->palette();
    palette.setColor(QPalette::WindowText, NotchTheme::textSecondary());
    m_caption->setPalette(palette);

    // The selected choice's capsule lies behind the buttons and springs to a new choice.
    m_selection->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_selection->lower();
    connect(m_selectionAnimation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { m_selection->setGeometry(value.toRectF().toRect()); });
    auto* row = new QHBoxLayout(m_sizeRow);
    row->setContentsMargins(int(sizeRowInset), int(sizeRowInset), int(sizeRowInset), int(sizeRowInset));
    row->setSpacing(2);
    for (const WidgetSize size : WidgetSize::presets()) {
        auto* button = new SizeChoiceButton(size, m_sizeRow);
        connect(button, &QAbstractButton::clicked, this, [this, size] {
            // Called through a local copy, so the function stays alive until it returns even if
            // the call replaces or destroys this pane.
            const auto resize = m_onResize;
            if (resize)
                resize(size);
        });
        row->addWidget(button);
        m_sizeButtons.append(button);
    }
    // The column's border lies over the tile and the size row.
    auto* border = new RoundedPanel(Qt::transparent, QColor::fromRgbF(1, 1, 1, 0.07f), 12, m_column);
    // Lying on top, the border would otherwise swallow the clicks meant for the size buttons.
    border->setAttribute(Qt::WA_TransparentForMouseEvents);
    // place() finds the border again by this name.
    border->setObjectName(QStringLiteral("columnBorder"));
    // setParent() above hides a widget, so it has to be shown again.
    m_configurator->show();
}

// Only a missing name falls through to the next choice; a name that is set but empty gives an
// empty caption.
QString WidgetConfigurePane::captionText(
    const NotchWidget& widget, const MetricApp& app, const std::optional<QString>& connection)
{
    if (widget.name)
        return *widget.name;
    if (connection)
        return *connection;
    return app.name;
}

void WidgetConfigurePane::setTile(const NotchWidget& widget, const MetricApp& app, const TileState& state,
    const std::optional<QString>& connectionName, bool showsRange)
{
    // Stored first because place() takes the preview's size from it.
    m_widget = widget;
    m_preview->setTile(WidgetTile { widget, app, state, false, connectionName, false, showsRange });
    const QString caption = TextFit::oneLine(captionText(widget, app, connectionName));
    // The text may take 288 - 6 - 24 = 258 pixels, 8 less than the label that place() makes. The
    // tooltip keeps the uncut caption.
    m_caption->setText(
        m_caption->fontMetrics().elidedText(caption, Qt::ElideRight, previewColumnWidth - int(columnPadding) - 24));
    m_caption->setToolTip(caption);
    // The selection has to be up to date before place(), which moves the capsule to the selected
    // button.
    for (SizeChoiceButton* button : m_sizeButtons)
        button->setSelected(button->size() == widget.size);
    place();
}

// The first report of a pass starts a zero timer and later ones only raise the pending maximum:
// 120, 340 and 200 give one signal with 340. Negative heights count as 0.
void WidgetConfigurePane::collectHeight(double height)
{
    const bool first = !m_pendingHeight;
    m_pendingHeight = std::max(m_pendingHeight.value_or(ConfigurePanelHeightKey::defaultValue), height);
    if (!first)
        return;
    QTimer::singleShot(0, this, [this] {
        const double tallest = m_pendingHeight.value_or(ConfigurePanelHeightKey::defaultValue);
        // Cleared before emitting, so a height reported by a listener starts a new pass.
        m_pendingHeight.reset();
        emit contentHeightReported(tallest);
    });
}

void WidgetConfigurePane::place()
{
    const int columnWidth = previewColumnWidth - int(columnPadding);
    m_column->setGeometry(0, 0, columnWidth, height());
    const QSizeF preview = NotchContent::configurePreviewSize(m_widget.size);
    const int captionHeight = int(std::ceil(TextFit::lineHeight(m_caption->font())));
    const double stack = preview.height() + 10 + captionHeight;
    // Centres preview, gap and caption as one block: in a height of 400, a preview of 150 and a
    // caption of 14 make 174, so top is 113.
    const double top = std::round((height() - stack) / 2);
    const QRectF previewRect((columnWidth - preview.width()) / 2, top, preview.width(), preview.height());
    // False on the first call, when nothing has been placed, so the first layout jumps into
    // position instead of springing.
    const bool resized = m_placedSize && !(*m_placedSize == m_widget.size);
    m_placedSize = m_widget.size;
    if (resized && isVisible()) {
        m_previewAnimation->stop();
        // Starts from where the preview is now, so a change in the middle of a spring carries on
        // without a jump.
        m_previewAnimation->setStartValue(QRectF(m_preview->geometry()));
        m_previewAnimation->setEndValue(previewRect);
        m_previewAnimation->start();
    } else if (m_previewAnimation->state() == QAbstractAnimation::Running) {
        // The pane was resized during a spring: only the goal moves and the animation runs on.
        m_previewAnimation->setEndValue(previewRect);
    } else {
        m_preview->setGeometry(previewRect.toRect());
    }
    m_caption->setGeometry(8, int(top + preview.height() + 10), columnWidth - 16, captionHeight);
    const QSize row = m_sizeRow->sizeHint();
    m_sizeRow->setGeometry((columnWidth - row.width()) / 2, height() - 10 - row.height(), row.width(), row.height());
    // Brings the button geometries up to date before the loop reads the selected one.
    m_sizeRow->layout()->activate();
    for (SizeChoiceButton* button : std::as_const(m_sizeButtons)) {
        if (!button->isSelected())
            continue;
        const QRectF target(button->geometry());
        m_selectionAnimation->stop();
        if (resized && isVisible()) {
            m_selectionAnimation->setStartValue(QRectF(m_selection->geometry()));
            m_selectionAnimation->setEndValue(target);
            m_selectionAnimation->start();
        } else {
            m_selection->setGeometry(target.toRect());
        }
    }
    // A widget whose size is not among the presets selects no button, so no capsule is shown.
    m_selection->setVisible(std::ranges::any_of(m_sizeButtons, &SizeChoiceButton::isSelected));
    if (auto* border = m_column->findChild<QWidget*>(QStringLiteral("columnBorder"))) {
        border->setGeometry(m_column->rect());
        border->raise();
    }
    // The pointer clears itself if the configurator is deleted elsewhere. In a pane 800 wide it
    // starts at 294 and gets 506; a pane narrower than 294 gives it width 0.
    if (m_configurator)
        m_configurator->setGeometry(previewColumnWidth + int(columnPadding), 0,
            std::max(width() - previewColumnWidth - int(columnPadding), 0), height());
}

void WidgetConfigurePane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// The pane draws nothing of its own; its children do the painting.
void WidgetConfigurePane::paintEvent(QPaintEvent*) { }

} // namespace bl
