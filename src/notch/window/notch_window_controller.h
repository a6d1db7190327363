#pragma once

#include "base/clock.h"
#include "base/task.h"
#include "core/logic/notch_geometry.h"
#include "core/records/alert.h"
#include "core/records/app_settings.h"
#include "core/records/widget.h"
#include "core/records/widget_link.h"
#include "notch/model/notch_view_model.h"
#include "notch/window/hit_testing_container.h"
#include "notch/window/notch_hover_monitor.h"
#include "platform/motion.h"
#include "platform/screens.h"

#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace bl {

class NotchLayoutModel;
class NotchPanel;
class ReduceMotion;
class ScreenSource;
class SleepWatcher;

// The one object that owns the notch window. It installs the panel at the notch of the screen the
// display policy chooses (again 0.4 s after the last of a burst of screen or settings changes),
// moves the view model between its presentations as the pointer and the application ask, pins the
// panel for panes, runs the drop banner's timeline, and keeps every input of the application so a
// rebuilt panel shows it at once. Every wait runs on the injected clock. Main thread only.
class NotchWindowController : public QObject {
    Q_OBJECT

public:
    using Action = NotchViewModel::Action;
    using WidgetAction = NotchViewModel::WidgetAction;
    using ShareAction = NotchViewModel::ShareAction;
    using UrlAction = NotchViewModel::UrlAction;
    using AlertAction = std::function<void(const NotchAlert&)>;
    using PanelFactory = NotchViewModel::PanelFactory;
    using ConfiguratorFactory = NotchViewModel::ConfiguratorFactory;
    // Builds the panel's content over the view model and the layout model; the panel owns it. The
    // default is the real content view, its grid built by the canvas factory.
    using ContentFactory = std::function<std::unique_ptr<QWidget>(NotchLayoutModel& model, NotchViewModel& view)>;
    // Builds the default content's grid; the default is the widget canvas on the controller's clock.
    using CanvasFactory = ContentFactory;

    // The pane parked while another window has the user's attention.
    struct SuspendedPane {
        std::optional<QString> configuring;
        bool isNew = false;
        bool browsing = false;
        bool operator==(const SuspendedPane&) const = default;
    };

    // What the controller needs from the machine. `clock` and `screens` are required.
    struct Platform {
        Clock* clock = nullptr;
        ScreenSource* screens = nullptr;
        SleepWatcher* sleep = nullptr;
        std::function<QPointF()> pointerLocation = &bl::pointerLocation;
        const ReduceMotion* reduceMotion = nullptr;
    };

    static constexpr Milliseconds reconfigureDelay { 400 };
    static constexpr Milliseconds bannerOpenDelay { 230 };
    static constexpr Milliseconds bannerRetractDelay { 160 };
    static constexpr Milliseconds bannerCleanUpDelay { 260 };
    static constexpr const char* debugExpandVariable = "NOTCH_DEBUG_EXPAND";
    static constexpr const char* debugEditVariable = "NOTCH_DEBUG_EDIT";

    // Creates no window: the first installation does.
    NotchWindowController(NotchLayoutModel* model, AppSettings settings, Platform platform, QObject* parent = nullptr);
    ~NotchWindowController() override;

    // Set-up, installation, screen changes.
    void setContentFactory(ContentFactory factory) { m_contentFactory = std::move(factory); }
    void setCanvasFactory(CanvasFactory factory) { m_canvasFactory = std::move(factory); }
    // Installs the panel, then follows screen changes and wake-ups. Calling it again installs again
    // (when the geometry changed) but adds no second observer.
    void startObserving();
    void installPanel();
    void scheduleReconfigure();
    void applySettings(AppSettings settings);
    // Stops every observer, countdown, poll and timeline and closes the panel.
    void teardown();

    // Tile data pushed through to the view model; dropped while there is none.
    void setStates(NotchViewModel::TileStates states);
    void setRefreshingIDs(QSet<QString> ids);
    bool isRefreshing() const;
    void setIsRefreshing(bool refreshing);
    void setConnectionNames(NotchViewModel::ConnectionNames names);
    void setTimeWindowedMetrics(QSet<QString> metrics);
    // Stored here, copied into the view model when there is one, handed over at every installation.
    void pushAppOverrides(NotchViewModel::AppOverrides overrides);
    // Stored here and copied into the view model when there is one; not handed over at installation.
    void pushWidgetLinks(WidgetLink::Catalogue links);
    std::optional<QUrl> link(const NotchWidget& widget) const;

    // Presentations, pinning and panes.
    void expand();
    void collapse();
    void collapseIfAllowed();
    void togglePin();
    void pinForPane();
    void releasePanePin();
    void unpinAndCollapse();
    void expandPinned();
    void showAlerts(std::optional<AlertFocus> focus);
    void closeAlertsPane();
    void showBrowser();
    void beginConfiguring(const QString& id, bool isNew);
    void suspendPane();
    void resumePane();
    bool hasSuspendedPane() const { return m_suspendedPane.has_value(); }
    void discardSuspendedPane();
    void updateHitRect();
    // Global coordinates, y downward.
    QRectF triggerScreenRect() const;
    QRectF expandedScreenRect() const;
    // The banner's click area in the container (origin top left), centred under the notch.
    static QRectF bannerRect(const NotchGeometry& geometry, bool isOpen);

    // The drop banner.
    void showBanner(const NotchAlert& alert, bool staysClosed, double seconds);
    void showBanner(const NotchAlert& alert, double seconds) { showBanner(alert, false, seconds); }
    void dismissBanner();
    void retractBanner();
    void handleBannerTap();

    // The curve of the step that changed the models last; views that animate read it when they see
    // the change. It follows the reduce-motion setting at the moment the step starts.
    const Animation& currentAnimation() const { return m_currentAnimation; }

    // Published state.
    const std::optional<NotchGeometry>& geometry() const { return m_geometry; }
    const Action& onOpenSettings() const { return m_callbacks.onOpenSettings; }
    void setOnOpenSettings(Action value);
    const WidgetAction& onConfigureWidget() const { return m_callbacks.onConfigureWidget; }
    void setOnConfigureWidget(WidgetAction value);
    const ShareAction& onShareWidget() const { return m_callbacks.onShareWidget; }
    void setOnShareWidget(ShareAction value);
    const UrlAction& onOpenWidget() const { return m_callbacks.onOpenWidget; }
    void setOnOpenWidget(UrlAction value);
    const QUrl& siteURL() const { return m_siteURL; }
    void setSiteURL(QUrl value);
    const Action& onAddWidget() const { return m_callbacks.onAddWidget; }
    void setOnAddWidget(Action value);
    const Action& onSignIn() const { return m_callbacks.onSignIn; }
    void setOnSignIn(Action value);
    const Action& onCancelSignIn() const { return m_callbacks.onCancelSignIn; }
    void setOnCancelSignIn(Action value);
    bool isSignedIn() const { return m_isSignedIn; }
    void setIsSignedIn(bool value);
    bool isSigningIn() const { return m_isSigningIn; }
    void setIsSigningIn(bool value);
    const ConfiguratorFactory& configuratorPanel() const { return m_callbacks.configuratorPanel; }
    void setConfiguratorPanel(ConfiguratorFactory value);
    const PanelFactory& browserPanel() const { return m_callbacks.browserPanel; }
    void setBrowserPanel(PanelFactory value);
    const PanelFactory& alertCentrePanel() const { return m_callbacks.alertCentrePanel; }
    void setAlertCentrePanel(PanelFactory value);
    qint64 unreadAlertCount() const { return m_unreadAlertCount; }
    void setUnreadAlertCount(qint64 value);
    const std::optional<QString>& availableUpdate() const { return m_availableUpdate; }
    void setAvailableUpdate(std::optional<QString> value);
    const Action& onOpenUpdate() const { return m_callbacks.onOpenUpdate; }
    void setOnOpenUpdate(Action value);
    const AlertAction& onBannerTapped() const { return m_onBannerTapped; }
    void setOnBannerTapped(AlertAction value);
    const Action& onRefresh() const { return m_callbacks.onRefresh; }
    void setOnRefresh(Action value);
    NotchViewModel* view() const { return m_view; }
    NotchPanel* panel() const { return m_panel.get(); }
    HitTestingContainerView* container() const { return m_container; }
    NotchHoverMonitor* hover() const { return m_hover; }
    bool isObservingScreens() const { return bool(m_screenObserver); }
    bool isObservingWake() const { return bool(m_wakeObserver); }
    bool hasPendingReconfigure() const { return m_reconfigureTask.isRunning(); }
    NotchLayoutModel* model() const { return m_model; }
    const AppSettings& settings() const { return m_settings; }
    bool pinnedForPane() const { return m_pinnedForPane; }
    bool hasBannerTimeline() const { return m_bannerTask.isRunning(); }
    const NotchViewModel::AppOverrides& pendingAppOverrides() const { return m_pendingAppOverrides; }
    void setPendingAppOverrides(NotchViewModel::AppOverrides value);
    const WidgetLink::Catalogue& widgetLinks() const { return m_widgetLinks; }
    void setWidgetLinks(WidgetLink::Catalogue value);
    const std::optional<SuspendedPane>& suspendedPane() const { return m_suspendedPane; }

    // Read through to the view model.
    std::optional<QString> configuringID() const;
    void setConfiguringID(std::optional<QString> id);
    bool configuringIsNew() const;
    std::optional<AlertFocus> alertsFocus() const;
    void setAlertsFocus(std::optional<AlertFocus> focus);
    NotchPresentation presentation() const;
    bool isPinned() const;

signals:
    void animationStarted(const bl::Animation& animation);

    void geometryChanged();
    void onOpenSettingsChanged();
    void onConfigureWidgetChanged();
    void onShareWidgetChanged();
    void onOpenWidgetChanged();
    void siteURLChanged();
    void onAddWidgetChanged();
    void onSignInChanged();
    void onCancelSignInChanged();
    void isSignedInChanged();
    void isSigningInChanged();
    void configuratorPanelChanged();
    void browserPanelChanged();
    void alertCentrePanelChanged();
    void unreadAlertCountChanged();
    void availableUpdateChanged();
    void onOpenUpdateChanged();
    void onBannerTappedChanged();
    void onRefreshChanged();
    void viewChanged();
    void panelChanged();
    void containerChanged();
    void hoverChanged();
    void screenObserverChanged();
    void wakeObserverChanged();
    void reconfigureTaskChanged();
    void settingsChanged();
    void pinnedForPaneChanged();
    void bannerTaskChanged();
    void pendingAppOverridesChanged();
    void widgetLinksChanged();
    void suspendedPaneChanged();

private:
    enum class Step { expand, collapse, drop, open, close, retract };

    // A closure for the view model that calls the application's callback of the moment it runs,
    // and does nothing once the controller is gone.
    template <class F> std::function<F> forward(std::function<F> NotchAppCallbacks::*callback)
    {
        return [self = QPointer(this), callback](auto&&... args) {
            if (!self)
                return;
            const std::function<F> current = self->m_callbacks.*callback;
            current(args...);
        };
    }
    // A closure for the view model that runs one of the controller's own operations.
    NotchViewModel::Action run(void (NotchWindowController::*operation)())
    {
        return [self = QPointer(this), operation] {
            if (self)
                (self.data()->*operation)();
        };
    }
    // Hands a value to the view model, when there is one.
    template <class T, class V> void mirror(T value, void (NotchViewModel::*set)(V))
    {
        if (m_view)
            (m_view.data()->*set)(std::move(value));
    }

    // Picks the step's spring, or its ease-out under reduce motion, and announces it.
    void beginAnimation(Step step);
    void wireViewModel(NotchViewModel& view, const NotchGeometry& geometry);
    void wireHover(const NotchGeometry& geometry);
    void onWake();
    void setGeometry(NotchGeometry value);
    void setPinnedForPane(bool value);
    void setSuspendedPane(std::optional<SuspendedPane> value);
    void stopBannerTask();
    void clearPaneState(NotchViewModel& view);

    QCoro::Task<void> reconfigureLater(CancelToken token);
    QCoro::Task<void> bannerTimeline(CancelToken token, bool staysClosed, double seconds);
    QCoro::Task<void> retractTimeline(CancelToken token);
    // The timeline still holds the banner: not cancelled, the controller and its view model still
    // there, the presentation still `banner`.
    static bool bannerStillShown(const QPointer<NotchWindowController>& self, const CancelToken& token);

    Clock* m_clock;
    ScreenSource* m_screens;
    QPointer<SleepWatcher> m_sleep;
    std::function<QPointF()> m_pointerLocation;
    QPointer<const ReduceMotion> m_reduceMotion;
    ContentFactory m_contentFactory;
    CanvasFactory m_canvasFactory;
    Animation m_currentAnimation;

    std::optional<NotchGeometry> m_geometry;
    NotchAppCallbacks m_callbacks;
    QUrl m_siteURL;
    bool m_isSignedIn = true;
    bool m_isSigningIn = false;
    qint64 m_unreadAlertCount = 0;
    std::optional<QString> m_availableUpdate;
    AlertAction m_onBannerTapped = [](const NotchAlert&) {};
    QPointer<NotchViewModel> m_view;
    std::unique_ptr<NotchPanel> m_panel;
    QPointer<HitTestingContainerView> m_container;
    QPointer<NotchHoverMonitor> m_hover;
    QMetaObject::Connection m_screenObserver;
    QMetaObject::Connection m_wakeObserver;
    TaskSlot m_reconfigureTask;
    NotchLayoutModel* const m_model;
    AppSettings m_settings;
    bool m_pinnedForPane = false;
    TaskSlot m_bannerTask;
    NotchViewModel::AppOverrides m_pendingAppOverrides;
    WidgetLink::Catalogue m_widgetLinks;
    std::optional<SuspendedPane> m_suspendedPane;
};

} // namespace bl
