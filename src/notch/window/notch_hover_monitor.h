#pragma once

#include "base/cancel.h"
#include "base/clock.h"
#include "base/task.h"
#include "notch/window/hit_testing_container.h"
#include "platform/screens.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace bl {

// Decides from where the pointer is when the notch panel should unfold and when it should fold
// away, and reports that to one callback; it never changes the panel itself. Unfolding: the pointer
// enters the tracking area, is inside the trigger rect, and rests there for the dwell. Folding:
// while monitoring, a 0.1 s poll tests the pointer against the keep-open rect and, outside it,
// starts the collapse countdown. Every wait runs on the injected clock. Main thread only.
class NotchHoverMonitor : public QObject {
    Q_OBJECT

public:
    enum class Event { shouldExpand, shouldCollapse };

    static constexpr Milliseconds pollInterval { 100 };

    using RectSource = std::function<QRectF()>;

    // `pointerLocation` gives the pointer in global coordinates at the moment of each test.
    NotchHoverMonitor(std::function<void(Event)> onEvent, Clock& clock,
        std::function<QPointF()> pointerLocation = &bl::pointerLocation, QObject* parent = nullptr);
    ~NotchHoverMonitor() override;

    Milliseconds dwell { 0 };
    Milliseconds collapseDelay { 0 };
    // Global rects (y downward), asked for when needed; the zero rect by default.
    RectSource triggerScreenRect = [] { return QRectF(); };
    RectSource expandedScreenRect = [] { return QRectF(); };
    std::function<bool()> isExpanded = [] { return false; };

    // Puts a tracking area for `rect` (view coordinates) on the view, removing the previous one.
    void attach(HitTestingContainerView* view, const QRectF& rect);
    // Removes the tracking area; the view is still remembered.
    void detach();
    TrackingArea* trackingArea() const { return m_trackingArea; }

    void pointerEntered();
    void pointerExited();

    void startMonitoring();
    void evaluateCollapse();
    void cancelPendingCollapse();
    void stopMonitoring();

    bool isMonitoring() const { return m_polling; }
    bool hasDwellCountdown() const { return m_dwellTask.has_value(); }
    bool hasCollapseCountdown() const { return m_collapseTask.has_value(); }

private:
    QCoro::Task<void> countdown(Milliseconds delay, CancelToken token, Event event);
    QCoro::Task<void> poll(CancelToken token);
    static void cancel(std::optional<CancelToken>& task);

    std::function<void(Event)> m_onEvent;
    Clock& m_clock;
    std::function<QPointF()> m_pointerLocation;
    QPointer<TrackingArea> m_trackingArea;
    QPointer<HitTestingContainerView> m_view;
    bool m_polling = false;
    TaskSlot m_pollTask;
    // A countdown stays stored once it has finished, until it is cancelled or replaced.
    std::optional<CancelToken> m_dwellTask;
    std::optional<CancelToken> m_collapseTask;
};

} // namespace bl
