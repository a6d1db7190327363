// Pointer and key input of the widget canvas: hover, clicks, the long press, the move drag, the
// handle drags, the badges and the Delete keys.
#include "notch/canvas/widget_canvas.h"

#include "core/records/widget_link.h"
#include "notch/canvas/painter_widget.h"
#include "notch/canvas/panel_key_monitor.h"
#include "notch/model/notch_layout_model.h"
#include "notch/model/notch_view_model.h"
#include "notch/model/share_request.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Distances in points from where the press began. With the press at (100, 100), a pointer at
    // (103, 102) has travelled 3.6 and a tile press is still a click; at (103, 103) it has
    // travelled 4.2 and a move drag starts.
    constexpr double moveThreshold = 4;
    constexpr double handleThreshold = 1;
    // Larger than moveThreshold, so between 4 and 10 points the timer may still fire; longPressed
    // then returns because the press is already moving.
    constexpr double longPressSlop = 10;
    // Points scrolled per wheel notch.
    constexpr double wheelStep = 40;

    double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

} // namespace

// The key monitor holds the id it was made for, so a change of selection replaces it instead of
// updating it. A hidden canvas gets none.
void NotchWidgetCanvas::setSelectedID(std::optional<QString> id)
{
    if (m_selectedID == id)
        return;
    m_selectedID = std::move(id);
    removeKeyMonitor();
    if (m_selectedID && isVisible())
        installKeyMonitor();
    emit selectedIDChanged();
    sync();
}

// Needs a selected id, since it dereferences m_selectedID; setSelectedID and event both test that
// before calling.
void NotchWidgetCanvas::installKeyMonitor()
{
    // The id selected now, whatever is selected when the key comes.
    const QString id = *m_selectedID;
    m_keyMonitor.reset(new PanelKeyMonitor(this, PanelKeyMonitor::deleteKeys(), [this, id](int) {
        setSelectedID(std::nullopt);
        setHoveredID(std::nullopt);
        if (m_model)
            m_model->removeWidget(id);
    }));
}

void NotchWidgetCanvas::removeKeyMonitor() { m_keyMonitor.reset(); }

void NotchWidgetCanvas::setHoveredID(std::optional<QString> id)
{
    if (m_hoveredID == id)
        return;
    m_hoveredID = std::move(id);
    // A hovered badge belongs to the tile just left, so it cannot outlive the change of id.
    m_hoveredBadge.reset();
    emit hoveredIDChanged();
    sync();
}

void NotchWidgetCanvas::clearHover()
{
    m_hoveredHandle.reset();
    m_hoveredBadge.reset();
    m_foldHovered = false;
    setHoveredID(std::nullopt);
    // setHoveredID returns early when no tile was hovered, and a cleared handle or fold button
    // would then never reach the drawing.
    sync();
}

void NotchWidgetCanvas::updateHover(QPointF position)
{
    // A drag or resize owns the pointer: hover looks stay off until it ends.
    if (m_model->draggingID() || m_model->resizingID()) {
        clearHover();
        return;
    }
    const CanvasScene s = scene();
    // The fold button lies over the grid: under it no tile is hovered.
    const bool onFold = s.hitAt(position).kind == CanvasHit::Kind::foldButton;
    setHoveredID(onFold ? std::nullopt : widgetAt(s.layout, s.metrics.geometry, s.toGrid(position)));
    // The badges under the pointer depend on the tile just hovered.
    const CanvasHit hit = scene().hitAt(position);
    m_hoveredHandle = hit.kind == CanvasHit::Kind::handle ? hit.anchor : std::nullopt;
    m_hoveredBadge = hit.kind == CanvasHit::Kind::badge ? hit.badge : std::nullopt;
    m_foldHovered = hit.kind == CanvasHit::Kind::foldButton;
    // The link only matters for the cursor, and only outside editing, where a click opens it;
    // while editing a click selects the tile.
    bool hasLink = false;
    if (hit.kind == CanvasHit::Kind::tile && !m_model->isEditing())
        if (const NotchWidget* w = findWidget(s.layout, hit.id))
            hasLink = WidgetLink::resolve(*w, m_view->tileData().widgetLinks).has_value();
    setCursor(cursorFor(hit, m_model->isEditing(), hasLink));
    // Needed even when the hovered tile stayed the same, as the handle, badge or fold button under
    // the pointer may have changed.
    sync();
}

void NotchWidgetCanvas::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // During a press the pointer may leave the canvas and come back; the hover is worked out again
    // on release.
    if (!m_press)
        clearHover();
}

bool NotchWidgetCanvas::event(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        // A disabled canvas (one fading out as another body comes in) takes no keys.
        if (!isEnabled())
            removeKeyMonitor();
        else if (m_selectedID && isVisible() && !m_keyMonitor)
            installKeyMonitor();
    }
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const CanvasScene s = scene();
    const CanvasHit hit = s.hitAt(help->pos());
    QString text;
    switch (hit.kind) {
    case CanvasHit::Kind::badge:
        text = TileBadge::help(*hit.badge);
        break;
    case CanvasHit::Kind::foldButton:
        text = QStringView(FoldButton::help).toString();
        break;
    case CanvasHit::Kind::addButton:
        text = QStringView(EmptyNotch::buttonHelp).toString();
        break;
    case CanvasHit::Kind::tile:
        if (const auto it = m_draws.constFind(hit.id); it != m_draws.cend()) {
            const auto l = it->tile.layout(it->rect, m_clock.now(), &m_icons);
            // Searched from the back, so where two tooltip areas overlap the later one wins.
            for (auto t = l.tooltips.crbegin(); t != l.tooltips.crend(); ++t)
                if (t->rect.contains(help->pos())) {
                    text = t->text;
                    break;
                }
        }
        break;
    default:
        break;
    }
    showPlainToolTip(help, text, this);
    return true;
}

void NotchWidgetCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const CanvasHit hit = scene().hitAt(event->position());
    // What was hit is fixed here: moves and the release act on this hit, not on what the pointer
    // has reached since.
    m_press = Press { event->position(), hit };
    if (hit.kind == CanvasHit::Kind::tile)
        m_longPress.schedule();
}

void NotchWidgetCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    const CanvasHit hit = scene().hitAt(event->position());
    // Outside a tile the second click of a quick pair counts as an ordinary press, so fast clicks
    // on the fold button or a badge each take effect.
    if (hit.kind != CanvasHit::Kind::tile)
        return mousePressEvent(event);
    // The first click's pending action gives way to the double click.
    m_pendingClick.cancel();
    m_pendingClickID.reset();
    m_longPress.cancel();
    // The doubleClick mark keeps the coming release from scheduling another click, which would
    // find the tile selected in edit mode and deselect it again.
    m_press = Press { event->position(), hit, true };
    m_model->setIsEditing(true);
    setSelectedID(hit.id);
}

void NotchWidgetCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_press || !(event->buttons() & Qt::LeftButton)) {
        updateHover(event->position());
        return;
    }
    Press& press = *m_press;
    const QPointF position = event->position();
    const double travelled = distance(position, press.start);
    if (press.hit.kind == CanvasHit::Kind::handle) {
        // The threshold only guards the start: once resizing, moving back to within a point of the
        // start still counts.
        if (!press.resizing && travelled < handleThreshold)
            return;
        press.resizing = true;
        resizeChanged(*press.hit.anchor, press.hit.id, scene().toGrid(position));
    } else if (press.hit.kind == CanvasHit::Kind::tile) {
        if (travelled > longPressSlop)
            m_longPress.cancel();
        if (!press.moving && travelled < moveThreshold)
            return;
        press.moving = true;
        // Passes the whole way from the press, not the step since the last move, so skipped or
        // merged move events do no harm.
        moveChanged(press.hit.id, position - press.start);
    }
}

void NotchWidgetCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_press)
        return QWidget::mouseReleaseEvent(event);
    // Copied and cleared before anything acts on it, so the model changes and the hover update
    // below run with no press under way.
    const Press press = *m_press;
    m_press.reset();
    m_longPress.cancel();
    const CanvasHit there = scene().hitAt(event->position());
    // Decided by what was pressed. Badges, buttons and the backdrop also need the release to land
    // on the same target, so sliding off cancels them.
    switch (press.hit.kind) {
    case CanvasHit::Kind::handle:
        if (press.resizing)
            resizeEnded();
        break;
    case CanvasHit::Kind::tile:
        if (press.moving) {
            moveEnded();
        } else if (!press.doubleClick && !press.longPressed) {
            // Waits out the double-click interval: a second click makes it a double click instead.
            m_pendingClickID = press.hit.id;
            m_pendingClick.schedule();
        }
        break;
    case CanvasHit::Kind::badge:
        // Compares the whole hit, not just its kind: letting go on another badge does nothing.
        if (there == press.hit)
            badgeTapped(*press.hit.badge, press.hit.id);
        break;
    case CanvasHit::Kind::foldButton:
        if (there.kind == CanvasHit::Kind::foldButton)
            scrollToNextFold();
        break;
    case CanvasHit::Kind::addButton:
        if (there.kind == CanvasHit::Kind::addButton)
            ask(m_view->requests().addWidget);
        break;
    case CanvasHit::Kind::backdrop:
        if (there.kind == CanvasHit::Kind::backdrop)
            setSelectedID(std::nullopt);
        break;
    case CanvasHit::Kind::nothing:
        break;
    }
    // The action may have changed what lies under the pointer, and a drag has cleared the hover.
    updateHover(event->position());
}

void NotchWidgetCanvas::wheelEvent(QWheelEvent* event)
{
    if (m_model->draggingID() || m_model->resizingID())
        return;
    // Pixel deltas are used as they come; otherwise an angle delta of 120 is one notch. Turning
    // one notch up gives dy = 40 and lowers the scroll offset by 40.
    const double dy
        = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 120.0 * wheelStep;
    setScrollOffset(m_scrollOffset - dy, false);
    // The tiles moved under a pointer that stayed still.
    updateHover(event->position());
}

void NotchWidgetCanvas::runClick()
{
    const std::optional<QString> id = m_pendingClickID;
    m_pendingClickID.reset();
    if (!id || !m_model || !m_view)
        return;
    // The tile may have gone while the click waited, so it is looked up again by id.
    const NotchWidget* w = findWidget(m_model->displayedLayout(), *id);
    if (!w)
        return;
    // The mode is read now, not at the time of the click. In edit mode a click on the selected
    // tile deselects it.
    if (m_model->isEditing()) {
        setSelectedID(m_selectedID == *id ? std::nullopt : id);
        return;
    }
    const auto url = WidgetLink::resolve(*w, m_view->tileData().widgetLinks);
    if (url)
        ask(m_view->requests().openWidget, *url);
}

void NotchWidgetCanvas::longPressed()
{
    if (!m_press || m_press->hit.kind != CanvasHit::Kind::tile || m_press->moving)
        return;
    // The release will then not count as a click, but the same press can still go on to become a
    // move drag.
    m_press->longPressed = true;
    if (!m_model->isEditing())
        m_model->setIsEditing(true);
}

void NotchWidgetCanvas::moveChanged(const QString& id, QPointF translation)
{
    if (m_model->resizingID())
        return;
    const CanvasMetrics mx = metrics();
    // The first call for a tile starts its drag; later ones only update it.
    if (m_model->draggingID() != id) {
        const NotchWidget* w = findWidget(m_model->displayedLayout(), id);
        if (!w)
            return;
        m_dragOrigin = mx.geometry.frame(*w).topLeft();
        // Starts at the tile's own cell, so the model hears nothing until the nearest cell differs
        // from it.
        m_lastCell = GridCell { w->col, w->row };
        // Set here as well as below, because clearHover syncs before the later assignment is
        // reached.
        m_dragTranslation = QSizeF(translation.x(), translation.y());
        clearHover();
        m_model->beginDrag(id);
    }
    m_dragTranslation = QSizeF(translation.x(), translation.y());
    const GridCell cell = metrics().geometry.nearestCell(m_dragOrigin + translation);
    if (!m_lastCell || *m_lastCell != cell) {
        m_lastCell = cell;
        m_model->dragMove(cell);
    }
    // Only the lifted tile moved: repaint where it was and where it is.
    const auto it = m_draws.find(id);
    if (it == m_draws.end())
        return sync();
    // The drag origin is in grid coordinates; the grid origin at the drawn scroll offset turns the
    // result into canvas coordinates.
    const QRectF rect = QRectF(m_dragOrigin + translation, it->rect.size()).translated(mx.gridOrigin(m_drawnOffset));
    if (!it->dragging)
        return sync();
    // Must come before the rect is overwritten, as it covers both the old and the new place.
    update(paintBounds(it->rect).toAlignedRect() | paintBounds(rect).toAlignedRect());
    it->rect = rect;
    m_gridRects.insert(id, QRectF(m_dragOrigin + translation, rect.size()));
}

void NotchWidgetCanvas::moveEnded()
{
    if (!m_model->draggingID())
        return;
    // Clear the drag first, so the tile glides from where it was dropped to its committed cell.
    m_dragTranslation = {};
    m_dragOrigin = {};
    m_lastCell.reset();
    // The lifted image is kept for one drag only.
    m_lifted = {};
    m_model->endDrag(true);
}

void NotchWidgetCanvas::resizeChanged(ResizeAnchor anchor, const QString& id, QPointF location)
{
    if (m_model->resizingID() != id) {
        clearHover();
        m_model->beginResize(id);
        m_resizeAnchorCell = location;
    }
    const QPointF start = m_resizeAnchorCell.value_or(location);
    // Measured from where the last accepted change happened, not from the press.
    if (!passesResizeThreshold(anchor, start, location))
        return;
    const NotchWidget* current = findWidget(m_model->displayedLayout(), id);
    if (!current)
        return;
    const ResizeSpan span = resizeSpan(anchor, *current, metrics().geometry.cell(location));
    // When the model does not take the span, the anchor stays put and the travel keeps adding up
    // towards the threshold.
    if (m_model->updateResize(span.col, span.row, span.size))
        m_resizeAnchorCell = location;
}

void NotchWidgetCanvas::resizeEnded()
{
    m_model->endResize(true);
    m_resizeAnchorCell.reset();
}

void NotchWidgetCanvas::badgeTapped(TileBadgeKind kind, const QString& id)
{
    const NotchWidget* found = findWidget(m_model->displayedLayout(), id);
    if (!found)
        return;
    // A copy, since found points into the displayed layout, which may change while a request is
    // handled.
    const NotchWidget w = *found;
    switch (kind) {
    case TileBadgeKind::configure:
        ask(m_view->requests().configureWidget, w);
        break;
    case TileBadgeKind::remove:
        // Deselecting first also drops the key monitor that holds this id.
        if (m_selectedID == id)
            setSelectedID(std::nullopt);
        setHoveredID(std::nullopt);
        m_model->removeWidget(id);
        break;
    case TileBadgeKind::share: {
        const WidgetTile tile = tileFor(w);
        ask(m_view->requests().shareWidget,
            ShareRequest { w, tile.app, tile.state, tile.connectionName, tile.showsRange });
        break;
    }
    }
}

} // namespace bl
