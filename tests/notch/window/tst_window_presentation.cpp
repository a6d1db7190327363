/*
 * Drives a NotchWindowController through a ControllerRig whose pointer and time the tests move by
 * hand, then reads back presentation, pins, hit areas and view flags. Requests reach the
 * controller either as direct calls or as signals emitted from the rig's view, the way the panel's
 * own buttons would send them. Each test calls startObserving() before its first request. Time
 * moves only through advance(), so a limit can be checked one millisecond before it and exactly on
 * it.
 */
#include "notch_controller_fixture.h"
#include "platform/reduce_motion.h"

#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using P = NotchPresentation;

// When the panel opens, stays open and closes: hover, pins, panes, suspension and the motion used.
class TestWindowPresentation : public QObject {
    Q_OBJECT
private slots:
    void hoverExpandsAfterDwellAndCollapsesAfterDelay()
    {
        // The first delay is the dwell before opening, the second the wait before closing: nothing
        // at 299 ms, open at 300 ms.
        ControllerRig rig(delays(300, 500));
        NotchWindowController& c = rig.c();
        c.startObserving();

        rig.hoverNotch();
        rig.advance(299ms);
        QCOMPARE(c.presentation(), P::collapsed);
        rig.advance(1ms);
        QCOMPARE(c.presentation(), P::expanded);
        // The hit area follows the presentation: 900 by 680 while expanded, and back to
        // notchedZone after the collapse below.
        QCOMPARE(c.container()->activeHitRect(), QRectF(0, 0, 900, 680));
        QVERIFY(c.hover()->isMonitoring());

        // The content reports its size: the keep-open rect hangs from the panel's top.
        rig.view().setVisiblePanelSize(QSizeF(616, 200));
        // The 616 wide panel gains 4 on each side, giving 624 centred on x = 720. Vertically the
        // rect runs from -4 to 210, so the pointer put at (720, 150) keeps the panel open.
        QCOMPARE(c.expandedScreenRect(), QRectF(408, -4, 624, 214));
        rig.pointer = QPointF(720, 150);
        rig.advance(1s);
        QCOMPARE(c.presentation(), P::expanded);

        rig.leave();
        // The close falls due at 600 ms: 100 ms until the poll notices the pointer has gone, plus
        // the 500 ms delay.
        rig.advance(599ms); // the first poll tick starts the countdown
        QCOMPARE(c.presentation(), P::expanded);
        rig.advance(1ms);
        QCOMPARE(c.presentation(), P::collapsed);
        QVERIFY(!c.hover()->isMonitoring());
        QCOMPARE(c.container()->activeHitRect(), notchedZone);

        // A pointer that leaves during the dwell expands nothing.
        rig.hoverNotch();
        // 200 ms is short of the 300 ms dwell, so leaving here has to cancel the pending
        // expansion; the following second would otherwise reach it.
        rig.advance(200ms);
        rig.leave();
        rig.advance(1s);
        QCOMPARE(c.presentation(), P::collapsed);
    }

    void pinnedOrInteractingPanelStaysOpen_data()
    {
        QTest::addColumn<bool>("pinWithToggle");
        QTest::newRow("edit toggle pins") << true;
        QTest::newRow("tile drag in progress") << false;
    }
    void pinnedOrInteractingPanelStaysOpen()
    {
        QFETCH(bool, pinWithToggle);
        // With no dwell the hover below expands at once, without an advance. The closing delay of
        // 200 ms still applies.
        ControllerRig rig(delays(0, 200));
        NotchWindowController& c = rig.c();
        c.startObserving();
        rig.hoverNotch();
        QCOMPARE(c.presentation(), P::expanded);

        if (pinWithToggle)
            emit rig.view().togglePinRequested();
        else
            rig.view().setIsInteracting(true);
        // Interaction holds the panel open without counting as a pin, so the two rows reach the
        // same result through different state.
        QCOMPARE(c.isPinned(), pinWithToggle);
        rig.leave();
        rig.advance(2s);
        QCOMPARE(c.presentation(), P::expanded);

        if (pinWithToggle)
            emit rig.view().togglePinRequested();
        else
            rig.view().setIsInteracting(false);
        // The refused request is not repeated: the next leave starts a new countdown.
        rig.advance(1s);
        // The pointer is still outside and nothing holds the panel any more, yet it stays open.
        QCOMPARE(c.presentation(), P::expanded);
        rig.pointer = QPointF(720, 100);
        // One poll interval with the pointer inside lets the monitor see it return, so that the
        // next leave counts as a new one. The collapse then comes after 100 + 200 = 300 ms.
        rig.advance(100ms);
        rig.leave();
        rig.advance(299ms);
        QCOMPARE(c.presentation(), P::expanded);
        rig.advance(1ms);
        QCOMPARE(c.presentation(), P::collapsed);
    }

    void closeButtonUnpinsAndCollapsesEverything()
    {
        ControllerRig rig;
        NotchWindowController& c = rig.c();
        c.startObserving();
        c.beginConfiguring(u"gone"_s, true); // not in the layout: no snapshot
        // The ID is kept even though no widget matches it; only the snapshot handed to the view
        // stays empty.
        QCOMPARE(c.configuringID(), u"gone"_s);
        QVERIFY(!rig.view().configuringSnapshot());
        // Alerts, browser, editing and a configured widget are piled up on purpose, so that a
        // single close request has to clear them all.
        c.showAlerts(AlertFocus { u"acct"_s, {} });
        c.showBrowser();
        rig.model.setIsEditing(true);
        c.setConfiguringID(u"w9"_s);
        QVERIFY(c.isPinned() && c.pinnedForPane());

        emit rig.view().closeRequested();
        QCOMPARE(c.presentation(), P::collapsed);
        QVERIFY(!c.isPinned() && !c.pinnedForPane() && !rig.model.isEditing());
        QVERIFY(!c.configuringID() && !c.configuringIsNew() && !rig.view().isBrowsing());
        QVERIFY(!rig.view().isShowingAlerts() && !c.alertsFocus());

        // Already collapsed: even pinnedForPane stays as it is.
        c.beginConfiguring(u"gone"_s, false);
        // beginConfiguring() pins for the pane without expanding, so the presentation is still
        // collapsed and collapse() has nothing to undo.
        QVERIFY(c.pinnedForPane());
        c.collapse();
        QVERIFY(c.pinnedForPane());
    }

    void paneOpensAndClosesPin_data()
    {
        QTest::addColumn<bool>("userPinned");
        QTest::addColumn<bool>("pinnedAfterBack");
        QTest::newRow("unpinned panel unpins on Back") << false << false;
        QTest::newRow("user's pin survives the pane") << true << true;
    }
    void paneOpensAndClosesPin()
    {
        QFETCH(bool, userPinned);
        QFETCH(bool, pinnedAfterBack);
        ControllerRig rig;
        NotchWindowController& c = rig.c();
        c.startObserving();
        // A pin set before the pane opens belongs to the user, and Back must leave it. Without
        // one, the pane's own pin goes with Back.
        if (userPinned)
            c.expandPinned();
        c.showAlerts(AlertFocus { u"acct"_s, u"a1"_s });
        QCOMPARE(c.presentation(), P::expanded);
        QVERIFY(rig.view().isShowingAlerts() && c.isPinned());
        QCOMPARE(c.alertsFocus()->alertID, u"a1"_s);

        rig.view().setIsShowingAlerts(false); // the alert centre's Back clears its own flag
        emit rig.view().endAlertsRequested();
        QCOMPARE(c.isPinned(), pinnedAfterBack);
        // Back returns to the open panel in both rows; only the pin differs.
        QCOMPARE(c.presentation(), P::expanded);
        QVERIFY(!c.alertsFocus() && !c.pinnedForPane());
    }

    void browserOverAlertCentre()
    {
        ControllerRig rig;
        NotchWindowController& c = rig.c();
        c.startObserving();
        emit rig.view().openAlertsRequested();
        c.showBrowser();
        QVERIFY(rig.view().isBrowsing() && rig.view().isShowingAlerts());
        rig.view().setIsBrowsing(false);
        emit rig.view().endBrowsingRequested();
        QVERIFY(rig.view().isShowingAlerts());
        QVERIFY(!c.isPinned()); // the pin the alert centre set went with the browser's Back
    }

    void suspendAndResumeRoundTrip_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<P>("resumedPresentation");
        QTest::newRow("grid") << u"grid"_s << P::expanded;
        QTest::newRow("configure") << u"configure"_s << P::collapsed;
        QTest::newRow("browser") << u"browser"_s << P::expanded;
        QTest::newRow("alert centre comes back as the grid") << u"alerts"_s << P::expanded;
    }
    void suspendAndResumeRoundTrip()
    {
        QFETCH(QString, open);
        QFETCH(P, resumedPresentation);
        // With no closing delay, a panel that was not pinned would fold soon after the pointer
        // leaves, which gives the pin check at the end its force.
        ControllerRig rig(delays(0, 0));
        NotchWindowController& c = rig.c();
        NotchLayout layout;
        // The widget has to be in the layout, or resuming "configure" could not bring its snapshot
        // back.
        layout.widgets = { idOnlyWidget(u"w1"_s) };
        rig.model.setLayout(layout);
        c.startObserving();
        if (open == u"configure")
            c.beginConfiguring(u"w1"_s, true);
        else if (open == u"browser")
            c.showBrowser();
        else if (open == u"alerts")
            c.showAlerts(std::nullopt);
        // The "grid" row takes none of the branches above, so this call is what opens its panel.
        c.expand();

        c.suspendPane();
        QVERIFY(c.hasSuspendedPane());
        QCOMPARE(c.presentation(), P::collapsed);
        // Suspending drops the pin together with the panel; resuming has to set it again, even for
        // the plain grid.
        QVERIFY(!c.isPinned());

        c.resumePane();
        QVERIFY(!c.hasSuspendedPane());
        QCOMPARE(c.presentation(), resumedPresentation);
        QVERIFY(c.isPinned() && c.pinnedForPane());
        QCOMPARE(c.configuringID().has_value(), open == u"configure");
        QCOMPARE(c.configuringIsNew(), open == u"configure");
        QCOMPARE(rig.view().configuringSnapshot().has_value(), open == u"configure");
        QCOMPARE(rig.view().isBrowsing(), open == u"browser");
        QVERIFY(!rig.view().isShowingAlerts());

        // A pointer moving away does not fold a pane pinned open.
        if (resumedPresentation == P::expanded) {
            rig.leave();
            rig.advance(500ms);
            QCOMPARE(c.presentation(), P::expanded);
        }
        c.resumePane(); // a second resume does nothing
        QCOMPARE(c.isPinned(), true);
    }

    void reduceMotionUsesShortEaseOuts()
    {
        ReduceMotion reduce;
        reduce.setSettingOverride(true);
        ControllerRig rig({}, &reduce);
        NotchWindowController& c = rig.c();
        c.startObserving();
        QList<Animation> steps;
        // Connected only now, so the list holds just the animations started by the calls below.
        connect(&c, &NotchWindowController::animationStarted, this, [&](const Animation& a) { steps.append(a); });

        c.expand();
        c.collapse();
        c.showBanner(alert(u"a"_s), 1);
        rig.advance(2s);
        // The whole list is compared in order, so an extra step fails as well as a missing one.
        // The two seconds give the banner's later steps time to start.
        QCOMPARE(steps,
            QList<Animation>({ Motion::easeOut(0.1), Motion::easeOut(0.08), Motion::easeOut(0.12), Motion::easeOut(0.1),
                Motion::easeOut(0.08), Motion::easeOut(0.08) }));

        // The controller reads the setting for each animation: switching it off changes the very
        // next expand to a spring, with the same rig.
        reduce.setSettingOverride(false);
        c.expand();
        QCOMPARE(c.currentAnimation(), Motion::spring(0.34, 0.62));
    }
};

QTEST_MAIN(TestWindowPresentation)
#include "tst_window_presentation.moc"
