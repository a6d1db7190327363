/*
 * Shows the controller's real panel on an X server above a checkered desktop and judges it by
 * screen grabs and window properties. The clock and the screens are the system's own and the
 * pointer is moved with xdotool, so results are polled with QTRY checks rather than stepped. The
 * pattern under the panel tells drawn pixels from bare ones: where nothing is drawn, one of its
 * two colours must show. Each test sets up its platform objects first, then the controller, which
 * keeps their addresses, and ends with teardown.
 */
#include "base/clock.h"
#include "checkered_desktop.h"
#include "notch/model/notch_layout_model.h"
#include "notch/panel/drop_banner.h"
#include "notch/panel/notch_content_sizes.h"
#include "notch/panel/notch_content_view.h"
#include "notch/panel/notch_header.h"
#include "notch/panel/notch_shape.h"
#include "notch/window/notch_panel.h"
#include "notch/window/notch_window_controller.h"
#include "platform/gui/x11_window.h"
#include "platform/screen_source.h"
#include "support/image_probe.h"
#include "tiles/tile_samples.h"

#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A checkered desktop under the panel.
class Desktop : public QWidget {
public:
    // Covers the screen's top 720 pixels; false when the window system never shows it.
    bool showOn(const QRect& screen)
    {
        // Without a frame the pattern starts exactly at the screen's corner, and its 720 rows
        // reach below the 680 high panel window.
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(screen.x(), screen.y(), screen.width(), 720);
        show();
        return QTest::qWaitForWindowExposed(this);
    }

protected:
    void paintEvent(QPaintEvent*) override { test::paintCheckers(*this); }
};

// Stands in for the panel's content: draws the notch outline at the size of the presentation and
// reports that size, as the real content does.
class StandInContent : public QWidget {
public:
    // Subscribes to the changes that alter the drawing. No size is reported until the first of
    // them arrives.
    explicit StandInContent(NotchViewModel& view)
        : m_view(&view)
    {
        const auto refresh = [this] {
            const bool expanded = m_view->presentation() == NotchPresentation::expanded;
            // The controller learns the open area from this report, and it decides when the
            // pointer has left. All presentations other than expanded report the small 120 × 6
            // pill, the banner included.
            m_view->setVisiblePanelSize(expanded ? QSizeF(672, 300) : QSizeF(120, 6));
            update();
        };
        connect(&view, &NotchViewModel::presentationChanged, this, refresh);
        connect(&view, &NotchViewModel::bannerIsOpenChanged, this, refresh);
        connect(&view, &NotchViewModel::bannerAlertChanged, this, refresh);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The view model belongs to the controller and may go first; the QPointer is then null and
        // nothing is painted.
        if (!m_view)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // All shapes are centred on the widget. At a width of 900 the middle is 450, and the
        // expanded outline runs from 114 to 786.
        const double mid = width() / 2.0;
        switch (m_view->presentation()) {
        case NotchPresentation::expanded:
            paintNotchShape(p, NotchShape { 28, 26 }, QRectF(mid - 336, 0, 672, 300));
            break;
        case NotchPresentation::banner: {
            paintNotchShape(p, NotchShape { 0, 3 }, QRectF(mid - 60, 0, 120, 6));
            // The rectangle comes from the controller's own function, so the painted pill and the
            // controller's idea of it cannot drift apart.
            const QRectF pill = NotchWindowController::bannerRect(m_view->geometry(), m_view->bannerIsOpen());
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(20, 20, 24));
            p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
            p.setBrush(QColor(0x63, 0x5b, 0xff));
            // A disc 26 across, 3 from the left end and centred vertically: in a pill 32 high it
            // would start (32 - 26) / 2 = 3 below the top.
            p.drawEllipse(QRectF(pill.left() + 3, pill.top() + (pill.height() - 26) / 2, 26, 26));
            break;
        }
        case NotchPresentation::collapsed:
        case NotchPresentation::hinting:
            paintNotchShape(p, NotchShape { 0, 3 }, QRectF(mid - 60, 0, 120, 6));
            break;
        }
    }

private:
    QPointer<NotchViewModel> m_view;
};

// Moves the real pointer, so the window gets its enter and leave events from the X server. The
// exit code must be 0; a missing xdotool fails here too. A failed comparison returns from this
// helper and marks the running test as failed.
void moveTo(QPoint global)
{
    QCOMPARE(
        QProcess::execute(u"xdotool"_s, { u"mousemove"_s, QString::number(global.x()), QString::number(global.y()) }),
        0);
}

// Move and click go to xdotool in one run, so the pointer is already in place when the button is
// pressed.
void clickAt(QPoint global)
{
    QCOMPARE(QProcess::execute(u"xdotool"_s,
                 { u"mousemove"_s, QString::number(global.x()), QString::number(global.y()), u"click"_s, u"1"_s }),
        0);
}

// The checkered desktop's orange or blue, not black and not the panel.
bool isDesktop(const QColor& c)
{
    // A channel may differ by up to 5 from the painted value, so 0xe8 (232) accepts 227 to 237.
    // All three channels have to fit the same colour.
    const auto near = [&c](int r, int g, int b) {
        return std::abs(c.red() - r) < 6 && std::abs(c.green() - g) < 6 && std::abs(c.blue() - b) < 6;
    };
    return near(0xe8, 0x6a, 0x3c) || near(0x3c, 0x8a, 0xe8);
}

// The image starts at the screen's own corner, so points looked up in it are relative to the
// screen, not global. Only the top 400 rows are taken; points further down are outside it.
QImage screenTop(const QRect& screen)
{
    QTest::qWait(150); // let the window system draw
    return QGuiApplication::primaryScreen()->grabWindow(0, screen.x(), screen.y(), screen.width(), 400).toImage();
}

// The window's property `name` as 32-bit values (atoms or cardinals); empty when it has none.
QList<quint32> windowProperty(QWindow* window, const QByteArray& name)
{
    // The interface exists only on the X11 platform, which is why initTestCase skips the whole run
    // elsewhere.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    // With 0 as the second argument the server creates an atom it does not know yet, so the name
    // always leads to a property that can be asked for.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr);
    const xcb_atom_t property = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(atom);
    // Accepts any type and reads at most 64 units of 32 bits, far more than the properties asked
    // for here hold.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, xcb_window_t(window->winId()), property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
        nullptr);
    QList<quint32> values;
    // A property that is not set comes back with format 0, and one of 8 or 16 bit items cannot be
    // read as quint32. Both give an empty list.
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
        // The length is in bytes: three atoms are 12 bytes, and 12 / 4 gives 3 values. They are
        // copied out before the reply is freed.
        values = QList<quint32>(data, data + xcb_get_property_value_length(reply) / 4);
    }
    // xcb hands its replies over to the caller, who frees them; free accepts the null of a failed
    // request.
    free(reply);
    return values;
}

// Looks an atom up without creating it, through the 1 in the request. An unknown name gives 0,
// which is no valid atom, so a search for it in a state list finds nothing.
quint32 atomNamed(const QByteArray& name)
{
    xcb_connection_t* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()), nullptr);
    const quint32 value = atom ? atom->atom : 0;
    free(atom);
    return value;
}

// Whether the grab of the screen's top shows the desktop at `point`.
bool desktopAt(const QImage& shot, QPointF point) { return isDesktop(shot.pixelColor(point.toPoint())); }

} // namespace

// These tests need the screen and the pointer to themselves, because another window above the
// panel or a moved mouse would change the grabs.
class TestWindowControllerGui : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class, so none of the X11 helpers runs on
        // another platform.
        if (!isX11())
            QSKIP("needs an X server (runs under xvfb-run)");
    }

    void hoverExpandsAndLeavingCollapses()
    {
        SystemClock clock;
        SystemScreenSource screens;
        // The second argument is a callback that receives layouts; here it does nothing, so no
        // layout leaves the test.
        NotchLayoutModel model(NotchLayout(), [](const NotchLayout&) {});
        AppSettings settings;
        // Short delays keep the test quick on the real clock, while still leaving a dwell and a
        // collapse delay to go through.
        settings.hoverDwellMilliseconds = 150;
        settings.collapseDelayMilliseconds = 200;
        NotchWindowController::Platform platform;
        platform.clock = &clock;
        platform.screens = &screens;
        NotchWindowController controller(&model, settings, platform);
        controller.setContentFactory([](NotchLayoutModel&, NotchViewModel& view) -> std::unique_ptr<QWidget> {
            return std::make_unique<StandInContent>(view);
        });

        const QRect screen = screens.screens().first().frame.toRect();
        Desktop desktop;
        QVERIFY(desktop.showOn(screen));
        // The pointer starts away from the notch, since one already resting there could open the
        // panel before the collapsed state is grabbed.
        moveTo(screen.topLeft() + QPoint(screen.width() / 2, 600));

        controller.startObserving();
        NotchPanel* panel = controller.panel();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QCOMPARE(panel->geometry().top(), screen.top());
        // Showing the panel must not take the keyboard focus from the window the user is working
        // in.
        QVERIFY(!panel->isActiveWindow());
        test::saveArtifact(screenTop(screen), u"controller_collapsed"_s);

        // The pointer rests on the notch: the panel unfolds after the dwell.
        const QPoint notch = screen.topLeft() + QPoint(screen.width() / 2, 5);
        // Five pixels below the top edge is inside the trigger zone. From here the dwell runs in
        // real time, so the next check polls.
        moveTo(notch);
        QTRY_COMPARE(controller.presentation(), NotchPresentation::expanded);
        QCOMPARE(controller.container()->activeHitRect(), QRectF(0, 0, 900, 680));
        const QImage expanded = screenTop(screen);
        test::saveArtifact(expanded, u"controller_expanded"_s);
        // Row 150 is halfway down the 300 high body. Both colours of the pattern have a lightness
        // of (232 + 60) / 2 = 146, far above the limit of 80.
        QVERIFY(expanded.pixelColor(screen.width() / 2, 150).lightness() < 80); // the dark panel body

        // Inside the open panel it stays open; below it, it folds after the delay.
        moveTo(screen.topLeft() + QPoint(screen.width() / 2, 200));
        // Half a second is more than twice the collapse delay, so a collapse wrongly started by
        // this move would have finished by now.
        QTest::qWait(500);
        QCOMPARE(controller.presentation(), NotchPresentation::expanded);
        // Row 600 is still inside the 680 high window but below the reported 300, so folding here
        // shows that the reported size counts and not the window's.
        moveTo(screen.topLeft() + QPoint(screen.width() / 2, 600));
        QTRY_COMPARE(controller.presentation(), NotchPresentation::collapsed);
        const QImage collapsed = screenTop(screen);
        // The same pixel that showed the body must have changed, which holds whichever colour of
        // the pattern lies there.
        QVERIFY(collapsed.pixelColor(screen.width() / 2, 150) != expanded.pixelColor(screen.width() / 2, 150));

        // An alert drops out of the notch, opens, and withdraws after its time.
        NotchAlert alert;
        alert.id = u"a1"_s;
        alert.provider = u"stripe"_s;
        alert.title = u"Payout sent"_s;
        controller.showBanner(alert, 0.6);
        QTRY_VERIFY(controller.view()->bannerIsOpen());
        test::saveArtifact(screenTop(screen), u"controller_banner_open"_s);
        QTRY_COMPARE(controller.presentation(), NotchPresentation::collapsed);
        // The presentation and the alert are polled one after the other because the alert need not
        // be cleared in the same moment as the panel folds.
        QTRY_VERIFY(!controller.view()->bannerAlert());

        controller.teardown();
        QVERIFY(!controller.panel());
    }

    // Without a compositor only what the content draws is shown: the desktop stays visible right
    // beside the expanded panel, though the whole 900 × 680 window takes the clicks.
    void expandedPanelShowsOnlyItsContent()
    {
        SystemClock clock;
        SystemScreenSource screens;
        // Fills in the id and grid position that the sample widget leaves to the caller.
        const auto placed = [](QString id, WidgetSize size, ChartKind chart, QString title, qint64 col, qint64 row) {
            NotchWidget w = test::widgetOf(size, chart, title);
            w.id = std::move(id);
            w.col = col;
            w.row = row;
            return w;
        };
        NotchLayout layout;
        // The widgets fill a small grid without overlap: columns 0 to 5 in the first row, with the
        // last one placed under the first and the second beside both.
        layout.widgets = { placed(u"mrr"_s, WidgetSize::twoByOne, ChartKind::sparkline, u"MRR"_s, 0, 0),
            placed(u"plans"_s, WidgetSize::twoByTwo, ChartKind::ranked, u"Revenue by plan"_s, 2, 0),
            placed(u"churn"_s, WidgetSize::oneByOne, ChartKind::none, u"Churn"_s, 4, 0),
            placed(u"ratio"_s, WidgetSize::oneByOne, ChartKind::gauge, u"Conversion"_s, 5, 0),
            placed(u"arr"_s, WidgetSize::twoByOne, ChartKind::bars, u"ARR"_s, 0, 1) };
        NotchLayoutModel model(layout, [](const NotchLayout&) {});
        NotchWindowController::Platform platform;
        platform.clock = &clock;
        platform.screens = &screens;
        NotchWindowController controller(&model, AppSettings(), platform);

        const QRect screen = screens.screens().first().frame.toRect();
        Desktop desktop;
        QVERIFY(desktop.showOn(screen));
        // Row 700 lies below the 680 high window, so hovering plays no part and the panel opens
        // and folds by calls alone.
        moveTo(screen.topLeft() + QPoint(screen.width() / 2, 700));

        controller.startObserving();
        NotchPanel* panel = controller.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        // With a compositing manager the translucent window is blended by it, so the grab would
        // not depend on the outline that is checked here. The window must be exposed before it has
        // a handle to ask about.
        if (hasCompositingManager(panel->windowHandle()))
            QSKIP("a compositing manager draws translucency itself");
        NotchTileData tiles;
        tiles.states = { { u"mrr"_s, TileState::value(test::revenueSeries()) },
            { u"plans"_s, TileState::value(test::listSeries(test::planItems())) },
            { u"churn"_s, TileState::value(test::ratioSeries()) },
            { u"ratio"_s, TileState::value(test::ratioSeries()) },
            { u"arr"_s, TileState::value(test::revenueSeries(12)) } };
        controller.setTileData(tiles);
        // Pinned, because the pointer is outside and an ordinary expansion could fold again before
        // the grab.
        controller.expandPinned();
        auto* content = controller.container()->findChild<NotchContentView*>();
        QVERIFY(content);
        // The outline moves with the animation. Only when the presented shape has reached its
        // target do the points below match the grab.
        QTRY_VERIFY(content->presented() == content->target());

        // The visible shape follows the outline as drawn, well inside the click area.
        const QPoint offset = content->mapTo(panel, QPoint(0, 0));
        // The outline is empty when none has been set, so it is checked before the next line
        // dereferences it.
        QVERIFY(controller.container()->visibleOutline());
        QCOMPARE(*controller.container()->visibleOutline(), content->visibleOutline().translated(offset));
        const QRectF drawn = content->panelRect().translated(offset);
        // Guards the points below: the panel must be clearly smaller than the 900 × 680 window,
        // and must fit into the 400 row grab with room to spare.
        QVERIFY(drawn.width() < 800 && drawn.height() < 500);

        const QImage shot = screenTop(screen);
        test::saveArtifact(shot, u"controller_expanded_grid"_s);
        // Goes from panel coordinates to global ones by adding the window's position, then to grab
        // coordinates by taking away the screen's corner.
        const QRect onScreen = drawn.translated(panel->geometry().topLeft() - screen.topLeft()).toAlignedRect();
        const int midY = onScreen.top() + onScreen.height() / 2;
        // Three pixels outside the panel's rectangle, but still inside the window that takes the
        // clicks.
        QVERIFY(isDesktop(shot.pixelColor(onScreen.left() - 3, midY)));
        QVERIFY(isDesktop(shot.pixelColor(onScreen.right() + 3, midY)));
        QVERIFY(isDesktop(shot.pixelColor(onScreen.center().x(), onScreen.bottom() + 3)));
        // Beside the body below the flares, and in the rounded bottom corners: inside the panel's
        // rect, outside its outline.
        QVERIFY(isDesktop(shot.pixelColor(onScreen.left() + 3, midY)));
        QVERIFY(isDesktop(shot.pixelColor(onScreen.right() - 3, midY)));
        const double shoulder = content->presented().shoulder;
        // The body starts one shoulder width in from the rectangle's left edge. One pixel further
        // in and one above the bottom is therefore still cut off by the rounded corner.
        QVERIFY(isDesktop(shot.pixelColor(onScreen.left() + int(shoulder) + 1, onScreen.bottom() - 1)));
        // Inside, the panel's dark material.
        QVERIFY(shot.pixelColor(onScreen.center().x(), onScreen.top() + 20).lightness() < 60);

        // A click on the header's refresh button reaches the application through the controller.
        int refreshes = 0;
        NotchRequests requests;
        requests.refresh = [&refreshes] { ++refreshes; };
        controller.setRequests(requests);
        const HeaderIconButton* refresh = content->header()->refreshButton();
        // A click at the real screen position has to get through the window's shape, the header
        // and the view model before it is counted. A direct call to the button would miss all
        // that.
        clickAt(refresh->mapToGlobal(refresh->rect().center()));
        QTRY_COMPARE(refreshes, 1);

        // Collapsing shrinks the shown part with the panel.
        controller.unpinAndCollapse();
        QTRY_VERIFY(content->presented() == content->target());
        const QImage folded = screenTop(screen);
        // Halfway down the old body there is no panel left once it has folded, so the pattern must
        // show again.
        QVERIFY(isDesktop(folded.pixelColor(onScreen.center().x(), midY)));
        controller.teardown();
    }

    // The panel shows on every desktop: a window manager finds it sticky, on desktop "all".
    void panelIsOnEveryDesktop()
    {
        SystemClock clock;
        SystemScreenSource screens;
        NotchLayoutModel model(NotchLayout(), [](const NotchLayout&) {});
        NotchWindowController::Platform platform;
        platform.clock = &clock;
        platform.screens = &screens;
        NotchWindowController controller(&model, AppSettings(), platform);
        controller.startObserving();
        NotchPanel* panel = controller.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        const QList<quint32> states = windowProperty(panel->windowHandle(), "_NET_WM_STATE");
        // The states are searched rather than compared as a whole, since Qt writes others into the
        // same property.
        QVERIFY(states.contains(atomNamed("_NET_WM_STATE_STICKY")));
        QVERIFY(states.contains(atomNamed("_NET_WM_STATE_ABOVE"))); // Qt's own states are kept
        QCOMPARE(windowProperty(panel->windowHandle(), "_NET_WM_DESKTOP"), QList<quint32> { 0xFFFFFFFF });
        // Shown again after being hidden, it is still there.
        panel->hide();
        // Showing maps the window again, and its state property may be written anew at that point.
        // Sticky set only once could be lost then.
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QVERIFY(windowProperty(panel->windowHandle(), "_NET_WM_STATE").contains(atomNamed("_NET_WM_STATE_STICKY")));
        controller.teardown();
    }

    // Without a compositor the drop banner and the unread dot show as drawn: the desktop stays
    // visible right outside their rounded edges, in both forms of the banner.
    void bannerAndDotShowOnlyTheirShapes()
    {
        // The platform objects come before the controller so that they are destroyed after it.
        SystemClock clock;
        SystemScreenSource screens;
        NotchLayoutModel model(NotchLayout(), [](const NotchLayout&) {});
        NotchWindowController::Platform platform;
        platform.clock = &clock;
        platform.screens = &screens;
        NotchWindowController controller(&model, AppSettings(), platform);
        const QRect screen = screens.screens().first().frame.toRect();
        Desktop desktop;
        QVERIFY(desktop.showOn(screen));
        // The pointer waits below the window, so the collapsed pill and the banner are not
        // disturbed by a hover.
        moveTo(screen.topLeft() + QPoint(screen.width() / 2, 700));

        controller.startObserving();
        NotchPanel* panel = controller.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        if (hasCompositingManager(panel->windowHandle()))
            QSKIP("a compositing manager draws translucency itself");
        auto* content = controller.container()->findChild<NotchContentView*>();
        QVERIFY(content);
        const QPoint origin = panel->geometry().topLeft() - screen.topLeft();

        // The unread dot at the trailing end of the collapsed pill; below and beside the pill, the desktop.
        NotchPanelInputs inputs = controller.inputs();
        // The record is copied, changed and set whole, so the other inputs keep their values.
        inputs.unreadAlertCount = 3;
        controller.setInputs(inputs);
        QTRY_VERIFY(content->presented() == content->target());
        const QImage dotShot = screenTop(screen);
        // The saved picture has a margin of 20 at both sides and below. There is none above, since
        // the pill touches the screen's edge.
        test::saveArtifact(dotShot.copy(QRect(origin + content->panelRect().toAlignedRect().topLeft() - QPoint(20, 0),
                               content->panelRect().toAlignedRect().size() + QSize(40, 20))),
            u"controller_unread_dot"_s);
        const QRectF pill = content->panelRect().translated(origin);
        // The dot is 4 in from the pill's end and has a radius of 2, so its centre is 6 in: a pill
        // ending at 510 has it at 504.
        const QPointF dot(pill.right() - 4 - 2, pill.center().y());
        const QColor dotColour = dotShot.pixelColor(dot.toPoint());
        QVERIFY(dotColour.blue() > dotColour.red() + 60); // the accent
        // Five below the dot's centre is already outside the thin pill, so the dot must not have
        // widened the visible shape downwards.
        QVERIFY(desktopAt(dotShot, dot + QPointF(0, 5)));
        QVERIFY(desktopAt(dotShot, QPointF(pill.right() + 2, dot.y())));

        NotchAlert alert;
        alert.id = u"a1"_s;
        alert.provider = u"stripe"_s;
        alert.title = u"Payout sent"_s;
        alert.amount = 123456;
        alert.currency = u"USD"_s;
        // The closed form comes first and the same alert is then shown again in its open form,
        // which also takes the banner through the change between them.
        for (const bool open : { false, true }) {
            // The second argument asks for the closed form, hence the negation. Thirty seconds is
            // long enough that the banner does not withdraw during the grabs.
            controller.showBanner(alert, !open, 30);
            QTRY_COMPARE(controller.view()->bannerIsOpen(), open);
            QTRY_VERIFY(content->presented() == content->target());
            // The banner has an animation apart from the panel's shape, so both must have ended
            // before its edges can be measured.
            QTRY_VERIFY(content->bannerAnimation()->state() == QAbstractAnimation::Stopped);
            const QImage shot = screenTop(screen);
            // The banner's corner is mapped into the panel and then moved by origin into the
            // coordinates of the grab.
            const QRect banner(content->banner()->mapTo(panel, QPoint(0, 0)) + origin, content->banner()->size());
            QCOMPARE(banner.size(), NotchBannerMetrics::size(open).toSize());
            test::saveArtifact(shot.copy(banner.adjusted(-16, -16, 16, 16)),
                open ? u"controller_banner_open_real"_s : u"controller_banner_closed_real"_s);
            // Just outside each rounded corner, on the diagonal: the desktop. In the middle: the banner.
            const double radius = banner.height() / 2.0;
            // On the diagonal the curve lies radius × (1 - 0.7071) from both edges. For a banner
            // 32 high that is 16 × 0.2929 = 4.69, and 2 less gives 2.69, a point still in the
            // cut-off corner.
            const double out = radius * (1 - M_SQRT1_2) - 2; // 2 pixels outside the curve
            // A QRectF ends at left + width, while a QRect's right() is one less. The copy makes
            // the four corners symmetrical for the offsets below.
            const QRectF b(banner);
            for (const QPointF corner : { b.topLeft() + QPointF(out, out), b.topRight() + QPointF(-out, out),
                     b.bottomLeft() + QPointF(out, -out), b.bottomRight() + QPointF(-out, -out) })
                QVERIFY2(desktopAt(shot, corner), qPrintable(u"at %1,%2"_s.arg(corner.x()).arg(corner.y())));
            QVERIFY(!desktopAt(shot, b.center()));
            // Together with the corner points this pins the shape from both sides: a clip that is
            // too tight fails here, one that is too wide fails above.
            QVERIFY(!desktopAt(shot, QPointF(b.left() + 3, b.center().y()))); // the edge itself is drawn
            // Between the notch and the banner, and beside the banner: the desktop.
            QVERIFY(desktopAt(shot, QPointF(b.center().x(), b.top() - 4)));
            // Three pixels past the end at mid height, where a pill reaches furthest out.
            QVERIFY(desktopAt(shot, QPointF(b.right() + 3, b.center().y())));
        }
        // Thirty seconds have not passed, so the banner is taken down by hand before the
        // controller is torn down.
        controller.dismissBanner();
        controller.teardown();
    }
};

// Creates the QApplication that the widgets and the X11 interface need, then runs the slots in the
// order they are declared.
QTEST_MAIN(TestWindowControllerGui)
#include "tst_window_controller_gui.moc"
