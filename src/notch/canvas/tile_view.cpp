/*
 * Hosts a tile in a widget and runs one timer for the widgets that have something moving. A view
 * lays out its tile again when the tile, scale, size or spinner changes, keeps the moving
 * rectangles as a region, and tells the driver whether it wants frames. The driver ticks only
 * while a wanted widget is visible and motion is not reduced, asking for repaints limited to the
 * moving region where a widget provides one. Painting then takes its time and its reduced-motion
 * setting from the driver.
 */
#include "notch/canvas/tile_view.h"

#include "notch/canvas/painter_widget.h"
#include "platform/motion.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QScreen>
#include <QVariantAnimation>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

TileAnimationDriver::TileAnimationDriver(const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_origin(clock.elapsed())
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TileAnimationDriver::tick);
}

double TileAnimationDriver::seconds() const { return double((m_clock.elapsed() - m_origin).count()) / 1000.0; }

void TileAnimationDriver::setWanted(QWidget* widget, bool wanted)
{
    if (!widget)
        return;
    const auto found = std::find(m_wanted.begin(), m_wanted.end(), widget);
    if (wanted && found == m_wanted.end()) {
        m_wanted.append(widget);
        widget->installEventFilter(this);
        connect(widget, &QObject::destroyed, this, &TileAnimationDriver::forget, Qt::UniqueConnection);
    } else if (!wanted && found != m_wanted.end()) {
        m_wanted.erase(found);
        widget->removeEventFilter(this);
        disconnect(widget, &QObject::destroyed, this, &TileAnimationDriver::forget);
    }
    reconsider();
}

bool TileAnimationDriver::isWanted(const QWidget* widget) const
{
    return std::any_of(m_wanted.begin(), m_wanted.end(), [&](const QPointer<QWidget>& w) { return w == widget; });
}

void TileAnimationDriver::setReduceMotion(bool reduceMotion)
{
    if (m_reduceMotion == reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    reconsider();
    // The shown tiles switch to their still forms (or back) at once.
    for (const auto& widget : std::as_const(m_wanted))
        if (widget)
            widget->update();
    emit reduceMotionChanged(reduceMotion);
}

// The check is queued, so it runs after the change of visibility in progress instead of in the
// midst of it, and the event itself is passed on unconsumed.
bool TileAnimationDriver::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden ancestor hides its children too, so these arrive for every change of visibility.
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        QMetaObject::invokeMethod(this, &TileAnimationDriver::reconsider, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

// Entries go both when their pointer is already null and when they still name the ending object,
// so a widget on its way out cannot keep the timer running.
void TileAnimationDriver::forget(QObject* object)
{
    // A widget announces its end while it still looks visible.
    m_wanted.removeIf([&](const QPointer<QWidget>& w) { return !w || static_cast<QObject*>(w.data()) == object; });
    reconsider();
}

void TileAnimationDriver::tick()
{
    for (const auto& widget : std::as_const(m_wanted)) {
        if (!widget || !widget->isVisible())
            continue;
        // Widgets that also implement MovingParts repaint just their moving region; the others are
        // repainted whole.
        if (const auto* parts = dynamic_cast<const MovingParts*>(widget.data()))
            widget->update(parts->movingRegion());
        else
            widget->update();
    }
    emit frame();
}

void TileAnimationDriver::reconsider()
{
    m_wanted.removeAll(nullptr);
    QWidget* shown = nullptr;
    if (!m_reduceMotion) {
        for (const auto& widget : std::as_const(m_wanted))
            if (widget->isVisible()) {
                shown = widget;
                break;
            }
    }
    const bool wasRunning = m_timer.isActive();
    if (shown && !wasRunning) {
        // The first visible widget's screen sets the interval, which then holds until the timer
        // stops. At 60 Hz, 1000 / 60 rounds to 17 ms; 240 Hz gives 4, and the clamp keeps slower
        // or faster screens within 4 to 33 ms. No screen, or a rate of 1 or less, counts as 60.
        const QScreen* screen = shown->screen();
        const double rate = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
        m_timer.start(std::clamp(qRound(1000.0 / rate), 4, 33));
    } else if (!shown && wasRunning) {
        m_timer.stop();
    }
    if (m_timer.isActive() != wasRunning)
        emit runningChanged(m_timer.isActive());
}

TileView::TileView(TileAnimationDriver* driver, QWidget* parent)
    : QWidget(parent)
    , m_driver(driver)
    , m_icons(driver ? driver->clock() : m_systemClock)
    , m_images(&m_icons)
    , m_borderAnimation(new MotionAnimation(Motion::easeOut(0.12), this))
{
    m_tile.state = TileState::loading();
    connect(m_borderAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_emphasis = value.toDouble();
        update();
    });
}

void TileView::setTile(WidgetTile tile)
{
    // Compared before and after the move, so the border animation restarts only when editing and
    // hovering together switch on or off, not on each new tile.
    const bool accentBefore = m_tile.isEditing && m_tile.isHovered;
    m_tile = std::move(tile);
    m_icons.prepare(m_tile.headerIcon());
    const bool accent = m_tile.isEditing && m_tile.isHovered;
    if (accent != accentBefore) {
        m_borderAnimation->stop();
        m_borderAnimation->setStartValue(m_emphasis);
        m_borderAnimation->setEndValue(accent ? 1.0 : 0.0);
        m_borderAnimation->start();
    }
    setAccessibleName(m_tile.widget.headerTitle(m_tile.showsRange));
    updateWanted();
    update();
}

void TileView::setTileScale(double scale)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // tileRect() divides by m_scale.
    if (!(scale > 0) || scale == m_scale)
        return;
    m_scale = scale;
    updateWanted();
    update();
}

// The tile is laid out in unscaled points: a widget of 300 × 150 at scale 1.5 lays out 200 × 100,
// and paintEvent scales the painter to fill the widget.
QRectF TileView::tileRect() const { return { QPointF(), QSizeF(size()) / m_scale }; }

WidgetTile::Layout TileView::tileLayout(const QDateTime& now) const
{
    return m_tile.layout(tileRect(), now.isValid() ? now : frame().now, &m_icons);
}

void TileView::setShowsSpinner(bool shows)
{
    if (m_showsSpinner == shows)
        return;
    m_showsSpinner = shows;
    m_spinnerTurning = false;
    // The start time is taken only if the view is visible. Otherwise showEvent takes it, so the
    // spinner begins its turn when it is first seen.
    if (shows && isVisible()) {
        m_spinnerTurning = true;
        m_spinnerStart = m_driver ? m_driver->seconds() : 0;
    }
    updateWanted();
    update();
}

QRectF TileView::spinnerRect() const
{
    const double side = WidgetTile::sidePadding(m_tile.widget.size);
    const double top = WidgetTile::verticalPadding(m_tile.widget.size);
    return { width() - side - TileSpinner::side, top, TileSpinner::side, TileSpinner::side };
}

QString TileView::tooltipAt(QPointF position) const
{
    // The pointer position is divided by the scale to match this layout, and the search runs
    // backwards so that the later of two overlapping tooltips wins.
    const auto l = m_tile.layout(tileRect(), frame().now);
    for (auto it = l.tooltips.crbegin(); it != l.tooltips.crend(); ++it)
        if (it->rect.contains(position / m_scale))
            return it->text;
    return {};
}

bool TileView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        showPlainToolTip(help, tooltipAt(help->pos()), this);
        return true;
    }
    return QWidget::event(event);
}

TileFrame TileView::frame() const
{
    TileFrame f;
    f.seconds = m_driver ? m_driver->seconds() : 0;
    // Without a driver nothing would move the animations on: draw their still forms.
    f.reduceMotion = m_driver ? m_driver->reduceMotion() : true;
    f.now = m_driver ? m_driver->now() : QDateTime::currentDateTimeUtc();
    if (m_borderAnimation->state() == QAbstractAnimation::Running)
        f.borderEmphasis = m_emphasis;
    return f;
}

void TileView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const TileFrame f = frame();
    painter.save();
    painter.scale(m_scale, m_scale);
    m_tile.paint(painter, tileRect(), f, m_images);
    painter.restore();
    if (m_showsSpinner) {
        const TileSpinner spinner { f.reduceMotion, m_spinnerTurning };
        spinner.paint(painter, spinnerRect(), f.seconds - m_spinnerStart);
    }
}

void TileView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateWanted();
}

void TileView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_showsSpinner && !m_spinnerTurning) {
        m_spinnerTurning = true;
        m_spinnerStart = m_driver ? m_driver->seconds() : 0;
        updateWanted();
    }
}

void TileView::updateWanted()
{
    const auto l = m_tile.layout(tileRect());
    // Each moving rectangle is scaled to widget points and rounded outwards, so partly covered
    // pixels are repainted too. At scale 1.5, a rectangle running from 3 to 8 becomes 4.5 to 12
    // and is repainted from 4 to 12.
    m_moving = QRegion();
    for (const QRectF& moving : l.movingRects)
        m_moving += QRectF(moving.topLeft() * m_scale, moving.size() * m_scale).toAlignedRect();
    const bool spinning = m_showsSpinner && m_spinnerTurning;
    if (spinning)
        m_moving += spinnerRect().adjusted(-1, -1, 1, 1).toAlignedRect();
    if (m_driver)
        m_driver->setWanted(this, l.animates || spinning);
}

} // namespace bl
