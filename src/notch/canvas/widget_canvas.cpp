/*
 * Keeps the canvas's drawing in step with its two models and repaints as little as it can. Model
 * signals, resizes and scrolling lead to sync(), which builds a fresh description of the frame and
 * of each visible tile, compares it with that of the last pass and repaints the differences. Tiles
 * that change cell glide on animations of their own, which update the stored rects between passes.
 * A separate frame timer drives shimmer, pulse and spinner, and runs only while something in view
 * moves. The scroll position exists twice: m_scrollOffset is where the scroll is heading,
 * m_drawnOffset is what is on screen.
 */
#include "notch/canvas/widget_canvas.h"

#include "core/logic/app_catalog.h"
#include "core/records/widget_link.h"
#include "notch/canvas/canvas_accessible.h"
#include "notch/canvas/panel_key_monitor.h"
#include "notch/model/notch_layout_model.h"
#include "notch/model/notch_view_model.h"
#include "notch/model/observable.h"
#include "platform/motion.h"
#include "tiles/painting.h"
#include "tiles/theme.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    Milliseconds doubleClickInterval()
    {
        return Milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    }

    void deleteMonitor(PanelKeyMonitor* monitor)
    {
        // The monitor may be the one running its handler right now.
        if (monitor) {
            // Stopped at once, because the object itself lives on until the event loop gets to the
            // deferred delete.
            monitor->stop();
            monitor->deleteLater();
        }
    }

} // namespace

// sync() finds the tiles to repaint with this, so a new field that changes a tile's look has to be
// compared here, or the old picture stays up.
bool NotchWidgetCanvas::TileDraw::operator==(const TileDraw& o) const
{
    return tile == o.tile && sameValue(rect, o.rect) && dragging == o.dragging && refreshing == o.refreshing
        && selected == o.selected && badgeCount == o.badgeCount && hoveredBadge == o.hoveredBadge
        && hoveredHandle == o.hoveredHandle;
}

// Any difference repaints the whole canvas. The offset is part of it, so each step of a scroll
// does so too.
bool NotchWidgetCanvas::Frame::operator==(const Frame& o) const
{
    return sameValue(size, o.size) && contentRows == o.contentRows && offset == o.offset && editing == o.editing
        && empty == o.empty;
}

// m_icons has to be initialised before m_images, which takes its address. The sync() at the end
// makes the first pass: m_frame is still empty, so everything is repainted and the transitions are
// set without easing.
NotchWidgetCanvas::NotchWidgetCanvas(
    NotchViewModel* view, NotchLayoutModel* model, Clock& clock, QWidget* parent, QThreadPool* workers)
    : QWidget(parent)
    , m_view(view)
    , m_model(model)
    , m_clock(clock)
    , m_clockOrigin(clock.elapsed())
    , m_icons(clock)
    , m_images(&m_icons, workers)
    , m_keyMonitor(nullptr, &deleteMonitor)
    , m_scrollAnimation(new MotionAnimation(Motion::spring(0.3, 0.85), this))
    , m_pendingClick(
          clock, doubleClickInterval(), [this] { runClick(); }, u"canvas click"_s)
    , m_longPress(
          clock, Milliseconds(longPressMilliseconds), [this] { longPressed(); }, u"canvas long press"_s)
    , m_transitions([this](const QString& key) { transitionStep(key); })
{
    CanvasAccessible::install();
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unseen.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // A refresh changes every tile at once: their new still images are drawn off the main thread
    // while the old ones stay up, so the frame after a refresh does not stall.
    m_images.setDeferred(true);
    connect(&m_images, &TileImageCache::imageReady, this, [this](const QString& id) {
        // The image covers the tile alone; what is drawn around it stays.
        const auto it = m_draws.constFind(id);
        // An image can arrive after its tile has gone, hence the lookup. A dragged tile is drawn
        // larger and with a shadow, so it needs the wider bounds.
        if (it != m_draws.cend())
            update(it->dragging ? paintBounds(it->rect).toAlignedRect() : it->rect.toAlignedRect());
    });
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    // At most 1000 / 16 = 62.5 ticks a second.
    m_frameTimer.setInterval(16);
    connect(&m_frameTimer, &QTimer::timeout, this, &NotchWidgetCanvas::frameTick);
    // m_scrollOffset already holds the target here; the animation moves only what is drawn.
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_drawnOffset = value.toDouble();
        sync();
    });

    // sync() reads the models afresh, so it makes no difference which of these signals came, or
    // how many.
    for (auto signal : { &NotchLayoutModel::layoutChanged, &NotchLayoutModel::previewChanged,
             &NotchLayoutModel::draggingIDChanged, &NotchLayoutModel::rowsDuringDragChanged,
             &NotchLayoutModel::resizingIDChanged, &NotchLayoutModel::resizePreviewChanged })
        connect(model, signal, this, &NotchWidgetCanvas::sync);
    connect(model, &NotchLayoutModel::isEditingChanged, this, [this] {
        // Cleared before the pass below, so that the pass already sees the canvas without a
        // selection.
        if (m_model && !m_model->isEditing())
            setSelectedID(std::nullopt);
        sync();
    });
    connect(view, &NotchViewModel::tileDataChanged, this, &NotchWidgetCanvas::sync);
    sync();
}

NotchWidgetCanvas::~NotchWidgetCanvas() = default;

void NotchWidgetCanvas::setReduceMotion(bool reduceMotion)
{
    if (m_reduceMotion == reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    m_draws.clear(); // every tile switches between its still and moving forms
    // With m_draws empty the pass has no old tile to compare with, so standsIn() keeps no old
    // image up. It also stops running glides when motion is now reduced, and settles the frame
    // timer.
    sync();
    update();
}

// Needs a live layout model; sync() checks for one before it calls this. Computed anew on each
// call, so the result is good for the current size and rows only.
CanvasMetrics NotchWidgetCanvas::metrics() const
{
    const double rows = m_model->displayedRows();
    const qint64 content
        = CanvasMetrics::contentRowsFor(rows, m_model->displayedLayout().usedRows(), m_model->dragLayout().rows);
    return CanvasMetrics(QSizeF(size()), content);
}

CanvasScene NotchWidgetCanvas::scene() const
{
    CanvasScene s { metrics(), m_model->displayedLayout(), 0, false, {}, {}, {}, {}, {}, false, false, {} };
    // The drawn offset, not the target, so that what takes the pointer matches what is on screen
    // in the middle of a scroll.
    s.scrollOffset = m_drawnOffset;
    s.editing = m_model->isEditing();
    s.selectedID = m_selectedID;
    s.hoveredID = m_hoveredID;
    s.hoveredHandle = m_hoveredHandle;
    s.hoveredBadge = m_hoveredBadge;
    s.refreshingIDs = m_view ? m_view->spinningIDs() : QSet<QString>();
    s.showsFoldButton = showsFoldButton();
    s.foldHovered = m_foldHovered;
    return s;
}

// Judged by where the scroll is heading: once a scroll to the last rows starts, the button goes
// without waiting for the animation to arrive.
bool NotchWidgetCanvas::showsFoldButton() const
{
    return metrics().hasMoreBelow(m_scrollOffset) && !m_model->draggingID() && !m_model->resizingID();
}

bool NotchWidgetCanvas::isScrolling() const { return m_scrollAnimation->state() == QAbstractAnimation::Running; }

std::optional<QRectF> NotchWidgetCanvas::drawnRect(const QString& id) const
{
    const auto it = m_draws.constFind(id);
    if (it == m_draws.cend())
        return std::nullopt;
    return it->rect;
}

// The height follows the displayed rows, so sync() calls updateGeometry() when it changes.
QSize NotchWidgetCanvas::sizeHint() const { return { 644, CanvasMetrics::canvasHeight(m_model->displayedRows()) }; }

QSize NotchWidgetCanvas::minimumSizeHint() const { return { 0, sizeHint().height() }; }

// What a tile's look takes from the models and the hover goes into this one value, because sync()
// detects a change by comparing it with the value of the last pass.
WidgetTile NotchWidgetCanvas::tileFor(const NotchWidget& w) const
{
    WidgetTile tile;
    tile.widget = w;
    tile.app = AppCatalog::app(w.appId, m_view->tileData().appOverrides);
    // A widget with no state yet shows as loading.
    tile.state = m_view->tileData().states.value(w.id, TileState::loading());
    tile.isEditing = m_model->isEditing();
    if (w.integrationId)
        if (const auto it = m_view->tileData().connectionNames.constFind(*w.integrationId);
            it != m_view->tileData().connectionNames.cend())
            tile.connectionName = *it;
    tile.isHovered = m_hoveredID == w.id;
    const auto key = w.metricKey();
    tile.showsRange = key && m_view->tileData().timeWindowedMetrics.contains(*key);
    return tile;
}

// In grid coordinates, before scrolling. The drag comes first, then a running glide, then the cell
// itself. With a drag origin of (100, 50) and a translation of (30, -10) the tile sits at (130,
// 40), in its target's size.
QRectF NotchWidgetCanvas::gridRectNow(const QString& id, const QRectF& target) const
{
    if (m_model->draggingID() == id)
        return QRectF(m_dragOrigin + QPointF(m_dragTranslation.width(), m_dragTranslation.height()), target.size());
    if (const auto* motion = m_motions.value(id); motion && motion->state() == QAbstractAnimation::Running)
        return snapped(motion->currentValue().toRectF());
    return target;
}

QRectF NotchWidgetCanvas::snapped(const QRectF& rect) const
{
    // On whole device pixels a gliding tile keeps coming from the tile cache.
    const qreal dpr = devicePixelRatioF();
    // At a ratio of 2, x = 10.3 becomes round(20.6) / 2 = 10.5. The size is left as it is.
    return QRectF(std::round(rect.x() * dpr) / dpr, std::round(rect.y() * dpr) / dpr, rect.width(), rect.height());
}

// Scaling about the centre adds half the growth on each side: a 200 by 100 tile gets 20 + 0.02 *
// 200 = 24 on all four sides.
QRectF NotchWidgetCanvas::paintBounds(const QRectF& tile)
{
    // Room for the drag's scale and shadow and for the handles around the edges.
    const double margin = 20 + (dragScale - 1) / 2 * std::max(tile.width(), tile.height());
    return tile.adjusted(-margin, -margin, margin, margin);
}

// One pass: settle the scroll, describe each visible tile, start or stop glides, clean up after
// tiles that went, then swap in the new state and ask for repaints. Up to the swap, m_draws and
// m_gridRects still hold the last pass, and the comparisons depend on that.
void NotchWidgetCanvas::sync()
{
    if (!m_model || !m_view)
        return;
    const CanvasMetrics mx = metrics();
    const double maxOffset = mx.maxScrollOffset();
    // Fewer rows or a taller canvas can leave the old offset past the end.
    if (m_scrollOffset > maxOffset) {
        m_scrollOffset = maxOffset;
        emit scrollOffsetChanged();
    }
    // A running scroll animation owns the drawn offset; otherwise it follows the target. The clamp
    // below holds for both.
    if (m_scrollAnimation->state() != QAbstractAnimation::Running)
        m_drawnOffset = m_scrollOffset;
    m_drawnOffset = std::min(m_drawnOffset, maxOffset);

    const NotchLayout& layout = m_model->displayedLayout();
    const bool editing = m_model->isEditing();
    const Frame frame { mx.size, mx.contentRows, m_drawnOffset, editing, layout.widgets.isEmpty() };
    const bool first = !m_frame;
    const bool whole = !m_frame || !(*m_frame == frame);
    // Kept apart from `whole`, since a scroll or a switch of edit mode repaints everything too but
    // must not cancel the glides.
    const bool resized = m_frame && !sameValue(m_frame->size, frame.size);
    const QSet<QString> refreshing = m_view->spinningIDs();
    const QPointF origin = mx.gridOrigin(m_drawnOffset);
    const double seconds = animationSeconds();

    QHash<QString, TileDraw> draws;
    QHash<QString, QRectF> gridRects;
    QRegion dirty;
    for (const NotchWidget& w : layout.widgets) {
        // A hidden widget gets no draw, so the loop over the old draws below treats it as removed.
        if (!w.visible)
            continue;
        const QRectF target = mx.geometry.frame(w);
        const bool dragging = m_model->draggingID() == w.id;
        const auto before = m_gridRects.constFind(w.id);
        // A tile that moved glides to its new cell, unless it follows the pointer or the canvas
        // itself changed size.
        if (!dragging && !resized && !m_reduceMotion && before != m_gridRects.cend() && !sameValue(*before, target)) {
            // In mid-glide m_gridRects holds an intermediate rect, which differs from the target
            // on each pass. A glide already bound for this target is left alone, or frequent
            // passes would keep restarting it. A new target starts from the rect reached so far.
            const auto* motion = m_motions.value(w.id);
            const bool heading = motion && motion->state() == QAbstractAnimation::Running
                && sameValue(motion->endValue().toRectF(), target);
            if (!heading) {
                // The last pass still has the tile as dragged, which marks this one as the drop.
                const bool dropped = m_draws.value(w.id).dragging;
                animateTile(w.id, *before, target, dropped ? Motion::spring(0.22, 0.85) : Motion::spring(0.2, 0.85));
            }
        } else if (dragging || resized || m_reduceMotion) {
            // Once stopped, gridRectNow() no longer takes the rect from the glide.
            if (auto* motion = m_motions.value(w.id))
                motion->stop();
        }
        // Read only after the glide was started or stopped above, since a running one decides the
        // rect.
        const QRectF grid = gridRectNow(w.id, target);
        gridRects.insert(w.id, grid);

        TileDraw draw;
        draw.tile = tileFor(w);
        draw.rect = grid.translated(origin);
        draw.dragging = dragging;
        draw.refreshing = refreshing.contains(w.id);
        draw.selected = editing && m_selectedID == w.id;
        draw.badgeCount = m_hoveredID == w.id ? tileBadges(editing).size() : 0;
        draw.hoveredBadge = m_hoveredID == w.id ? m_hoveredBadge : std::nullopt;
        draw.hoveredHandle = draw.selected ? m_hoveredHandle : std::nullopt;
        draw.animates = draw.tile.mayAnimate();
        draw.hoverKey = hoverKey(w.id);
        draw.spinKey = spinKey(w.id);
        const auto old = m_draws.constFind(w.id);
        // Only the first pass of a refresh sets the start; later ones keep it, so the spinner does
        // not jump back. The entry is erased below when the refresh ends.
        if (draw.refreshing && !m_spinnerStart.contains(w.id))
            m_spinnerStart.insert(w.id, seconds);
        // standsIn() is asked last, and only about a changed tile, because it may also set the
        // drawing of the new image going.
        if (!whole && (old == m_draws.cend() || !(*old == draw)) && !standsIn(old, draw)) {
            dirty += paintBounds(draw.rect).toAlignedRect();
            // The old place has to be repainted as well, or a moved tile would leave its picture
            // behind.
            if (old != m_draws.cend())
                dirty += paintBounds(old->rect).toAlignedRect();
        }
        draws.insert(w.id, draw);
    }
    for (auto it = m_draws.cbegin(); it != m_draws.cend(); ++it) {
        if (draws.contains(it.key()))
            continue;
        if (!whole)
            dirty += paintBounds(it->rect).toAlignedRect();
        m_drawn.remove(it.key());
        // A tile that went takes its fades with it.
        for (const QString& key : { hoverKey(it.key()), spinKey(it.key()) })
            m_transitions.setTarget(key, 0, {}, true);
        m_transitions.forget(hoverKey(it.key()));
        m_transitions.forget(spinKey(it.key()));
    }
    for (auto it = m_spinnerStart.begin(); it != m_spinnerStart.end();)
        it = refreshing.contains(it.key()) ? std::next(it) : m_spinnerStart.erase(it);
    for (auto it = m_motions.begin(); it != m_motions.end();) {
        if (draws.contains(it.key())) {
            ++it;
        } else {
            // The canvas is the animation's parent, so without this the glide of a removed tile
            // would live as long as the canvas.
            delete *it;
            it = m_motions.erase(it);
        }
    }

    // From here on the helpers read the new state: the transitions, the screen reader's view and
    // the frame timer all have to come after this.
    m_draws = std::move(draws);
    m_gridRects = std::move(gridRects);
    m_frame = frame;
    updateTransitions(first);
    if (QAccessible::isActive())
        if (auto* accessible = dynamic_cast<CanvasAccessible*>(QAccessible::queryAccessibleInterface(this)))
            accessible->refresh();
    if (whole)
        update();
    else if (!dirty.isEmpty())
        update(dirty);
    updateFrameTimer();
    const int asked = CanvasMetrics::canvasHeight(m_model->displayedRows());
    // Passes also come from resizes and scroll steps, so the layout is told only when the wanted
    // height really changed.
    if (asked != m_askedHeight) {
        m_askedHeight = asked;
        updateGeometry();
    }
}

bool NotchWidgetCanvas::standsIn(QHash<QString, TileDraw>::const_iterator old, const TileDraw& draw)
{
    // Only the tile's inputs changed, in view: its last image is what a repaint would show until
    // the new one is drawn, which repaints it.
    if (old == m_draws.cend() || draw.dragging || old->tile.isEditing != draw.tile.isEditing || !isVisible()
        || !draw.rect.intersects(QRectF(rect())))
        return false;
    // Compares everything but the tile's inputs. If only a refreshed state differs, the two are
    // equal and the image is drawn later; if the tile also moved or was selected, they are not,
    // and it is repainted now.
    TileDraw same = draw;
    same.tile = old->tile;
    return same == *old && draw.tile.drawLater(draw.rect, devicePixelRatioF(), m_clock.now(), m_images);
}

// Each tile has one animation, made at its first move and reused with new ends and a new spring.
void NotchWidgetCanvas::animateTile(const QString& id, const QRectF& from, const QRectF& to, const Animation& animation)
{
    auto*& motion = m_motions[id];
    if (!motion) {
        motion = new MotionAnimation(animation, this);
        connect(motion, &QVariantAnimation::valueChanged, this, [this, id](const QVariant& value) {
            // Only this tile moved: repaint where it was and where it is.
            const auto it = m_draws.find(id);
            // The tile may have gone since, and a dragged one follows the pointer instead.
            if (it == m_draws.end() || m_model->draggingID() == id)
                return;
            const QRectF grid = snapped(value.toRectF());
            const QRectF rect = grid.translated(metrics().gridOrigin(m_drawnOffset));
            // Must come before the next line, while it->rect is still the old place. Storing the
            // new rects then lets the next sync() compare with where the tile really is.
            update(paintBounds(it->rect).toAlignedRect() | paintBounds(rect).toAlignedRect());
            it->rect = rect;
            m_gridRects.insert(id, grid);
        });
    }
    // Qt ignores start() on an animation that is already running, so a redirected glide has to be
    // stopped first.
    motion->stop();
    motion->setAnimation(animation);
    motion->setStartValue(from);
    motion->setEndValue(to);
    motion->start();
}

void NotchWidgetCanvas::updateFrameTimer()
{
    bool wanted = false;
    if (isVisible() && !m_reduceMotion) {
        const QRectF shown(QPointF(0, 0), QSizeF(size()));
        for (const TileDraw& d : std::as_const(m_draws))
            if (framesChange(d) && d.rect.intersects(shown)) {
                wanted = true;
                break;
            }
    }
    if (wanted && !m_frameTimer.isActive()) {
        // Set before the timer starts, because animationSeconds() returns this value as soon as
        // the timer is active. A value left from an earlier run would throw the animations back in
        // time.
        m_tickSeconds = clockSeconds();
        m_frameTimer.start();
    } else if (!wanted && m_frameTimer.isActive()) {
        m_frameTimer.stop();
    }
}

bool NotchWidgetCanvas::framesChange(const TileDraw& d) const
{
    return framesChange(d, m_drawn.constFind(d.tile.widget.id));
}

bool NotchWidgetCanvas::framesChange(const TileDraw& d, QHash<QString, WidgetTile::Drawn>::const_iterator drawn) const
{
    // A spinner turns whatever the tile itself shows.
    if (d.refreshing)
        return true;
    if (d.dragging)
        return d.animates;
    // A tile not drawn yet is assumed to move if it may; once drawn, what is really on screen
    // decides.
    return drawn == m_drawn.cend() ? d.animates : drawn->moving != nullptr;
}

double NotchWidgetCanvas::clockSeconds() const { return double((m_clock.elapsed() - m_clockOrigin).count()) / 1000.0; }

double NotchWidgetCanvas::animationSeconds() const { return m_frameTimer.isActive() ? m_tickSeconds : clockSeconds(); }

void NotchWidgetCanvas::frameTick()
{
    // Only what moves between the last frame and this one, in the tiles in view, is drawn again.
    const double last = m_tickSeconds;
    // The old value was saved above, since changedRects() needs both ends of the step.
    m_tickSeconds = clockSeconds();
    const QRectF shown(QPointF(0, 0), QSizeF(size()));
    bool moving = false;
    QList<QRect> dirty;
    dirty.reserve(2 * m_draws.size());
    for (const TileDraw& d : std::as_const(m_draws)) {
        if (!d.rect.intersects(shown))
            continue;
        const auto drawn = m_drawn.constFind(d.tile.widget.id);
        if (!framesChange(d, drawn))
            continue;
        moving = true;
        // A lifted tile is repainted whole rather than by its moving parts.
        if (d.dragging) {
            dirty.append(paintBounds(d.rect).toAlignedRect());
            continue;
        }
        // What is on screen moves, which is the old image while a new one is drawn.
        if (drawn != m_drawn.cend() && drawn->moving)
            for (const QRectF& r : WidgetTile::changedRects(*drawn->moving, last, m_tickSeconds))
                dirty.append(r.translated(drawn->origin).toAlignedRect());
        if (d.refreshing) {
            // The spinner sits further in while the badges show.
            const auto kinds = tileBadges(d.tile.isEditing).size();
            // Both resting places are repainted, without badges and with them, whichever is
            // showing.
            for (const qsizetype badges : { qsizetype(0), kinds })
                if (const auto spinner = tileOverlay(d.rect, true, badges).spinner)
                    dirty.append(spinner->adjusted(-2, -2, 2, 2).toAlignedRect());
        }
    }
    // With nothing left to move in view the timer stops itself; updateFrameTimer() starts it again
    // when that changes.
    if (!moving)
        m_frameTimer.stop();
    else if (!dirty.isEmpty())
        update(unionOf(dirty));
}

void NotchWidgetCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The new size makes this pass repaint everything and put the tiles in their cells without
    // gliding.
    sync();
}

void NotchWidgetCanvas::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Hiding removes the monitor but leaves the selection, so it is installed again here if a tile
    // is still selected.
    if (m_selectedID && isEnabled() && !m_keyMonitor)
        installKeyMonitor();
    updateFrameTimer();
}

void NotchWidgetCanvas::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    removeKeyMonitor();
    // Qt sends this event once the widget is hidden, so isVisible() is false here and the timer
    // stops.
    updateFrameTimer();
}

// The target changes at once and the drawing follows. With a maximum of 300, an animated call for
// 500 sets m_scrollOffset to 300 right away while m_drawnOffset eases there from where it is.
void NotchWidgetCanvas::setScrollOffset(double offset, bool animated)
{
    const double clamped = std::clamp(offset, 0.0, metrics().maxScrollOffset());
    // Stopped first, so that a new animation starts from the offset reached so far and, without
    // one, sync() does not take the old scroll for still running.
    m_scrollAnimation->stop();
    if (animated && clamped != m_drawnOffset) {
        m_scrollAnimation->setStartValue(m_drawnOffset);
        m_scrollAnimation->setEndValue(clamped);
        m_scrollAnimation->start();
    } else {
        m_drawnOffset = clamped;
    }
    if (m_scrollOffset != clamped) {
        m_scrollOffset = clamped;
        emit scrollOffsetChanged();
    }
    sync();
}

void NotchWidgetCanvas::scrollToNextFold()
{
    // Measured from the target, so a second call during a scroll goes on to the fold after it.
    const auto fold = metrics().nextFold(m_scrollOffset);
    if (!fold)
        return;
    setScrollOffset(fold->scrollOffset, true);
}

} // namespace bl
