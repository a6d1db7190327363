#include "base/clock.h"
#include "checkered_desktop.h"
#include "core/logic/notch_geometry.h"
#include "notch/panel/notch_shape.h"
#include "notch/window/hit_testing_container.h"
#include "notch/window/notch_hover_monitor.h"
#include "notch/window/notch_panel.h"
#include "platform/gui/x11_window.h"
#include "platform/screens.h"
#include "support/desktop_session.h"
#include "support/image_probe.h"

#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QtTest>

using namespace bl;
using bl::test::clickAt;
using bl::test::xdotool;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Records the global positions of the presses it receives.
template <class Base> class PressRecorder : public Base {
public:
    using Base::Base;
    QList<QPoint> presses;

protected:
    void mousePressEvent(QMouseEvent* event) override { presses.append(event->globalPosition().toPoint()); }
};

// A checkered window under the panel, so clicks that pass through land somewhere visible.
class Background : public PressRecorder<QWidget> {
protected:
    void paintEvent(QPaintEvent*) override { test::paintCheckers(*this); }
};

// The panel's content for the test: the notch outline over the active rect.
class Content : public PressRecorder<HitTestingContainerView> {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintNotchShape(p, NotchShape { 12, 22 }, activeHitRect());
    }
};

} // namespace

class TestNotchWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!isX11())
            QSKIP("needs an X server (runs under xvfb-run)");
    }

    void clicksPassThroughOutsideTheActiveRect()
    {
        const QList<ScreenInfo> screens = connectedScreens();
        QVERIFY(!screens.isEmpty());
        const NotchGeometry geometry = NotchGeometryResolver::geometry(screens.first());
        const QRect screen = screens.first().frame.toRect();

        Background below;
        below.setWindowFlags(Qt::FramelessWindowHint);
        below.setGeometry(screen.x(), screen.y(), screen.width(), 720);
        below.show();
        QVERIFY(QTest::qWaitForWindowExposed(&below));

        auto* content = new Content;
        NotchPanel panel(content);
        panel.place(geometry);
        panel.show();
        panel.raise();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        // At the top centre of the screen.
        const QRect frame = panel.geometry();
        QCOMPARE(frame.size(), NotchPanel::panelSize);
        QCOMPARE(frame.top(), screen.top());
        QCOMPARE(frame.center().x() + 1, screen.center().x() + 1);
        QVERIFY(!panel.isActiveWindow());

        // Collapsed: only the notch zone takes the pointer, and crossing it reports an arrival.
        const QRectF zone = NotchPanel::notchZone(geometry.hasNotch, geometry.notchRect.size());
        content->setActiveHitRect(zone);
        QList<NotchHoverMonitor::Event> events;
        SystemClock clock;
        NotchHoverMonitor monitor([&](NotchHoverMonitor::Event e) { events.append(e); }, clock);
        monitor.triggerScreenRect = [&] { return zone.translated(frame.topLeft()); };
        monitor.attach(content, zone);
        content->onPointerEntered = [&] { monitor.pointerEntered(); };
        content->onPointerExited = [&] { monitor.pointerExited(); };

        const QPoint inZone = frame.topLeft() + zone.center().toPoint();
        const QPoint underZone = frame.topLeft() + QPoint(int(zone.center().x()), 100);
        clickAt(underZone);
        QTRY_COMPARE(below.presses, QList<QPoint>({ underZone }));
        QVERIFY(content->presses.isEmpty());

        xdotool({ u"mousemove"_s, QString::number(inZone.x()), QString::number(inZone.y()) });
        QTRY_COMPARE(events, QList<NotchHoverMonitor::Event>({ NotchHoverMonitor::Event::shouldExpand }));
        clickAt(inZone);
        QTRY_COMPARE(content->presses, QList<QPoint>({ inZone }));
        QCOMPARE(below.presses.size(), 1);

        // Expanded: a larger active rect takes over at once.
        const QRectF expanded(200, 0, 500, 260);
        content->setActiveHitRect(expanded);
        content->update();
        const QPoint inside = frame.topLeft() + QPoint(450, 200);
        const QPoint besideInPanel = frame.topLeft() + QPoint(750, 200);
        const QPoint belowInPanel = frame.topLeft() + QPoint(450, 400);
        clickAt(inside);
        QTRY_COMPARE(content->presses.size(), 2);
        QCOMPARE(content->presses.last(), inside);
        clickAt(besideInPanel);
        clickAt(belowInPanel);
        QTRY_COMPARE(below.presses.size(), 3);
        QCOMPARE(below.presses.mid(1), QList<QPoint>({ besideInPanel, belowInPanel }));
        QCOMPARE(content->presses.size(), 2);

        // Moving away leaves the tracking area.
        xdotool({ u"mousemove"_s, QString::number(inside.x()), u"600"_s });
        QTRY_VERIFY(!monitor.trackingArea()->isInside());

        // A screenshot of the screen's top for a person to look at.
        QTest::qWait(100);
        const QImage shot
            = QGuiApplication::primaryScreen()->grabWindow(0, screen.x(), screen.y(), screen.width(), 720).toImage();
        test::saveArtifact(shot, u"notch_panel_over_pattern"_s);
        const QColor body = shot.pixelColor(frame.topLeft() + QPoint(450, 100));
        QVERIFY2(body.lightness() < 80, qPrintable(body.name())); // the dark panel body
        // Inside the panel's window but outside its active rect the pattern shows, compositor or not.
        const QColor pattern = shot.pixelColor(belowInPanel - screen.topLeft());
        QCOMPARE(pattern, below.grab().toImage().pixelColor(belowInPanel - below.geometry().topLeft()));
    }

    // Under a window manager, as on a desktop: showing the panel leaves the keyboard with the
    // window the user works in, and a click in one of the panel's text fields lets the user type
    // there.
    void aClickedTextFieldTakesTheKeyboard()
    {
        test::WindowManager wm;
        const QString failed = wm.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        QWidget other;
        other.setWindowTitle(u"Other"_s);
        other.setGeometry(400, 500, 300, 200);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        clickAt(other.geometry().center());
        QTRY_VERIFY(other.isActiveWindow());

        auto* content = new HitTestingContainerView;
        auto* field = new QLineEdit(content);
        field->setGeometry(300, 40, 300, 28);
        NotchPanel panel(content);
        panel.place(NotchGeometryResolver::geometry(connectedScreens().first()));
        content->setActiveHitRect(QRectF(200, 0, 500, 120));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTest::qWait(200);
        QVERIFY(other.isActiveWindow());
        QVERIFY(!panel.isActiveWindow());

        clickAt(field->mapToGlobal(field->rect().center()));
        xdotool({ u"type"_s, u"--delay"_s, u"20"_s, u"stripe"_s });
        QTRY_COMPARE(field->text(), u"stripe"_s);
    }
};

QTEST_MAIN(TestNotchWindow)
#include "tst_notch_window.moc"
