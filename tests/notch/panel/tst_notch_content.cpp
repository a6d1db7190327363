/*
 * Drives the notch's content view through its two models and checks what the user would meet:
 * panel sizes, backdrop motion, body panes, header controls and field menus. A change to the view
 * model or layout model picks a body, the content builds its pane and reports a size at once, and
 * animations then carry the visible panel there. Tests therefore compare some values straight
 * after a change and others after settle(). Header clicks travel the other way, into the models
 * and into the host's recorded requests.
 */
#include "notch/canvas/grid_edge_softening.h"
#include "notch/panel/configure_pane.h"
#include "notch/panel/notch_header.h"
#include "panel_fixture.h"
#include "platform/gui/surface_look.h"
#include "platform/motion.h"
#include "support/surface_probe.h"
#include "tiles/theme.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

namespace {
using Kind = NotchContent::BodyKind::Kind;
using Control = NotchHeader::Control;
} // namespace

// The slots build their own PanelHost, so no layout, request list or build count carries over from
// one to the next.
class TestNotchContent : public QObject {
    Q_OBJECT
private slots:
    // The test host walks through every presentation and body and reads back the reported sizes.
    void presentationsAndBodies_data()
    {
        QTest::addColumn<bool>("hasNotch");
        QTest::newRow("no notch") << false;
        QTest::newRow("notch 185 x 32") << true;
    }
    void presentationsAndBodies()
    {
        QFETCH(bool, hasNotch);
        // The widget b comes second and is what widgets[1] refers to further down.
        PanelHost host(hasNotch, { panelWidget(u"a"_s), panelWidget(u"b"_s, WidgetSize::twoByTwo) });
        QSignalSpy reports(&host.view, &NotchViewModel::visiblePanelSizeChanged);
        // The first size went out when the view was built, before the spy.
        auto check = [&](QSizeF reported, int reportsSoFar) {
            // The model holds the target size at once, while the drawn panel reaches it only after
            // the animations end, hence the settle before panelRect is read.
            QCOMPARE(host.view.visiblePanelSize(), reported);
            QCOMPARE(reports.size(), reportsSoFar);
            // A failed comparison only leaves this lambda, and the test goes on with the next
            // check. This keeps the later ones from settling and measuring after an earlier
            // failure.
            if (QTest::currentTestFailed())
                return;
            host.settle();
            QCOMPARE(host.content->panelRect().size(), reported);
        };
        check(hasNotch ? QSizeF(185, 32) : QSizeF(120, 6), 0);
        host.view.setPresentation(NotchPresentation::hinting); // same size: nothing reported
        check(hasNotch ? QSizeF(185, 32) : QSizeF(120, 6), 0);
        host.view.setPresentation(NotchPresentation::banner);
        // Both banners add 102 to the collapsed height: 32 + 102 = 134 with a notch and 6 + 102 =
        // 108 without.
        check(hasNotch ? QSizeF(406, 134) : QSizeF(406, 108), 1);
        host.view.setPresentation(NotchPresentation::expanded);
        // The 56 equals two shoulders of 28, the value backdropFollowsThePresentation expects of
        // the expanded panel.
        check(QSizeF(665 + 56, 272), 2);
        QCOMPARE(host.content->bodyKind().kind, Kind::grid);
        host.view.setIsBrowsing(true);
        check(QSizeF(844 + 56, 500), 3);
        QCOMPARE(host.content->bodyKind().kind, Kind::browser);
        host.view.setIsShowingAlerts(true); // the browser still wins
        check(QSizeF(844 + 56, 500), 3);
        host.view.setIsBrowsing(false);
        QCOMPARE(host.content->bodyKind().kind, Kind::alerts);
        // The host sets no alert centre: its pane is empty.
        QVERIFY(host.content->body() && host.content->body()->children().isEmpty());
        // The alert centre has the browser's size, so swapping one for the other reports nothing
        // and the count stays at 3.
        check(QSizeF(844 + 56, 500), 3);
        host.view.setConfiguringID(u"b"_s); // behind the alert centre: nothing to report
        host.view.setIsShowingAlerts(false);
        // The id set while the alert centre covered it takes effect as soon as the alerts close.
        QCOMPARE(host.content->bodyKind(), NotchContent::BodyKind::configure(host.model.layout().widgets[1]));
        check(QSizeF(665 + 56, 360), 4);
        test::editInputs(host.view, [&](NotchPanelInputs& in) { in.isSignedIn = false; });
        // Being signed out wins over a widget that is still being configured.
        QCOMPARE(host.content->bodyKind().kind, Kind::signedOut);
        check(QSizeF(665 + 56, 270), 5);
        host.view.setConfiguringID(std::nullopt); // hidden behind the prompt: nothing to report
        check(QSizeF(665 + 56, 270), 5);
        test::editInputs(host.view, [&](NotchPanelInputs& in) { in.isSignedIn = true; });
        // Configuring ended while the prompt was up, so signing in leads back to the grid and its
        // 272, not to the configurator's 360.
        check(QSizeF(665 + 56, 272), 6);
        host.model.updateRowsDrag(2.5); // the panel follows a rows drag at once
        // 44 is the header's height, and the dragged grid takes the other 275.
        check(QSizeF(665 + 56, 275 + 44), 7);
        host.view.setPresentation(NotchPresentation::collapsed);
        check(hasNotch ? QSizeF(185, 32) : QSizeF(120, 6), 8);
        // Tile states, names and the unread count change nothing of the size.
        test::editTileData(host.view, [&](NotchTileData& data) {
            data.states = { { u"a"_s, TileState::failed(u"down"_s) } };
        });
        test::editInputs(host.view, [&](NotchPanelInputs& in) { in.unreadAlertCount = 4; });
        // Still the 8 reports from before the edits.
        QCOMPARE(reports.size(), 8);
    }

    void backdropFollowsThePresentation()
    {
        PanelHost host(true);
        host.content->setReduceMotion(false);
        host.view.setPresentation(NotchPresentation::expanded);
        auto* animation = host.content->presentationAnimation();
        // Opening uses a looser spring than closing, which expects 0.26 and 0.9 below.
        QCOMPARE(animation->animation(), Motion::spring(0.34, 0.62));
        // Setting the time by hand gives a fixed point in mid-flight without waiting on the clock.
        animation->setCurrentTime(animation->duration() / 4);
        const auto midway = host.content->presented();
        QVERIFY(midway.size.width() > 185 && midway.shoulder > 0);
        host.settle();
        QCOMPARE(host.content->presented().corner, 26.0);
        QCOMPARE(host.content->presented().shoulder, 28.0);
        QCOMPARE(host.content->presented().backdropOpacity, 1.0);
        host.view.setPresentation(NotchPresentation::collapsed);
        QCOMPARE(animation->animation(), Motion::spring(0.26, 0.9));
        host.content->setReduceMotion(true);
        host.view.setPresentation(NotchPresentation::banner);
        // With reduced motion a short ease-out takes the place of the spring for the same kind of
        // change.
        QCOMPARE(animation->animation(), Motion::easeOut(0.1));
        host.view.setPresentation(NotchPresentation::collapsed);
        host.settle();
        test::editInputs(host.view, [&](NotchPanelInputs& in) { in.unreadAlertCount = 2; });
        // Read without settling: the dot has to be there in full as soon as the count arrives on a
        // collapsed panel.
        QCOMPARE(host.content->presented().unreadDot, 1.0);
        host.view.setPresentation(NotchPresentation::hinting); // the dot fades out
        // Collapsed and hinting share a size, so only the dot has to change, and it gets its own
        // shorter fade.
        QCOMPARE(animation->animation(), Motion::easeOut(0.08));
        host.settle();
        QCOMPARE(host.content->presented().unreadDot, 0.0);
        QCOMPARE(host.content->presented().backdropOpacity, 0.0);
        QCOMPARE(host.content->presented().corner, 8.0);
    }

    // A pane lives as long as its body kind: refreshes keep it, leaving and coming back makes a new one.
    void panesOutliveRefreshes()
    {
        PanelHost host(false, { panelWidget(u"a"_s) });
        host.view.setPresentation(NotchPresentation::expanded);
        QCOMPARE(host.canvasesBuilt, 1);
        QCOMPARE(host.content->body()->objectName(), u"canvasPlaceholder"_s);
        auto* softening = qobject_cast<GridEdgeSofteningEffect*>(host.content->body()->graphicsEffect());
        QVERIFY(softening);
        // 22 is the fade of a grid without a footer. An available update brings in a 42 high
        // footer and the band grows to match, on the same effect object.
        QCOMPARE(softening->bandHeight(), 22.0);
        test::editInputs(host.view, [&](NotchPanelInputs& in) { in.availableUpdate = u"2.0.0"_s; });
        QCOMPARE(softening->bandHeight(), 42.0);
        QCOMPARE(host.content->gridFooter()->height(), 42);

        host.view.setIsBrowsing(true);
        // A QPointer turns null when its widget is destroyed, so it shows both that the pane is
        // kept here and that it is gone later.
        QPointer<QWidget> browser = host.content->body();
        test::editTileData(host.view, [&](NotchTileData& data) {
            data.states = { { u"a"_s, TileState::needsSetup(u"Sign in"_s) } };
        });
        test::editTileData(host.view, [&](NotchTileData& data) { data.connectionNames = { { u"i"_s, u"Main"_s } }; });
        // Neither edit changes the body kind, so the same browser widget must still stand and the
        // factory must not have run again.
        QCOMPARE(host.content->body(), browser.data());
        QCOMPARE(host.browsersBuilt, 1);
        host.view.setIsBrowsing(false);
        // The replaced browser lives on while it fades out and is deleted only once the animations
        // have ended.
        host.settle();
        QVERIFY(!browser); // the browser went with its body
        QCOMPARE(host.canvasesBuilt, 2);
        host.view.setIsBrowsing(true);
        QCOMPARE(host.browsersBuilt, 2);
        host.view.setIsBrowsing(false);

        host.view.setConfiguringID(u"a"_s);
        QPointer<QWidget> pane = host.content->body();
        auto* configure = qobject_cast<WidgetConfigurePane*>(pane.data());
        QVERIFY(configure);
        // The click goes into the layout model, and the changed widget comes back to the open
        // pane, which takes it over in place. A rebuilt pane would show up as a second
        // configurator.
        configure->sizeButtons()[2]->click(); // 2x2: the widget's fields change, the pane stays
        QCOMPARE(host.model.layout().widgets[0].size, WidgetSize::twoByTwo);
        QCOMPARE(host.content->body(), pane.data());
        QCOMPARE(configure->widget().size, WidgetSize::twoByTwo);
        QCOMPARE(host.configuratorsBuilt, 1);
    }

    void panesComeInFromTheTrailingEdge()
    {
        PanelHost host;
        host.view.setPresentation(NotchPresentation::expanded);
        // Lets the grid's own entrance finish first, so that the offset measured next belongs to
        // the browser.
        host.settle();
        host.view.setIsBrowsing(true);
        // The entrance moves the slot around the pane, not the pane inside it.
        QWidget* slot = host.content->body()->parentWidget();
        // 844 is the browser's content width without the 56 for the shoulders.
        QCOMPARE(slot->x(), 844); // a whole width to the right
        host.settle();
        QCOMPARE(slot->x(), 0);
        host.view.setIsBrowsing(false); // the grid only fades in
        // Compared before any settling, so a grid that slid in would be caught at its starting
        // offset.
        QCOMPARE(host.content->body()->parentWidget()->x(), 0);
    }

    // The replaced body fades out where it stands while the new one comes in, and is gone after.
    void replacedBodyLeavesWithAFade()
    {
        PanelHost host(false, { panelWidget(u"a"_s) });
        host.view.setPresentation(NotchPresentation::expanded);
        host.settle();
        QPointer<QWidget> grid = host.content->body();
        // Recorded in the content view's coordinates, because the slot's own parent may change
        // size or place when the body is replaced.
        const QRect gridSlot(
            grid->parentWidget()->mapTo(host.content.get(), QPoint(0, 0)), grid->parentWidget()->size());
        host.view.setIsBrowsing(true);
        QPointer<QWidget> leaving = host.content->leavingBody();
        // The grid was not moved to another holder: the slot it already lived in is the one that
        // leaves.
        QVERIFY(leaving && grid && grid->parentWidget() == leaving.data());
        QVERIFY(!leaving->isHidden());
        // Where it stood, whole, though the content took the wider browser's size at once.
        QCOMPARE(QRect(leaving->mapTo(host.content.get(), QPoint(0, 0)), leaving->size()), gridSlot);
        // A parent smaller than the slot would clip the fading grid.
        QVERIFY(leaving->parentWidget()->rect().contains(leaving->geometry()));
        // On its way out the old body must not take clicks meant for the new one.
        QVERIFY(!leaving->isEnabled() && leaving->testAttribute(Qt::WA_TransparentForMouseEvents));
        QWidget* coming = host.content->body()->parentWidget();
        // A slot whose effect is missing or switched off is drawn normally, so it counts as fully
        // opaque.
        const auto opacity = [](QWidget* w) {
            const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
            return effect && effect->isEnabled() ? effect->opacity() : 1.0;
        };
        QCOMPARE(opacity(leaving), 1.0);
        QCOMPARE(opacity(coming), 0.0);

        MotionAnimation* animation = host.content->bodyAnimation();
        QCOMPARE(animation->animation(), Motion::spring(0.28, 0.85));
        animation->setCurrentTime(animation->duration() / 10);
        QVERIFY(opacity(leaving) > 0 && opacity(leaving) < 1);
        QVERIFY(opacity(coming) > 0 && opacity(coming) < 1);
        // The two fades mirror each other: whatever the old body loses, the new one gains.
        QCOMPARE(opacity(leaving) + opacity(coming), 1.0);

        // Replaced again on its way out: the older one goes at once, the browser leaves from where
        // it had come to.
        const double browserIn = opacity(coming);
        host.view.setIsBrowsing(false);
        // deleteLater only takes effect when its event is delivered. No event loop runs between
        // these lines, so the deferred deletions are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!leaving && !grid);
        QCOMPARE(host.content->leavingBody(), coming);
        // The browser starts leaving at the opacity it had reached; starting from 1 would make it
        // flash.
        QCOMPARE(opacity(coming), browserIn);
        host.settle();
        // Once the fade is over no leaving slot is left, and the grid stands at full opacity.
        QVERIFY(!host.content->leavingBody());
        QCOMPARE(opacity(host.content->body()->parentWidget()), 1.0);
    }

    void configuratorHeightReports()
    {
        PanelHost host(false, { panelWidget(u"a"_s) });
        host.view.setPresentation(NotchPresentation::expanded);
        host.view.setConfiguringID(u"a"_s);
        // The cast doubles as a check that the configurator really is the current body.
        auto* pane = qobject_cast<WidgetConfigurePane*>(host.content->body());
        QVERIFY(pane);
        QSignalSpy heights(&host.view, &NotchViewModel::configureContentHeightChanged);
        // Of the reports in one pass the tallest wins, whatever their order.
        QVERIFY(ConfigurePanelHeightKey::report(pane->configurator(), 380));
        QVERIFY(ConfigurePanelHeightKey::report(pane->configurator(), 450));
        QVERIFY(ConfigurePanelHeightKey::report(pane->configurator(), 200));
        // Reports are gathered and passed on later through the event loop, so the signal has to be
        // waited for. Exactly one is expected for the three.
        QTRY_COMPARE(heights.size(), 1);
        QCOMPARE(host.view.configureContentHeight(), 450.0);
        // The pane adds 16 to the reported 450, and the header another 44, which makes 510.
        QCOMPARE(host.view.visiblePanelSize(), QSizeF(665 + 56, 466 + 44));
        QVERIFY(ConfigurePanelHeightKey::report(pane->configurator(), 450)); // the same again: silent
        // Gives a late report the chance to arrive; without it the unchanged count would prove
        // nothing.
        QTest::qWait(1);
        QCoreApplication::processEvents();
        QCOMPARE(heights.size(), 1);
        QLabel outside;
        QVERIFY(!ConfigurePanelHeightKey::report(&outside, 300));
    }

    void interactingFollowsDragAndResize()
    {
        PanelHost host(false, { panelWidget(u"a"_s), panelWidget(u"b"_s) });
        QSignalSpy changes(&host.view, &NotchViewModel::isInteractingChanged);
        // Drag and resize overlap on purpose. The flag covers both, so it rises with the first and
        // falls only when the last has ended, which makes two changes rather than four.
        host.model.beginDrag(u"a"_s);
        QVERIFY(host.view.isInteracting());
        host.model.beginResize(u"b"_s);
        host.model.endDrag(false);
        QVERIFY(host.view.isInteracting()); // the resize still runs
        host.model.endResize(false);
        QVERIFY(!host.view.isInteracting());
        QCOMPARE(changes.size(), 2);
    }

    void headerControlsByBody()
    {
        PanelHost host(true, { panelWidget(u"a"_s) });
        host.view.setPresentation(NotchPresentation::expanded);
        NotchHeaderView* header = host.content->header();
        QCOMPARE(header->height(), 44);
        // The gap is as wide as the notch, so no control ends up behind it.
        QCOMPARE(header->notchGap()->width(), 185);
        QCOMPARE(NotchHeader::contextControls(host.view, host.model), QList { Control::editToggle });
        // The absence of an effect shows that the edit toggle stands there without an entrance.
        QVERIFY(!header->contextButton(Control::editToggle)->graphicsEffect());
        QCOMPARE(header->contextButton(Control::editToggle)->toolTip(), u"Rearrange and resize widgets"_s);
        // The button can be clicked although the panel is not shown, since click() only needs it
        // to be enabled.
        header->contextButton(Control::editToggle)->click();
        QCOMPARE(
            NotchHeader::contextControls(host.view, host.model), (QList { Control::addWidget, Control::editToggle }));
        QCOMPARE(header->contextButton(Control::editToggle)->toolTip(), u"Finish editing"_s);
        QCOMPARE(header->contextButton(Control::editToggle)->style().text, u"Done"_s);
        QCOMPARE(header->contextButton(Control::editToggle)->colourAnimation()->animation(), Motion::easeOut(0.14));
        header->contextButton(Control::addWidget)->click();
        QCOMPARE(host.calls.last(), u"addWidget"_s);
        // Editing is still on while browsing. It is merely covered, which is why the grid's
        // controls later include addWidget again.
        host.view.setIsBrowsing(true);
        QCOMPARE(NotchHeader::contextControls(host.view, host.model),
            (QList { Control::browserBack, Control::customAppGuide }));
        // New controls come in with a scale and a fade; the edit toggle never does.
        auto* entrance = qobject_cast<TransitionEffect*>(header->contextButton(Control::browserBack)->graphicsEffect());
        QVERIFY(entrance && entrance->isEnabled() && entrance->progress() < 1);
        host.settle();
        // After the entrance the effect stays on the button but is switched off, so the button is
        // painted directly again.
        QVERIFY(!entrance->isEnabled());
        host.view.setIsBrowsing(false);
        host.view.setIsShowingAlerts(true);
        QCOMPARE(NotchHeader::contextControls(host.view, host.model), QList { Control::alertsBack });
        QVERIFY(header->bellButton()->isActive());
        header->contextButton(Control::alertsBack)->click();
        QVERIFY(!host.view.isShowingAlerts());
        // The header changes the view model itself and also sends the request on, so both are
        // checked.
        QCOMPARE(host.calls.last(), u"endAlerts"_s);
        // A configuring id that names no widget leaves the grid's controls.
        host.view.setConfiguringID(u"gone"_s);
        QCOMPARE(
            NotchHeader::contextControls(host.view, host.model), (QList { Control::addWidget, Control::editToggle }));
        test::editInputs(host.view, [&](NotchPanelInputs& in) { in.isSignedIn = false; });
        // Signed out, the context controls are gone and only the close button must remain usable.
        QVERIFY(NotchHeader::contextControls(host.view, host.model).isEmpty());
        // isVisible would be false for everything here because the panel itself is not shown.
        // isHidden tells whether the button was hidden on its own account.
        QVERIFY(header->refreshButton()->isHidden() && header->bellButton()->isHidden());
        QVERIFY(header->settingsButton()->isHidden() && !header->closeButton()->isHidden());
        header->closeButton()->click();
        QCOMPARE(host.calls.last(), u"close"_s);
    }

    void bellAndRefresh()
    {
        PanelHost host;
        host.view.setPresentation(NotchPresentation::expanded);
        NotchHeaderView* header = host.content->header();
        QCOMPARE(header->bellButton()->toolTip(), u"Notifications"_s);
        test::editInputs(host.view, [&](NotchPanelInputs& in) { in.unreadAlertCount = 250; });
        QCOMPARE(header->bellButton()->toolTip(), u"250 unread"_s);
        // The tooltip gives the true count, while the badge stops at 99.
        QCOMPARE(header->badge().text, u"99"_s);
        QCOMPARE(header->badgeAnimation()->animation(), Motion::spring(0.2, 0.85));
        // The end value is checked, so the test need not wait for the spring.
        QCOMPARE(header->badgeAnimation()->endValue().toDouble(), 1.0); // it scales in
        header->bellButton()->click();
        QCOMPARE(header->settingsButton()->toolTip(), u"Settings"_s);
        QCOMPARE(header->closeButton()->toolTip(), u"Close"_s);

        QCOMPARE(header->refreshButton()->toolTip(), u"Refresh now"_s);
        header->refreshButton()->click();
        // A second click during the first turn adds to the target instead of starting over, so two
        // clicks end at 2 × 360 = 720 degrees.
        header->refreshButton()->click();
        QCOMPARE(header->turns(), 2.0);
        QCOMPARE(header->refreshTurn()->animation(), Motion::easeInOut(0.7));
        header->refreshTurn()->setCurrentTime(header->refreshTurn()->duration());
        QCOMPARE(header->refreshButton()->rotation(), 720.0);
        test::editTileData(host.view, [&](NotchTileData& data) { data.isRefreshing = true; });
        QCOMPARE(header->refreshButton()->toolTip(), u"Refreshing…"_s);
        // While a refresh is running the click adds neither a turn nor a request, as the list of
        // calls below confirms.
        header->refreshButton()->click();
        QCOMPARE(header->turns(), 2.0);
        QCOMPARE(host.calls, (QStringList { u"openAlerts"_s, u"refresh"_s, u"refresh"_s }));
    }

    // From a dot to a number the dot scales out while the number scales in, on the bell's spring;
    // another number keeps the capsule.
    void unreadBadgeMorphs()
    {
        PanelHost host;
        host.view.setPresentation(NotchPresentation::expanded);
        NotchHeaderView* header = host.content->header();
        // A count of 3 shows as a plain dot and 12 as a number.
        test::editInputs(host.view, [&](NotchPanelInputs& in) { in.unreadAlertCount = 3; });
        host.settle();
        QCOMPARE(header->badge().form, UnreadBadge::Form::dot);
        QCOMPARE(header->leavingBadge().form, UnreadBadge::Form::none);

        test::editInputs(host.view, [&](NotchPanelInputs& in) { in.unreadAlertCount = 12; });
        QCOMPARE(header->badge().form, UnreadBadge::Form::number);
        QCOMPARE(header->leavingBadge().form, UnreadBadge::Form::dot);
        MotionAnimation* spring = header->badgeAnimation();
        QCOMPARE(spring->state(), QAbstractAnimation::Running);
        QCOMPARE(spring->animation(), Motion::spring(0.2, 0.85));
        // The form switches at once, and the progress from 0 to 1 drives the old badge out and the
        // new one in.
        QCOMPARE(header->badgeProgress(), 0.0);
        // A twentieth of the way is early enough for the spring to be still between the two ends.
        spring->setCurrentTime(spring->duration() / 20);
        QVERIFY(header->badgeProgress() > 0 && header->badgeProgress() < 1);
        host.settle();
        QCOMPARE(header->badgeProgress(), 1.0);
        QCOMPARE(header->leavingBadge().form, UnreadBadge::Form::none);

        test::editInputs(host.view, [&](NotchPanelInputs& in) { in.unreadAlertCount = 15; });
        QCOMPARE(header->badge().text, u"15"_s);
        QCOMPARE(header->leavingBadge().form, UnreadBadge::Form::none);
        // Going from 12 to 15 only swaps the text, so the spring must not start again.
        QCOMPARE(spring->state(), QAbstractAnimation::Stopped);

        // Read, the number leaves from where it stands and nothing comes in.
        test::editInputs(host.view, [&](NotchPanelInputs& in) { in.unreadAlertCount = 0; });
        QCOMPARE(header->badge().form, UnreadBadge::Form::none);
        // The leaving badge keeps its old text; taking the new count would empty it during the
        // fade.
        QCOMPARE(header->leavingBadge().text, u"15"_s);
        host.settle();
        QCOMPARE(header->leavingBadge().form, UnreadBadge::Form::none);
    }

    // In the four rows the pin afterwards is the opposite of editing before: entering pins and
    // leaving unpins, whatever the pin was.
    void editTogglePinsAndUnpins_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("pinnedAfter");
        QTest::newRow("enter on an unpinned panel pins it") << false << false << true;
        QTest::newRow("enter on a pinned panel keeps it") << true << false << true;
        QTest::newRow("leave on a pinned panel unpins it") << true << true << false;
        QTest::newRow("leave on an unpinned panel keeps it") << false << true << false;
    }
    void editTogglePinsAndUnpins()
    {
        QFETCH(bool, pinned);
        QFETCH(bool, editing);
        QFETCH(bool, pinnedAfter);
        PanelHost host;
        host.view.setIsPinned(pinned);
        host.model.setIsEditing(editing);
        // Called directly on the two models, so the rule is tested without a header button in
        // between.
        NotchHeader::toggleEditing(host.view, host.model);
        QCOMPARE(host.model.isEditing(), !editing);
        QCOMPARE(host.view.isPinned(), pinnedAfter);
    }

    void cancelAddAndDone()
    {
        // Cancel on a new widget: it leaves the layout (persisted) and the browser comes back.
        {
            PanelHost host(false, { panelWidget(u"a"_s) });
            host.view.setPresentation(NotchPresentation::expanded);
            QVERIFY(host.model.addWidget(panelWidget(u"new"_s)));
            host.view.setConfiguringID(u"new"_s);
            // This flag makes the header offer cancel and add; without it the same pane gets
            // cancel and done.
            host.view.setConfiguringIsNew(true);
            NotchHeaderView* header = host.content->header();
            QCOMPARE(header->contextButton(Control::cancel)->toolTip(), u"Do not add this widget"_s);
            QCOMPARE(header->contextButton(Control::add)->toolTip(), u"Add this widget to the notch"_s);
            // Counted after the widget was added, so that only what Cancel persists is measured.
            const qsizetype saves = host.persisted.size();
            header->contextButton(Control::cancel)->click();
            QCOMPARE(host.model.layout().widgets.size(), 1);
            QCOMPARE(host.persisted.size(), saves + 1);
            QVERIFY(host.view.isBrowsing());
            QVERIFY(!host.view.configuringID() && !host.view.configuringIsNew());
            // The user goes back to the browser and stays in the flow of adding, so configuring is
            // not reported as ended.
            QVERIFY(!host.calls.contains(u"endConfiguring"_s));
            QCOMPARE(host.content->bodyKind().kind, Kind::browser);
        }
        // Add keeps the new widget as the layout holds it.
        {
            PanelHost host(false, { panelWidget(u"a"_s) });
            QVERIFY(host.model.addWidget(panelWidget(u"new"_s)));
            host.view.setConfiguringID(u"new"_s);
            host.view.setConfiguringIsNew(true);
            // The panel was not expanded here; the header follows the view model in any
            // presentation.
            host.content->header()->contextButton(Control::add)->click();
            QCOMPARE(host.model.layout().widgets.size(), 2);
            QCOMPARE(host.calls, QStringList { u"endConfiguring"_s });
            QVERIFY(!host.view.configuringID() && !host.view.isBrowsing());
        }
        // Cancel on an existing widget puts the snapshot back; Done keeps the edit.
        for (const bool confirm : { false, true }) {
            PanelHost host(false, { panelWidget(u"a"_s) });
            // A copy by value, which the size change below leaves untouched.
            const NotchWidget before = host.model.layout().widgets[0];
            host.view.setConfiguringID(u"a"_s);
            host.view.setConfiguringSnapshot(before);
            host.view.setPresentation(NotchPresentation::expanded);
            // The edit reaches the layout at once and not first on Done. Cancel therefore has
            // something to undo, and Done only has to drop the snapshot.
            qobject_cast<WidgetConfigurePane*>(host.content->body())->sizeButtons()[3]->click(); // 6x2
            QCOMPARE(host.model.layout().widgets[0].size, WidgetSize::sixByTwo);
            NotchHeaderView* header = host.content->header();
            QCOMPARE(header->contextButton(Control::cancel)->toolTip(), u"Discard these changes"_s);
            QCOMPARE(header->contextButton(Control::done)->toolTip(), u"Finish configuring"_s);
            header->contextButton(confirm ? Control::done : Control::cancel)->click();
            // Starting from 2x1, Done leaves 6x2 and Cancel brings 2x1 back.
            QCOMPARE(host.model.layout().widgets[0].size, confirm ? WidgetSize::sixByTwo : before.size);
            QCOMPARE(host.calls, QStringList { u"endConfiguring"_s });
            QVERIFY(!host.view.configuringID() && !host.view.configuringSnapshot());
            QCOMPARE(host.content->bodyKind().kind, Kind::grid);
        }
        // Without a snapshot Cancel changes nothing and ends configuring.
        {
            PanelHost host(false, { panelWidget(u"a"_s) });
            host.view.setConfiguringID(u"a"_s);
            const qsizetype saves = host.persisted.size();
            NotchHeader::cancelConfiguring(host.view, host.model);
            // Nothing may be written when there is nothing to restore.
            QCOMPARE(host.persisted.size(), saves);
            QCOMPARE(host.calls, QStringList { u"endConfiguring"_s });
        }
    }

    void browserBackAndGuide()
    {
        PanelHost host;
        host.view.setPresentation(NotchPresentation::expanded);
        host.view.setIsBrowsing(true);
        test::editInputs(host.view, [&](NotchPanelInputs& in) { in.siteURL = QUrl(u"https://brightledger.app"_s); });
        NotchHeaderView* header = host.content->header();
        QCOMPARE(header->contextButton(Control::customAppGuide)->toolTip(), u"Read how to build a custom app"_s);
        header->contextButton(Control::customAppGuide)->click();
        // The guide's address is built from the site's by adding the docs path, so it follows the
        // configured site.
        QCOMPARE(host.opened, QList { QUrl(u"https://brightledger.app/docs"_s) });
        test::editInputs(host.view, [&](NotchPanelInputs& in) { in.siteURL = QUrl(); });
        // With no site set the click is ignored, and the one address opened before stays the only
        // one.
        header->contextButton(Control::customAppGuide)->click();
        QCOMPARE(host.opened.size(), 1);
        QCOMPARE(header->contextButton(Control::browserBack)->toolTip(), u"Back to the notch"_s);
        header->contextButton(Control::browserBack)->click();
        QVERIFY(!host.view.isBrowsing());
        QCOMPARE(host.calls, QStringList { u"endBrowsing"_s });
    }

    // A field that a pane puts in the panel opens the panel's dark menu, not the desktop's white one.
    void aPanesFieldMenuIsThePanels_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("@1x") << qreal(1);
        QTest::newRow("@2x") << qreal(2);
    }

    void aPanesFieldMenuIsThePanels()
    {
        QFETCH(qreal, scale);
        PanelHost host;
        // Takes the host's factories and replaces just the browser's, so the other panes are still
        // built as usual. It has to be in place before browsing starts, because that is when the
        // factory runs.
        NotchPaneFactories panes = host.view.paneFactories();
        panes.browserPanel = [] { return std::make_unique<QLineEdit>(u"Search"_s); };
        host.view.setPaneFactories(std::move(panes));
        host.view.setPresentation(NotchPresentation::expanded);
        // The menu is checked as an open popup, so unlike in the other tests the panel is really
        // shown.
        host.content->show();
        host.view.setIsBrowsing(true);
        host.settle();
        auto* field = qobject_cast<QLineEdit*>(host.content->body());
        QVERIFY(field);
        QMenu* menu = openContextMenu(field);
        QVERIFY(menu);
        QVERIFY(SurfaceLook::isStyled(menu));
        // Returns one line for each mismatch with the panel's colours, so an empty list means a
        // match and a failure prints them together.
        const QStringList faults = lookOfOpenPopup(
            menu, menuRows(menu), NotchTheme::surfaceColours(), scale, u"panel-field-menu@%1x"_s.arg(int(scale)));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        // Closes the menu while the field that opened it still exists.
        closePopups();
    }
};

QTEST_MAIN(TestNotchContent)
#include "tst_notch_content.moc"
