/*
 * Steps the notch's drop banner through opening, closing, withdrawal and clean-up on a manual
 * clock, reading the view model and the container's hit rect between steps. Each test builds its
 * own ControllerRig, calls startObserving() before the first showBanner() and moves time on with
 * rig.advance(). Pairs of steps such as 229 ms and 1 ms pin a change to its exact millisecond, so
 * a changed delay in the controller changes the sums here.
 */
#include "notch_controller_fixture.h"

#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using P = NotchPresentation;

// The drop banner's timeline on the manual clock.
class TestBannerSequence : public QObject {
    Q_OBJECT
private slots:
    // The duration counts from the opening, not from the call: 0.23 + 2.0 = 2.23 closes, 0.16
    // later withdraws, 0.26 after that clears the alert.
    void bannerTimeline()
    {
        ControllerRig rig;
        NotchWindowController& c = rig.c();
        c.startObserving();
        NotchViewModel& v = rig.view();
        const NotchAlert a = alert(u"a1"_s);

        c.showBanner(a, 2.0);
        QCOMPARE(v.presentation(), P::banner);
        QCOMPARE(v.bannerAlert(), a);
        QVERIFY(!v.bannerIsOpen());
        // The closed dot is centred on x = 434 + 16 = 450. united() gives the bounding rect, so
        // the gap between notch and dot is part of the hit area too.
        QCOMPARE(c.container()->activeHitRect(), notchedZone.united(QRectF(434, 44, 32, 32)));

        rig.advance(229ms);
        QVERIFY(!v.bannerIsOpen());
        rig.advance(1ms); // 0.23
        QVERIFY(v.bannerIsOpen());
        // The open pill 12 points below the 32-point notch.
        QCOMPARE(c.container()->activeHitRect(), notchedZone.united(QRectF(283, 44, 334, 54)));

        rig.advance(1999ms);
        QVERIFY(v.bannerIsOpen());
        rig.advance(1ms); // 2.23: closes
        QVERIFY(!v.bannerIsOpen());
        QCOMPARE(v.presentation(), P::banner);
        rig.advance(159ms);
        QCOMPARE(v.presentation(), P::banner);
        rig.advance(1ms); // 2.39: withdraws, the click area waits for the clean-up
        QCOMPARE(v.presentation(), P::collapsed);
        // The alert outlives the banner presentation, so collapsed alone does not mean the
        // timeline is over.
        QCOMPARE(v.bannerAlert(), a);
        QCOMPARE(c.container()->activeHitRect(), notchedZone.united(QRectF(434, 44, 32, 32)));
        rig.advance(259ms);
        QVERIFY(v.bannerAlert());
        rig.advance(1ms); // 2.65: cleaned up
        QVERIFY(!v.bannerAlert());
        QCOMPARE(c.container()->activeHitRect(), notchedZone);
        QVERIFY(!c.hasBannerTimeline());
        QCOMPARE(rig.clock.sleeperCount(), 0);
    }

    void newerBannerReplacesTheRunningOne()
    {
        ControllerRig rig;
        NotchWindowController& c = rig.c();
        c.startObserving();
        NotchViewModel& v = rig.view();

        c.showBanner(alert(u"first"_s), 5);
        rig.advance(1s);
        QVERIFY(v.bannerIsOpen());
        c.showBanner(alert(u"second"_s), 5);
        QCOMPARE(v.bannerAlert()->id, u"second"_s);
        QVERIFY(!v.bannerIsOpen()); // narrows to the dot
        rig.advance(230ms); // 1.23
        QVERIFY(v.bannerIsOpen());
        // The second banner's full 5 seconds run from its own opening at 1.23, whatever the first
        // had left.
        rig.advance(5s); // 6.23
        QVERIFY(!v.bannerIsOpen());
        // 160 ms to withdraw plus 260 ms to clean up, taken in one step.
        rig.advance(420ms); // 6.65
        QVERIFY(!v.bannerAlert());
        QCOMPARE(v.presentation(), P::collapsed);
    }

    void bannerThatStaysClosedWaitsForATap()
    {
        ControllerRig rig;
        NotchWindowController& c = rig.c();
        c.startObserving();
        QList<NotchAlert> tapped;
        NotchRequests requests;
        requests.bannerTapped = [&](const NotchAlert& a) {
            tapped.append(a);
            // A failing QVERIFY returns from this lambda only, so the append comes first and the
            // counts below still hold.
            QVERIFY(!rig.view().bannerIsOpen()); // the pill narrows before the report
        };
        c.setRequests(requests);

        c.showBanner(alert(u"a1"_s), true, 4);
        // Far beyond the 4 seconds passed in: the duration does not end a banner that stays
        // closed.
        rig.advance(60s);
        QCOMPARE(rig.view().presentation(), P::banner);
        QVERIFY(!rig.view().bannerIsOpen());

        emit rig.view().bannerTapped();
        QCOMPARE(tapped.size(), 1);
        QCOMPARE(tapped.first().id, u"a1"_s);
        rig.advance(160ms);
        QCOMPARE(rig.view().presentation(), P::collapsed);
        rig.advance(260ms);
        QVERIFY(!rig.view().bannerAlert());

        emit rig.view().bannerTapped(); // nothing shown: no report
        QCOMPARE(tapped.size(), 1);
    }

    void bannerStops()
    {
        ControllerRig rig(delays(0, 0));
        NotchWindowController& c = rig.c();
        c.startObserving();
        NotchViewModel& v = rig.view();

        c.showBanner(alert(u"a"_s), 0); // no time, no banner
        QCOMPARE(v.presentation(), P::collapsed);
        QVERIFY(!v.bannerAlert());

        // Hovering an open banner expands: its fields go, no withdrawal follows.
        c.showBanner(alert(u"a"_s), 4);
        // Past the 230 ms opening, so the hover meets an open pill.
        rig.advance(300ms);
        rig.hoverNotch();
        QCOMPARE(v.presentation(), P::expanded);
        QVERIFY(!v.bannerAlert() && !v.bannerIsOpen());
        // Outlasts the 4.65 seconds after which the banner's own timeline would have finished.
        rig.advance(10s);
        QCOMPARE(v.presentation(), P::expanded);

        // While expanded a banner is dropped, not queued.
        c.showBanner(alert(u"b"_s), 4);
        QVERIFY(!v.bannerAlert());
        c.unpinAndCollapse();
        rig.advance(10s);
        QCOMPARE(v.presentation(), P::collapsed);
        QVERIFY(!v.bannerAlert());
    }
};

QTEST_MAIN(TestBannerSequence)
#include "tst_banner_sequence.moc"
