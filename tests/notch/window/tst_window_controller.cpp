/*
 * Drives NotchWindowController through a ControllerRig whose clock, screen list and sleep source
 * are moved by hand, so delays are stepped to the exact millisecond. A controller has no view
 * model, panel or container until startObserving installs them; what is set earlier is kept and
 * handed over then. Later screen or display policy changes wait 400 ms and install again, which
 * makes a new container but keeps the panel and the view model. Several tests therefore follow one
 * pattern: change the rig, advance the clock, then compare the controller with its view model.
 */
#include "notch/canvas/rows_grabber.h"
#include "notch/canvas/widget_canvas.h"
#include "notch/panel/notch_content_view.h"
#include "notch/view_model_edits.h"
#include "notch/window/notch_hover_monitor.h"
#include "notch/window/notch_panel.h"
#include "notch_controller_fixture.h"
#include "platform/reduce_motion.h"

#include <QSignalSpy>
#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using P = NotchPresentation;

// Each slot builds its own rig, so no controller state passes from one test to the next. Only the
// debug environment variables belong to the whole process.
class TestWindowController : public QObject {
    Q_OBJECT
private slots:
    // Everything before startObserving is stored by the controller alone. The checks after it tell
    // which parts the first installation hands over.
    void installsOnTheChosenScreenAndHandsOverInputs()
    {
        ControllerRig rig;
        NotchWindowController& c = rig.c();
        // Content that reports no size, unlike the real one, which reports it as it is built.
        c.setContentFactory([](NotchLayoutModel&, NotchViewModel&) { return std::make_unique<QWidget>(); });
        // Before installation the accessors still answer: no view, and the collapsed, unpinned
        // defaults. Callers can ask without checking for a view first.
        QVERIFY(!c.view());
        QCOMPARE(c.presentation(), P::collapsed);
        QVERIFY(!c.isPinned() && !c.configuringIsNew() && !c.alertsFocus());

        // The inputs and the app overrides reach the first view model; the rest of the tile data
        // pushed before it comes with the next push.
        test::editInputs(c, [](NotchPanelInputs& in) {
            in.isSignedIn = false;
            in.unreadAlertCount = 3;
        });
        MetricApp app;
        app.id = u"stripe"_s;
        NotchTileData data;
        data.appOverrides = { { u"stripe"_s, app } };
        data.widgetLinks.byApp.insert(u"stripe"_s, u"https://stripe.com"_s);
        data.states = { { u"w1"_s, TileState::loading() } };
        data.isRefreshing = true;
        c.setTileData(data);
        c.startObserving();

        QVERIFY(c.view() && c.panel() && c.container() && c.hover());
        // The panel is centred at the screen's top edge: on a screen 1440 wide, (1440 - 900) / 2 =
        // 270.
        QCOMPARE(c.panel()->geometry(), QRect(270, 0, 900, 680));
        QVERIFY(c.panel()->isVisible());
        // The same centring holds for the notch: (1440 - 200) / 2 = 620.
        QCOMPARE(c.geometry()->notchRect, QRectF(620, 0, 200, 32));
        QCOMPARE(rig.view().inputs(), c.inputs());
        QVERIFY(!rig.view().inputs().isSignedIn);
        const NotchTileData& handed = rig.view().tileData();
        QCOMPARE(handed.appOverrides, data.appOverrides);
        // Of the four parts filled in above, only the app overrides went over with the
        // installation.
        QVERIFY(handed.states.isEmpty() && !handed.isRefreshing && handed.widgetLinks.byApp.isEmpty());
        // Writing the controller's own unchanged data back is enough for a full push, since the
        // view model is compared with what it holds itself.
        c.setTileData(c.tileData());
        QCOMPARE(rig.view().tileData(), data);
        QCOMPARE(c.container()->activeHitRect(), notchedZone);
        QCOMPARE(c.hover()->trackingArea()->rect(), notchedZone);
        // The trigger zone is wider than the notch by 8 on both sides (620 - 8 = 612, 200 + 16 =
        // 216). It runs from 3 above the screen to 3 below the notch: -3 + 38 = 35 = 32 + 3.
        QCOMPARE(c.triggerScreenRect(), QRectF(612, -3, 216, 38));
        // The plain QWidget never sets a visible panel size, so the whole window counts as the
        // expanded area.
        QCOMPARE(c.expandedScreenRect(), QRectF(270, 0, 900, 680)); // before any size report
    }

    // The list is replaced before startObserving, so the very first installation already sees a
    // screen without a notch.
    void screenWithoutNotch()
    {
        ControllerRig rig;
        rig.screens.list = { makeScreen(u"HDMI-1"_s, 0, false) };
        rig.c().startObserving();
        // 136 × 16, centred, from 14 points below the top edge to 2 above it.
        QCOMPARE(rig.c().container()->activeHitRect(), QRectF(382, -2, 136, 16));
        // The hit zone above is in panel coordinates, this one in screen coordinates: 270 + 382 =
        // 652. It reaches from 3 above the edge to 27 below it, deeper than the hit zone's 14.
        QCOMPARE(rig.c().triggerScreenRect(), QRectF(652, -3, 136, 30));
    }

    // Screen changes tend to come in bursts, so each one restarts the 400 ms wait instead of
    // adding an installation of its own.
    void burstOfScreenChangesInstallsOnce()
    {
        ControllerRig rig;
        NotchWindowController& c = rig.c();
        c.startObserving();
        NotchViewModel* view = c.view();
        NotchPanel* panel = c.panel();
        // The tile state, the configured widget and the pinned expansion are set so that the
        // installation has something to keep and something to reset.
        test::editTileData(c, [](NotchTileData& d) { d.states = { { u"w1"_s, TileState::failed(u"offline"_s) } }; });
        c.beginConfiguring(u"w1"_s, false);
        c.expandPinned();
        QSignalSpy containers(&c, &NotchWindowController::containerChanged);

        // The built-in screen moves right of a new primary.
        rig.screens.list = { makeScreen(u"DP-1"_s, 0, false), makeScreen(u"eDP-1"_s, 1440, true) };
        rig.screens.change();
        rig.advance(100ms);
        rig.screens.change();
        // This is 499 ms after the first change but 399 ms after the second. A wait that was not
        // restarted would have ended 99 ms ago and failed the next check.
        rig.advance(399ms);
        QCOMPARE(containers.size(), 0);
        rig.advance(1ms);
        QCOMPARE(containers.size(), 1);
        // A long stretch more shows that the first wait was dropped and does not install a second
        // time.
        rig.advance(2s);
        QCOMPARE(containers.size(), 1);

        // The screen with the notch is chosen although it is second in the list: 1440 + 270 =
        // 1710.
        QCOMPARE(c.panel()->geometry(), QRect(1710, 0, 900, 680));
        // The pointers must be the same as before, so view and panel references taken earlier stay
        // usable across a screen change. Only the container is new.
        QCOMPARE(c.view(), view);
        QCOMPARE(c.panel(), panel);
        QCOMPARE(view->tileData().states.size(), 1);
        QCOMPARE(view->configuringID(), u"w1"_s);
        // Data survives the move, but the panel comes back folded and unpinned.
        QCOMPARE(view->presentation(), P::collapsed);
        QVERIFY(!view->isPinned());

        // The same geometry again: nothing is rebuilt.
        rig.screens.change();
        rig.advance(400ms);
        QCOMPARE(containers.size(), 1);

        // No screen at all: the panel stays where it was.
        rig.screens.list.clear();
        rig.screens.change();
        rig.advance(400ms);
        QCOMPARE(c.panel()->geometry(), QRect(1710, 0, 900, 680));
    }

    // Hover delays apply in the call itself, while a new display policy goes through the same 400
    // ms wait as a screen change.
    void settingsMoveThePanelLaterAndTuneHoverAtOnce()
    {
        ControllerRig rig;
        NotchWindowController& c = rig.c();
        rig.screens.list.append(makeScreen(u"DP-2"_s, 1440, false));
        c.startObserving();
        QSignalSpy containers(&c, &NotchWindowController::containerChanged);

        AppSettings s = delays(250, 700);
        c.applySettings(s);
        QCOMPARE(c.hover()->dwell, 250ms);
        QCOMPARE(c.hover()->collapseDelay, 700ms);
        // One second is well past the wait, so no signal here means that nothing was installed,
        // not that it is still to come.
        rig.advance(1s);
        QCOMPARE(containers.size(), 0); // same policy, same geometry

        s.displayPolicy = NotchDisplayPolicy::specific(*displayNumber(u"DP-2"_s));
        c.applySettings(s);
        rig.advance(399ms);
        // One millisecond before the wait ends the panel is still on the first screen, at its
        // centred 270.
        QCOMPARE(c.panel()->geometry().x(), 270);
        rig.advance(1ms);
        QCOMPARE(c.panel()->geometry().x(), 1440 + 270);
        QCOMPARE(containers.size(), 1);
    }

    void observersAreInstalledOnceAndWakeBringsThePanelBack()
    {
        ControllerRig rig;
        NotchWindowController& c = rig.c();
        c.startObserving();
        c.startObserving(); // after a sign-in
        QVERIFY(c.isObservingScreens() && c.isObservingWake());
        // The spy starts after both startObserving calls and so counts only the change below. A
        // second connection to the screen source would schedule twice and give 2.
        QSignalSpy scheduled(&c, &NotchWindowController::reconfigureTaskChanged);
        rig.screens.change();
        QCOMPARE(scheduled.size(), 1);

        c.panel()->hide();
        // Waking shows the panel within the call; the clock is not advanced, so no delay is
        // involved.
        rig.sleep.wake();
        QVERIFY(c.panel()->isVisible());
    }

    // Commands can arrive before startObserving. Without a view model they must neither crash nor
    // leave a focus, a banner timeline or a suspended pane behind for a later installation.
    void withoutViewModelOnlyTheBookkeepingMoves()
    {
        ControllerRig rig;
        NotchWindowController& c = rig.c();
        c.expand();
        c.showAlerts(std::nullopt);
        c.setAlertsFocus(AlertFocus { u"x"_s, {} });
        QVERIFY(!c.alertsFocus());
        c.showBanner(alert(u"a"_s), 4);
        QVERIFY(!c.hasBannerTimeline());
        // There is no geometry yet either, so both screen rectangles are null.
        QCOMPARE(c.triggerScreenRect(), QRectF());
        QCOMPARE(c.expandedScreenRect(), QRectF());
        c.suspendPane(); // nothing to park without a view model
        QVERIFY(!c.hasSuspendedPane());
    }

    void pushesAreMirroredIntoTheViewModel()
    {
        ControllerRig rig;
        NotchWindowController& c = rig.c();
        c.startObserving();
        NotchViewModel& v = rig.view();

        // Each record goes over whole; one that changes nothing tells the panel nothing.
        QSignalSpy inputs(&v, &NotchViewModel::inputsChanged);
        test::editInputs(c, [](NotchPanelInputs& in) {
            in.unreadAlertCount = 2;
            in.availableUpdate = u"2.1.0"_s;
            in.isSigningIn = true;
        });
        // The count is already 2, so this write reaches the view model without a signal and the
        // total stays at 1.
        test::editInputs(c, [](NotchPanelInputs& in) { in.unreadAlertCount = 2; });
        QCOMPARE(inputs.size(), 1);
        QCOMPARE(v.inputs(), c.inputs());
        QCOMPARE(v.inputs().availableUpdate, u"2.1.0"_s);
        // Every write is mirrored, also one that leaves the controller's copy as it was.
        v.setInputs({});
        c.setInputs(c.inputs());
        QCOMPARE(v.inputs(), c.inputs());

        QSignalSpy tiles(&v, &NotchViewModel::tileDataChanged);
        // Three fields change in one edit and give one signal, because the record is compared and
        // replaced as a whole.
        test::editTileData(c, [](NotchTileData& d) {
            d.isRefreshing = true;
            d.refreshingIDs = { u"w1"_s };
            d.connectionNames = { { u"acct"_s, u"Main"_s } };
        });
        QCOMPARE(tiles.size(), 1);
        QCOMPARE(v.tileData(), c.tileData());
        QCOMPARE(v.tileData().connectionNames.value(u"acct"_s), u"Main"_s);

        // Pane factories set after installation reach the view model too.
        NotchPaneFactories panes;
        panes.browserPanel = [] {
            auto browser = std::make_unique<QWidget>();
            browser->setObjectName(u"browser"_s);
            return browser;
        };
        c.setPaneFactories(panes);
        // The widget returned here is a temporary that lives to the end of the full expression,
        // long enough to read its name.
        QCOMPARE(v.paneFactories().browserPanel()->objectName(), u"browser"_s);
    }

    void panelRequestsReachTheApplication()
    {
        ControllerRig rig;
        NotchWindowController& c = rig.c();
        c.startObserving();
        QStringList asked;
        NotchRequests requests;
        // The name is captured by value because the recorder outlives this call; the list is
        // captured by reference so that all recorders append to the same one.
        const auto record = [&asked](QString name) { return [&asked, name] { asked.append(name); }; };
        requests.openSettings = record(u"settings"_s);
        requests.refresh = record(u"refresh"_s);
        requests.openUpdate = record(u"update"_s);
        requests.addWidget = record(u"add"_s);
        requests.signIn = record(u"sign in"_s);
        requests.cancelSignIn = record(u"cancel sign-in"_s);
        requests.configureWidget = [&](const NotchWidget& w) { asked.append(u"configure "_s + w.id); };
        requests.shareWidget = [&](const ShareRequest& r) { asked.append(u"share "_s + r.widget.id); };
        requests.openWidget = [&](const QUrl& url) { asked.append(u"open "_s + url.toString()); };
        c.setRequests(requests);

        // The requests are read from the view model on each call, not kept, so the later rounds
        // see what is installed at that moment.
        const auto askEverything = [&rig] {
            const NotchRequests& r = rig.view().requests();
            ask(r.openSettings);
            ask(r.refresh);
            ask(r.openUpdate);
            ask(r.configureWidget, idOnlyWidget(u"w1"_s));
            ask(r.shareWidget, ShareRequest { idOnlyWidget(u"w2"_s), {}, {}, {}, false });
            ask(r.openWidget, QUrl(u"https://example.com"_s));
            ask(r.addWidget);
            ask(r.signIn);
            ask(r.cancelSignIn);
        };
        // The order must match the calls in askEverything, since the lists are compared entry by
        // entry.
        const QStringList everything { u"settings"_s, u"refresh"_s, u"update"_s, u"configure w1"_s, u"share w2"_s,
            u"open https://example.com"_s, u"add"_s, u"sign in"_s, u"cancel sign-in"_s };
        askEverything();
        QCOMPARE(asked, everything);

        // After a move to another screen each request still arrives once.
        rig.screens.list = { makeScreen(u"eDP-1"_s, 100, true) };
        rig.screens.change();
        rig.advance(400ms);
        asked.clear();
        askEverything();
        QCOMPARE(asked, everything);

        // Requests set again replace the first ones at once.
        c.setRequests({});
        // No clock step is needed after the empty set, and asking through an empty request must do
        // nothing.
        asked.clear();
        askEverything();
        QVERIFY(asked.isEmpty());
    }

    void contentFactoryFillsEveryNewContainer()
    {
        ControllerRig rig;
        NotchWindowController& c = rig.c();
        // Counts factory calls: one for the first installation and one for the container made
        // after the move.
        int built = 0;
        c.setContentFactory([&](NotchLayoutModel& model, NotchViewModel& view) {
            ++built;
            auto content = std::make_unique<QWidget>();
            content->setObjectName(u"content"_s);
            Q_UNUSED(model);
            Q_UNUSED(view);
            return content;
        });
        c.startObserving();
        QVERIFY(c.container()->findChild<QWidget*>(u"content"_s));
        rig.screens.list = { makeScreen(u"eDP-1"_s, 100, true) };
        rig.screens.change();
        rig.advance(400ms);
        QCOMPARE(built, 2);
        // The content was built without a size, so the container must stretch it to the panel's
        // full size.
        QCOMPARE(c.container()->findChild<QWidget*>(u"content"_s)->size(), NotchPanel::panelSize);
    }

    void defaultContentIsTheRealPanel()
    {
        ReduceMotion reduce;
        // Fixing the setting keeps the result independent of the desktop the test runs on. The
        // object is declared before the rig, which gets its address, and so is destroyed after it.
        reduce.setSettingOverride(false);
        ControllerRig rig({}, &reduce);
        NotchWindowController& c = rig.c();
        c.startObserving();
        auto* content = c.container()->findChild<NotchContentView*>();
        QVERIFY(content);
        c.expandPinned();
        content->finishAnimations(); // the expanded layer shows, and its children get their sizes

        // The grid is the widget canvas, which fades its own bottom over the footer (no effect
        // drawing all of it again); its footer holds the rows grabber and the update notice.
        auto* canvas = qobject_cast<NotchWidgetCanvas*>(content->body());
        // The cast is itself a check: it gives null if the body is another widget.
        QVERIFY(canvas);
        QVERIFY(!canvas->graphicsEffect());
        QCOMPARE(canvas->bottomFade(), 22.0);
        QVERIFY(content->gridFooter());
        auto* grabber = content->gridFooter()->findChild<RowsGrabber*>();
        QVERIFY(grabber);
        QVERIFY(content->gridFooter()->findChild<UpdateNotice*>());
        QVERIFY(!content->reduceMotion() && !canvas->reduceMotion());
        // Held still and drawn straight into the window, the grid lays the panel's pixels under
        // itself, and the window leaves them out there.
        QVERIFY(canvas->testAttribute(Qt::WA_OpaquePaintEvent));
        // The underlay is kept in device pixels: at a ratio of 2, a canvas 100 wide needs 200.
        QCOMPARE(canvas->underlay().size(), canvas->size() * canvas->devicePixelRatio());
        // The panel on its way (its transition draws the grid offscreen): see-through again, until
        // it holds still.
        c.collapse();
        QVERIFY(content->presentationAnimation()->state() == QAbstractAnimation::Running);
        QVERIFY(canvas->underlay().isNull() && !canvas->testAttribute(Qt::WA_OpaquePaintEvent));
        c.expandPinned();
        content->finishAnimations();
        QVERIFY(!canvas->underlay().isNull() && canvas->testAttribute(Qt::WA_OpaquePaintEvent));
        // The grabber's strip is the whole footer, whichever height the footer has.
        QCOMPARE(grabber->stripRect(), QRectF(QPointF(0, 0), QSizeF(content->gridFooter()->size())));
        test::editInputs(c, [](NotchPanelInputs& in) { in.availableUpdate = u"2.1"_s; });
        // The update notice makes the footer 42 high, and both the grabber's strip and the
        // canvas's fade must follow it, the fade going from 22 to 42.
        QCOMPARE(content->gridFooter()->height(), 42);
        QCOMPARE(grabber->stripRect().height(), 42.0);
        QCOMPARE(canvas->bottomFade(), 42.0);

        // Reduce motion reaches the view and the canvas, and a grid built again starts with it.
        reduce.setSettingOverride(true);
        QVERIFY(content->reduceMotion() && canvas->reduceMotion());
        // Opening the browser replaces the grid as the body. The old canvas still exists inside
        // its fading parent, so it can be checked a little longer.
        c.showBrowser();
        QCOMPARE(content->bodyKind().kind, NotchContent::BodyKind::Kind::browser);
        QCOMPARE(content->leavingBody(), canvas->parentWidget()); // fading, offscreen
        QVERIFY(canvas->underlay().isNull() && !canvas->testAttribute(Qt::WA_OpaquePaintEvent));
        emit rig.view().endBrowsingRequested();
        rig.view().setIsBrowsing(false);
        // The body is fetched anew because closing the browser builds another grid; the old canvas
        // pointer is not used from here on.
        auto* rebuilt = qobject_cast<NotchWidgetCanvas*>(content->body());
        QVERIFY(rebuilt);
        // The setting did not change after this grid was built, so the value can only have been
        // passed on while building it.
        QVERIFY(rebuilt->reduceMotion());
        QVERIFY(content->gridFooter()->findChild<RowsGrabber*>());
    }

    void canvasFactoryReplacesTheGrid()
    {
        ControllerRig rig;
        NotchWindowController& c = rig.c();
        c.setCanvasFactory([](NotchLayoutModel&, NotchViewModel&) {
            auto grid = std::make_unique<QWidget>();
            grid->setObjectName(u"standInGrid"_s);
            return grid;
        });
        c.startObserving();
        c.expandPinned();
        auto* content = c.container()->findChild<NotchContentView*>();
        QVERIFY(content);
        QCOMPARE(content->body()->objectName(), u"standInGrid"_s);
        QVERIFY(content->gridFooter()->findChild<RowsGrabber*>());
    }

    void debugSwitchesExpandAndPinAtEveryInstallation()
    {
        // Both variables are set before the rig exists, so they are in place whenever the
        // controller reads them.
        qputenv(NotchWindowController::debugExpandVariable, "1");
        qputenv(NotchWindowController::debugEditVariable, "1");
        ControllerRig rig;
        rig.c().startObserving();
        QCOMPARE(rig.c().presentation(), P::expanded);
        QVERIFY(rig.c().isPinned());
        QVERIFY(rig.model.isEditing());
        // Taking away the expand switch while the edit switch stays leaves the second rig with
        // edit alone.
        qunsetenv(NotchWindowController::debugExpandVariable);

        // Edit alone does nothing.
        ControllerRig plain;
        plain.c().startObserving();
        QCOMPARE(plain.c().presentation(), P::collapsed);
        QVERIFY(!plain.model.isEditing());
        // The environment is shared by the process; left set, the variable would reach the
        // controllers of later tests.
        qunsetenv(NotchWindowController::debugEditVariable);
    }

    // Starts as many kinds of delayed work as possible, then checks that teardown ends all of it
    // and stops listening to the screen and sleep sources.
    void nothingRunsAfterTeardown()
    {
        ControllerRig rig(delays(300, 500));
        NotchWindowController& c = rig.c();
        c.startObserving();
        c.expand();
        c.showAlerts(std::nullopt);
        c.unpinAndCollapse();
        c.showBanner(alert(u"a"_s), 3);
        rig.hoverNotch(); // a dwell under way
        rig.screens.change(); // a re-installation pending
        // Something must be waiting at this point, otherwise a count of zero after teardown would
        // say nothing.
        QVERIFY(rig.clock.sleeperCount() > 0);

        c.teardown();
        QVERIFY(!c.panel());
        QCOMPARE(rig.clock.sleeperCount(), 0);
        // Taken after teardown, so the comparison below covers only what late events might do.
        const NotchPresentation before = c.presentation();
        rig.screens.change();
        rig.sleep.wake();
        // Ten seconds outlasts the 3 second banner, both hover delays and the 400 ms wait, so any
        // timer left over would have fired.
        rig.advance(10s);
        QCOMPARE(rig.clock.sleeperCount(), 0);
        QCOMPARE(c.presentation(), before);
        QVERIFY(!c.panel());
    }
};

QTEST_MAIN(TestWindowController)
#include "tst_window_controller.moc"
