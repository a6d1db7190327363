// "Add another account" from a widget's configurator, through the application's own notch: the real
// window controller and content view, which drop the configurator (and its catalogue model) when the
// panel folds for the browser, and the shell's routing of the browser's "connected" URL.
#include "app/running_app_fixture.h"
#include "coordinator/layout_file.h"
#include "notch/model/notch_layout_model.h"
#include "notch/panel/notch_header.h"
#include "notch/panel/panel_controls.h"
#include "notch/window/notch_panel.h"
#include "panes/browser/browse_card.h"
#include "panes/browser/widget_browser_pane.h"
#include "panes/catalogue/widget_catalogue_model.h"
#include "panes/configurator/connect_button.h"
#include "panes/configurator/widget_config_panel.h"
#include "support/coro.h"
#include "support/image_probe.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestConnectFlow : public QObject, public test::RunningAppFixture {
    Q_OBJECT

private slots:
    void init()
    {
        QTest::failOnWarning(QRegularExpression(u"Negative sizes"_s));
        setUpEnvironment();
        m_catalogueAnswers = 0;
        m_account.clear();
        connect(&m_session, &QNetworkAccessManager::finished, this, [this](QNetworkReply* reply) {
            if (reply->operation() == QNetworkAccessManager::GetOperation
                && reply->url().path().endsWith(u"v1/connectors"_s))
                ++m_catalogueAnswers;
        });
    }
    void cleanup()
    {
        disconnect(&m_session, nullptr, this, nullptr);
        closeApp();
    }

    void theNewAccountIsAssignedAndThePaneComesBack_data();
    void theNewAccountIsAssignedAndThePaneComesBack();
    void aNewWidgetKeepsItsCancelThroughAConnect();
    void cancelGivesTheTileItsOwnFiguresBack();

private:
    // The application as main() builds it, on made-up screens and the manual clock, signed in, its
    // panel open on the configurator of a Stripe widget that reads the user's first Stripe account.
    void launchOnTheConfigurator(const std::optional<QString>& ownName = std::nullopt)
    {
        for (const dev::Integration& integration : m_server->backend().integrationList()) {
            if (integration.provider == u"stripe"_s && m_account.isEmpty())
                m_account = integration.id;
        }
        QVERIFY(!m_account.isEmpty());
        NotchWidget widget = test::metricWidget(u"w1"_s, u"stripe"_s, m_account, firstStripeMetric());
        widget.size = WidgetSize::twoByTwo;
        widget.name = ownName;
        writeLayout({ widget });

        launchApp();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(controller().presentation(), NotchPresentation::expanded);

        m_env->connections().beginConfiguring(u"w1"_s, false);
        QTRY_VERIFY(configurator() && configurator()->connectButton());
    }

    // The label the development server gives a connection.
    QString labelOf(const QString& integrationId) const
    {
        for (const dev::Integration& integration : m_server->backend().integrationList()) {
            if (integration.id == integrationId)
                return integration.label;
        }
        return {};
    }
    // The name layout.json holds for the widget: its own, or none.
    std::optional<QString> savedName() const
    {
        const QList<NotchWidget> saved = LayoutFile::loadLayout(m_clock).widgets;
        return saved.isEmpty() ? std::optional(u"(no widget)"_s) : saved.constFirst().name;
    }

    // The metric the development server's Stripe entry lists first.
    QString firstStripeMetric()
    {
        makeEnvironment();
        signIn();
        WidgetCatalogueModel probe;
        test::run(probe.load(m_env.get()));
        const std::optional<ConnectorEntry> stripe = probe.entry(u"stripe"_s);
        m_env.reset();
        return stripe && !stripe->metrics.isEmpty() ? stripe->metrics.constFirst().id : QString();
    }

    WidgetConfigPanel* configurator() const
    {
        NotchPanel* panel = controller().panel();
        return panel ? panel->findChild<WidgetConfigPanel*>() : nullptr;
    }
    std::optional<NotchWidget> widgetInLayout(const QString& id = u"w1"_s) const
    {
        for (const NotchWidget& w : m_env->layoutModel().layout().widgets) {
            if (w.id == id)
                return w;
        }
        return std::nullopt;
    }
    int catalogueLoads() const
    {
        int count = 0;
        for (const dev::RecordedRequest& r : m_server->requests())
            count += r.method == "GET" && r.path.endsWith(u"v1/connectors"_s) ? 1 : 0;
        return count;
    }

    // One poll of the flow: its sleep ends and it loads the catalogue. Its answer resumes the flow at
    // once, which then sleeps again or ends.
    void poll()
    {
        const int loads = catalogueLoads();
        m_clock.advance(2s);
        QTRY_VERIFY(catalogueLoads() > loads);
        QTRY_VERIFY(m_catalogueAnswers >= catalogueLoads());
    }

    // Polls until the flow has brought its pane back.
    void pollUntilThePaneIsBack()
    {
        for (int n = 0; n < ConnectButton::pollLimit && controller().hasSuspendedPane() && !QTest::currentTestFailed();
             ++n)
            poll();
        QTRY_VERIFY(!controller().hasSuspendedPane());
        QCOMPARE(controller().presentation(), NotchPresentation::expanded);
    }

    // The flow's link has been opened: the user approves the connection in the browser.
    std::optional<QString> approveInTheBrowser()
    {
        if (m_browser.opened.size() != 1)
            return std::nullopt;
        return m_server->backend().approveConnect(m_browser.opened.constFirst().path().section(u'/', -1));
    }

    NotchHeaderView* header() const
    {
        NotchPanel* panel = controller().panel();
        return panel ? panel->findChild<NotchHeaderView*>() : nullptr;
    }

    int m_catalogueAnswers = 0;
    QString m_account; // the user's first Stripe account, the widget's before the flow
};

void TestConnectFlow::theNewAccountIsAssignedAndThePaneComesBack_data()
{
    QTest::addColumn<int>("approvedAfterPolls"); // -1: never
    QTest::addColumn<bool>("connectedURL"); // the browser hands the application its URL
    QTest::addColumn<QString>("name"); // the widget's name of its own; empty: none

    QTest::newRow("the browser completes at once") << 0 << false << QString();
    QTest::newRow("the browser completes at once, with its URL") << 0 << true << QString();
    QTest::newRow("the browser takes longer than a poll, with its URL") << 3 << true << QString();
    QTest::newRow("no account appears") << -1 << false << QString();
    QTest::newRow("a widget with a name of its own") << 0 << true << u"Payments EU"_s;
}

void TestConnectFlow::theNewAccountIsAssignedAndThePaneComesBack()
{
    QFETCH(int, approvedAfterPolls);
    QFETCH(bool, connectedURL);
    QFETCH(QString, name);
    const std::optional<QString> ownName = name.isEmpty() ? std::nullopt : std::optional(name);
    launchOnTheConfigurator(ownName);
    if (QTest::currentTestFailed())
        return;
    QPointer<WidgetConfigPanel> startedFrom = configurator();
    QCOMPARE(startedFrom->connectButton()->buttonText(), u"Add another account"_s);
    QCOMPARE(startedFrom->accountPicker()->currentData().toString(), m_account);
    QCOMPARE(startedFrom->nameField()->text(), ownName.value_or(labelOf(m_account)));
    const int loadsBefore = catalogueLoads();

    startedFrom->connectButton()->button()->click();
    QTRY_COMPARE(m_browser.opened.size(), 1);
    QCOMPARE(controller().presentation(), NotchPresentation::collapsed);
    QVERIFY(controller().hasSuspendedPane());
    // Folding dropped the configurator, and with it the button and its model.
    QTRY_VERIFY(!startedFrom);

    const QString session = m_browser.opened.constFirst().path().section(u'/', -1);
    std::optional<QString> made;
    const auto browserCompletes = [&] {
        made = m_server->backend().approveConnect(session);
        if (!connectedURL)
            return;
        m_delegate->routeOpenedURLs({ QUrl(u"brightledger://connected?integration="_s + *made) });
        // The flow brings the pane back itself: not Settings, and not before it has the account.
        QVERIFY(!m_delegate->settingsIsWanted());
        QVERIFY(!m_delegate->settingsWindow());
        QVERIFY(controller().hasSuspendedPane());
        QCOMPARE(controller().presentation(), NotchPresentation::collapsed);
    };
    const int polls = approvedAfterPolls < 0 ? ConnectButton::pollLimit : approvedAfterPolls + 1;
    for (int n = 0; n < polls && !QTest::currentTestFailed(); ++n) {
        if (n == approvedAfterPolls)
            browserCompletes();
        poll();
    }
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(catalogueLoads() - loadsBefore >= polls, "the flow polled the catalogue");

    // The pane is back, once, open on the configurator of that widget.
    QTRY_VERIFY(!controller().hasSuspendedPane());
    QCOMPARE(controller().presentation(), NotchPresentation::expanded);
    QCOMPARE(controller().configuringID(), std::optional(u"w1"_s));
    QTRY_VERIFY(configurator() && configurator()->connectButton());
    WidgetConfigPanel* back = configurator();
    QTRY_VERIFY(back->isVisible()); // once the panel has opened
    QVERIFY(!back->connectButton()->isBusy());
    QVERIFY(!m_delegate->settingsIsWanted());
    if (!made) {
        QCOMPARE(widgetInLayout()->integrationId, std::optional(m_account));
        QCOMPARE(back->nameField()->text(), ownName.value_or(labelOf(m_account)));
        QCOMPARE(back->connectButton()->problem(), std::optional(ConnectButton::noAccountText.toString()));
        const auto shown = [back] {
            for (const QLabel* label : back->connectButton()->findChildren<QLabel*>()) {
                if (label->isVisible() && label->text() == ConnectButton::noAccountText)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(shown());
        return;
    }
    QCOMPARE(widgetInLayout()->integrationId, made);
    QCOMPARE(LayoutFile::loadLayout(m_clock).widgets.constFirst().integrationId, made);
    QVERIFY(m_env->refresher().states().contains(u"w1"_s));
    QTRY_COMPARE(back->accountPicker()->currentData().toString(), *made);
    QCOMPARE(back->connectButton()->problem(), std::nullopt);

    // Name shows the widget's own name, else the new account's label; neither focus nor its leaving
    // makes that label the widget's own name.
    const QString shownName = ownName.value_or(labelOf(*made));
    QVERIFY(labelOf(*made) != labelOf(m_account));
    QCOMPARE(back->nameField()->text(), shownName);
    QApplication::setActiveWindow(back->window());
    back->nameField()->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(back->nameField()->hasFocus());
    QCOMPARE(back->nameField()->text(), shownName);
    back->linkField()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!back->nameField()->hasFocus());
    QCOMPARE(back->nameField()->text(), shownName);
    QCOMPARE(widgetInLayout()->name, ownName);
    QCOMPARE(savedName(), ownName);
}

// Add Widget, a card of an app without an account yet, Connect, approved in the browser: the
// configurator comes back with both its header controls, and Cancel still takes the widget out.
void TestConnectFlow::aNewWidgetKeepsItsCancelThroughAConnect()
{
    makeEnvironment();
    signIn();
    WidgetCatalogueModel probe;
    test::run(probe.load(m_env.get()));
    std::optional<ConnectorEntry> app;
    for (const ConnectorCategoryGroup& group : probe.categoryGroups()) {
        for (const ConnectorEntry& entry : group.connectors) {
            if (!app && entry.isAvailable() && entry.connections.isEmpty() && !entry.metrics.isEmpty())
                app = entry;
        }
    }
    QVERIFY(app);
    m_env.reset();
    launchApp();
    if (QTest::currentTestFailed())
        return;

    m_env->notch().showBrowser();
    QTRY_VERIFY(controller().panel()->findChild<WidgetBrowserPane*>());
    auto* browser = controller().panel()->findChild<WidgetBrowserPane*>();
    const QString cardKey = BrowseCard::key(app->id, app->metrics.constFirst().id);
    QTRY_VERIFY_WITH_TIMEOUT(browser->card(cardKey), 10000);
    browser->card(cardKey)->click();
    QTRY_VERIFY(configurator() && configurator()->connectButton());
    QVERIFY(controller().configuringIsNew());
    const std::optional<QString> widgetId = controller().configuringID();
    QVERIFY(widgetId);
    QCOMPARE(configurator()->connectButton()->buttonText(), u"Connect "_s + app->name);

    configurator()->connectButton()->button()->click();
    QTRY_COMPARE(m_browser.opened.size(), 1);
    QCOMPARE(controller().presentation(), NotchPresentation::collapsed);
    QVERIFY(approveInTheBrowser());
    pollUntilThePaneIsBack();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(controller().configuringID(), widgetId);
    QVERIFY(controller().configuringIsNew());

    QTRY_VERIFY(header() && header()->contextButton(NotchHeader::Control::cancel)
        && header()->contextButton(NotchHeader::Control::add));
    CapsuleButton* cancel = header()->contextButton(NotchHeader::Control::cancel);
    QTRY_VERIFY(cancel->isVisible());
    // Both come in all the way, as drawn: Cancel's label stands out from the header like Add's.
    for (CapsuleButton* button : { cancel, header()->contextButton(NotchHeader::Control::add) }) {
        auto* effect = qobject_cast<TransitionEffect*>(button->graphicsEffect());
        QVERIFY(effect);
        QTRY_VERIFY2(effect->progress() > 0.99, qPrintable(button->style().text));
    }
    for (const qreal scale : { 1.0, 2.0 }) {
        QImage image((QSizeF(header()->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(QColor(28, 28, 30));
        QPainter painter(&image);
        header()->render(&painter, {}, {}, QWidget::DrawChildren);
        painter.end();
        test::saveArtifact(image, u"connect-new-widget-header@%1x"_s.arg(int(scale)));
        // The brightest pixel of Cancel's label against the header just before the button.
        const QRect drawn(cancel->mapTo(header(), QPoint(0, 0)) * scale, cancel->size() * scale);
        const QColor ground = image.pixelColor(drawn.left() - int(4 * scale), drawn.center().y());
        int brightest = 0;
        for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
            for (int x = drawn.left(); x <= drawn.right(); ++x)
                brightest = std::max(brightest, image.pixelColor(x, y).lightness());
        }
        QVERIFY2(brightest - ground.lightness() > 100,
            qPrintable(u"Cancel at %1x: %2 on %3"_s.arg(scale).arg(brightest).arg(ground.lightness())));
    }

    cancel->click();
    QTRY_VERIFY(!widgetInLayout(*widgetId));
    QTRY_VERIFY(controller().panel()->findChild<WidgetBrowserPane*>());
    QCOMPARE(controller().configuringID(), std::nullopt);
}

// An existing tile, "Add another account", approved, then Cancel: the tile has its own account
// back, and with it that account's figures, without the user refreshing.
void TestConnectFlow::cancelGivesTheTileItsOwnFiguresBack()
{
    launchOnTheConfigurator();
    if (QTest::currentTestFailed())
        return;
    const auto tileState = [this] { return controller().view()->tileData().states.value(u"w1"_s); };
    QTRY_VERIFY_WITH_TIMEOUT(std::holds_alternative<TileState::Value>(tileState().state), 10000);
    const TileState own = tileState();

    configurator()->connectButton()->button()->click();
    QTRY_COMPARE(m_browser.opened.size(), 1);
    const std::optional<QString> made = approveInTheBrowser();
    QVERIFY(made);
    pollUntilThePaneIsBack();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(widgetInLayout()->integrationId, made);
    // The edit fetches the new account's figures once its debounce has passed.
    m_clock.advance(1s);
    QTRY_VERIFY(std::holds_alternative<TileState::Value>(tileState().state) && !(tileState() == own));

    QTRY_VERIFY(header() && header()->contextButton(NotchHeader::Control::cancel));
    header()->contextButton(NotchHeader::Control::cancel)->click();
    QCOMPARE(widgetInLayout()->integrationId, std::optional(m_account));
    QCOMPARE(controller().configuringID(), std::nullopt);
    m_clock.advance(1s);
    QTRY_COMPARE(tileState(), own);
}

QTEST_MAIN(TestConnectFlow)
#include "tst_connect_flow.moc"
