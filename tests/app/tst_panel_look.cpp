// The panel as the application builds it, looked at: the widget browser opened the way the panel's
// "+" opens it (its factory builds the pane before the panel places it), and a widget's configurator,
// drawn at scale 1 and 2 and written as images for a person to look at, with its scroll bars, tool
// buttons, menus and drop-downs measured.
#include "app/running_app_fixture.h"
#include "notch/panel/notch_header.h"
#include "notch/window/notch_panel.h"
#include "panes/browser/browse_card.h"
#include "panes/browser/sidebar_row.h"
#include "panes/browser/widget_browser_pane.h"
#include "panes/catalogue/widget_catalogue_model.h"
#include "panes/configurator/widget_config_panel.h"
#include "platform/gui/surface_style.h"
#include "support/surface_probe.h"
#include "tiles/theme.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QToolTip>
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
    void theConfiguratorsFieldsShareThePanelsOneStyle();
    void theBrowsersGridOpensNewResultsAtTheirStartAndClearsTheCorner();

private:
    // Waits until `pane` lies inside the panel and has stopped moving for a few looks.
    void waitUntilStill(const QWidget* pane) const
    {
        QRect last;
        int still = 0;
        const auto settled = [&] {
            const QRect frame(pane->mapTo(panel(), QPoint(0, 0)), pane->size());
            still = frame == last && panel()->rect().contains(frame) ? still + 1 : 0;
            last = frame;
            return still >= 4;
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
    }

    NotchPanel* panel() const { return m_notch->controller().panel(); }

    // Opens the widget browser in the running app and waits until its catalogue has loaded; `pane`
    // stays null when that fails.
    void openBrowser(WidgetBrowserPane*& pane)
    {
        launchApp();
        if (QTest::currentTestFailed())
            return;
        m_env->notch().showBrowser();
        QTRY_VERIFY(panel() && panel()->findChild<WidgetBrowserPane*>());
        auto* opened = panel()->findChild<WidgetBrowserPane*>();
        QTRY_VERIFY_WITH_TIMEOUT(opened->model().state().isLoaded(), 10000);
        pane = opened;
    }

    // The panel window drawn at `scale` as the screen shows it over a desktop of `desktop`.
    QImage drawnPanel(qreal scale, const QColor& desktop = QColor(28, 28, 30)) const
    {
        QImage image((QSizeF(panel()->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(desktop);
        QPainter painter(&image);
        panel()->render(&painter, {}, {}, QWidget::DrawChildren);
        return image;
    }

    // The browser sidebar's section labels and its rows' counts that read below 4.5:1 in `image`.
    QStringList quietTextFaults(WidgetBrowserPane* pane, const QImage& image) const;
};

QStringList TestPanelLook::quietTextFaults(WidgetBrowserPane* pane, const QImage& image) const
{
    QStringList faults;
    // `ink` and `groundAt` in `widget`'s coordinates; only what the sidebar shows unclipped.
    const auto check = [&](const QString& what, const QWidget* widget, const QRect& ink, QPoint groundAt) {
        const QPoint origin = widget->mapTo(panel(), QPoint(0, 0));
        const QColor ground = test::colourAt(image, origin + groundAt);
        const double contrast = test::inkContrast(image, QRectF(ink.translated(origin)), ground);
        if (contrast < 4.5)
            faults << u"%1 at %2:1"_s.arg(what).arg(contrast, 0, 'f', 2);
    };
    const auto shownWhole = [](const QWidget* widget) {
        return widget->isVisible() && widget->visibleRegion().boundingRect() == widget->rect();
    };
    QWidget* sidebar = nullptr;
    int counts = 0;
    for (QAbstractButton* button : pane->findChildren<QAbstractButton*>()) {
        const auto* row = dynamic_cast<const SidebarRow*>(button);
        const QString id = row ? row->property("connectorId").toString() : QString();
        if (!row || id.isEmpty())
            continue;
        sidebar = row->parentWidget();
        const std::optional<ConnectorEntry> entry = pane->model().entry(id);
        if (!shownWhole(row) || !entry || entry->metrics.isEmpty())
            continue;
        // The count sits at the row's right end, clear of a short title.
        check(row->text() + u"'s count"_s, row, QRect(row->width() - 16 - 22, 5, 22, row->height() - 10), { 2, 2 });
        ++counts;
    }
    int labels = 0;
    for (const QLabel* label :
        sidebar ? sidebar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly) : QList<QLabel*>()) {
        if (!shownWhole(label) || label->text().isEmpty())
            continue;
        check(label->text(), label, label->contentsRect(), { 2, 2 });
        ++labels;
    }
    if (labels == 0 || counts == 0)
        faults << u"%1 section labels and %2 counts shown"_s.arg(labels).arg(counts);
    return faults;
}

void TestPanelLook::theBrowsersBarsButtonsAndMenusAreThePanels()
{
    WidgetBrowserPane* pane = nullptr;
    openBrowser(pane);
    if (!pane)
        return;
    // The panel has opened to the browser's size, the pane has stopped moving, and the grid
    // overflows it.
    QTRY_VERIFY(pane->isVisible() && !test::shownScrollBars(pane).isEmpty());
    waitUntilStill(pane);
    if (QTest::currentTestFailed())
        return;

    // The sidebar's section labels and counts are readable, the panel over a dark desktop or a light one.
    for (const auto& [scheme, desktop] :
        { std::pair(u"dark"_s, QColor(28, 28, 30)), std::pair(u"light"_s, QColor(242, 242, 245)) }) {
        for (const qreal scale : { 1.0, 2.0 }) {
            const QImage image = drawnPanel(scale, desktop);
            test::saveArtifact(image, u"panel-widget-browser-%1@%2x"_s.arg(scheme).arg(int(scale)));
            const QStringList faults = quietTextFaults(pane, image);
            QVERIFY2(faults.isEmpty(), qPrintable(scheme + u": "_s + faults.join(u"; "_s)));
        }
    }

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
        QStringList faults = test::scrollBarsFaults(panel(), image, SurfaceStyle::scrollBarExtent);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        faults = test::toolButtonFaults(clear, scale, u"panel-clear-button@%1x"_s.arg(int(scale)));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
    }

    QMenu* menu = test::openContextMenu(pane->searchField());
    QVERIFY(menu);
    const QStringList faults = test::lookOfOpenPopup(
        menu, test::menuRows(menu), NotchTheme::surfaceColours(), 2, u"panel-widget-browser-search-menu@2x"_s);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
    test::closePopups();

    // The bell's tooltip, as the pointer resting on it asks for it: in the panel's colours.
    const auto* header = panel()->findChild<NotchHeaderView*>();
    QVERIFY(header && header->bellButton());
    QWidget* bell = header->bellButton();
    QTRY_VERIFY(bell->isVisible());
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), bell->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(bell, &help);
    QTRY_VERIFY(test::shownToolTip());
    for (const qreal scale : { 1.0, 2.0 }) {
        const QStringList tip = test::toolTipFaults(
            test::shownToolTip(), NotchTheme::surfaceColours(), scale, u"panel-bell-tooltip@%1x"_s.arg(int(scale)));
        QVERIFY2(tip.isEmpty(), qPrintable(u"the bell's tooltip: "_s + tip.join(u"; "_s)));
    }
    QToolTip::hideText();
}

// The configurator's drop-downs and text fields draw with the panel's one style, and its drop-downs
// look finished on it: one flat face, readable text and arrows, at rest, under the pointer and open.
void TestPanelLook::theConfiguratorsFieldsShareThePanelsOneStyle()
{
    // A Stripe widget on the user's first Stripe account, with the metric the catalogue lists first.
    makeEnvironment();
    signIn();
    WidgetCatalogueModel catalogue;
    test::run(catalogue.load(m_env.get()));
    const std::optional<ConnectorEntry> stripe = catalogue.entry(u"stripe"_s);
    QVERIFY(stripe && !stripe->metrics.isEmpty());
    m_env.reset();
    QString account;
    for (const dev::Integration& integration : m_server->backend().integrationList()) {
        if (integration.provider == u"stripe"_s && account.isEmpty())
            account = integration.id;
    }
    QVERIFY(!account.isEmpty());
    NotchWidget widget = test::metricWidget(u"w1"_s, u"stripe"_s, account, stripe->metrics.constFirst().id);
    widget.size = WidgetSize::twoByTwo;
    writeLayout({ widget });

    launchApp();
    if (QTest::currentTestFailed())
        return;
    m_env->connections().beginConfiguring(u"w1"_s, false);
    QTRY_VERIFY(panel() && panel()->findChild<WidgetConfigPanel*>());
    auto* configurator = panel()->findChild<WidgetConfigPanel*>();
    // Built again once the accounts are in: with the account's drop-down.
    QTRY_VERIFY_WITH_TIMEOUT(configurator->connectButton() && configurator->accountPicker(), 10000);
    QTRY_VERIFY(configurator->accountPicker()->isVisible());
    waitUntilStill(configurator);
    if (QTest::currentTestFailed())
        return;

    // One style for all of them, the one the panel's menus and scroll bars draw with.
    QList<QWidget*> fields;
    for (QComboBox* combo : configurator->findChildren<QComboBox*>())
        fields.append(combo);
    for (QLineEdit* edit : configurator->findChildren<QLineEdit*>())
        fields.append(edit);
    QVERIFY(!fields.isEmpty());
    const QStyle* style = fields.first()->style();
    QVERIFY(SurfaceLook::isStyled(fields.first()));
    for (QWidget* field : fields)
        QVERIFY2(field->style() == style, qPrintable(QString::fromLatin1(field->metaObject()->className())));
    for (const QScrollBar* bar : configurator->findChildren<QScrollBar*>())
        QCOMPARE(bar->style(), style);

    for (const qreal scale : { 1.0, 2.0 }) {
        test::saveArtifact(drawnPanel(scale), u"panel-configurator@%1x"_s.arg(int(scale)));
        int shown = 0;
        for (QComboBox* combo : configurator->findChildren<QComboBox*>()) {
            if (!combo->isVisible() || combo->visibleRegion() != QRegion(combo->rect()))
                continue;
            const QStringList faults
                = test::fieldFaults(combo, scale, u"panel-configurator-field-%1@%2x"_s.arg(shown++).arg(int(scale)));
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        }
        QVERIFY(shown > 0);
    }
}

namespace {

// Where `bar` draws its handle, in its own coordinates.
QRect handleOf(const QScrollBar* bar)
{
    QStyleOptionSlider option = test::sliderOption(bar);
    option.subControls = QStyle::SC_All;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
}

// The lightest pixel of `logical` (in the image's logical coordinates).
int lightest(const QImage& image, const QRectF& logical)
{
    const qreal scale = image.devicePixelRatio();
    const QRect device = QRectF(logical.topLeft() * scale, logical.size() * scale).toAlignedRect() & image.rect();
    int most = 0;
    for (int y = device.top(); y <= device.bottom(); ++y) {
        for (int x = device.left(); x <= device.right(); ++x)
            most = std::max(most, image.pixelColor(x, y).lightness());
    }
    return most;
}

} // namespace

// The widget browser's grid, scrolled down: a search typed then opens its results at their start;
// scrolled to the end, the handle stops short of the pane's rounded corner, whose line it would
// cover.
void TestPanelLook::theBrowsersGridOpensNewResultsAtTheirStartAndClearsTheCorner()
{
    WidgetBrowserPane* pane = nullptr;
    openBrowser(pane);
    if (!pane)
        return;
    QScrollBar* bar = pane->gridScroll()->verticalScrollBar();
    QTRY_VERIFY(pane->isVisible() && bar->isVisible());
    waitUntilStill(pane);
    if (QTest::currentTestFailed())
        return;

    bar->setValue(bar->maximum());
    QTRY_COMPARE(bar->value(), bar->maximum());
    const QRect handle(bar->mapTo(pane, handleOf(bar).topLeft()), handleOf(bar).size());
    const double radius = WidgetBrowserPane::cornerRadius;
    const QRectF corner(pane->width() - radius, pane->height() - radius, radius, radius);
    QVERIFY2(!QRectF(handle).intersects(corner),
        qPrintable(u"handle %1,%2 %3×%4"_s.arg(handle.x()).arg(handle.y()).arg(handle.width()).arg(handle.height())));
    // As drawn: where the bar's column meets the corner, nothing is as light as the handle's middle.
    const QPoint offset = pane->mapTo(panel(), QPoint(0, 0));
    const QRectF column(bar->mapTo(panel(), QPoint(0, 0)).x(), offset.y() + corner.top(), bar->width(), radius);
    for (const qreal scale : { 1.0, 2.0 }) {
        const QImage image = drawnPanel(scale);
        test::saveArtifact(image, u"panel-widget-browser-scrolled-to-the-end@%1x"_s.arg(int(scale)));
        // The corner close up, for a person to look at.
        const QRectF near(offset + corner.bottomRight() - QPointF(40, 40), QSizeF(44, 44));
        const QImage closeUp = image.copy(QRectF(near.topLeft() * scale, near.size() * scale).toRect());
        test::saveArtifact(
            closeUp.scaled(closeUp.size() * int(8 / scale)), u"panel-widget-browser-corner@%1x"_s.arg(int(scale)));
        const QRectF middle = QRectF(handle.translated(offset)).adjusted(0, handle.height() / 2.0 - 2, 0, 0);
        const int handleLight = lightest(image, QRectF(middle.topLeft(), QSizeF(middle.width(), 4)));
        // The track above the handle: the ground the bar lies on.
        const int trackLight = lightest(image, QRectF(column.x(), handle.top() + offset.y() - 30, column.width(), 20));
        const int cornerLight = lightest(image, column);
        QVERIFY2(cornerLight < (handleLight + trackLight) / 2,
            qPrintable(u"at %1x the corner is %2 light, the handle %3, the track %4"_s.arg(scale)
                           .arg(cornerLight)
                           .arg(handleLight)
                           .arg(trackLight)));
    }

    // A search typed while scrolled down: its results show from their first card.
    QTest::keyClicks(pane->searchField(), u"r"_s);
    QVERIFY(!pane->sections().isEmpty() && !pane->sections().constFirst().metrics.isEmpty());
    QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0); // still more than one screen of them
    const auto firstCardShows = [&] {
        const WidgetCatalogueModel::Section& first = pane->sections().constFirst();
        const BrowseCard* card = pane->card(BrowseCard::key(first.connector.id, first.metrics.constFirst().id));
        QWidget* viewport = pane->gridScroll()->viewport();
        return card && card->isVisible()
            && viewport->rect().contains(QRect(card->mapTo(viewport, QPoint()), card->size()));
    };
    QTRY_VERIFY(firstCardShows());
}

QTEST_MAIN(TestPanelLook)
#include "tst_panel_look.moc"
