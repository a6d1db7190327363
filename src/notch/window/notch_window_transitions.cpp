/*
 * Moves the view model between its presentations and works out the screen and container rectangles
 * that go with them. The pane openers end in pinForPane(), which holds the panel open, and
 * collapse() resets pin, panes and editing together. expand() and collapse() announce the
 * animation first, then change the presentation, switch hover monitoring and recompute the hit
 * rectangle. That order matters, because views read the current animation when they see the
 * presentation change. A suspended pane is kept in the controller, out of reach of the reset in
 * collapse().
 */
#include "notch/window/notch_window_controller.h"

#include "core/stores/log.h"
#include "notch/model/notch_layout_model.h"
#include "notch/panel/notch_content_sizes.h"
#include "notch/window/hit_testing_container.h"
#include "notch/window/notch_hover_monitor.h"
#include "notch/window/notch_panel.h"
#include "platform/reduce_motion.h"

namespace bl {

namespace {

    // Without a notch the banner hangs this far below the panel's top edge.
    constexpr double bannerGapWithoutNotch = 18;

} // namespace

// The curve has to be in place before the caller changes a model. The first two numbers of a step
// shape its spring; the third is the length of the ease-out that replaces it under reduce motion,
// so expanding takes 0.1 s there.
void NotchWindowController::beginAnimation(Step step)
{
    struct Curves {
        double response, damping, reducedSeconds;
    };
    const Curves curves = [step]() -> Curves {
        switch (step) {
        case Step::expand:
            return { 0.34, 0.62, 0.1 };
        case Step::collapse:
            return { 0.26, 0.9, 0.08 };
        case Step::drop:
            return { 0.42, 0.58, 0.12 };
        case Step::open:
            return { 0.3, 0.76, 0.1 };
        case Step::close:
        case Step::retract:
            return { 0.26, 0.95, 0.08 };
        }
        // Reached only by a value outside the enum; it gives the lambda a result on every path.
        return { 0, 0, 0 };
    }();
    // Without a reduce-motion object the springs are used.
    const bool reduce = m_reduceMotion && m_reduceMotion->enabled();
    m_currentAnimation
        = reduce ? Motion::easeOut(curves.reducedSeconds) : Motion::spring(curves.response, curves.damping);
    emit animationStarted(m_currentAnimation);
}

void NotchWindowController::expand()
{
    // Doing nothing when already expanded lets the pane openers call this whatever the panel
    // shows.
    if (!m_view || m_view->presentation() == NotchPresentation::expanded)
        return;
    dismissBanner();
    qCDebug(Log::notch()) << "expand";
    beginAnimation(Step::expand);
    m_view->setPresentation(NotchPresentation::expanded);
    if (m_hover)
        m_hover->startMonitoring();
    updateHitRect();
}

// These three describe one pane and are set together in beginConfiguring(), so they are cleared
// together.
void NotchWindowController::clearPaneState(NotchViewModel& view)
{
    view.setConfiguringID(std::nullopt);
    view.setConfiguringSnapshot(std::nullopt);
    view.setConfiguringIsNew(false);
}

void NotchWindowController::collapse()
{
    if (!m_view || m_view->presentation() == NotchPresentation::collapsed)
        return;
    qCDebug(Log::notch()) << "collapse";
    beginAnimation(Step::collapse);
    m_view->setPresentation(NotchPresentation::collapsed);
    m_view->setIsPinned(false);
    m_model->setIsEditing(false);
    clearPaneState(*m_view);
    m_view->setIsBrowsing(false);
    m_view->setIsShowingAlerts(false);
    m_view->setAlertsFocus(std::nullopt);
    // Forgetting the pane's claim here keeps a later releasePanePin() from removing a pin the user
    // sets after the next expansion.
    m_pinnedForPane = false;
    if (m_hover)
        m_hover->stopMonitoring();
    updateHitRect();
}

// A pin or an interaction in progress holds the panel open here; collapse() itself checks neither.
void NotchWindowController::collapseIfAllowed()
{
    if (m_view && (m_view->isPinned() || m_view->isInteracting()))
        return;
    collapse();
}

void NotchWindowController::togglePin()
{
    if (!m_view)
        return;
    m_view->setIsPinned(!m_view->isPinned());
    if (m_view->isPinned() && m_hover)
        m_hover->cancelPendingCollapse();
}

void NotchWindowController::pinForPane()
{
    if (!m_view)
        return;
    // The pin is claimed for the pane only when there was none. If the user had already pinned the
    // panel, m_pinnedForPane stays false and releasePanePin() leaves that pin alone; otherwise
    // closing the pane unpins it.
    if (!m_view->isPinned()) {
        m_view->setIsPinned(true);
        m_pinnedForPane = true;
    }
    if (m_hover)
        m_hover->cancelPendingCollapse();
}

void NotchWindowController::releasePanePin()
{
    if (!m_pinnedForPane)
        return;
    m_pinnedForPane = false;
    if (m_view && m_view->isPinned())
        m_view->setIsPinned(false);
}

void NotchWindowController::unpinAndCollapse()
{
    // collapse() returns early when the panel is already collapsed, so the pin is cleared here and
    // not left to it.
    if (m_view)
        m_view->setIsPinned(false);
    collapse();
}

void NotchWindowController::expandPinned()
{
    expand();
    // togglePin() would remove an existing pin, hence the check.
    if (!(m_view && m_view->isPinned()))
        togglePin();
}

void NotchWindowController::showAlerts(std::optional<AlertFocus> focus)
{
    if (!m_view)
        return;
    dismissBanner();
    clearPaneState(*m_view);
    m_view->setIsBrowsing(false);
    // The alert centre pane reads the focus once, while it is constructed, so the focus is set
    // before the flag that shows the pane.
    m_view->setAlertsFocus(std::move(focus));
    expand();
    m_model->setIsEditing(false);
    m_view->setIsShowingAlerts(true);
    pinForPane();
}

// The panel stays expanded; a pin the user made before the pane opened stays too.
void NotchWindowController::closeAlertsPane()
{
    if (!m_view)
        return;
    m_view->setIsShowingAlerts(false);
    m_view->setAlertsFocus(std::nullopt);
    releasePanePin();
}

void NotchWindowController::showBrowser()
{
    if (!m_view)
        return;
    clearPaneState(*m_view);
    expand();
    m_model->setIsEditing(false);
    m_view->setIsBrowsing(true);
    pinForPane();
}

void NotchWindowController::beginConfiguring(const QString& id, bool isNew)
{
    if (!m_view)
        return;
    // A copy of the widget as the layout has it now. When no widget has this id the snapshot is
    // empty, and the id is set all the same.
    std::optional<NotchWidget> snapshot;
    for (const NotchWidget& widget : m_model->layout().widgets)
        if (widget.id == id) {
            snapshot = widget;
            break;
        }
    m_view->setConfiguringSnapshot(std::move(snapshot));
    m_view->setConfiguringID(id);
    m_view->setConfiguringIsNew(isNew);
    m_view->setIsBrowsing(false);
    pinForPane();
}

// The pane's state is copied before the collapse, which clears it in the view model.
void NotchWindowController::suspendPane()
{
    if (!m_view)
        return;
    // The alert centre is not parked: it comes back as the grid.
    m_suspendedPane = SuspendedPane { m_view->configuringID(), m_view->configuringIsNew(), m_view->isBrowsing() };
    unpinAndCollapse();
}

void NotchWindowController::resumePane()
{
    if (!m_suspendedPane)
        return;
    // Copied out and reset first, so hasSuspendedPane() is already false while the pane is being
    // restored. A pane being configured takes precedence over the browser.
    const SuspendedPane pane = *m_suspendedPane;
    m_suspendedPane.reset();
    if (pane.configuring) {
        beginConfiguring(*pane.configuring, pane.isNew);
    } else if (pane.browsing) {
        showBrowser();
    } else {
        expand();
        pinForPane();
    }
}

void NotchWindowController::discardSuspendedPane() { m_suspendedPane.reset(); }

QRectF NotchWindowController::bannerRect(const NotchGeometry& geometry, bool isOpen)
{
    const QSizeF size = NotchBannerMetrics::size(isOpen);
    const double gap
        = geometry.hasNotch ? geometry.notchRect.height() + NotchBannerMetrics::notchGap : bannerGapWithoutNotch;
    const QSize panel = NotchPanel::panelSize;
    // Centred under the notch, `gap` below the panel's top edge.
    return QRectF((panel.width() - size.width()) / 2, gap, size.width(), size.height());
}

// The rectangle is computed once per call and does not follow the models, so it has to be called
// again after a change of presentation or of the banner's open state.
void NotchWindowController::updateHitRect()
{
    if (!m_container || !m_geometry)
        return;
    const NotchPresentation presentation = m_view ? m_view->presentation() : NotchPresentation::collapsed;
    const QRectF zone = NotchPanel::notchZone(m_geometry->hasNotch, m_geometry->notchRect.size());
    QRectF rect;
    switch (presentation) {
    case NotchPresentation::collapsed:
    case NotchPresentation::hinting:
        rect = zone;
        break;
    case NotchPresentation::banner:
        // united() gives the bounding rectangle, so the gap between notch and banner takes clicks
        // as well.
        rect = zone.united(bannerRect(*m_geometry, m_view && m_view->bannerIsOpen()));
        break;
    case NotchPresentation::expanded:
        rect = QRectF(QPointF(0, 0), QSizeF(NotchPanel::panelSize));
        break;
    }
    m_container->setActiveHitRect(rect);
}

QRectF NotchWindowController::triggerScreenRect() const
{
    if (!m_geometry)
        return {};
    const NotchGeometry& g = *m_geometry;
    // Without a notch the trigger is a strip 120 wide, centred at the top of the screen and as
    // high as the menu bar. On a screen from x 0 to 1440 with a bar of 24 it spans 660 to 780, and
    // with the margin 652 to 788 across and -3 to 27 down.
    const QRectF base
        = g.hasNotch ? g.notchRect : QRectF(g.screenFrame.center().x() - 60, g.screenFrame.top(), 120, g.menuBarHeight);
    return base.adjusted(-8, -3, 8, 3);
}

QRectF NotchWindowController::expandedScreenRect() const
{
    if (!m_panel)
        return {};
    const QRectF frame(m_panel->geometry());
    const QSizeF size = m_view ? m_view->visiblePanelSize() : QSizeF(0, 0);
    // With no visible size known, the whole window counts as the panel.
    if (size.width() == 0 && size.height() == 0)
        return frame;
    // Hanging from the panel's top edge; 4 points spare left, right and above, 10 below.
    const QRectF visible(frame.center().x() - size.width() / 2, frame.top(), size.width(), size.height());
    return visible.adjusted(-4, -4, 4, 10);
}

} // namespace bl
