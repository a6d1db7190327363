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

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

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
    , m_siteURL(QUrl(u"https://brightledger.com"_s))
    , m_model(model)
    , m_settings(std::move(settings))
{
    Q_ASSERT(m_clock && m_screens && m_model);
}

NotchWindowController::~NotchWindowController()
{
    m_reconfigureTask.cancel();
    m_bannerTask.cancel();
    if (m_hover) {
        m_hover->stopMonitoring();
        m_hover->pointerExited();
    }
    // The content goes before the view model it reads.
    m_panel.reset();
}

void NotchWindowController::startObserving()
{
    installPanel();
    QPointer self(this);
    if (!m_screenObserver) {
        m_screenObserver = connect(m_screens, &ScreenSource::screensChanged, this, [self] {
            if (self)
                self->scheduleReconfigure();
        });
        emit screenObserverChanged();
    }
    if (!m_wakeObserver && m_sleep) {
        m_wakeObserver = connect(m_sleep, &SleepWatcher::woke, this, [self] {
            if (self)
                self->onWake();
        });
        emit wakeObserverChanged();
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
    if (!screen)
        return;
    const NotchGeometry next = NotchGeometryResolver::geometry(*screen);
    if (m_geometry && *m_geometry == next && m_panel)
        return;

    qCDebug(Log::notch()).noquote() << u"geometry screen=%1 hasNotch=%2 notch=%3"_s.arg(next.screenNumber)
                                           .arg(next.hasNotch ? u"true"_s : u"false"_s, describe(next.notchRect));
    setGeometry(next);

    NotchViewModel* view = m_view ? m_view.data() : new NotchViewModel(next, this);
    wireViewModel(*view, next);
    m_view = view;
    emit viewChanged();
    view->setAppOverrides(m_pendingAppOverrides);

    auto* container = new HitTestingContainerView;
    container->setGeometry(QRect(QPoint(0, 0), NotchPanel::panelSize));
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    std::unique_ptr<QWidget> content = m_contentFactory
        ? m_contentFactory(*m_model, *view)
        : PanelContent::make(*m_model, *view, *m_clock, m_canvasFactory, m_reduceMotion);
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
        emit panelChanged();
    } else {
        m_panel->setContentView(container); // the previous container goes with its content
    }
    m_panel->place(next);
    m_panel->show();
    m_panel->raise();
    if (contentView)
        contentView->setComposited(hasCompositingManager(m_panel->windowHandle()));

    wireHover(next);

    if (switchOn(debugExpandVariable)) {
        expand();
        if (!isPinned())
            togglePin();
        if (switchOn(debugEditVariable))
            m_model->setIsEditing(true);
    }
    updateHitRect();
}

void NotchWindowController::wireViewModel(NotchViewModel& view, const NotchGeometry& geometry)
{
    // Every closure reaches the controller weakly and reads its callback when it runs, so the
    // application can replace a callback without a re-installation.
    QPointer self(this);
    view.setGeometry(geometry);
    view.setPresentation(NotchPresentation::collapsed);
    view.setIsPinned(false);
    view.setOnOpenSettings(forward(&NotchAppCallbacks::onOpenSettings));
    view.setOnConfigureWidget(forward(&NotchAppCallbacks::onConfigureWidget));
    view.setOnShareWidget(forward(&NotchAppCallbacks::onShareWidget));
    view.setOnOpenWidget(forward(&NotchAppCallbacks::onOpenWidget));
    view.setSiteURL(m_siteURL);
    view.setOnAddWidget(forward(&NotchAppCallbacks::onAddWidget));
    view.setOnSignIn(forward(&NotchAppCallbacks::onSignIn));
    view.setOnCancelSignIn(forward(&NotchAppCallbacks::onCancelSignIn));
    view.setIsSignedIn(m_isSignedIn);
    view.setIsSigningIn(m_isSigningIn);
    view.setConfiguratorPanel(m_callbacks.configuratorPanel);
    view.setBrowserPanel(m_callbacks.browserPanel);
    view.setAlertCentrePanel(m_callbacks.alertCentrePanel);
    view.setUnreadAlertCount(m_unreadAlertCount);
    view.setAvailableUpdate(m_availableUpdate);
    view.setOnOpenUpdate(forward(&NotchAppCallbacks::onOpenUpdate));
    view.setOnOpenAlerts([self] {
        if (self)
            self->showAlerts(std::nullopt);
    });
    view.setOnEndAlerts(run(&NotchWindowController::closeAlertsPane));
    view.setOnBannerTapped(run(&NotchWindowController::handleBannerTap));
    view.setOnRefresh(forward(&NotchAppCallbacks::onRefresh));
    view.setOnEndConfiguring(run(&NotchWindowController::releasePanePin));
    view.setOnEndBrowsing(run(&NotchWindowController::releasePanePin));
    view.setOnTogglePin(run(&NotchWindowController::togglePin));
    view.setOnClose(run(&NotchWindowController::unpinAndCollapse));
}

void NotchWindowController::wireHover(const NotchGeometry& geometry)
{
    QPointer self(this);
    NotchHoverMonitor* hover = m_hover;
    if (!hover) {
        hover = new NotchHoverMonitor(
            [self](NotchHoverMonitor::Event event) {
                if (!self)
                    return;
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

    QPointer weakHover(hover);
    m_container->onPointerEntered = [weakHover] {
        if (weakHover)
            weakHover->pointerEntered();
    };
    m_container->onPointerExited = [weakHover] {
        if (weakHover)
            weakHover->pointerExited();
    };
    hover->attach(m_container, NotchPanel::notchZone(geometry.hasNotch, geometry.notchRect.size()));
    m_hover = hover;
    emit hoverChanged();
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
    if (!self || token.isCancelled())
        co_return;
    installPanel();
}

void NotchWindowController::applySettings(AppSettings settings)
{
    assignIfChanged(this, m_settings, std::move(settings), &NotchWindowController::settingsChanged);
    if (m_hover) {
        m_hover->dwell = Milliseconds(m_settings.hoverDwellMilliseconds);
        m_hover->collapseDelay = Milliseconds(m_settings.collapseDelayMilliseconds);
    }
    scheduleReconfigure();
}

void NotchWindowController::teardown()
{
    if (m_screenObserver)
        disconnect(m_screenObserver);
    if (m_wakeObserver)
        disconnect(m_wakeObserver);
    // Nothing may act once the application is going: a pending installation would bring the panel
    // back, a timeline or a dwell would move a panel that is gone.
    m_reconfigureTask.cancel();
    stopBannerTask();
    if (m_hover) {
        m_hover->stopMonitoring();
        m_hover->pointerExited();
        m_hover->detach();
    }
    if (m_panel) {
        m_panel->hide();
        m_panel.reset();
        emit panelChanged();
        emit containerChanged();
    }
}

// Tile data.

void NotchWindowController::setStates(NotchViewModel::TileStates states)
{
    mirror(std::move(states), &NotchViewModel::setStates);
}

void NotchWindowController::setRefreshingIDs(QSet<QString> ids)
{
    mirror(std::move(ids), &NotchViewModel::setRefreshingIDs);
}

bool NotchWindowController::isRefreshing() const { return m_view && m_view->isRefreshing(); }

void NotchWindowController::setIsRefreshing(bool refreshing) { mirror(refreshing, &NotchViewModel::setIsRefreshing); }

void NotchWindowController::setConnectionNames(NotchViewModel::ConnectionNames names)
{
    mirror(std::move(names), &NotchViewModel::setConnectionNames);
}

void NotchWindowController::setTimeWindowedMetrics(QSet<QString> metrics)
{
    mirror(std::move(metrics), &NotchViewModel::setTimeWindowedMetrics);
}

void NotchWindowController::pushAppOverrides(NotchViewModel::AppOverrides overrides)
{
    setPendingAppOverrides(std::move(overrides));
    mirror(m_pendingAppOverrides, &NotchViewModel::setAppOverrides);
}

void NotchWindowController::pushWidgetLinks(WidgetLink::Catalogue links)
{
    setWidgetLinks(std::move(links));
    mirror(m_widgetLinks, &NotchViewModel::setWidgetLinks);
}

std::optional<QUrl> NotchWindowController::link(const NotchWidget& widget) const
{
    return WidgetLink::resolve(widget, m_widgetLinks);
}

} // namespace bl
