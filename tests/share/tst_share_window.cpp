/*
 * Checks the window around the share editor: its size and place for a given screen, its title, and
 * the controller that owns it. The controller tests show a window for a sample request, then
 * follow it through closing, holding it in a QPointer that turns null on deletion. They also
 * follow AppPresence, whose activation policy turns regular while a share window is open and drops
 * back to accessory some time after the last ordinary window closes. Because deletion and that
 * change come after the close itself, they are polled.
 */
#include "platform/app_presence.h"
#include "platform/gui/clipboard.h"
#include "share/editor/share_editor_view.h"
#include "share/window/share_window.h"
#include "share_samples.h"
#include "support/recording_file_dialogs.h"

#include <QApplication>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

// Lets QtTest carry this type in a data column. The macro has to stand at global scope, before the
// type is used in one.
Q_DECLARE_METATYPE(std::optional<QRectF>)

class TestShareWindow : public QObject {
    Q_OBJECT

private slots:
    void frames_data()
    {
        QTest::addColumn<std::optional<QRectF>>("visible");
        QTest::addColumn<QSizeF>("size");
        // Without a screen the frame is worked out as for 1440 by 900. The sizes fit 56% of the
        // width and 82% of the height: 1440 x 0.56 = 806.4 and 900 x 0.82 = 738.
        QTest::newRow("no screen") << std::optional<QRectF>() << QSizeF(806.4, 738);
        QTest::newRow("1440 x 900") << std::optional(QRectF(0, 0, 1440, 900)) << QSizeF(806.4, 738);
        QTest::newRow("1920 x 1055") << std::optional(QRectF(0, 25, 1920, 1055)) << QSizeF(1075.2, 865.1);
        // 2560 x 0.56 = 1433.6 and 1415 x 0.82 = 1160.3, both cut to the upper limits.
        QTest::newRow("very large: at most 1100 x 1000")
            << std::optional(QRectF(0, 0, 2560, 1415)) << QSizeF(1100, 1000);
        QTest::newRow("small: at least 760 x 660, past the screen")
            << std::optional(QRectF(100, 0, 1280, 775)) << QSizeF(760, 660);
        // The lower limits win over the screen. As the frame stays centred, it starts off screen,
        // at x = 320 - 760 / 2 = -60.
        QTest::newRow("tiny") << std::optional(QRectF(0, 0, 640, 480)) << QSizeF(760, 660);
    }
    void frames()
    {
        QFETCH(std::optional<QRectF>, visible);
        QFETCH(QSizeF, size);
        const QRectF frame = shareWindowFrame(visible);
        QVERIFY2(std::abs(frame.width() - size.width()) < 0.01 && std::abs(frame.height() - size.height()) < 0.01,
            qPrintable(u"%1 x %2"_s.arg(frame.width()).arg(frame.height())));
        // The centre is that of the visible area, whose origin need not be 0: for 1920 x 1055
        // starting at y = 25 it is 552.5 down.
        const QPointF centre = visible.value_or(QRectF(0, 0, 1440, 900)).center();
        QVERIFY(std::abs(frame.center().x() - centre.x()) < 1e-9 && std::abs(frame.center().y() - centre.y()) < 1e-9);
    }

    void titles_data()
    {
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<std::optional<QString>>("metric");
        QTest::addColumn<QString>("expected");
        QTest::newRow("its title") << std::optional(u"Monthly revenue"_s) << std::optional(u"mrr"_s)
                                   << u"Share Monthly revenue"_s;
        QTest::newRow("nothing to name it")
            << std::optional<QString>() << std::optional<QString>() << u"Share Metric"_s;
    }
    void titles()
    {
        QFETCH(std::optional<QString>, title);
        QFETCH(std::optional<QString>, metric);
        QFETCH(QString, expected);
        ShareRequest request = test::shareRequest();
        request.widget.title = title;
        request.widget.metric = metric;
        // Cleared as well, so that the last row really has nothing left to take a name from.
        request.widget.customMetricId = std::nullopt;
        QCOMPARE(ShareWindow::titleFor(request), expected);
    }

    // One window at a time: sharing again closes the first and starts a fresh editor. The policy check
    // after a close runs once the close is over, and an ordinary window still open keeps the
    // application regular; the panel, a tool window, does not.
    void oneWindowAtATime()
    {
        ManualClock clock;
        SystemClipboard clipboard;
        test::RecordingFileDialogs dialogs;
        AppPresence presence;
        presence.setActivationPolicy(ActivationPolicy::accessory);
        // Counts the controller's callback, which is expected once for each window shown.
        int collapses = 0;
        ShareWindowController controller(presence, clipboard, dialogs, clock, [&] { ++collapses; });
        QWidget panel(nullptr, Qt::Tool);
        panel.show();

        controller.showShareWindow(test::shareRequest());
        QPointer<ShareWindow> first = controller.window();
        QVERIFY(first);
        QVERIFY(QTest::qWaitForWindowExposed(first));
        QCOMPARE(first->windowTitle(), u"Share Monthly revenue"_s);
        QVERIFY(first->minimumWidth() == 520 && first->minimumHeight() == 480);
        QCOMPARE(presence.activationPolicy(), ActivationPolicy::regular);
        QCOMPARE(collapses, 1);
        // Moves the first editor off the default frame, so that Square in the second one proves
        // that no state was carried over.
        first->editor()->state().setFrame(ShareFrame::all()[2]);

        QSignalSpy policy(&presence, &AppPresence::activationPolicyChanged);
        controller.showShareWindow(test::shareRequest());
        ShareWindow* second = controller.window();
        QVERIFY(second && second != first.data());
        QTRY_VERIFY(!first);
        QCOMPARE(second->editor()->state().frame().id, u"square"_s);
        QCOMPARE(collapses, 2);
        // No change of policy at all: closing the first window must not send the application to
        // accessory and back while the second opens. The wait for the first to be deleted gave a
        // late check time to run.
        QCOMPARE(policy.size(), 0);

        QWidget settings;
        settings.show();
        second->close();
        // The controller lets go of the window at once, before any events are processed.
        QCOMPARE(controller.window(), nullptr);
        // Gives the check after the close time to run; with the settings window open it has to
        // leave the policy alone.
        QTest::qWait(50);
        QCOMPARE(presence.activationPolicy(), ActivationPolicy::regular);

        controller.showShareWindow(test::shareRequest());
        // Closed while the share window is still open, so the close that follows is the one that
        // ends the regular policy.
        settings.close();
        controller.window()->close();
        // Still regular when close() returns, as the check is put off; the next line waits for it.
        // The panel is visible throughout and does not count.
        QCOMPARE(presence.activationPolicy(), ActivationPolicy::regular);
        QTRY_COMPARE(presence.activationPolicy(), ActivationPolicy::accessory);
    }

    // The keys that close a window close this one too, wherever the focus is in it.
    void keysClose_data()
    {
        // Key and modifiers travel as plain integers and are cast back where the key is pressed.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
    }

    void keysClose()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        ManualClock clock;
        SystemClipboard clipboard;
        test::RecordingFileDialogs dialogs;
        AppPresence presence;
        ShareWindowController controller(presence, clipboard, dialogs, clock, [] {});
        controller.showShareWindow(test::shareRequest());
        QPointer<ShareWindow> window = controller.window();
        QVERIFY(window);
        // Focus and key presses depend on an active window, so the test waits for it.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The key goes to the focused widget, as it would for a user, or to the window itself when
        // nothing has focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.data();
        QVERIFY(target->window() == window);
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The QPointer turns null once the window is deleted, so this waits for deletion and not
        // just for hiding.
        QTRY_VERIFY(!window);
        QCOMPARE(controller.window(), nullptr);
    }
};

QTEST_MAIN(TestShareWindow)
#include "tst_share_window.moc"
