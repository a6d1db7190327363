/*
 * Builds the notch window and keeps it matched to the chosen screen. startObserving installs the
 * panel at once, while screen changes and new settings go through scheduleReconfigure, which waits
 * and then calls installPanel again. An installation resolves the geometry, resets the view model,
 * builds a fresh container with its content, hands it to the panel and attaches the hover monitor
 * to it. The view model, panel and monitor are kept between installations; the container is
 * replaced. teardown stops the sources of new work before it drops the window.
 */
#include "notch/window/notch_window_controller.h"

#include "core/stores/log.h"
#include "notch/model/notch_layout_model.h"
#include "notch/panel/notch_content_view.h"
#include "notch/panel/panel_content.h"
#include "notch/window/hit_testing_container.h"
#include "notch/window/notch_hover_monitor.h"
#include "notch/window/notch_panel.h"
#include "platform/gui/x11_window.h"
#include "platform/reduce_motion.h"
#include "platform/screen_source.h"
#include "platform/sleep_watcher.h"
#include "tiles/tile/tile_image_cache.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Only the exact value "1" counts; an unset variable reads as empty and is off.
    bool switchOn(const char* variable) { return qgetenv(variable) == QByteArrayView("1"); }

    // The rect as the log has always shown it: "(x, y, width, height)".
    QString describe(const QRectF& rect)
    {
        return u"(%1, %2, %3, %4)"_s.arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
    }

} // namespace

NotchWindowController::NotchWindowController(
    NotchLayoutModel* model, AppSettings settings, Platform platform, QObject* parent)
    : QObject(parent)
    , m_clock(platform.clock)
    , m_screens(platform.screens)
    , m_sleep(platform.sleep)
    , m_pointerLocation(std::move(platform.pointerLocation))
    , m_reduceMotion(platform.reduceMotion)
    , m_model(model)
    , m_settings(std::move(settings))
{
    // The sleep watcher is left out because it is optional: startObserving skips the wake
    // connection without one.
    Q_ASSERT(m_clock && m_screens && m_model);
}

NotchWindowController::~NotchWindowController()
{
    m_reconfigureTask.cancel();
    m_bannerTask.cancel();
    if (m_hover) {
        m_hover->stopMonitoring();
        // stopMonitoring ends the poll and the collapse countdown but not a running dwell;
        // pointerExited cancels that.
        m_hover->pointerExited();
    }
    // The content goes before the view model it reads.
    m_panel.reset();
}

void NotchWindowController::startObserving()
{
    installPanel();
    QPointer self(this);
    // The stored connection keeps a second call from connecting the signal twice.
    if (!m_screenObserver) {
        m_screenObserver = connect(m_screens, &ScreenSource::screensChanged, this, [self] {
            if (self)
                self->scheduleReconfigure();
        });
    }
    if (!m_wakeObserver && m_sleep) {
        m_wakeObserver = connect(m_sleep, &SleepWatcher::woke, this, [self] {
            if (self)
                self->onWake();
        });
    }
}

void NotchWindowController::onWake()
{
    // Back on top of whatever the wake-up brought forward; no re-installation.
    if (!m_panel)
        return;
    m_panel->show();
    m_panel->raise();
}

void NotchWindowController::installPanel()
{
    const std::optional<ScreenInfo> screen
        = NotchGeometryResolver::screen(m_settings.displayPolicy, m_screens->screens(), m_pointerLocation);
    // With no screen to use, whatever is installed stays as it is.
    if (!screen)
        return;
    const NotchGeometry next = NotchGeometryResolver::geometry(*screen);
    // An unchanged geometry leaves the panel, its presentation and its pin untouched. After
    // teardown there is no panel, so the same geometry is installed again.
    if (m_geometry && *m_geometry == next && m_panel)
        return;

    qCDebug(Log::notch()).noquote() << u"geometry screen=%1 hasNotch=%2 notch=%3"_s.arg(next.screenNumber)
                                           .arg(next.hasNotch ? u"true"_s : u"false"_s, describe(next.notchRect));
    m_geometry = next;

    // Created and connected once; connecting again at a later installation would run the handlers
    // twice per signal.
    if (!m_view) {
        m_view = new NotchViewModel(next, this);
        connectViewModel(*m_view);
    }
    // Back to collapsed and unpinned, with what the application pushed; a view model kept from an
    // earlier installation keeps its own tile data.
    NotchViewModel* view = m_view;
    view->setGeometry(next);
    view->setPresentation(NotchPresentation::collapsed);
    view->setIsPinned(false);
    view->setInputs(m_inputs);
    view->setPaneFactories(m_paneFactories);
    // Starts from the view model's own tile data and replaces only the app overrides, so the rest
    // survives the installation.
    NotchTileData tiles = view->tileData();
    tiles.appOverrides = m_tileData.appOverrides;
    view->setTileData(std::move(tiles));

    // Made without a parent; the panel adopts it below and deletes it when the next container
    // arrives.
    auto* container = new HitTestingContainerView;
    container->setGeometry(QRect(QPoint(0, 0), NotchPanel::panelSize));
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    std::unique_ptr<QWidget> content = m_contentFactory
        ? m_contentFactory(*m_model, *view)
        : PanelContent::make(*m_model, *view, *m_clock, m_canvasFactory, m_reduceMotion,
            TileImageCache::sharedWorkers()); // every grid this window shows draws its refreshed tiles there
    // Taken before release() empties the pointer. It is null when a content factory returns
    // another kind of widget; the container then gets no outline and falls back to its active
    // rect.
    auto* contentView = qobject_cast<NotchContentView*>(content.get());
    if (content) {
        content->setAttribute(Qt::WA_TranslucentBackground);
        layout->addWidget(content.release());
    }
    if (contentView) {
        // The window shows what the content draws, frame by frame, not the larger click area.
        QPointer<HitTestingContainerView> weakContainer(container);
        connect(contentView, &NotchContentView::visibleOutlineChanged, container,
            [weakContainer, contentView](const QPainterPath& outline) {
                // The outline comes in the content view's coordinates. If that view sat at (0, 10)
                // in the container, the point (5, 5) would become (5, 15).
                if (weakContainer)
                    weakContainer->setVisibleOutline(
                        outline.translated(contentView->mapTo(weakContainer, QPoint(0, 0))));
            });
    }
    const bool newContainer = container != m_container;
    m_container = container;
    if (newContainer)
        emit containerChanged();

    if (!m_panel) {
        m_panel = std::make_unique<NotchPanel>(container);
        // A tile selected just before the panel folded asks for the keyboard after the fold.
        QPointer self(this);
        m_panel->keyboard().setUnfolded(
            [self] { return self && self->m_view && self->m_view->presentation() == NotchPresentation::expanded; });
    } else {
        m_panel->setContentView(container); // the previous container goes with its content
    }
    // Positioned before it is shown, so it does not first appear elsewhere.
    m_panel->place(next);
    m_panel->show();
    m_panel->raise();
    // Has to follow show(): the window handle does not exist until the native window has been
    // created.
    if (contentView)
        contentView->setComposited(hasCompositingManager(m_panel->windowHandle()));

    // Has to follow the panel taking the container: the tracking area filters the events of the
    // container's top-level window, which would otherwise be the container itself.
    wireHover(next);

    if (switchOn(debugExpandVariable)) {
        expand();
        if (!isPinned())
            togglePin();
        if (switchOn(debugEditVariable))
            m_model->setIsEditing(true);
    }
    // A new container starts with the zero rect, which takes no clicks, so the click area has to
    // be set again.
    updateHitRect();
}

void NotchWindowController::connectViewModel(NotchViewModel& view)
{
    using C = NotchWindowController;
    using V = NotchViewModel;
    connect(&view, &V::bannerTapped, this, &C::handleBannerTap);
    connect(&view, &V::openAlertsRequested, this, [this] { showAlerts(std::nullopt); });
    connect(&view, &V::endAlertsRequested, this, &C::closeAlertsPane);
    connect(&view, &V::endConfiguringRequested, this, &C::releasePanePin);
    connect(&view, &V::endBrowsingRequested, this, &C::releasePanePin);
    connect(&view, &V::togglePinRequested, this, &C::togglePin);
    connect(&view, &V::closeRequested, this, &C::unpinAndCollapse);
    // Folded, the panel has nothing to type into: the keyboard goes back to the window that had it.
    connect(&view, &V::presentationChanged, this, [this] {
        // A banner counts as folded here too. The panel is checked because the view model is
        // created before it.
        if (m_panel && m_view && m_view->presentation() != NotchPresentation::expanded)
            m_panel->keyboard().giveBack();
    });

    // Passes on requests that were set before the view model existed; setRequests forwards later
    // ones.
    view.setRequests(m_requests);
}

void NotchWindowController::setRequests(NotchRequests requests)
{
    m_requests = std::move(requests);
    if (m_view)
        m_view->setRequests(m_requests);
}

// Creates the monitor the first time and afterwards only gives it current delays and sources and
// moves it to the new container.
void NotchWindowController::wireHover(const NotchGeometry& geometry)
{
    QPointer self(this);
    NotchHoverMonitor* hover = m_hover;
    if (!hover) {
        hover = new NotchHoverMonitor(
            [self](NotchHoverMonitor::Event event) {
                if (!self)
                    return;
                // Expanding is carried out directly, while a collapse goes through
                // collapseIfAllowed.
                if (event == NotchHoverMonitor::Event::shouldExpand)
                    self->expand();
                else
                    self->collapseIfAllowed();
            },
            *m_clock, m_pointerLocation, this);
    }
    hover->dwell = Milliseconds(m_settings.hoverDwellMilliseconds);
    hover->collapseDelay = Milliseconds(m_settings.collapseDelayMilliseconds);
    hover->triggerScreenRect = [self] { return self ? self->triggerScreenRect() : QRectF(); };
    hover->expandedScreenRect = [self] { return self ? self->expandedScreenRect() : QRectF(); };
    hover->isExpanded = [self] { return self && self->m_view && self->presentation() == NotchPresentation::expanded; };

    // The container belongs to the panel and the monitor to the controller, so the callbacks check
    // that the monitor is still there.
    QPointer weakHover(hover);
    m_container->onPointerEntered = [weakHover] {
        if (weakHover)
            weakHover->pointerEntered();
    };
    m_container->onPointerExited = [weakHover] {
        if (weakHover)
            weakHover->pointerExited();
    };
    // The zone is in panel coordinates, which are also the container's because it fills the panel
    // from (0, 0). Without a notch it is 136 wide and 16 high, at x = (900 - 120) / 2 - 8 = 382
    // and y = -2.
    hover->attach(m_container, NotchPanel::notchZone(geometry.hasNotch, geometry.notchRect.size()));
    m_hover = hover;
}

void NotchWindowController::scheduleReconfigure()
{
    m_reconfigureTask.start(
        [this](CancelToken token) { return reconfigureLater(std::move(token)); }, u"notch reconfigure"_s);
    emit reconfigureTaskChanged();
}

QCoro::Task<void> NotchWindowController::reconfigureLater(CancelToken token)
{
    QPointer self(this);
    co_await sleepFor(*m_clock, reconfigureDelay, token);
    // The controller may be destroyed during the wait, so self is tested before a member is used.
    if (!self || token.isCancelled())
        co_return;
    installPanel();
}

void NotchWindowController::applySettings(AppSettings settings)
{
    m_settings = std::move(settings);
    // Set here as well as in wireHover, because the installation scheduled below returns early
    // when the geometry has not changed.
    if (m_hover) {
        m_hover->dwell = Milliseconds(m_settings.hoverDwellMilliseconds);
        m_hover->collapseDelay = Milliseconds(m_settings.collapseDelayMilliseconds);
    }
    scheduleReconfigure();
}

void NotchWindowController::teardown()
{
    // Disconnected before the tasks are cancelled, so that a screen change cannot schedule a new
    // installation afterwards.
    if (m_screenObserver)
        disconnect(m_screenObserver);
    if (m_wakeObserver)
        disconnect(m_wakeObserver);
    // Nothing may act once the application is going: a pending installation would bring the panel
    // back, a timeline or a dwell would move a panel that is gone.
    m_reconfigureTask.cancel();
    m_bannerTask.cancel();
    if (m_hover) {
        m_hover->stopMonitoring();
        m_hover->pointerExited();
        // Removes the event filter while the window it watches still exists.
        m_hover->detach();
    }
    if (m_panel) {
        m_panel->hide();
        m_panel.reset();
        // Sent after the panel has deleted the container along with itself, and not at all if
        // there was no panel.
        emit containerChanged();
    }
}

} // namespace bl
