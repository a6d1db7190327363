// The panel as the application builds it, looked at: the widget browser opened the way the panel's
// "+" opens it (its factory builds the pane before the panel places it), drawn at scale 1 and 2 and
// written as images for a person to look at, with its scroll bars, tool buttons and menus measured.
#include "app/running_app_fixture.h"
#include "notch/window/notch_panel.h"
#include "panes/browser/widget_browser_pane.h"
#include "platform/gui/popup_style.h"
#include "support/popup_probe.h"
#include "tiles/theme.h"

#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

class TestPanelLook : public QObject, public test::RunningAppFixture {
    Q_OBJECT

private slots:
    void init() { setUpEnvironment(); }
    void cleanup()
    {
        test::closePopups();
        closeApp();
    }

    void theBrowsersBarsButtonsAndMenusAreThePanels();

private:
    NotchPanel* panel() const { return m_notch->controller().panel(); }

    // The panel window drawn at `scale` as the screen shows it over a dark desktop.
    QImage drawnPanel(qreal scale) const
    {
        QImage image((QSizeF(panel()->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(QColor(28, 28, 30));
        QPainter painter(&image);
        panel()->render(&painter, {}, {}, QWidget::DrawChildren);
        return image;
    }
};

void TestPanelLook::theBrowsersBarsButtonsAndMenusAreThePanels()
{
    launchApp();
    if (QTest::currentTestFailed())
        return;
    m_env->notch().showBrowser();
    QTRY_VERIFY(panel() && panel()->findChild<WidgetBrowserPane*>());
    auto* pane = panel()->findChild<WidgetBrowserPane*>();
    QTRY_VERIFY_WITH_TIMEOUT(pane->model().state().isLoaded(), 10000);
    // The panel has opened to the browser's size, the pane has stopped moving, and the grid
    // overflows it.
    QTRY_VERIFY(pane->isVisible() && !test::shownScrollBars(pane).isEmpty());
    QRect last;
    int still = 0;
    const auto settled = [&] {
        const QRect frame(pane->mapTo(panel(), QPoint(0, 0)), pane->size());
        still = frame == last && panel()->rect().contains(frame) ? still + 1 : 0;
        last = frame;
        return still >= 4;
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);

    // Something typed shows the field's clear button.
    QTest::keyClicks(pane->searchField(), u"r"_s);
    QToolButton* clear = nullptr;
    for (QToolButton* button : pane->findChildren<QToolButton*>()) {
        if (button->isVisible())
            clear = button;
    }
    QVERIFY(clear);
    QTRY_VERIFY(!test::shownScrollBars(pane).isEmpty());

    for (const qreal scale : { 1.0, 2.0 }) {
        const QImage image = drawnPanel(scale);
        test::saveArtifact(image, u"panel-widget-browser@%1x"_s.arg(int(scale)));
        QStringList faults = test::scrollBarsFaults(panel(), image, PopupStyle::scrollBarExtent);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        faults = test::toolButtonFaults(clear, scale, u"panel-clear-button@%1x"_s.arg(int(scale)));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
    }

    QMenu* menu = test::openContextMenu(pane->searchField());
    QVERIFY(menu);
    const QStringList faults = test::lookOfOpenPopup(
        menu, test::menuRows(menu), NotchTheme::popupColours(), 2, u"panel-widget-browser-search-menu@2x"_s);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
}

QTEST_MAIN(TestPanelLook)
#include "tst_panel_look.moc"
