/*
 * Builds the floating bar: three picker chips, a status label, and the copy and save buttons.
 * Clicks go straight to ShareEditorState, and the bar changes its own look when the state signals
 * back, so chips, menu ticks and label follow the state rather than the click. setVariant picks
 * one of three forms: texts with the status, texts without it, or icons alone. The status label
 * has its own fade, shared between refreshStatus, which starts it, and the handlers set up in the
 * constructor, which apply its opacity and hide the label at the end.
 */
#include "share/editor/share_toolbar.h"

#include "platform/fonts.h"
#include "platform/motion.h"
#include "platform/reduce_motion.h"
#include "platform/symbols.h"
#include "share/card/share_menu_icon.h"
#include "share/editor/background_picker.h"
#include "share/editor/share_editor_state.h"
#include "tiles/theme.h"

#include <QActionGroup>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include <cmath>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); }

    qreal scaleOf(const QWidget* widget) { return widget ? widget->devicePixelRatioF() : 1.0; }

} // namespace

PickerChip::PickerChip(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Reached with the Tab key; a mouse click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A template picture is recoloured when painted, while any other keeps its own colours. The chip's
// width depends on the picture, hence updateGeometry.
void PickerChip::setImage(const QImage& image, bool isTemplate)
{
    m_image = image;
    m_isTemplate = isTemplate;
    updateGeometry();
    update();
}

// Must add up the same parts that paintEvent lays out from left to right. The picture counts in
// points, so 32 pixels at ratio 2 take 16; without a picture, 16 × 16 is reserved. Rounding up
// keeps the chevron from being cut.
QSize PickerChip::sizeHint() const
{
    const QSizeF picture = m_image.isNull() ? QSizeF(16, 16) : m_image.deviceIndependentSize();
    const double width = padding + picture.width() + spacing + Symbols::boxSize(chevronSize) + padding;
    return { int(std::ceil(width)), int(height) };
}

void PickerChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    p.setPen(Qt::NoPen);
    // Pressed wins over hovered, since the pointer is normally over the chip in both cases.
    p.setBrush(white(isDown() ? 0.12 : underMouse() ? 0.10 : 0.07));
    p.drawRoundedRect(bounds, 8, 8);
    p.setPen(QPen(white(0.08), 1));
    p.setBrush(Qt::NoBrush);
    // A pen 1 wide straddles its path, so the outline moves in by 0.5 to stay inside the chip, and
    // its radius shrinks from 8 to 7.5 to match.
    p.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);

    const QSizeF picture = m_image.isNull() ? QSizeF(16, 16) : m_image.deviceIndependentSize();
    const double chevron = Symbols::boxSize(chevronSize);
    const double y = bounds.center().y();
    const QRectF pictureRect(padding, y - picture.height() / 2, picture.width(), picture.height());
    if (!m_image.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(pictureRect, m_isTemplate ? ShareMenuIcon::tinted(m_image, NotchTheme::textSecondary()) : m_image);
    }
    const QRectF chevronRect(pictureRect.right() + spacing, y - chevron / 2, chevron, chevron);
    // Full white: the small chevron's thin strokes come out lighter than their colour.
    Symbols::draw(p, chevronRect, u"chevron.down"_sym, NotchTheme::textPrimary(), chevronSize);
}

ShareToolbar::ShareToolbar(ShareEditorState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    // Leaves the corners outside the rounded bar clear, so the view and its shadow show there.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(padding), int(padding), int(padding), int(padding));
    row->setSpacing(int(spacing));
    // Ties the bar's size to its layout, so a label that hides or a button that loses its text
    // resizes the bar without further calls.
    row->setSizeConstraint(QLayout::SetFixedSize);

    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(2);
    m_frameChip = new PickerChip(this);
    m_backgroundChip = new PickerChip(this);
    m_chartChip = new PickerChip(this);
    pickers->addWidget(m_frameChip);
    pickers->addWidget(m_backgroundChip);
    pickers->addWidget(m_chartChip);
    row->addLayout(pickers);

    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(Fonts::system(11));
    m_status->setContentsMargins(2, 0, 2, 0);
    // The effect stays disabled except while fading; statusOpacity relies on a disabled effect
    // meaning fully opaque.
    m_statusFade = new QGraphicsOpacityEffect(m_status);
    m_statusFade->setEnabled(false);
    m_status->setGraphicsEffect(m_statusFade);
    m_statusMotion = new MotionAnimation(Motion::easeOut(0.15), this);
    connect(m_statusMotion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_statusFade->setOpacity(value.toDouble());
        // Fully shown, the label draws directly rather than through the effect's offscreen copy.
        m_statusFade->setEnabled(value.toDouble() < 1);
    });
    connect(m_statusMotion, &QAbstractAnimation::finished, this, [this] {
        // This runs after a fade in as well as a fade out, so the kind is checked before hiding.
        // After a fade out it is what finally removes the label, because refreshStatus returns
        // without doing so.
        if (m_state.statusKind() == ShareEditorState::StatusKind::none)
            m_status->hide();
    });
    row->addWidget(m_status);

    m_copy = new QPushButton(this);
    m_copy->setObjectName(u"copy"_s);
    m_copy->setToolTip(u"Copy the card to the clipboard"_s);
    // The window's main action, drawn with the accent face.
    m_download = new QPushButton(this);
    m_download->setObjectName(u"download"_s);
    m_download->setToolTip(u"Save the card as a PNG"_s);
    m_download->setDefault(true);
    // Drawn by the window's surface look, in the panel's type.
    for (QPushButton* button : { m_copy, m_download }) {
        button->setFont(Fonts::system(13));
        button->setAttribute(Qt::WA_Hover);
        button->setCursor(Qt::PointingHandCursor);
    }
    row->addWidget(m_copy);
    row->addWidget(m_download);

    m_frameMenu = new QMenu(this);
    auto* frameGroup = new QActionGroup(m_frameMenu);
    for (const ShareFrame& frame : ShareFrame::all()) {
        QAction* item = m_frameMenu->addAction(
            ShareMenuIcon::tintedIcon(
                [&frame](qreal scale) { return ShareMenuIcon::frameIcon(frame, scale); }, NotchTheme::textPrimary()),
            ShareEditorState::frameItemText(frame));
        // Checked on the current frame, one at a time.
        item->setCheckable(true);
        // The id is what refreshPickers compares to decide which item is ticked.
        item->setData(frame.id);
        item->setActionGroup(frameGroup);
        // The frame is captured by value because the handler runs long after this loop has ended.
        connect(item, &QAction::triggered, this, [this, frame] { m_state.setFrame(frame); });
    }
    m_chartMenu = new QMenu(this);
    auto* chartGroup = new QActionGroup(m_chartMenu);
    for (const ChartKind kind : ShareEditorState::chartChoices()) {
        QAction* item = m_chartMenu->addAction(
            ShareMenuIcon::tintedIcon(
                [kind](qreal scale) { return ShareMenuIcon::chartIcon(kind, scale); }, NotchTheme::textPrimary()),
            ShareEditorState::chartName(kind));
        item->setCheckable(true);
        // Stored as an int so that refreshPickers can compare it with the current kind.
        item->setData(int(kind));
        item->setActionGroup(chartGroup);
        connect(item, &QAction::triggered, this, [this, kind] { m_state.setChart(kind); });
    }
    const auto popAbove = [](QWidget* chip, QMenu* menu) {
        // Above the chip: the bar sits at the bottom of the window.
        const QSize size = menu->sizeHint();
        // The offset is negative because y grows downwards from the chip's top: a menu 120 high
        // opens at -124, leaving a gap of 4. The left edges line up.
        menu->popup(chip->mapToGlobal(QPoint(0, -size.height() - 4)));
    };
    connect(m_frameChip, &QAbstractButton::clicked, this, [=, this] { popAbove(m_frameChip, m_frameMenu); });
    connect(m_chartChip, &QAbstractButton::clicked, this, [=, this] { popAbove(m_chartChip, m_chartMenu); });
    connect(m_backgroundChip, &QAbstractButton::clicked, this, &ShareToolbar::toggleBackgroundPicker);
    connect(m_copy, &QAbstractButton::clicked, this, [this] { m_state.copyCardToClipboard(); });
    // The dialog is given the top-level window as its parent, not this bar.
    connect(m_download, &QAbstractButton::clicked, this, [this] { m_state.saveCardAsPNG(window()); });
    // A shortcut of its own: the button's would go with each change of its label.
    auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    // Goes through the button's click, so the key and the mouse share one path, and a disabled
    // button would ignore both.
    connect(save, &QShortcut::activated, m_download, &QAbstractButton::click);

    // Set once, because the request behind this answer doesn't change during the editor's life.
    m_chartChip->setVisible(m_state.offersChartChoice());
    connect(&m_state, &ShareEditorState::cardChanged, this, &ShareToolbar::refreshPickers);
    connect(&m_state, &ShareEditorState::statusChanged, this, [this] { refreshStatus(true); });
    // The signals above report later changes only, so the first look has to be filled in by hand.
    refreshPickers();
    refreshStatus();
    refreshLabels();
}

// Out-of-range values are pulled in, so 5 acts as 3. The early return matters beyond saving work:
// the view asks for form 1 right after each status change, and refreshing again would stop the
// fade that had just begun.
void ShareToolbar::setVariant(int variant)
{
    variant = std::clamp(variant, 1, 3);
    if (variant == m_variant)
        return;
    m_variant = variant;
    refreshStatus();
    refreshLabels();
}

// Runs after each change of frame, backdrop or chart, and refreshes all three chips without asking
// which one it was.
void ShareToolbar::refreshPickers()
{
    // Icons are drawn at twice their size or more, even on a screen with ratio 1, and are scaled
    // down smoothly when painted.
    const qreal scale = std::max(2.0, scaleOf(this));
    m_frameChip->setImage(ShareMenuIcon::frameIcon(m_state.frame(), scale), true);
    m_frameChip->setToolTip(m_state.frameHelp());
    // The thumbnail is requested before backgroundIcon draws from the same image store.
    m_state.images().prepare(m_state.background(), ShareImages::Detail::thumbnail);
    m_backgroundChip->setImage(ShareMenuIcon::backgroundIcon(m_state.background(), &m_state.images(), scale), false);
    m_backgroundChip->setToolTip(m_state.backgroundHelp());
    m_chartChip->setImage(ShareMenuIcon::chartIcon(m_state.chart(), scale), true);
    m_chartChip->setToolTip(m_state.chartHelp());
    // setChecked doesn't emit triggered, so ticking an item here can't call back into the state.
    for (QAction* item : m_frameMenu->actions())
        item->setChecked(item->data().toString() == m_state.frame().id);
    for (QAction* item : m_chartMenu->actions())
        item->setChecked(item->data().toInt() == int(m_state.chart()));
}

// Only form 1 shows the status. Without a fade, the text, colour and visibility are set at once;
// with a fade in they are set while the animation starts; with a fade out they are left as they
// are.
void ShareToolbar::refreshStatus(bool animated)
{
    const auto kind = m_state.statusKind();
    const bool shown = m_variant == 1 && kind != ShareEditorState::StatusKind::none;
    // Stopping leaves the effect's opacity as it was, so a label caught at 0.6 on its way in fades
    // out from 0.6 without a jump.
    m_statusMotion->stop();
    // Skips the fade when none was asked for, when motion is reduced, or when the label is to be
    // hidden and already is.
    if (!animated || (m_reduceMotion && m_reduceMotion->enabled()) || (!shown && m_status->isHidden())) {
        m_statusFade->setOpacity(1);
        m_statusFade->setEnabled(false);
    } else {
        // A new sentence fades in from nothing; a cleared one fades out from where it is, then goes.
        m_statusMotion->setStartValue(shown ? 0.0 : statusOpacity());
        m_statusMotion->setEndValue(shown ? 1.0 : 0.0);
        m_statusMotion->setCurrentTime(0);
        m_statusMotion->start();
        // The state's text may already be empty here, so the old sentence and colour stay on the
        // label until the finished handler hides it.
        if (!shown)
            return;
    }
    if (kind != ShareEditorState::StatusKind::none) {
        const QColor colour
            = kind == ShareEditorState::StatusKind::failure ? NotchTheme::negative() : NotchTheme::positive();
        QPalette palette = m_status->palette();
        palette.setColor(QPalette::WindowText, colour);
        m_status->setPalette(palette);
        // One line; a long failure is cut in the middle.
        const QString text = m_state.statusText();
        // The limit of 320 is a width in the label's font, not a number of characters. The full
        // sentence goes into the tooltip when the shown one came out shorter; otherwise the
        // tooltip is emptied, which also clears one left by an earlier message.
        m_status->setText(m_status->fontMetrics().elidedText(text, Qt::ElideMiddle, 320));
        m_status->setToolTip(text.size() > m_status->text().size() ? text : QString());
    }
    // Comes last, so the label appears with its new text and colour already in place.
    m_status->setVisible(shown);
}

// Null means fades are allowed. The setting is read at each status refresh, so a fade already
// running isn't affected.
void ShareToolbar::setReduceMotion(const ReduceMotion* reduceMotion) { m_reduceMotion = reduceMotion; }

// Gives a fade out its starting point. A hidden label counts as 0 whatever the effect says, and a
// disabled effect counts as 1.
double ShareToolbar::statusOpacity() const
{
    if (m_status->isHidden())
        return 0;
    return m_statusFade->isEnabled() ? m_statusFade->opacity() : 1.0;
}

// Text and icon exclude each other, so each call clears the one that isn't used. In form 3 the
// tooltips are what still name the two actions in words.
void ShareToolbar::refreshLabels()
{
    const bool icons = m_variant == 3;
    m_copy->setText(icons ? QString() : u"Copy"_s);
    m_copy->setIcon(icons ? Symbols::icon(u"doc.on.doc"_sym, Qt::white, 16) : QIcon());
    m_download->setText(icons ? QString() : u"Download"_s);
    m_download->setIcon(icons ? Symbols::icon(u"arrow.down.to.line"_sym, Qt::white, 16) : QIcon());
}

BackgroundPicker* ShareToolbar::backgroundPicker() const { return m_picker.data(); }

void ShareToolbar::toggleBackgroundPicker()
{
    if (m_picker && m_picker->isVisible()) {
        m_picker->hide();
        return;
    }
    if (!m_picker) {
        // Created on first use and then kept; later openings reuse the same popover.
        m_picker = new BackgroundPicker(m_state, this);
        connect(m_picker, &BackgroundPicker::chosen, m_picker, &QWidget::hide);
    }
    // The backdrop may have changed since the popover was last open, so its outlines are brought
    // up to date before it is shown.
    m_picker->refresh();
    const QSize size = m_picker->sizeHint();
    // Its arrow on the bottom edge: the popover opens above the chip, centred on it.
    const QPoint chipTop = m_backgroundChip->mapToGlobal(QPoint(m_backgroundChip->width() / 2, 0));
    // With the chip's top centre at (500, 900) and a picker of 300 × 330, this gives x = 500 - 150
    // = 350 and y = 900 - 330 - 6 = 564.
    QPoint at(chipTop.x() - size.width() / 2, chipTop.y() - size.height() - 6);
    if (const QScreen* screen = m_backgroundChip->screen()) {
        const QRect available = screen->availableGeometry();
        // The inner max keeps the upper bound from dropping below the lower one on a screen
        // narrower than the popover, which std::clamp doesn't allow. The left edge wins in that
        // case.
        at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() - size.width())));
        // Only the top edge is checked, so a popover too tall for the space above the chip slides
        // down.
        at.setY(std::max(at.y(), available.top()));
    }
    m_picker->move(at);
    m_picker->show();
}

void ShareToolbar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // Half the height makes both ends full semicircles: a bar 50 high gets a radius of 25. The
    // view uses the same rule for the shadow, so the two shapes must change together.
    const double radius = bounds.height() / 2;
    p.setPen(Qt::NoPen);
    // The frosted material has no blur here: its translucent fill, then black at 35 % over it.
    QColor material = NotchTheme::panelMaterial();
    p.setBrush(material);
    p.drawRoundedRect(bounds, radius, radius);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.35f));
    p.drawRoundedRect(bounds, radius, radius);
    p.setPen(QPen(white(0.12), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

} // namespace bl
