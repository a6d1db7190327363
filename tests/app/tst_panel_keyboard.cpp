// Where the keyboard goes while the user works in the panel, under a window manager (openbox) as on
// a desktop: clicks on a tile or the header leave it with the window the user types in, a click in
// a text field takes it, and folding the panel hands it back. Keys are typed as a user would
// (xdotool), and the check is where they land.
#include "app/running_app_fixture.h"
#include "notch/canvas/widget_canvas.h"
#include "notch/panel/notch_header.h"
#include "notch/window/notch_panel.h"
#include "panes/browser/widget_browser_pane.h"
#include "panes/catalogue/widget_catalogue_model.h"
#include "support/desktop_session.h"

#include <QLabel>
#include <QLineEdit>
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
    void cleanup() { closeApp(); }

    void onlyTextFieldsTakeTheKeyboardAndFoldingGivesItBack();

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
};

void TestPanelKeyboard::onlyTextFieldsTakeTheKeyboardAndFoldingGivesItBack()
{
    test::WindowManager wm;
    const QString failed = wm.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // The window the user types in, below the panel.
    QWidget other;
    other.setWindowTitle(u"Other"_s);
    other.setGeometry(100, 760, 400, 120);
    auto* typed = new QLineEdit(&other);
    (new QVBoxLayout(&other))->addWidget(typed);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    clickAt(centreOf(typed));
    QTRY_VERIFY(other.isActiveWindow() && typed->hasFocus());

    // A Stripe tile on the user's first Stripe account.
    makeEnvironment();
    signIn();
    WidgetCatalogueModel catalogue;
    test::run(catalogue.load(m_env.get()));
    const std::optional<ConnectorEntry> stripe = catalogue.entry(u"stripe"_s);
    QVERIFY(stripe && !stripe->metrics.isEmpty() && !stripe->connections.isEmpty());
    m_env.reset();
    NotchWidget widget = test::metricWidget(
        u"w1"_s, u"stripe"_s, stripe->connections.constFirst().id, stripe->metrics.constFirst().id);
    widget.size = WidgetSize::twoByTwo;
    writeLayout({ widget });

    launchApp();
    if (QTest::currentTestFailed())
        return;
    controller().expandPinned();
    QTRY_VERIFY(panel() && panel()->findChild<NotchWidgetCanvas*>());
    auto* canvas = panel()->findChild<NotchWidgetCanvas*>();
    QTRY_VERIFY(canvas->isVisible() && canvas->drawnRect(u"w1"_s));
    waitUntilStill(canvas);
    if (QTest::currentTestFailed())
        return;

    // A click on the tile and one on the header's title: what is typed next goes to the other window.
    clickAt(canvas->mapToGlobal(canvas->drawnRect(u"w1"_s)->center().toPoint()));
    type(u"ab"_s);
    QTRY_COMPARE(typed->text(), u"ab"_s);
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
    QTRY_COMPARE(typed->text(), u"abc"_s);

    // A click in the widget browser's search field: the typing goes there.
    m_env->notch().showBrowser();
    QTRY_VERIFY(panel()->findChild<WidgetBrowserPane*>());
    QLineEdit* search = panel()->findChild<WidgetBrowserPane*>()->searchField();
    QTRY_VERIFY(search->isVisible());
    waitUntilStill(search);
    if (QTest::currentTestFailed())
        return;
    clickAt(centreOf(search));
    type(u"st"_s);
    QTRY_COMPARE(search->text(), u"st"_s);
    QCOMPARE(typed->text(), u"abc"_s);

    // The close button folds the panel: the keyboard is the other window's again.
    header = panel()->findChild<NotchHeaderView*>();
    QVERIFY(header);
    clickAt(centreOf(header->closeButton()));
    QTRY_COMPARE(controller().presentation(), NotchPresentation::collapsed);
    type(u"d"_s);
    QTRY_COMPARE(typed->text(), u"abcd"_s);
    QVERIFY(other.isActiveWindow());
}

QTEST_MAIN(TestPanelKeyboard)
#include "tst_panel_keyboard.moc"
