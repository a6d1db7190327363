/*
 * Draws the widget grid and keeps it in step with the layout model and the view model. Model
 * signals, resizes and scroll steps lead to sync(), which builds a TileDraw for each visible
 * widget, compares it with the previous one and repaints what differs. Painting reads this stored
 * state, so a model change shows only after a sync(). Between syncs, tile motions move their own
 * tile, transitions repaint the area they affect, and a frame timer redraws animated or refreshing
 * tiles. m_scrollOffset is where scrolling is heading, m_drawnOffset what is on screen.
 */
#include "notch/widget_canvas.h"

#include "core/app_catalog.h"
#include "core/widget_link.h"
#include "notch/marks.h"
#include "notch/notch_layout_model.h"
#include "notch/notch_view_model.h"
#include "notch/observable.h"
#include "notch/painting.h"
#include "notch/panel_key_monitor.h"
#include "notch/theme.h"
#include "notch/tile_spinner.h"
#include "platform/motion.h"

#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    constexpr double dragScale = 1.04;

    Milliseconds doubleClickInterval()
    {
        return Milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    }

    // Stopping takes effect at once, while the object itself goes when the event loop is reached
    // again.
    void deleteMonitor(PanelKeyMonitor* monitor)
    {
        // The monitor may be the one running its handler right now.
        if (monitor) {
            monitor->stop();
            monitor->deleteLater();
        }
    }

} // namespace

// animates is not compared: it follows from the tile and its size, which are.
bool NotchWidgetCanvas::TileDraw::operator==(const TileDraw& o) const
{
    return tile == o.tile && sameValue(rect, o.rect) && dragging == o.dragging && refreshing == o.refreshing
        && selected == o.selected && badgeCount == o.badgeCount && hoveredBadge == o.hoveredBadge
        && hoveredHandle == o.hoveredHandle;
}

bool NotchWidgetCanvas::Frame::operator==(const Frame& o) const
{
    return sameValue(size, o.size) && contentRows == o.contentRows && offset == o.offset && editing == o.editing
        && empty == o.empty;
}

// Connects the models first and then calls sync() to build the first frame. Animation time counts
// from m_clockOrigin. The image cache holds a pointer to m_icons, so the icons have to live as
// long as the cache.
NotchWidgetCanvas::NotchWidgetCanvas(NotchViewModel* view, NotchLayoutModel* model, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_model(model)
    , m_clock(clock)
    , m_clockOrigin(clock.elapsed())
    , m_icons(clock)
    , m_images(&m_icons)
    , m_keyMonitor(nullptr, &deleteMonitor)
    , m_scrollAnimation(new MotionAnimation(Motion::spring(0.3, 0.85), this))
    , m_pendingClick(
          clock, doubleClickInterval(), [this] { runClick(); }, u"canvas click"_s)
    , m_longPress(
          clock, Milliseconds(longPressMilliseconds), [this] { longPressed(); }, u"canvas long press"_s)
    , m_transitions([this](const QString& key) { transitionStep(key); })
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    // About 60 frames a second.
    m_frameTimer.setInterval(16);
    connect(&m_frameTimer, &QTimer::timeout, this, &NotchWidgetCanvas::frameTick);
    // sync() leaves m_drawnOffset to this animation while it runs, apart from capping it at the
    // maximum.
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_drawnOffset = value.toDouble();
        sync();
    });

    for (auto signal : { &NotchLayoutModel::layoutChanged, &NotchLayoutModel::previewChanged,
             &NotchLayoutModel::draggingIDChanged, &NotchLayoutModel::rowsDuringDragChanged,
             &NotchLayoutModel::resizingIDChanged, &NotchLayoutModel::resizePreviewChanged })
        connect(model, signal, this, &NotchWidgetCanvas::sync);
    // Leaving edit mode clears the selection before the sync, so the new frame has no ring or
    // handles.
    connect(model, &NotchLayoutModel::isEditingChanged, this, [this] {
        if (m_model && !m_model->isEditing())
            setSelectedID(std::nullopt);
        sync();
    });
    for (auto signal : { &NotchViewModel::statesChanged, &NotchViewModel::appOverridesChanged,
             &NotchViewModel::connectionNamesChanged, &NotchViewModel::timeWindowedMetricsChanged,
             &NotchViewModel::widgetLinksChanged, &NotchViewModel::refreshingIDsChanged })
        connect(view, signal, this, &NotchWidgetCanvas::sync);
    sync();
}

NotchWidgetCanvas::~NotchWidgetCanvas() = default;

// With m_draws emptied, sync() lays each tile out again instead of carrying its animates flag
// over. When motion is being reduced, that sync also stops running glides and the frame timer.
void NotchWidgetCanvas::setReduceMotion(bool reduceMotion)
{
    if (m_reduceMotion == reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    m_draws.clear(); // every tile switches between its still and moving forms
    sync();
    update();
}

// Computed from the widget's current size on each call. The rows of the drag layout count too,
// besides the displayed and the used ones.
CanvasMetrics NotchWidgetCanvas::metrics() const
{
    const double rows = m_model->displayedRows();
    const qint64 content
        = CanvasMetrics::contentRowsFor(rows, m_model->displayedLayout().usedRows(), m_model->dragLayout().rows);
    return CanvasMetrics(QSizeF(size()), content);
}

// A snapshot of what is on screen: it takes the drawn offset and not the target, so positions also
// match during an animated scroll.
CanvasScene NotchWidgetCanvas::scene() const
{
    CanvasScene s { metrics(), m_model->displayedLayout(), 0, false, {}, {}, {}, {}, {}, false, false, {} };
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

// Uses the scroll target, so the button starts to leave as soon as a scroll to the end begins. It
// is hidden during a drag or a resize.
bool NotchWidgetCanvas::showsFoldButton() const
{
    return metrics().hasMoreBelow(m_scrollOffset) && !m_model->draggingID() && !m_model->resizingID();
}

// The rectangle as last drawn, which may be partway through a glide; empty for a widget that is
// hidden or not in the layout.
std::optional<QRectF> NotchWidgetCanvas::drawnRect(const QString& id) const
{
    const auto it = m_draws.constFind(id);
    if (it == m_draws.cend())
        return std::nullopt;
    return it->rect;
}

QSize NotchWidgetCanvas::sizeHint() const { return { 644, CanvasMetrics::canvasHeight(m_model->displayedRows()) }; }

// The width may shrink to nothing, but the height is held at what the displayed rows need.
QSize NotchWidgetCanvas::minimumSizeHint() const { return { 0, sizeHint().height() }; }

// A widget without a known state counts as loading, and a connection without a known name leaves
// the name unset.
WidgetTile NotchWidgetCanvas::tileFor(const NotchWidget& w) const
{
    WidgetTile tile;
    tile.widget = w;
    tile.app = AppCatalog::app(w.appId, m_view->appOverrides());
    tile.state = m_view->states().value(w.id, TileState::loading());
    tile.isEditing = m_model->isEditing();
    if (w.integrationId)
        if (const auto it = m_view->connectionNames().constFind(*w.integrationId);
            it != m_view->connectionNames().cend())
            tile.connectionName = *it;
    tile.isHovered = m_hoveredID == w.id;
    const auto key = w.metricKey();
    // Needs both a metric key and that key among the metrics that depend on a time window.
    tile.showsRange = key && m_view->timeWindowedMetrics().contains(*key);
    return tile;
}

// Where a tile is now, in grid coordinates: under the pointer while dragged, on its path while
// gliding, otherwise in its cell.
QRectF NotchWidgetCanvas::gridRectNow(const QString& id, const QRectF& target) const
{
    if (m_model->draggingID() == id)
        return QRectF(m_dragOrigin + QPointF(m_dragTranslation.width(), m_dragTranslation.height()), target.size());
    if (const auto* motion = m_motions.value(id); motion && motion->state() == QAbstractAnimation::Running)
        return snapped(motion->currentValue().toRectF());
    return target;
}

// At a ratio of 2, x = 10.3 becomes round(20.6) / 2 = 10.5. The size is left alone.
QRectF NotchWidgetCanvas::snapped(const QRectF& rect) const
{
    // On whole device pixels a gliding tile keeps coming from the tile cache.
    const qreal dpr = devicePixelRatioF();
    return QRectF(std::round(rect.x() * dpr) / dpr, std::round(rect.y() * dpr) / dpr, rect.width(), rect.height());
}

// A tile of 200 by 100 gets a margin of 20 + 0.02 * 200 = 24, of which the scale itself uses 4 at
// each side.
QRectF NotchWidgetCanvas::paintBounds(const QRectF& tile)
{
    // Room for the drag's scale and shadow and for the handles around the edges.
    const double margin = 20 + (dragScale - 1) / 2 * std::max(tile.width(), tile.height());
    return tile.adjusted(-margin, -margin, margin, margin);
}

// Brings the drawn state in line with the models. The previous draws and grid rectangles are
// needed until the new ones are complete, so they are replaced only after the loops over tiles,
// removed tiles and motions. Without both models nothing is done.
void NotchWidgetCanvas::sync()
{
    if (!m_model || !m_view)
        return;
    const CanvasMetrics mx = metrics();
    const double maxOffset = mx.maxScrollOffset();
    // The content may have become shorter since the last scroll, so the target is pulled back into
    // range.
    if (m_scrollOffset > maxOffset) {
        m_scrollOffset = maxOffset;
        emit scrollOffsetChanged();
    }
    if (m_scrollAnimation->state() != QAbstractAnimation::Running)
        m_drawnOffset = m_scrollOffset;
    m_drawnOffset = std::min(m_drawnOffset, maxOffset);

    const NotchLayout& layout = m_model->displayedLayout();
    const bool editing = m_model->isEditing();
    const Frame frame { mx.size, mx.contentRows, m_drawnOffset, editing, layout.widgets.isEmpty() };
    const bool first = !m_frame;
    // A change of size, rows, offset, edit mode or emptiness touches the whole canvas, so single
    // dirty areas are not collected then.
    const bool whole = !m_frame || !(*m_frame == frame);
    const bool resized = m_frame && !sameValue(m_frame->size, frame.size);
    const QSet<QString> refreshing = m_view->spinningIDs();
    const QPointF origin = mx.gridOrigin(m_drawnOffset);
    // Has the same origin as the seconds in paintEvent(), which subtracts the spinner's start from
    // them.
    const double seconds = double((m_clock.elapsed() - m_clockOrigin).count()) / 1000.0;

    QHash<QString, TileDraw> draws;
    QHash<QString, QRectF> gridRects;
    QRegion dirty;
    for (const NotchWidget& w : layout.widgets) {
        if (!w.visible)
            continue;
        const QRectF target = mx.geometry.frame(w);
        const bool dragging = m_model->draggingID() == w.id;
        // Held in grid coordinates, so scrolling alone does not look like a move.
        const auto before = m_gridRects.constFind(w.id);
        // A tile that moved glides to its new cell, unless it follows the pointer or the canvas
        // itself changed size.
        if (!dragging && !resized && !m_reduceMotion && before != m_gridRects.cend() && !sameValue(*before, target)) {
            // sync() can run many times during a glide. A motion already heading for this cell is
            // left alone, or it would start over each time.
            const auto* motion = m_motions.value(w.id);
            const bool heading = motion && motion->state() == QAbstractAnimation::Running
                && sameValue(motion->endValue().toRectF(), target);
            if (!heading) {
                // The previous draw still knows that the tile was being dragged, which gives the
                // drop a slightly longer spring.
                const bool dropped = m_draws.value(w.id).dragging;
                animateTile(w.id, *before, target, dropped ? Motion::spring(0.22, 0.85) : Motion::spring(0.2, 0.85));
            }
        } else if (dragging || resized || m_reduceMotion) {
            if (auto* motion = m_motions.value(w.id))
                motion->stop();
        }
        // Read after the motion was started or stopped: a tile that just began to glide is placed
        // by its motion and does not flash up in the new cell.
        const QRectF grid = gridRectNow(w.id, target);
        gridRects.insert(w.id, grid);

        TileDraw draw;
        draw.tile = tileFor(w);
        draw.rect = grid.translated(origin);
        draw.dragging = dragging;
        draw.refreshing = refreshing.contains(w.id);
        draw.selected = editing && m_selectedID == w.id;
        // Only the hovered tile has badges, and only the selected one has handles that can be
        // hovered.
        draw.badgeCount = m_hoveredID == w.id ? tileBadges(editing).size() : 0;
        draw.hoveredBadge = m_hoveredID == w.id ? m_hoveredBadge : std::nullopt;
        draw.hoveredHandle = draw.selected ? m_hoveredHandle : std::nullopt;
        const auto old = m_draws.constFind(w.id);
        // Laying out a tile is needed only when its content or size changed. Its position does not
        // matter, as the layout is made at the origin.
        if (old != m_draws.cend() && old->tile == draw.tile && sameValue(old->rect.size(), draw.rect.size()))
            draw.animates = old->animates;
        else
            draw.animates = draw.tile.layout(QRectF(QPointF(), draw.rect.size())).animates;
        // The start is recorded once per refresh, so later syncs do not set the spinner back.
        if (draw.refreshing && !m_spinnerStart.contains(w.id))
            m_spinnerStart.insert(w.id, seconds);
        // Both the new and the old place are repainted, or the tile would leave a trace where it
        // was.
        if (!whole && (old == m_draws.cend() || !(*old == draw))) {
            dirty += paintBounds(draw.rect).toAlignedRect();
            if (old != m_draws.cend())
                dirty += paintBounds(old->rect).toAlignedRect();
        }
        draws.insert(w.id, std::move(draw));
    }
    for (auto it = m_draws.cbegin(); it != m_draws.cend(); ++it) {
        if (draws.contains(it.key()))
            continue;
        if (!whole)
            dirty += paintBounds(it->rect).toAlignedRect();
        // A tile that went takes its fades with it.
        for (const QString& key : { hoverKey(it.key()), spinKey(it.key()) })
            m_transitions.setTarget(key, 0, {}, true);
        m_transitions.forget(hoverKey(it.key()));
        m_transitions.forget(spinKey(it.key()));
    }
    // Forgetting the start lets the next refresh begin its spinner from zero.
    for (auto it = m_spinnerStart.begin(); it != m_spinnerStart.end();)
        it = refreshing.contains(it.key()) ? std::next(it) : m_spinnerStart.erase(it);
    // Motions of tiles that are gone are deleted at once, so a tile motion's own handler must not
    // call sync().
    for (auto it = m_motions.begin(); it != m_motions.end();) {
        if (draws.contains(it.key())) {
            ++it;
        } else {
            delete *it;
            it = m_motions.erase(it);
        }
    }

    // Replaced before the transitions and the frame timer are updated, as both read m_draws.
    m_draws = std::move(draws);
    m_gridRects = std::move(gridRects);
    m_frame = frame;
    // On the first frame the backdrop, fold button and spinners take their state without fading
    // in.
    updateTransitions(first);
    if (whole)
        update();
    else if (!dirty.isEmpty())
        update(dirty);
    updateFrameTimer();
    const int asked = CanvasMetrics::canvasHeight(m_model->displayedRows());
    // The parent's layout is asked again only when the height differs, not at each scroll step.
    if (asked != m_askedHeight) {
        m_askedHeight = asked;
        updateGeometry();
    }
}

// Each tile has one motion, made at its first glide and then reused. Its handler moves only that
// tile and bypasses sync(), so it has to keep the draw and the grid rectangle up to date itself.
void NotchWidgetCanvas::animateTile(const QString& id, const QRectF& from, const QRectF& to, const Animation& animation)
{
    auto*& motion = m_motions[id];
    if (!motion) {
        motion = new MotionAnimation(animation, this);
        // The id is captured by value, since the motion outlives this call.
        connect(motion, &QVariantAnimation::valueChanged, this, [this, id](const QVariant& value) {
            // Only this tile moved: repaint where it was and where it is.
            const auto it = m_draws.find(id);
            // The tile may have gone or been picked up since; the drag then decides its place.
            if (it == m_draws.end() || m_model->draggingID() == id)
                return;
            const QRectF grid = snapped(value.toRectF());
            const QRectF rect = grid.translated(metrics().gridOrigin(m_drawnOffset));
            // The old rectangle is read here before the next line replaces it.
            update(paintBounds(it->rect).toAlignedRect() | paintBounds(rect).toAlignedRect());
            it->rect = rect;
            // If the tile's cell changes again on the way, sync() starts the next glide from this
            // place.
            m_gridRects.insert(id, grid);
        });
    }
    // Stopped before its curve and ends change, so the new path begins from time zero.
    motion->stop();
    motion->setAnimation(animation);
    motion->setStartValue(from);
    motion->setEndValue(to);
    motion->start();
}

// The timer runs only while the canvas is visible, motion is allowed and a moving tile is at least
// partly in view.
void NotchWidgetCanvas::updateFrameTimer()
{
    bool wanted = false;
    if (isVisible() && !m_reduceMotion) {
        const QRectF shown(QPointF(0, 0), QSizeF(size()));
        for (const TileDraw& d : std::as_const(m_draws))
            if ((d.animates || d.refreshing) && d.rect.intersects(shown)) {
                wanted = true;
                break;
            }
    }
    // Starting a running QTimer restarts its interval, so frequent syncs would keep delaying the
    // next tick.
    if (wanted && !m_frameTimer.isActive())
        m_frameTimer.start();
    else if (!wanted && m_frameTimer.isActive())
        m_frameTimer.stop();
}

// Stops the timer itself when no moving tile is in view; a later sync() or showEvent() starts it
// again.
void NotchWidgetCanvas::frameTick()
{
    // Only the tiles that move and are in view are drawn again.
    const QRectF shown(QPointF(0, 0), QSizeF(size()));
    QRegion dirty;
    for (const TileDraw& d : std::as_const(m_draws))
        if ((d.animates || d.refreshing) && d.rect.intersects(shown))
            dirty += d.rect.toAlignedRect();
    if (dirty.isEmpty())
        m_frameTimer.stop();
    else
        update(dirty);
}

// The id comes last, so transitionStep() can take the rest of the key as the id even if it
// contains a colon.
QString NotchWidgetCanvas::badgeKey(TileBadgeKind kind, const QString& id)
{
    return u"badge:%1:"_s.arg(int(kind)) + id;
}

// Needs no tile id, because only the selected tile has handles.
QString NotchWidgetCanvas::handleKey(ResizeAnchor anchor) { return u"handle:%1"_s.arg(int(anchor)); }

// Sets where each fade is heading. Instant skips the fade for the backdrop, fold button and
// spinners, while hover fades are not affected by it.
void NotchWidgetCanvas::updateTransitions(bool instant)
{
    const bool editing = m_model->isEditing();
    m_transitions.setTarget(u"backdrop"_s, editing ? 1 : 0, Motion::easeOut(0.16), instant);
    m_transitions.setTarget(u"fold"_s, showsFoldButton() ? 1 : 0, Motion::easeOut(0.16), instant);
    m_transitions.setTarget(u"fold-hover"_s, m_foldHovered ? 1 : 0, Motion::easeOut(0.1));
    for (auto it = m_draws.cbegin(); it != m_draws.cend(); ++it) {
        const QString& id = it.key();
        m_transitions.setTarget(hoverKey(id), m_hoveredID == id ? 1 : 0, Motion::easeOut(0.12));
        m_transitions.setTarget(spinKey(id), it->refreshing ? 1 : 0, Motion::spring(0.18, 0.85), instant);
        // On a tile the pointer is not over, a badge highlight is set without a fade.
        for (const TileBadgeKind kind : { TileBadgeKind::configure, TileBadgeKind::remove, TileBadgeKind::share })
            m_transitions.setTarget(
                badgeKey(kind, id), it->hoveredBadge == kind ? 1 : 0, Motion::easeOut(0.1), m_hoveredID != id);
    }
    for (const ResizeAnchor anchor : allResizeAnchors())
        m_transitions.setTarget(handleKey(anchor), m_hoveredHandle == anchor ? 1 : 0, Motion::easeOut(0.12));
}

// Repaints only the area that the fade named by the key affects.
void NotchWidgetCanvas::transitionStep(const QString& key)
{
    if (key == u"backdrop") {
        update();
        return;
    }
    // The prefix also matches "fold-hover", so both fades repaint the button with a margin of 6.
    if (key.startsWith(u"fold")) {
        update(metrics().foldButtonRect(true).adjusted(-6, -6, 6, 6).toAlignedRect());
        return;
    }
    QString id;
    if (key.startsWith(u"handle:")) {
        // The handles leave with the selection, so a fade still running then has nothing to
        // repaint.
        if (!m_selectedID)
            return;
        id = *m_selectedID;
    } else if (key.startsWith(u"badge:")) {
        id = key.section(u':', 2);
    } else {
        id = key.section(u':', 1);
    }
    const auto it = m_draws.constFind(id);
    if (it != m_draws.cend())
        update(paintBounds(it->rect).toAlignedRect());
}

// The fade is applied as painter opacity when the image is laid down, so it does not need the dots
// drawn again. Moving to a screen with another pixel ratio does.
void NotchWidgetCanvas::paintBackdrop(QPainter& painter, const CanvasMetrics& mx) const
{
    const QPointF origin = mx.gridOrigin(m_drawnOffset);
    const QRectF rect(
        origin - QPointF(mx.padding, mx.padding), QSizeF(mx.gridWidth() + 2 * mx.padding, mx.contentHeight()));
    // Thousands of dots: drawn once per size into an image, which each repaint lays down clipped.
    const qreal dpr = devicePixelRatioF();
    if (!sameValue(m_backdrop.size, rect.size()) || m_backdrop.scale != dpr) {
        m_backdrop.size = rect.size();
        m_backdrop.scale = dpr;
        m_backdrop.image = renderImage(rect.size(), dpr, [](QPainter& p, const QRectF& local) {
            QPainterPath shape;
            shape.addRoundedRect(local, 14, 14);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.12f));
            p.setClipPath(shape);
            DottedGrid { 11, 0.07 }.paint(p, local);
            // The clip ends before the border is stroked, so it does not cut into the border's
            // smooth edge.
            p.setClipping(false);
            QPainterPath border;
            // Half a point inwards with the radius reduced to 13.5, a stroke of 1 stays inside the
            // outer shape of radius 14.
            border.addRoundedRect(local.adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
            p.strokePath(border, QPen(QColor::fromRgbF(1, 1, 1, 0.08f), 1));
        });
    }
    painter.save();
    painter.setOpacity(m_transitions.value(u"backdrop"_s));
    painter.drawImage(rect.topLeft(), m_backdrop.image);
    painter.restore();
}

// Paints from the bottom up: shadow, tile, spinner, badges, selection ring and handles. They share
// the painter state set for a dragged tile, so they are scaled and faded with it.
void NotchWidgetCanvas::paintTile(QPainter& painter, const TileDraw& d, const TileFrame& frame) const
{
    const QRectF r = d.rect;
    painter.save();
    if (d.dragging) {
        // Lifted: a little larger, shadowed and slightly see-through.
        painter.translate(r.center());
        // Scaling between the two translations keeps the centre in place: a tile 200 wide grows by
        // 4 at each side.
        painter.scale(dragScale, dragScale);
        painter.translate(-r.center());
        painter.setRenderHint(QPainter::Antialiasing);
        const double radius = WidgetTile::cornerRadius(d.tile.widget.size);
        // The shadow falls around the tile only: through its translucent fill it would read as a
        // dark slab.
        QPainterPath outside;
        outside.addRect(paintBounds(r));
        QPainterPath body;
        body.addRoundedRect(r, radius, radius);
        painter.save();
        painter.setClipPath(outside.subtracted(body));
        // Six layers spread from 12 down to 2 points at a sixth of the strength each, so the
        // shadow builds up towards the tile.
        for (int i = 6; i >= 1; --i) {
            const double spread = i * 2.0;
            QPainterPath shadow;
            shadow.addRoundedRect(
                r.translated(0, 4).adjusted(-spread, -spread, spread, spread), radius + spread, radius + spread);
            painter.fillPath(shadow, QColor::fromRgbF(0, 0, 0, 0.4f / 6));
        }
        // Ends the clip, which would otherwise hide the tile itself.
        painter.restore();
        painter.setOpacity(0.92);
    }
    const QString& id = d.tile.widget.id;
    const double hover = m_transitions.value(hoverKey(id));
    TileFrame tileFrame = frame;
    // The border eases between its looks as the pointer comes and goes while editing.
    if (d.tile.isEditing && m_transitions.isRunning(hoverKey(id)))
        tileFrame.borderEmphasis = hover;
    if (d.dragging)
        paintLifted(painter, d, tileFrame);
    else
        d.tile.paint(painter, r, tileFrame, const_cast<TileImageCache&>(m_images));

    const QList<TileBadgeKind> kinds = tileBadges(d.tile.isEditing);
    // Follows the fade and not the refreshing flag, so the spinner stays until it has faded out.
    const double spin = m_transitions.value(spinKey(id));
    // The badges likewise stay until the hover fade has reached zero.
    const TileOverlay overlay = tileOverlay(r, spin > 0, hover > 0 ? kinds.size() : 0);
    if (overlay.spinner) {
        const TileSpinner spinner { frame.reduceMotion, true };
        painter.save();
        // Multiplied with the opacity in force: half faded in on a dragged tile gives 0.92 * 0.5 =
        // 0.46.
        painter.setOpacity(painter.opacity() * spin);
        spinner.paint(painter, *overlay.spinner, frame.seconds - m_spinnerStart.value(id, frame.seconds));
        painter.restore();
    }
    for (qsizetype i = 0; i < overlay.badges.size() && i < kinds.size(); ++i)
        TileBadge::style.paint(painter, overlay.badges.at(i), TileBadge::symbol(kinds.at(i)),
            m_transitions.value(badgeKey(kinds.at(i), id)), hover);
    if (d.selected) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath ring;
        ring.addRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 16, 16);
        painter.strokePath(ring, QPen(NotchTheme::accent(), 1.5));
        // Filled in the order of allResizeAnchors(); at() would throw if that list held more than
        // eight.
        std::array<double, 8> handleHover {};
        const auto& anchors = allResizeAnchors();
        for (qsizetype i = 0; i < anchors.size(); ++i)
            handleHover.at(size_t(i)) = m_transitions.value(handleKey(anchors.at(i)));
        ResizeHandles {}.paint(painter, r, handleHover);
    }
    painter.restore();
}

// The kept image is drawn again only when the tile's content, its size or the scale changes.
void NotchWidgetCanvas::paintLifted(QPainter& painter, const TileDraw& d, const TileFrame& frame) const
{
    // Scaled, the tile cannot come from the tile cache: it is drawn once per drag at the scale it
    // shows and laid down at every pointer move.
    const qreal dpr = devicePixelRatioF() * dragScale;
    // At a ratio of 2 the image is made at 2.08, so its pixels match the device's once the painter
    // has scaled it.
    if (!(m_lifted.tile == d.tile) || !sameValue(m_lifted.size, d.rect.size()) || m_lifted.scale != dpr) {
        m_lifted.tile = d.tile;
        m_lifted.size = d.rect.size();
        m_lifted.scale = dpr;
        TileFrame still = frame;
        // The image is kept over many pointer moves, so it is drawn in the still form.
        still.reduceMotion = true;
        m_lifted.image
            = renderImage(d.rect.size(), dpr, [&](QPainter& p, const QRectF& local) { d.tile.paint(p, local, still); });
    }
    painter.save();
    // A dragged tile is not snapped to device pixels, so the image may land between them.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(d.rect.topLeft(), m_lifted.image);
    painter.restore();
}

// Paints in a fixed order: backdrop, empty prompt, tiles, the dragged tile and the fold button on
// top. Tiles outside the exposed region are skipped.
void NotchWidgetCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const CanvasMetrics mx = metrics();
    const QRegion exposed = event->region();
    if (m_transitions.value(u"backdrop"_s) > 0)
        paintBackdrop(painter, mx);
    if (m_model->displayedLayout().widgets.isEmpty())
        EmptyNotch::paint(painter, mx.emptyPromptFrame().translated(mx.gridOrigin(m_drawnOffset)));

    TileFrame frame;
    // Read once per pass, so the tiles share one moment.
    frame.seconds = double((m_clock.elapsed() - m_clockOrigin).count()) / 1000.0;
    frame.reduceMotion = m_reduceMotion;
    frame.now = m_clock.now();
    const TileDraw* lifted = nullptr;
    for (const NotchWidget& w : m_model->displayedLayout().widgets) {
        // The loop follows the layout because the hash has no stable order. Hidden widgets have no
        // draw and drop out here.
        const auto it = m_draws.constFind(w.id);
        if (it == m_draws.cend() || !exposed.intersects(paintBounds(it->rect).toAlignedRect()))
            continue;
        if (it->dragging)
            lifted = &*it; // drawn last, above the others
        else
            paintTile(painter, *it, frame);
    }
    if (lifted)
        paintTile(painter, *lifted, frame);
    // Also drawn while it fades out, after showsFoldButton() has turned false.
    if (const double presence = m_transitions.value(u"fold"_s); presence > 0)
        FoldButton::style.paint(painter, mx.foldButtonRect(), QStringView(FoldButton::symbol).toString(),
            m_transitions.value(u"fold-hover"_s), presence);
}

// sync() sees the new size and puts the tiles straight into their cells without gliding.
void NotchWidgetCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    sync();
}

// The selection survives hiding but the key monitor does not, so it is installed again here.
void NotchWidgetCanvas::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_selectedID && !m_keyMonitor)
        installKeyMonitor();
    updateFrameTimer();
}

// A hidden canvas must not go on taking keys, and with isVisible() false the frame timer stops
// too.
void NotchWidgetCanvas::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    removeKeyMonitor();
    updateFrameTimer();
}

// Sets the target at once, even for an animated scroll; only the drawn offset takes time to
// follow. The offset is clamped to the range the content allows.
void NotchWidgetCanvas::setScrollOffset(double offset, bool animated)
{
    const double clamped = std::clamp(offset, 0.0, metrics().maxScrollOffset());
    // Stopped first, so a new scroll starts from where the previous one had got to.
    m_scrollAnimation->stop();
    if (animated && clamped != m_drawnOffset) {
        m_scrollAnimation->setStartValue(m_drawnOffset);
        m_scrollAnimation->setEndValue(clamped);
        m_scrollAnimation->start();
    } else {
        m_drawnOffset = clamped;
    }
    // Listeners hear of the new target once, not of the steps on the way.
    if (m_scrollOffset != clamped) {
        m_scrollOffset = clamped;
        emit scrollOffsetChanged();
    }
    sync();
}

// Looks from the scroll target and not from the drawn offset, so a second call during the
// animation goes one fold further. Without a further fold nothing happens.
void NotchWidgetCanvas::scrollToNextFold()
{
    const auto fold = metrics().nextFold(m_scrollOffset);
    if (!fold)
        return;
    setScrollOffset(fold->scrollOffset, true);
}

} // namespace bl
