// The Apps pane against the development server: the catalogue by group, search, and the connect
// flow through the browser.
#include "backend/api_error.h"
#include "coordinator/environment_fixture.h"
#include "panes/pane_artifacts.h"
#include "settings/apps/apps_pane.h"
#include "support/coro.h"
#include "support/recording_url_opener.h"
#include "support/squeeze_probe.h"
#include "support/temp_home.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

using namespace std::chrono_literals;

namespace {

// The card as it paints itself, without what it holds.
QImage cardOnly(QWidget* card)
{
    QImage image(card->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before the card paints over it.
    image.fill(Qt::transparent);
    // The flags leave out DrawChildren, so labels, fields and buttons stay off the image.
    // Otherwise the edge of a child could be taken for a divider.
    card->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image;
}

// Where a card draws a divider: a line of one colour, other than the card's, across most of its width.
std::optional<int> lineAcross(const QImage& image)
{
    // The card's own colour is sampled in the middle column, just under the top edge.
    const QRgb base = image.pixel(image.width() / 2, 2);
    // The three rows at the top and at the bottom are skipped, so the card's own edge does not
    // count as a line across it.
    for (int y = 3; y < image.height() - 3; ++y) {
        const QRgb first = image.pixel(image.width() / 8, y);
        // A row counts when its pixel at one eighth of the width differs from the card and the
        // same colour runs on to seven eighths. On a card 560 wide that is x from 70 to 489. The
        // inner loop ends at the first pixel that differs, so a short mark or a row of mixed
        // colours is passed over.
        bool across = first != base;
        for (int x = image.width() / 8; across && x < image.width() * 7 / 8; ++x)
            across = image.pixel(x, y) == first;
        if (across)
            return y;
    }
    return std::nullopt;
}

} // namespace

// Most tests here sign in, build a pane on the environment and wait with the QTRY macros until the
// catalogue has arrived, because the pane loads it asynchronously. Waits between status checks run
// on m_clock: a test first sees a sleeper and then advances the clock, so no real seconds pass.
// The server can be scripted to give one route a chosen answer, and links meant for the browser
// end up in m_opener. The tests of groups, subtitles and error sentences call plain functions and
// need no pane.
class TestAppsPane : public QObject, public test::EnvironmentFixture {
    Q_OBJECT

    test::RecordingUrlOpener m_opener;

    // Builds the environment with the recording opener in place of a browser. The opener has to be
    // set before the dependencies are moved into AppEnvironment, and as a member of the test
    // object it outlives each pane that a test makes.
    void makeSignedIn()
    {
        auto deps = dependencies(serverInfo());
        deps.urlOpener = &m_opener;
        m_env = std::make_unique<AppEnvironment>(std::move(deps));
        signIn();
    }

    // Null until the model has reached Loaded, which makes it usable as the condition of a
    // QTRY_VERIFY. The pointer leads into the model's state, so tests copy what they need to keep
    // across a reload.
    static const ConnectorCatalogue* catalogue(const AppsPane& pane)
    {
        const auto* loaded = std::get_if<ConnectorsModel::Loaded>(&pane.model()->state());
        return loaded ? &loaded->catalogue : nullptr;
    }

    // Finds a row by its entryId property, or gives null when the entry is not listed. Tests call
    // it again after each press instead of keeping the pointer, because the pane builds its rows
    // again.
    static QWidget* row(const AppsPane& pane, const QString& id)
    {
        for (QWidget* w : pane.body()->findChildren<QWidget*>(u"connectorRow"_s)) {
            if (w->property("entryId").toString() == id)
                return w;
        }
        return nullptr;
    }

    // Picks an entry that a press can really connect and whose button therefore still says
    // Connect. It returns a copy, which stays valid after the catalogue is loaded again.
    static ConnectorEntry unconnected(const ConnectorCatalogue& catalogue)
    {
        for (const ConnectorEntry& entry : catalogue.allConnectors()) {
            if (entry.isAvailable() && !entry.hasConnections())
                return entry;
        }
        // QVERIFY cannot be used in a function that returns a value, so a catalogue without such
        // an entry ends the whole run here.
        qFatal("no connectable entry without connections");
    }

private slots:
    void init()
    {
        setUpEnvironment();
        // One test object serves all the tests, so links opened by the previous test have to be
        // dropped.
        m_opener.opened.clear();
    }
    void cleanup() { tearDownEnvironment(); }

    void listsTheCatalogueByGroupAndSearchNarrowsIt()
    {
        makeSignedIn();
        AppsPane pane(*m_env);
        QTRY_VERIFY(catalogue(pane));
        // A copy, because the comparisons further down need the full catalogue as it was first
        // loaded.
        const ConnectorCatalogue all = *catalogue(pane);
        // With a single group the check that searching hides the other headings would prove
        // nothing.
        QVERIFY(all.categories.size() > 1);
        QStringList expected;
        for (const ConnectorCategoryGroup& group : all.categories) {
            // shownLines() marks a group heading with "# " and lists the names of its entries
            // after it, in the order of the catalogue.
            expected.append(u"# "_s + group.label);
            for (const ConnectorEntry& entry : group.connectors)
                expected.append(entry.name);
        }
        QCOMPARE(pane.shownLines(), expected);
        test::saveShot(pane, u"settings-apps.png"_s);

        const ConnectorEntry target = all.categories.last().connectors.first();
        // The name is typed in lower case to show that the search ignores case.
        QTest::keyClicks(pane.searchField(), target.name.toLower());
        QVERIFY(pane.shownLines().contains(target.name));
        QVERIFY(pane.shownLines().size() < expected.size());
        // An entry can stand in several groups. The first heading may therefore stay, but only if
        // that group holds the target as well.
        QVERIFY(!pane.shownLines().contains(u"# "_s + all.categories.first().label)
            || all.categories.first().connectors.contains(target));
        // isVisibleTo asks whether the button would show if the pane did, so it works although
        // this pane is never shown.
        QTRY_VERIFY(pane.clearButton()->isVisibleTo(&pane));

        pane.searchField()->setText(u"zzqx"_s);
        QVERIFY(pane.shownLines().isEmpty());
        QVERIFY(pane.body()->findChild<QWidget*>(u"noResults"_s));

        // Blanks list everything and still offer to clear them.
        pane.searchField()->setText(u"  "_s);
        QCOMPARE(pane.shownLines(), expected);
        QTRY_VERIFY(pane.clearButton()->isVisibleTo(&pane));
        pane.clearButton()->click();
        QVERIFY(pane.searchField()->text().isEmpty());
        QVERIFY(!pane.clearButton()->isVisibleTo(&pane));
    }

    void visibleGroupsDropGroupsWithoutMatches()
    {
        ConnectorEntry a;
        a.id = u"stripe"_s;
        a.name = u"Stripe"_s;
        ConnectorEntry b;
        b.id = u"github"_s;
        b.name = u"GitHub"_s;
        // Stripe is in two groups and the third group has no entries, so one catalogue covers both
        // a narrowed group and an empty one.
        const ConnectorCatalogue catalogue { u"1"_s,
            { { u"pay"_s, u"Payments"_s, { a } }, { u"dev"_s, u"Developer"_s, { b, a } },
                { u"empty"_s, u"Empty"_s, {} } } };
        // A query of blanks is no search: the groups come back unchanged, the empty one included.
        QCOMPARE(AppsPane::visibleGroups(catalogue, u" \t"_s), catalogue.categories);
        const QList<ConnectorCategoryGroup> found = AppsPane::visibleGroups(catalogue, u"stri"_s);
        // "stri" keeps Payments and Developer, since Stripe is in both. GitHub is dropped from
        // Developer, and Empty goes altogether.
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.at(1).connectors, QList<ConnectorEntry> { a });
        // Commas alone are not blank, so the filter does run: both groups with entries stay and
        // the empty one goes, leaving 2 of 3.
        QCOMPARE(AppsPane::visibleGroups(catalogue, u",,"_s).size(), 2);
    }

    void subtitle_data()
    {
        QTest::addColumn<QList<ConnectorConnection>>("connections");
        QTest::addColumn<QString>("subtitle");
        const ConnectorConnection ok1 { u"c1"_s, u"Acme"_s, u"ok"_s };
        const ConnectorConnection ok2 { u"c2"_s, u"Beta"_s, u"ok"_s };
        const ConnectorConnection ok3 { u"c3"_s, u"Gamma"_s, u"ok"_s };
        const ConnectorConnection failed { u"c4"_s, u"Delta"_s, u"auth_failed"_s };
        // Without connections the tagline is shown, with one its label, and with several their
        // number.
        QTest::newRow("none") << QList<ConnectorConnection> {} << u"Payments made simple"_s;
        QTest::newRow("one") << QList { ok1 } << u"Acme"_s;
        QTest::newRow("three") << QList { ok1, ok2, ok3 } << u"3 accounts connected"_s;
        // A connection that has failed takes precedence over the count, and it is found even when
        // it is not the first. Here Delta is named although Acme comes before it.
        QTest::newRow("second needs reconnecting") << QList { ok1, failed } << u"Delta — needs reconnecting"_s;
    }
    void subtitle()
    {
        QFETCH(QList<ConnectorConnection>, connections);
        QFETCH(QString, subtitle);
        ConnectorEntry entry;
        entry.tagline = u"Payments made simple"_s;
        entry.connections = connections;
        QCOMPARE(apps_pane::subtitle(entry), subtitle);
    }

    void errorMessages_data()
    {
        QTest::addColumn<APIError>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("rate limited") << APIError::rateLimited(5)
                                      << u"Too many attempts just now — try again shortly."_s;
        // A message sent by the server is shown word for word, while its code "x" is left out. The
        // bare 500 below has no message and gets a general sentence.
        QTest::newRow("server message") << APIError::server(503, u"x"_s, u"Down for maintenance."_s)
                                        << u"Down for maintenance."_s;
        QTest::newRow("server bare") << APIError::server(500) << u"The server could not be reached."_s;
        // The technical detail, here "Connection refused", is kept out of what the user reads. The
        // same goes for the decoding error.
        QTest::newRow("transport") << APIError::transport(u"Connection refused"_s)
                                   << u"Bright Ledger could not be reached. Check your connection, then try again."_s;
        QTest::newRow("decoding") << APIError::decoding(u"bad"_s)
                                  << u"The server sent something this version cannot read."_s;
        QTest::newRow("unauthorized") << APIError::unauthorized() << u"Sign in to manage integrations."_s;
        QTest::newRow("offline") << APIError::offline() << u"You appear to be offline."_s;
    }
    void errorMessages()
    {
        QFETCH(APIError, error);
        QFETCH(QString, message);
        // The function takes an exception_ptr, so the error is wrapped in one without being
        // thrown.
        QCOMPARE(integrationsErrorMessage(std::make_exception_ptr(error)), message);
    }

    void connectOpensTheLinkPollsAndShowsAddAnother()
    {
        makeSignedIn();
        AppsPane pane(*m_env);
        QTRY_VERIFY(catalogue(pane));
        const ConnectorEntry entry = unconnected(*catalogue(pane));
        auto* button = row(pane, entry.id)->findChild<QPushButton*>(u"connectButton"_s);
        QCOMPARE(button->text(), u"Connect"_s);
        button->click();
        // Checked without waiting: the press itself has to mark the entry as connecting, before
        // the server answers. That mark is what turns away a second press.
        QCOMPARE(pane.model()->connecting(), std::optional(entry.id));
        // The link comes with the server's answer, so the opener is filled some time after the
        // press.
        QTRY_COMPARE(m_opener.opened.size(), 1);
        QVERIFY(row(pane, entry.id)->findChild<QWidget*>(u"busy"_s));

        // Another press meanwhile is ignored.
        const ConnectorEntry other = catalogue(pane)->allConnectors().last();
        // Calls the model directly, past the buttons, to show that the model itself keeps to one
        // connection at a time.
        ConnectorsModel::connect(pane.model(), other, *m_env);
        QCOMPARE(pane.model()->connecting(), std::optional(entry.id));

        // The clock may be advanced only once the flow is asleep on it. Moved earlier, the two
        // seconds would pass before the wait began and the check would not come.
        QTRY_VERIFY(m_clock.sleeperCount() > 0);
        m_clock.advance(2s);
        QTRY_COMPARE(m_server->requests(u"GET"_s, u"v1/connect/"_s + entry.id + u"/status"_s).size(), 1);
        // The last part of the link's path is the session that the server is told to approve, as
        // if the user had finished in the browser. The first check ran before this and found the
        // connection pending.
        m_server->backend().approveConnect(m_opener.opened.first().path().section(u'/', -1));
        QTRY_VERIFY(m_clock.sleeperCount() > 0);
        m_clock.advance(2s);
        QTRY_VERIFY(!pane.model()->connecting());
        // The wording changes when the row shows the new connection, which may be later than the
        // end of the wait, hence another QTRY.
        QTRY_COMPARE(row(pane, entry.id)->findChild<QPushButton*>(u"connectButton"_s)->text(), u"Add another"_s);
    }

    // A press or a typed letter builds the rows again: they show at once at their full height, never
    // first squeezed into the visible part, and the list stays where it was scrolled to.
    void aRebuiltListIsLaidOutAtOnceAndKeepsItsPlace()
    {
        makeSignedIn();
        AppsPane pane(*m_env);
        // Low enough for the catalogue to need scrolling, which the test depends on.
        pane.resize(640, 420);
        pane.show();
        QTRY_VERIFY(catalogue(pane));
        QScrollBar* bar = pane.findChild<QScrollArea*>()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_VERIFY(test::squeezedWidgets(&pane).isEmpty());

        bar->setValue(bar->maximum());
        const int place = bar->value();
        const QList<ConnectorEntry> entries = catalogue(pane)->allConnectors();
        // Searches from the end, so that the pressed row lies near the bottom, where the list has
        // been scrolled to. The entries are held in a named copy because both iterators must come
        // from the same list.
        const auto last = std::ranges::find_if(entries.crbegin(), entries.crend(),
            [](const ConnectorEntry& e) { return e.isAvailable() && !e.hasConnections(); });
        QVERIFY(last != entries.crend());
        row(pane, last->id)->findChild<QPushButton*>(u"connectButton"_s)->click();
        // No events are processed between the press and these checks, so a layout that was put off
        // until the next event would fail here.
        QVERIFY(row(pane, last->id)->isVisibleTo(&pane));
        QVERIFY2(test::squeezedWidgets(&pane).isEmpty(), qPrintable(test::squeezedWidgets(&pane).join(u"; "_s)));
        // Gives postponed layout and scrolling a chance to run. Comparing the place at once could
        // miss a jump that comes a moment later.
        QTest::qWait(50);
        QCOMPARE(bar->value(), place);

        QTest::keyClick(pane.searchField(), Qt::Key_A);
        QVERIFY(!pane.shownLines().isEmpty());
        QVERIFY(pane.body()->isVisibleTo(&pane));
        QVERIFY2(test::squeezedWidgets(&pane).isEmpty(), qPrintable(test::squeezedWidgets(&pane).join(u"; "_s)));
    }

    void aFailedStartShowsItsSentenceUntilTheNextPress()
    {
        makeSignedIn();
        AppsPane pane(*m_env);
        QTRY_VERIFY(catalogue(pane));
        const ConnectorEntry entry = unconnected(*catalogue(pane));
        // The scripted answer has to be in place before the press, since the press sends this
        // request.
        m_server->script(u"POST"_s, u"v1/connect/"_s + entry.id,
            dev::ScriptedAnswer::problem(503, u"busy"_s, u"Connecting is paused."_s));
        row(pane, entry.id)->findChild<QPushButton*>(u"connectButton"_s)->click();
        QTRY_VERIFY(!pane.model()->connecting());
        // The sentence is the server's own message, not a general one for status 503.
        QCOMPARE(pane.model()->lastError(), std::optional(u"Connecting is paused."_s));
        QVERIFY(pane.body()->findChild<QWidget*>(u"lastError"_s));
        QVERIFY(m_opener.opened.isEmpty());
    }

    void aLinkThatIsNotHttpsIsRefusedAndLogged()
    {
        makeSignedIn();
        AppsPane pane(*m_env);
        QTRY_VERIFY(catalogue(pane));
        const ConnectorEntry entry = unconnected(*catalogue(pane));
        // The answer is complete and has status 200. What sets it apart is the http scheme of its
        // link.
        m_server->script(u"POST"_s, u"v1/connect/"_s + entry.id,
            dev::ScriptedAnswer::reply(200,
                QJsonObject { { u"url"_s, u"http://example.com/connect/x"_s }, { u"connectorId"_s, entry.id },
                    { u"expiresIn"_s, 600 } }));
        // A state other than pending or connected ends the wait at once, without a reload.
        m_server->script(u"GET"_s, u"v1/connect/"_s + entry.id + u"/status"_s,
            dev::ScriptedAnswer::reply(200, QJsonObject { { u"state"_s, u"expired"_s } }));
        row(pane, entry.id)->findChild<QPushButton*>(u"connectButton"_s)->click();
        // The flow goes on to wait for a status check although no link was opened, so a sleeper
        // appears here too.
        QTRY_VERIFY(m_clock.sleeperCount() > 0);
        QVERIFY(m_opener.opened.isEmpty());
        QVERIFY(!logLines(u"connect"_s).isEmpty());
        QVERIFY(logLines(u"connect"_s).first().contains(u"example.com"_s));
        // Counted before the clock moves, so that a reload caused by the end of the wait would
        // show as a difference.
        const qsizetype loads = m_server->requests(u"GET"_s, u"v1/connectors"_s).size();
        m_clock.advance(2s);
        QTRY_VERIFY(!pane.model()->connecting());
        QCOMPARE(m_server->requests(u"GET"_s, u"v1/connectors"_s).size(), loads);
    }

    void aPendingConnectionStopsWaitingAfterSixtyChecks()
    {
        makeSignedIn();
        AppsPane pane(*m_env);
        QTRY_VERIFY(catalogue(pane));
        const ConnectorEntry entry = unconnected(*catalogue(pane));
        const QString status = u"v1/connect/"_s + entry.id + u"/status"_s;
        row(pane, entry.id)->findChild<QPushButton*>(u"connectButton"_s)->click();
        const qsizetype loads = m_server->requests(u"GET"_s, u"v1/connectors"_s).size();
        // Sixty checks two seconds apart make 120 seconds on the test clock. Each round waits for
        // the sleeper, advances once and expects the count to have grown by exactly one, so
        // neither a missed nor a doubled check goes unnoticed.
        for (int check = 1; check <= 60; ++check) {
            QTRY_VERIFY(m_clock.sleeperCount() > 0);
            QVERIFY(pane.model()->connecting());
            m_clock.advance(2s);
            QTRY_COMPARE(m_server->requests(u"GET"_s, status).size(), check);
        }
        QTRY_VERIFY(!pane.model()->connecting());
        // The wait has really ended: nothing is left asleep that could send a sixty-first check.
        QCOMPARE(m_clock.sleeperCount(), 0);
        QCOMPARE(m_server->requests(u"GET"_s, status).size(), 60);
        // Nothing was connected, so giving up does not load the catalogue again.
        QCOMPARE(m_server->requests(u"GET"_s, u"v1/connectors"_s).size(), loads);
    }

    void aFailedLoadOffersTryAgain()
    {
        makeSignedIn();
        // Set before the pane is built, because the pane starts loading by itself. The sticky
        // answer keeps failing until clearScripts() is called, so trying again works only after
        // that.
        m_server->script(
            u"GET"_s, u"v1/connectors"_s, dev::ScriptedAnswer::problem(500, u"x"_s, u"Broken."_s).sticky());
        AppsPane pane(*m_env);
        QTRY_VERIFY(pane.body()->findChild<QLabel*>(u"failureMessage"_s));
        QCOMPARE(pane.body()->findChild<QLabel*>(u"failureMessage"_s)->text(), u"Broken."_s);
        m_server->clearScripts();
        pane.body()->findChild<QPushButton*>(u"tryAgain"_s)->click();
        QTRY_VERIFY(catalogue(pane));
    }

    // The server gone: the card says so in a sentence, and no divider of the card runs through it.
    void theFailureCardIsOneMessage()
    {
        makeSignedIn();
        m_server->script(u"GET"_s, u"v1/connectors"_s, dev::ScriptedAnswer::dropConnection().sticky());
        AppsPane pane(*m_env);
        pane.resize(560, 420);
        pane.show();
        QTRY_VERIFY(pane.body()->findChild<QLabel*>(u"failureMessage"_s));
        auto* card = pane.body()->findChild<QWidget*>(u"failure"_s);
        QVERIFY(card);
        // The card needs its final size and look before it is drawn into an image, so the window
        // is first exposed and the pending events are handled.
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QCoreApplication::processEvents();
        const QString message = pane.body()->findChild<QLabel*>(u"failureMessage"_s)->text();
        // A full stop at the end and a capital at the start stand for "a sentence", so the test
        // does not depend on the exact wording.
        QVERIFY2(message.endsWith(u'.') && message.front().isUpper(), qPrintable(message));

        const std::optional<int> line = lineAcross(cardOnly(card));
        QVERIFY2(!line, qPrintable(u"a line across the card at y %1"_s.arg(line.value_or(0))));
    }

    // With a query typed, the search card shows its clear button, and no line runs through it.
    void theSearchCardIsOneRow()
    {
        makeSignedIn();
        AppsPane pane(*m_env);
        pane.resize(560, 420);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QTRY_VERIFY(catalogue(pane));
        auto* search = pane.body()->findChild<QLineEdit*>(u"searchField"_s);
        QVERIFY(search);
        QTest::keyClicks(search, u"st"_s);
        // The field's parent is the card that paints the background, and that is where a divider
        // would appear.
        QWidget* card = search->parentWidget();
        // The test waits for the button because the card is to be examined in the state where
        // field and button share the row.
        QTRY_VERIFY(card->findChild<QToolButton*>() && card->findChild<QToolButton*>()->isVisible());
        QCoreApplication::processEvents();
        const std::optional<int> line = lineAcross(cardOnly(card));
        QVERIFY2(!line, qPrintable(u"a line across the search card at y %1"_s.arg(line.value_or(0))));
    }
};

// Makes a QApplication, which widgets need, and runs the private slots. The moc file is included
// below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestAppsPane)
#include "tst_apps_pane.moc"
