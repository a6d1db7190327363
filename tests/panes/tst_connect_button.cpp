/*
 * Drives the Connect button against a scripted server, a recording link opener and a clock that
 * the tests advance by hand. A tap asks the server for a link, opens it, then sleeps two seconds
 * between polls of the catalogue until a new account appears or the polls run out. Tests use m_env
 * after calling start, and they wait for one sleeper before each advance, because time moved
 * before the flow sleeps would not wake it.
 */
#include "configurator_fixture.h"
#include "notch/panel/busy_indicator.h"
#include "panes/configurator/connect_button.h"
#include "panes/configurator/widget_config_panel.h"
#include "panes/pane_artifacts.h"
#include "support/coro.h"

#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace bl::test {

// The Connect button: its labels, the links it opens, and the browser flow that adds an account.
class TestConnectButton : public QObject, ConfiguratorFixture {
    Q_OBJECT

private slots:
    void init() { setUpConfigurator(); }
    void cleanup() { tearDownEnvironment(); }

    void connectButtonLabels()
    {
        start(std::nullopt);
        const auto model = std::make_shared<WidgetCatalogueModel>();
        // An app marked coming_soon gets no push button, just a sentence in a label. The name in
        // it follows the id with a capital: x becomes X, stripe becomes Stripe.
        ConnectButton soon(catalogueEntry(u"x"_s, {}, {}, u"coming_soon"_s), model, m_env.get(), {});
        QVERIFY(!soon.button());
        QVERIFY(soon.findChild<QLabel*>()->text() == u"X is not ready to connect yet."_s);
        ConnectButton first(catalogueEntry(u"stripe"_s, {}), model, m_env.get(), {});
        QCOMPARE(first.buttonText(), u"Connect Stripe"_s);
    }

    void onlySafeLinksOpen_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << u"https://brightledger.app/connect/1"_s << true;
        QTest::newRow("loopback http") << u"http://127.0.0.1:4000/connect/1"_s << true;
        QTest::newRow("localhost http") << u"http://localhost:4000/connect/1"_s << true;
        QTest::newRow("remote http") << u"http://example.com/connect/1"_s << false;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("script") << u"javascript:alert(1)"_s << false;
    }

    void onlySafeLinksOpen()
    {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        QCOMPARE(ConnectButton::isOpenableLink(QUrl(url)), opens);
    }

    void theConnectFlowAssignsTheNewAccount()
    {
        start(std::nullopt);
        // This model is loaded just to pick an app: the first entry that can be connected and is
        // not a local one. The model drops entries without metrics, so constFirst below has
        // something to take.
        WidgetCatalogueModel probe;
        run(probe.load(m_env.get()));
        std::optional<ConnectorEntry> entry;
        for (const ConnectorEntry& e : std::get<WidgetCatalogueModel::State::Loaded>(probe.state().value).entries) {
            if (e.isAvailable() && !e.isLocal()) {
                entry = e;
                break;
            }
        }
        QVERIFY(entry);
        m_env->layoutModel().addWidget(widgetOf(entry->id, entry->metrics.constFirst().id));
        auto panel = std::make_unique<WidgetConfigPanel>(u"w1"_s, m_env.get());
        run(panel->state().reloadDraft());
        ConnectButton* button = panel->connectButton();
        QVERIFY(button);

        button->tap();
        QTRY_COMPARE(m_opener.opened.size(), 1);
        QVERIFY(button->isBusy());
        QCOMPARE(button->buttonText(), u"Waiting for the browser…"_s);
        QVERIFY(!button->busyIndicator()->isHidden());
        // The panel is never shown, so the button's size and both layouts are settled by hand
        // before it is rendered.
        button->resize(button->sizeHint());
        button->layout()->activate();
        button->button()->layout()->activate();
        saveArtifact(renderOverPanel(*button, 1), u"connect-button-waiting@1x"_s);
        saveArtifact(renderOverPanel(*button, 2), u"connect-button-waiting@2x"_s);
        QVERIFY(m_port->calls.contains(u"suspendPane"_s));
        // The first poll finds nothing new; the user approves before the second.
        QTRY_COMPARE(m_clock.sleeperCount(), 1);
        m_clock.advance(2s);
        QTRY_COMPARE(m_clock.sleeperCount(), 1);
        // The last part of the link's path names the connect session to approve; a path ending in
        // /connect/cs_1 gives cs_1. The call returns the id of the new account, which the widget
        // must end up with.
        const QString made = m_server->backend().approveConnect(m_opener.opened.constFirst().path().section(u'/', -1));
        m_clock.advance(2s);

        QTRY_COMPARE(inLayout(*m_env, u"w1"_s)->integrationId, std::optional(made));
        QVERIFY(m_port->calls.contains(u"resumePane"_s));
        QVERIFY(refreshAsked());
    }

    void noAccountAfterSixtyPolls()
    {
        start(std::nullopt);
        serveOne(catalogueEntry(u"stripe"_s, { catalogueMetric(u"mrr"_s) }));
        const auto model = std::make_shared<WidgetCatalogueModel>();
        run(model->load(m_env.get()));
        ConnectButton button(
            *model->entry(u"stripe"_s), model, m_env.get(), [](const QString&) { QFAIL("no account"); });
        m_server->script(u"POST"_s, u"v1/connect/stripe"_s,
            dev::ScriptedAnswer::reply(200,
                QJsonObject { { u"url"_s, m_server->url(u"connect/cs_1"_s).toString() },
                    { u"connectorId"_s, u"stripe"_s }, { u"expiresIn"_s, 600 } }));

        // Counted after the model's own load, so the difference at the end is the polls alone.
        const int loads = requestsTo(u"v1/connectors"_s);
        button.tap();
        // Sixty sleeps of two seconds make 120 seconds on the test clock. Each turn waits for the
        // flow to be asleep again, so no advance is lost while a poll is still being answered.
        for (int poll = 0; poll < 60; ++poll) {
            QTRY_COMPARE(m_clock.sleeperCount(), 1);
            m_clock.advance(2s);
        }
        QTRY_VERIFY(!button.isBusy());
        QVERIFY(button.busyIndicator()->isHidden());
        QCOMPARE(button.problem(), std::optional(ConnectButton::noAccountText.toString()));
        QCOMPARE(requestsTo(u"v1/connectors"_s) - loads, 60);
        QCOMPARE(m_opener.opened.size(), 1);
    }

    void aFailedLinkLeavesTheNotchAlone()
    {
        start(std::nullopt);
        // A null model is enough here: the link request fails, so the flow ends before it has a
        // catalogue to poll.
        ConnectButton button(catalogueEntry(u"stripe"_s, {}), nullptr, m_env.get(), {});
        m_server->script(u"POST"_s, u"v1/connect/stripe"_s, dev::ScriptedAnswer::problem(500, u"x"_s, u"x"_s));

        button.tap();
        QTRY_VERIFY(!button.isBusy());

        QCOMPARE(button.problem(), std::optional(ConnectButton::linkFailureText.toString()));
        QVERIFY(!m_port->calls.contains(u"suspendPane"_s));
        QVERIFY(m_opener.opened.isEmpty());
    }

    // The sentence under the button stays when the sections are rebuilt (the entry's accounts
    // changed), until the next tap clears it.
    void theSentenceOutlivesARebuildUntilTheNextTap()
    {
        serveOne(catalogueEntry(u"stripe"_s, { catalogueMetric(u"mrr"_s) }, { u"c1"_s }));
        NotchWidget widget = widgetOf(u"stripe"_s, u"mrr"_s);
        widget.integrationId = u"c1"_s;
        start(widget);
        WidgetConfigPanel panel(u"w1"_s, m_env.get());
        run(panel.state().reloadDraft());
        const auto failLink = [this] {
            m_server->script(u"POST"_s, u"v1/connect/stripe"_s, dev::ScriptedAnswer::problem(500, u"x"_s, u"x"_s));
        };
        failLink();
        panel.connectButton()->tap();
        QTRY_VERIFY(!panel.connectButton()->isBusy());
        const QString sentence = ConnectButton::linkFailureText.toString();
        QCOMPARE(panel.connectButton()->problem(), sentence);

        serveOne(catalogueEntry(u"stripe"_s, { catalogueMetric(u"mrr"_s) }, { u"c1"_s, u"c2"_s }));
        // Kept for its address alone: after the reload it may point at a deleted button, so it is
        // compared and not followed. The other lines ask the panel for its current button each
        // time for the same reason.
        const ConnectButton* before = panel.connectButton();
        run(panel.state().reloadDraft());
        QVERIFY(panel.connectButton() != before);
        QCOMPARE(panel.connectButton()->problem(), sentence);
        QVERIFY(showsText(*panel.connectButton(), sentence));

        failLink();
        panel.connectButton()->tap();
        // Checked before the event loop runs again: tap itself must turn the button busy and clear
        // the old sentence.
        QVERIFY(panel.connectButton()->isBusy());
        QCOMPARE(panel.connectButton()->problem(), std::nullopt);
        QTRY_VERIFY(!panel.connectButton()->isBusy());
        QCOMPARE(panel.connectButton()->problem(), sentence);
    }

    // The pane that held the button goes while the flow waits (the panel folds for the browser): the
    // flow keeps polling the model it was given, and a button built later for the same pane is busy
    // until the flow ends, then shows how it ended.
    void aButtonBuiltLaterForThePaneShowsTheFlow()
    {
        start(std::nullopt);
        serveOne(catalogueEntry(u"stripe"_s, { catalogueMetric(u"mrr"_s) }));
        auto model = std::make_shared<WidgetCatalogueModel>();
        run(model->load(m_env.get()));
        const ConnectorEntry entry = *model->entry(u"stripe"_s);
        auto button = std::make_unique<ConnectButton>(entry, model, m_env.get(), nullptr, u"w1"_s);
        button->tap();
        QTRY_COMPARE(m_clock.sleeperCount(), 1);
        // The button goes first, then the test's hold on the model, so the flow has to own what it
        // still needs. The load counted below shows that it polled after both were gone.
        button.reset();
        model.reset(); // the pane closed

        const int loads = requestsTo(u"v1/connectors"_s);
        m_clock.advance(2s);
        QTRY_COMPARE(requestsTo(u"v1/connectors"_s), loads + 1);
        QTRY_COMPARE(m_clock.sleeperCount(), 1);
        // Built with a fresh model that was never loaded, so its busy look has to come from the
        // flow running for pane w1. The button for w2 has the same entry and stays idle.
        ConnectButton later(entry, std::make_shared<WidgetCatalogueModel>(), m_env.get(), nullptr, u"w1"_s);
        QVERIFY(later.isBusy());
        QVERIFY(!later.button()->isEnabled());
        later.tap(); // no second flow
        ConnectButton otherPane(entry, std::make_shared<WidgetCatalogueModel>(), m_env.get(), nullptr, u"w2"_s);
        QVERIFY(!otherPane.isBusy());

        // Starts at 1 because one poll has been made above; the total is then exactly pollLimit.
        for (int poll = 1; poll < ConnectButton::pollLimit; ++poll) {
            QTRY_COMPARE(m_clock.sleeperCount(), 1);
            m_clock.advance(2s);
        }
        QTRY_VERIFY(!later.isBusy());
        QCOMPARE(requestsTo(u"v1/connectors"_s), loads + ConnectButton::pollLimit);
        QCOMPARE(m_opener.opened.size(), 1);
        QCOMPARE(later.problem(), std::optional(ConnectButton::noAccountText.toString()));
        QVERIFY(showsText(later, ConnectButton::noAccountText.toString()));
        QCOMPARE(m_port->calls.count(u"resumePane"_s), 1);
        QVERIFY(!m_port->suspended);
        QVERIFY(!otherPane.problem());
    }
};

} // namespace bl::test

// QTEST_MAIN creates the QApplication that widgets need. The moc output is included because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(bl::test::TestConnectButton)
#include "tst_connect_button.moc"
