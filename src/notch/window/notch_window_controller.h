#pragma once

#include "base/clock.h"
#include "base/task.h"
#include "core/logic/notch_geometry.h"
#include "core/records/alert.h"
#include "core/records/app_settings.h"
#include "core/records/widget.h"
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
// panel for panes, runs the drop banner's timeline, keeps what the application pushes so a rebuilt
// panel shows it at once, and hands the panel the application's requests. Every wait runs on the
// injected clock. Main thread only.
class NotchWindowController : public QObject {
    Q_OBJECT

public:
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

    // What the application pushes, each record whole: kept here and copied into the view model
    // when there is one. Every installation hands over the inputs and the pane factories; of the
    // tile data only the app overrides, so tile data pushed before the first panel reaches it with
    // the next push.
    const NotchPanelInputs& inputs() const { return m_inputs; }
    void setInputs(NotchPanelInputs inputs);
    const NotchTileData& tileData() const { return m_tileData; }
    void setTileData(NotchTileData data);
    // Set once at launch.
    void setPaneFactories(NotchPaneFactories factories);
    // Kept here and handed to every view model, so a later call takes effect at once.
    void setRequests(NotchRequests requests);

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

    const std::optional<NotchGeometry>& geometry() const { return m_geometry; }
    NotchViewModel* view() const { return m_view; }
    NotchPanel* panel() const { return m_panel.get(); }
    HitTestingContainerView* container() const { return m_container; }
    NotchHoverMonitor* hover() const { return m_hover; }
    bool isObservingScreens() const { return bool(m_screenObserver); }
    bool isObservingWake() const { return bool(m_wakeObserver); }
    bool pinnedForPane() const { return m_pinnedForPane; }
    bool hasBannerTimeline() const { return m_bannerTask.isRunning(); }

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
    // A new container holds the panel's content.
    void containerChanged();
    // A re-installation was asked for.
    void reconfigureTaskChanged();

private:
    enum class Step { expand, collapse, drop, open, close, retract };

    // Picks the step's spring, or its ease-out under reduce motion, and announces it.
    void beginAnimation(Step step);
    // Runs the panel's own requests; once, when the view model is made.
    void connectViewModel(NotchViewModel& view);
    void wireHover(const NotchGeometry& geometry);
    void onWake();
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
    NotchPanelInputs m_inputs;
    NotchTileData m_tileData;
    NotchPaneFactories m_paneFactories;
    NotchRequests m_requests;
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
    std::optional<SuspendedPane> m_suspendedPane;
};

} // namespace bl
