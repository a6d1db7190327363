/*
 * Turns pointer crossings and a polling loop into expand and collapse events. pointerEntered fires
 * at once or starts the dwell countdown, and pointerExited cancels it. Folding is driven by poll,
 * which sleeps, then calls evaluateCollapse to start or cancel the collapse countdown. The
 * coroutines hold a copy of their cancel token and recheck it, and the monitor's existence, after
 * waiting.
 */
#include "notch/window/notch_hover_monitor.h"

namespace bl {

NotchHoverMonitor::NotchHoverMonitor(
    std::function<void(Event)> onEvent, Clock& clock, std::function<QPointF()> pointerLocation, QObject* parent)
    : QObject(parent)
    , m_onEvent(std::move(onEvent))
    , m_clock(clock)
    , m_pointerLocation(std::move(pointerLocation))
{
}

NotchHoverMonitor::~NotchHoverMonitor()
{
    cancel(m_dwellTask);
    cancel(m_collapseTask);
    m_pollTask.cancel();
    // The tracking area is a child of the view, not of the monitor, so it would outlive the
    // monitor if it were not deleted here.
    detach();
}

void NotchHoverMonitor::cancel(std::optional<CancelToken>& task)
{
    if (task)
        task->cancel();
    task.reset();
}

void NotchHoverMonitor::attach(HitTestingContainerView* view, const QRectF& rect)
{
    detach();
    m_view = view;
    if (view)
        m_trackingArea = new TrackingArea(view, rect);
}

void NotchHoverMonitor::detach()
{
    if (!m_trackingArea)
        return;
    delete m_trackingArea.data();
    m_trackingArea = nullptr;
}

void NotchHoverMonitor::pointerEntered()
{
    if (isExpanded())
        return;
    // Entering the tracking area is not enough: the pointer must be in the trigger rect.
    if (!rectContainsPoint(triggerScreenRect(), m_pointerLocation()))
        return;
    // A token left from an earlier collapse would make evaluateCollapse return early the next time
    // the panel is open.
    cancel(m_collapseTask);
    if (m_dwellTask)
        m_dwellTask->cancel();
    if (dwell <= Milliseconds::zero()) {
        m_onEvent(Event::shouldExpand);
        return;
    }
    m_dwellTask = CancelToken();
    spawn(countdown(dwell, *m_dwellTask, Event::shouldExpand), QStringLiteral("hover dwell"));
}

void NotchHoverMonitor::pointerExited() { cancel(m_dwellTask); }

void NotchHoverMonitor::startMonitoring()
{
    if (m_polling)
        return;
    m_polling = true;
    m_pollTask.start([this](CancelToken token) { return poll(std::move(token)); }, QStringLiteral("hover poll"));
}

void NotchHoverMonitor::evaluateCollapse()
{
    if (!isExpanded())
        return;
    // Coming back inside drops the countdown, so the delay counts from the first tick outside:
    // with a delay of 300 ms, the event comes roughly 300 to 400 ms after the pointer left.
    if (rectContainsPoint(expandedScreenRect(), m_pointerLocation())) {
        cancel(m_collapseTask);
        return;
    }
    if (collapseDelay <= Milliseconds::zero()) {
        // Repeats on every tick while the panel stays open with the pointer outside.
        m_onEvent(Event::shouldCollapse);
        return;
    }
    // A running or finished countdown is neither restarted nor extended.
    if (m_collapseTask)
        return;
    m_collapseTask = CancelToken();
    spawn(countdown(collapseDelay, *m_collapseTask, Event::shouldCollapse), QStringLiteral("hover collapse"));
}

void NotchHoverMonitor::cancelPendingCollapse() { cancel(m_collapseTask); }

void NotchHoverMonitor::stopMonitoring()
{
    m_polling = false;
    m_pollTask.cancel();
    cancel(m_collapseTask);
}

QCoro::Task<void> NotchHoverMonitor::countdown(Milliseconds delay, CancelToken token, Event event)
{
    QPointer self(this);
    const bool slept = co_await sleepFor(m_clock, delay, token);
    if (!self || !slept || token.isCancelled())
        co_return;
    // The pointer is not tested again here; a return has to have cancelled the token.
    m_onEvent(event);
}

QCoro::Task<void> NotchHoverMonitor::poll(CancelToken token)
{
    QPointer self(this);
    while (true) {
        const bool slept = co_await sleepFor(m_clock, pollInterval, token);
        if (!self || !slept || token.isCancelled())
            co_return;
        evaluateCollapse();
    }
}

} // namespace bl
