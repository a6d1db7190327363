// Where the keyboard goes while the user works in the panel, under a window manager (openbox) as on
// a desktop: clicks on a tile or the header leave it with the window the user types in, a click in
// a text field or a selected tile takes it, and folding the panel or quitting hands it back; the
// panel's tooltips show though it is never the active window. Keys are typed and the pointer moved
// as a user would (xdotool), and the check is where they land.
#include "app/running_app_fixture.h"
#include "notch/canvas/panel_key_monitor.h"
#include "notch/canvas/widget_canvas.h"
#include "notch/panel/notch_header.h"
#include "notch/window/notch_panel.h"
#include "panes/browser/widget_browser_pane.h"
#include "panes/catalogue/widget_catalogue_model.h"
#include "support/desktop_session.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

using namespace bl;
using bl::test::clickAt;
using bl::test::xdotool;
using namespace Qt::StringLiterals;

namespace {

void type(const QString& text) { xdotool({ u"type"_s, u"--delay"_s, u"30"_s, text }); }

// The middle of `widget` on the screen.
QPoint centreOf(const QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

} // namespace

class TestPanelKeyboard : public QObject, public test::RunningAppFixture {
    Q_OBJECT

private slots:
    void init() { setUpEnvironment(); }
    void cleanup()
    {
        closeApp();
        m_other.reset();
        m_wm.reset();
    }

    void onlyTextFieldsTakeTheKeyboardAndFoldingGivesItBack();
    void theGridsKeysTakeTheKeyboardOnlyWhileUnfolded();
    void quittingWhileThePanelHoldsTheKeyboardGivesItBack();
    void tooltipsShowOnTheHoverUnfoldedPanel_data();
    void tooltipsShowOnTheHoverUnfoldedPanel();

private:
    NotchPanel* panel() const { return controller().panel(); }

    // Waits until `widget` has stopped moving in the panel for a few looks.
    void waitUntilStill(const QWidget* widget) const
    {
        QRect last;
        int still = 0;
        const auto settled = [&] {
            const QRect frame(widget->mapTo(panel(), QPoint(0, 0)), widget->size());
            still = frame == last && widget->isVisible() ? still + 1 : 0;
            last = frame;
            return still >= 4;
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
    }

    // openbox, the window the user types in (active, below the panel), and the app running with a
    // Stripe tile "w1", unfolded as a hover unfolds it or pinned open; returns the tile's canvas.
    NotchWidgetCanvas* startOnDesktop(bool pinned);

    // Opens the widget browser and clicks in its search field.
    QLineEdit* clickInBrowserSearch();

    std::unique_ptr<test::WindowManager> m_wm;
    std::unique_ptr<QWidget> m_other;
    QLineEdit* m_typed = nullptr;
};

NotchWidgetCanvas* TestPanelKeyboard::startOnDesktop(bool pinned)
{
    m_wm = std::make_unique<test::WindowManager>();
    const QString failed = m_wm->start();
    [&] { QVERIFY2(failed.isEmpty(), qPrintable(failed)); }();
    if (!failed.isEmpty())
        return nullptr;

    m_other = std::make_unique<QWidget>();
    m_other->setWindowTitle(u"Other"_s);
    m_other->setGeometry(100, 760, 400, 120);
    m_typed = new QLineEdit(m_other.get());
    (new QVBoxLayout(m_other.get()))->addWidget(m_typed);
    m_other->show();
    if (!QTest::qWaitForWindowExposed(m_other.get()))
        return nullptr;
    clickAt(centreOf(m_typed));
    [&] { QTRY_VERIFY(m_other->isActiveWindow() && m_typed->hasFocus()); }();

    // A Stripe tile on the user's first Stripe account.
    makeEnvironment();
    signIn();
    WidgetCatalogueModel catalogue;
    test::run(catalogue.load(m_env.get()));
    const std::optional<ConnectorEntry> stripe = catalogue.entry(u"stripe"_s);
    if (!stripe || stripe->metrics.isEmpty() || stripe->connections.isEmpty())
        return nullptr;
    m_env.reset();
    NotchWidget widget = test::metricWidget(
        u"w1"_s, u"stripe"_s, stripe->connections.constFirst().id, stripe->metrics.constFirst().id);
    widget.size = WidgetSize::twoByTwo;
    writeLayout({ widget });

    launchApp();
    if (QTest::currentTestFailed())
        return nullptr;
    if (pinned)
        controller().expandPinned();
    else
        controller().expand(); // what resting on the notch does
    [&] { QTRY_VERIFY(panel() && panel()->findChild<NotchWidgetCanvas*>()); }();
    auto* canvas = panel() ? panel()->findChild<NotchWidgetCanvas*>() : nullptr;
    if (!canvas)
        return nullptr;
    [&] { QTRY_VERIFY(canvas->isVisible() && canvas->drawnRect(u"w1"_s)); }();
    waitUntilStill(canvas);
    return QTest::currentTestFailed() ? nullptr : canvas;
}

QLineEdit* TestPanelKeyboard::clickInBrowserSearch()
{
    m_env->notch().showBrowser();
    [&] { QTRY_VERIFY(panel()->findChild<WidgetBrowserPane*>()); }();
    auto* browser = panel()->findChild<WidgetBrowserPane*>();
    if (!browser)
        return nullptr;
    QLineEdit* search = browser->searchField();
    [&] { QTRY_VERIFY(search->isVisible()); }();
    waitUntilStill(search);
    if (QTest::currentTestFailed())
        return nullptr;
    clickAt(centreOf(search));
    return search;
}

void TestPanelKeyboard::onlyTextFieldsTakeTheKeyboardAndFoldingGivesItBack()
{
    NotchWidgetCanvas* canvas = startOnDesktop(true);
    QVERIFY(canvas);

    // A click on the tile and one on the header's title: what is typed next goes to the other window.
    clickAt(canvas->mapToGlobal(canvas->drawnRect(u"w1"_s)->center().toPoint()));
    type(u"ab"_s);
    QTRY_COMPARE(m_typed->text(), u"ab"_s);
    auto* header = panel()->findChild<NotchHeaderView*>();
    QVERIFY(header);
    QLabel* title = nullptr;
    for (QLabel* label : header->findChildren<QLabel*>()) {
        if (label->text() == u"Bright Ledger"_s)
            title = label;
    }
    QVERIFY(title);
    clickAt(centreOf(title));
    type(u"c"_s);
    QTRY_COMPARE(m_typed->text(), u"abc"_s);

    // A click in the widget browser's search field: the typing goes there.
    QLineEdit* search = clickInBrowserSearch();
    QVERIFY(search);
    type(u"st"_s);
    QTRY_COMPARE(search->text(), u"st"_s);
    QCOMPARE(m_typed->text(), u"abc"_s);

    // The close button folds the panel: the keyboard is the other window's again.
    header = panel()->findChild<NotchHeaderView*>();
    QVERIFY(header);
    clickAt(centreOf(header->closeButton()));
    QTRY_COMPARE(controller().presentation(), NotchPresentation::collapsed);
    type(u"d"_s);
    QTRY_COMPARE(m_typed->text(), u"abcd"_s);
    QVERIFY(m_other->isActiveWindow());
}

void TestPanelKeyboard::theGridsKeysTakeTheKeyboardOnlyWhileUnfolded()
{
    NotchWidgetCanvas* canvas = startOnDesktop(true);
    QVERIFY(canvas);

    // A double click selects the tile: Delete goes to the grid and removes it, not to the other window.
    const QPoint tile = canvas->mapToGlobal(canvas->drawnRect(u"w1"_s)->center().toPoint());
    xdotool({ u"mousemove"_s, QString::number(tile.x()), QString::number(tile.y()), u"click"_s, u"--repeat"_s, u"2"_s,
        u"--delay"_s, u"60"_s, u"1"_s });
    QTRY_VERIFY(panel()->keyboard().holdsKeyboard());
    xdotool({ u"key"_s, u"Delete"_s });
    QTRY_VERIFY(!canvas->drawnRect(u"w1"_s));
    type(u"x"_s);
    QTest::qWait(200);
    QCOMPARE(m_typed->text(), QString());

    // Folded, it hands the keyboard back, and a late ask for the grid's keys does not take it again.
    controller().unpinAndCollapse();
    QTRY_COMPARE(controller().presentation(), NotchPresentation::collapsed);
    QTRY_VERIFY(!panel()->keyboard().holdsKeyboard());
    QEvent wanted(PanelKeyMonitor::keysWantedEvent());
    QCoreApplication::sendEvent(panel(), &wanted);
    type(u"ab"_s);
    QTRY_COMPARE(m_typed->text(), u"ab"_s);
    QVERIFY(!panel()->keyboard().holdsKeyboard());
}

void TestPanelKeyboard::quittingWhileThePanelHoldsTheKeyboardGivesItBack()
{
    QVERIFY(startOnDesktop(true));
    QLineEdit* search = clickInBrowserSearch();
    QVERIFY(search);
    type(u"st"_s);
    QTRY_COMPARE(search->text(), u"st"_s);
    QVERIFY(panel()->keyboard().holdsKeyboard());

    closeApp();
    type(u"ab"_s);
    QTRY_COMPARE(m_typed->text(), u"ab"_s);
    QVERIFY(m_other->isActiveWindow());
}

void TestPanelKeyboard::tooltipsShowOnTheHoverUnfoldedPanel_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("the bell") << u"bell"_s;
    QTest::newRow("the gear") << u"gear"_s;
}

void TestPanelKeyboard::tooltipsShowOnTheHoverUnfoldedPanel()
{
    QFETCH(QString, button);
    QVERIFY(startOnDesktop(false));
    auto* header = panel()->findChild<NotchHeaderView*>();
    QVERIFY(header);
    const QWidget* target = button == u"bell"_s ? header->bellButton() : header->settingsButton();
    QVERIFY(!target->toolTip().isEmpty());
    waitUntilStill(target);
    if (QTest::currentTestFailed())
        return;

    // The pointer rests on the button while the other window stays the active one.
    const QPoint at = centreOf(target);
    xdotool({ u"mousemove"_s, QString::number(at.x() - 3), QString::number(at.y()) });
    xdotool({ u"mousemove"_s, QString::number(at.x()), QString::number(at.y()) });
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 5000);
    QCOMPARE(QToolTip::text(), target->toolTip());
    QVERIFY(m_other->isActiveWindow());
    QCOMPARE(controller().presentation(), NotchPresentation::expanded);
}

QTEST_MAIN(TestPanelKeyboard)
#include "tst_panel_keyboard.moc"
