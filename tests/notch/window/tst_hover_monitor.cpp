#include "base/clock.h"
#include "core/logic/notch_geometry.h"
#include "notch/window/notch_hover_monitor.h"

#include <QtTest>

using namespace bl;
using namespace std::chrono_literals;

using Event = NotchHoverMonitor::Event;

namespace {

constexpr double primaryHeight = 900;

// A 1440 × 900 screen whose notch is (620, 868, 200, 32) from the bottom left. The trigger rect
// is the notch widened by 8 points each side and 3 up and down; the tracking zone reaches 4 points
// under the notch, so between 35 and 36 points from the top the pointer is in the zone but not in
// the trigger rect.
const QRectF triggerRect = flippedFromBottomLeft(QRectF(612, 865, 216, 38), primaryHeight);
const QPointF inTrigger(720, 20);
const QPointF inZoneOnly(720, 35.5);
// The expanded panel's keep-open rect, and a point outside it.
const QRectF keepOpen(350, -4, 740, 330);
const QPointF outside(720, 600);

// A monitor on a manual clock with the pointer and the panel's state in the test's hands.
struct Hover {
    ManualClock clock;
    QList<Event> events;
    QPointF pointer { 0, 500 };
    bool expanded = false;
    NotchHoverMonitor monitor { [this](Event e) { events.append(e); }, clock, [this] { return pointer; } };

    Hover(std::chrono::milliseconds dwell, std::chrono::milliseconds collapseDelay)
    {
        monitor.dwell = dwell;
        monitor.collapseDelay = collapseDelay;
        monitor.triggerScreenRect = [] { return triggerRect; };
        monitor.expandedScreenRect = [] { return keepOpen; };
        monitor.isExpanded = [this] { return expanded; };
    }
    // Expanded, watching, pointer inside.
    void open()
    {
        expanded = true;
        pointer = QPointF(720, 100);
        monitor.startMonitoring();
    }
};

} // namespace

class TestHoverMonitor : public QObject {
    Q_OBJECT
private slots:
    void triggerRectFromTheNotch()
    {
        QCOMPARE(triggerRect, QRectF(612, -3, 216, 38));
        QVERIFY(rectContainsPoint(triggerRect, inTrigger));
        QVERIFY(!rectContainsPoint(triggerRect, inZoneOnly));
        QVERIFY(!rectContainsPoint(QRectF(), QPointF(0, 0))); // an empty rect holds nothing
    }

    void withoutDwellExpandsAtOnce()
    {
        Hover h(0ms, 0ms);
        h.pointer = inTrigger;
        h.monitor.pointerEntered();
        QCOMPARE(h.events, QList<Event>({ Event::shouldExpand }));
    }

    void dwellTimeline()
    {
        Hover h(300ms, 0ms);
        h.pointer = inTrigger;
        h.monitor.pointerEntered();
        h.clock.advance(200ms);
        h.monitor.pointerExited(); // left before the dwell
        h.clock.advance(1s);
        QVERIFY(h.events.isEmpty());
        QVERIFY(!h.monitor.hasDwellCountdown());

        h.monitor.pointerEntered();
        h.clock.advance(299ms);
        QVERIFY(h.events.isEmpty());
        h.clock.advance(1ms);
        QCOMPARE(h.events, QList<Event>({ Event::shouldExpand }));
        h.clock.advance(1s);
        QCOMPARE(h.events.size(), 1);

        // A second arrival restarts the countdown rather than adding one.
        h.events.clear();
        h.monitor.pointerEntered();
        h.clock.advance(200ms);
        h.monitor.pointerEntered();
        h.clock.advance(200ms);
        QVERIFY(h.events.isEmpty());
        h.clock.advance(100ms);
        QCOMPARE(h.events, QList<Event>({ Event::shouldExpand }));
    }

    void enteringIsNotEnough()
    {
        Hover h(0ms, 0ms);
        h.pointer = inZoneOnly; // in the tracking area, below the trigger rect
        h.monitor.pointerEntered();
        h.pointer = inTrigger; // moving up inside the area is no new entry
        h.clock.advance(1s);
        QVERIFY(h.events.isEmpty());

        h.expanded = true; // already open: a new entry does nothing
        h.monitor.pointerEntered();
        QVERIFY(h.events.isEmpty());
    }

    void collapseTimeline()
    {
        Hover h(0ms, 500ms);
        h.open();
        QVERIFY(h.monitor.isMonitoring());
        h.clock.advance(1s);
        QVERIFY(h.events.isEmpty());

        // Out for 300 ms and back: nothing.
        h.pointer = outside;
        h.clock.advance(300ms);
        QVERIFY(h.monitor.hasCollapseCountdown());
        h.pointer = QPointF(720, 100);
        h.clock.advance(100ms);
        QVERIFY(!h.monitor.hasCollapseCountdown());
        h.clock.advance(2s);
        QVERIFY(h.events.isEmpty());

        // Staying out: one request 500 ms after the first tick outside, however many ticks follow.
        h.pointer = outside;
        h.clock.advance(100ms); // the tick that starts the countdown
        h.clock.advance(499ms);
        QVERIFY(h.events.isEmpty());
        h.clock.advance(1ms);
        QCOMPARE(h.events, QList<Event>({ Event::shouldCollapse }));
        // The controller refused (still expanded): the finished countdown blocks another one until
        // the pointer has been back inside.
        h.clock.advance(3s);
        QCOMPARE(h.events.size(), 1);
        h.pointer = QPointF(720, 100);
        h.clock.advance(100ms);
        h.pointer = outside;
        h.clock.advance(600ms);
        QCOMPARE(h.events.size(), 2);
    }

    void zeroDelayAsksOnEveryTick()
    {
        Hover h(0ms, 0ms);
        h.open();
        h.monitor.startMonitoring(); // twice: still one poll
        h.pointer = outside;
        h.clock.advance(500ms); // pinned: the controller keeps refusing, the monitor keeps asking
        QCOMPARE(h.events, QList<Event>(5, Event::shouldCollapse));
        h.monitor.evaluateCollapse(); // a tick from elsewhere asks too
        QCOMPARE(h.events.size(), 6);
    }

    void stoppingAndPinningCancel()
    {
        Hover h(0ms, 500ms);
        h.open();
        h.pointer = outside;
        h.clock.advance(200ms);
        QVERIFY(h.monitor.hasCollapseCountdown());
        h.monitor.stopMonitoring();
        QVERIFY(!h.monitor.isMonitoring());
        h.clock.advance(5s);
        QVERIFY(h.events.isEmpty());
        QCOMPARE(h.clock.sleeperCount(), 0); // the poll stops with the monitoring

        h.monitor.startMonitoring();
        h.clock.advance(200ms);
        h.monitor.cancelPendingCollapse(); // pinned meanwhile
        QVERIFY(!h.monitor.hasCollapseCountdown());
        h.clock.advance(100ms); // the next tick starts a fresh countdown
        QVERIFY(h.monitor.hasCollapseCountdown());
        h.clock.advance(499ms);
        QVERIFY(h.events.isEmpty());
        h.clock.advance(1ms);
        QCOMPARE(h.events, QList<Event>({ Event::shouldCollapse }));
    }

    void anArrivalCancelsTheCollapse()
    {
        Hover h(200ms, 500ms);
        h.open();
        h.pointer = outside;
        h.clock.advance(100ms);
        QVERIFY(h.monitor.hasCollapseCountdown());
        h.expanded = false; // folded by something else meanwhile
        h.pointer = inTrigger;
        h.monitor.pointerEntered();
        QVERIFY(!h.monitor.hasCollapseCountdown());
        h.clock.advance(1s);
        QCOMPARE(h.events, QList<Event>({ Event::shouldExpand }));
    }

    void trackingArea()
    {
        Hover h(0ms, 0ms);
        HitTestingContainerView view;
        view.resize(900, 680);
        h.monitor.attach(&view, QRectF(342, -2, 216, 38));
        QVERIFY(h.monitor.trackingArea());
        QCOMPARE(h.monitor.trackingArea()->rect(), QRectF(342, -2, 216, 38));
        QPointer<TrackingArea> first = h.monitor.trackingArea();
        h.monitor.attach(&view, QRectF(0, 0, 10, 10)); // attaching again replaces the area
        QVERIFY(!first);
        h.monitor.detach();
        QVERIFY(!h.monitor.trackingArea());
        h.monitor.detach(); // nothing left to remove
    }
};

QTEST_MAIN(TestHoverMonitor)
#include "tst_hover_monitor.moc"
