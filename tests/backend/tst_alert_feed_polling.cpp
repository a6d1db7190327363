/*
 * Checks what a single poll does with the server's cursor and page, and how the feed waits after
 * each kind of failure. Most tests queue scripted answers, call start() and then move a manual
 * clock with step(), comparing requests, events and sleep lengths after each move. A poll that
 * fails normally sleeps twice, first a failure wait and then the interval. The last two tests
 * build a DevServerClient instead, so the same feed talks HTTP to a local server while its sleeps
 * stay on the manual clock.
 */
#include "alert_feed_fixture.h"
#include "backend/alert_feed.h"
#include "backend/api_client.h"
#include "base/clock.h"
#include "core/stores/log_file.h"
#include "devserver/dev_server.h"
#include "fake_tokens.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>
#include <optional>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using namespace bl::test;

namespace {

// A word other than "server" or "transport" gives the decoding error, so the rows of
// failuresBackOffUpToTheCap_data() must spell theirs exactly.
APIError errorOfKind(const QString& kind)
{
    if (kind == u"server")
        return APIError::server(503);
    if (kind == u"transport")
        return APIError::transport(u"connection reset"_s);
    return APIError::decoding(u"seq: expected an integer"_s);
}

// A real client of a development server of its own, for the runs against the server.
struct DevServerClient {
    // The order of these members matters. The log is built from the directory and the clock above
    // it, and the client, which gets raw pointers to the tokens, session and log, comes last so
    // that it is destroyed first.
    QTemporaryDir logDir;
    SystemClock wallClock;
    LogFile log { logDir.path(), wallClock };
    QNetworkAccessManager session;
    dev::DevServer server;
    FakeTokens tokens;
    // Null until start() has succeeded, so check its result before using this.
    std::unique_ptr<APIClient> api;

    // Signed in with a token the server issued, or with `token`; false when the server cannot listen.
    bool start(std::optional<QString> token = std::nullopt)
    {
        // The server must be listening before its base URL is handed to the client.
        if (!server.listen())
            return false;
        tokens.current = token ? *token : server.issueToken();
        api = std::make_unique<APIClient>(server.baseUrl(), &tokens, &session, &log);
        return true;
    }
};

} // namespace

// What one poll does with the cursor and the page, how failures back off, and the same against
// the development server.
class TestAlertFeedPolling : public QObject, private AlertFeedFixture {
    Q_OBJECT

private slots:
    // Qt Test looks for slots with these names and runs them around each test and each data row.
    // The fixture is a private base without slots of its own, so the calls are passed on here.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void firstPollFetchesTheNewPage();
    void serverFloorRaisesTheCadenceFromTheNextTurn_data();
    void serverFloorRaisesTheCadenceFromTheNextTurn();
    void nothingNewFetchesNoPageAndClearsBackoff_data();
    void nothingNewFetchesNoPageAndClearsBackoff();
    void olderPageStillGoesOutButKeepsTheCursor();
    void failedPageRequestCountsAsFailure();
    void failuresBackOffUpToTheCap_data();
    void failuresBackOffUpToTheCap();
    void offlineCountsSilently();
    void rateLimitIsObeyedAsSent_data();
    void rateLimitIsObeyedAsSent();
    void unauthorizedStopsTheLoop();
    void pollsTheDevelopmentServer();
    void devServerRefusalStopsTheFeed();
};

void TestAlertFeedPolling::firstPollFetchesTheNewPage()
{
    makeFeed();
    m_api->queue(cursorPath, cursorAnswer(12));
    m_api->queue(pagePath, pageAnswer(12, { u"a12"_s, u"a11"_s }));
    m_feed->start(0);

    // The cursor request goes first, and its seq 12 against the feed's 0 is what causes the page
    // request. since carries the feed's own cursor and not the server's.
    QCOMPARE(
        m_api->requests, QStringList({ u"GET v1/notifications/cursor"_s, u"GET v1/notifications?limit=50&since=0"_s }));
    QCOMPARE(m_feed->cursor(), 12);
    const auto events = drain(m_feed->events());
    QCOMPARE(describe(events), QStringList({ u"cadence 120"_s, u"page 12"_s }));
    // The page goes out whole.
    QCOMPARE(events[1].as<AlertFeedEvent::Page>()->page.items.size(), 2);
    QCOMPARE(events[1].as<AlertFeedEvent::Page>()->page.items[0].id, u"a12"_s);

    // The next turn asks from the new cursor, and the floor of 120 s left the 300 s cadence alone.
    m_api->queue(cursorPath, cursorAnswer(14));
    m_api->queue(pagePath, pageAnswer(14));
    QCOMPARE(step(), 300000);
    QCOMPARE(m_api->requests.last(), u"GET v1/notifications?limit=50&since=12"_s);
    QCOMPARE(m_feed->cursor(), 14);
    QCOMPARE(describe(drain(m_feed->events())), QStringList({ u"cadence 120"_s, u"page 14"_s }));
}

void TestAlertFeedPolling::serverFloorRaisesTheCadenceFromTheNextTurn_data()
{
    QTest::addColumn<qint64>("pollAfter");
    QTest::addColumn<qint64>("firstSleep");
    QTest::addColumn<qint64>("secondSleep");
    QTest::addColumn<double>("cadenceAfter");

    // The expected cadence is the larger of the 300 s the feed starts with and pollAfter. Just the
    // 600 row changes it, and there the first sleep is still 300000.
    QTest::newRow("floor above the cadence") << qint64(600) << qint64(300000) << qint64(600000) << 600.0;
    QTest::newRow("floor below the cadence") << qint64(120) << qint64(300000) << qint64(300000) << 300.0;
    QTest::newRow("floor equal to the cadence") << qint64(300) << qint64(300000) << qint64(300000) << 300.0;
}

void TestAlertFeedPolling::serverFloorRaisesTheCadenceFromTheNextTurn()
{
    QFETCH(qint64, pollAfter);
    QFETCH(qint64, firstSleep);
    QFETCH(qint64, secondSleep);
    QFETCH(double, cadenceAfter);

    makeFeed();
    // One lasting answer serves all three polls: the one in start() and one after each step.
    m_api->always(cursorPath, cursorAnswer(0, pollAfter));
    m_feed->start(0);
    QCOMPARE(describe(drain(m_feed->events())), QStringList({ u"cadence %1"_s.arg(pollAfter) }));
    QCOMPARE(m_feed->serverFloor(), std::chrono::seconds(pollAfter));
    QCOMPARE(m_feed->cadence(), Cadence::every(Cadence::Duration(cadenceAfter)));
    // The turn that learnt the floor still sleeps the interval it started with.
    QCOMPARE(step(), firstSleep);
    QCOMPARE(step(), secondSleep);
    QCOMPARE(m_api->count(cursorPath), 3);
}

void TestAlertFeedPolling::nothingNewFetchesNoPageAndClearsBackoff_data()
{
    QTest::addColumn<qint64>("serverSeq");
    QTest::newRow("same seq") << qint64(20);
    // A server seq below the feed's own, 7 against 20, must neither fetch a page nor pull the
    // cursor back.
    QTest::newRow("server behind") << qint64(7);
}

void TestAlertFeedPolling::nothingNewFetchesNoPageAndClearsBackoff()
{
    QFETCH(qint64, serverSeq);
    makeFeed();
    m_api->queue(cursorPath, failure(APIError::server(500)));
    m_api->queue(cursorPath, failure(APIError::server(500)));
    m_api->queue(cursorPath, cursorAnswer(serverSeq));
    // From here the sleeps alternate: 2000 and 300000 for the first failure, 4000 and 300000 for
    // the second. The poll at the end of the second interval fails too, so the backoff reads 2
    // before the 4000 step.
    m_feed->start(20);
    QCOMPARE(step(), 2000);
    QCOMPARE(step(), 300000);
    QCOMPARE(m_feed->backoff(), 2);
    QCOMPARE(step(), 4000);
    QCOMPARE(step(), 300000);

    QCOMPARE(m_feed->backoff(), 0);
    QCOMPARE(m_feed->cursor(), 20);
    // The '?' keeps cursor requests out of the count, as their path begins with the page path but
    // has no query.
    QCOMPARE(m_api->count(pagePath + u'?'), 0);
    QCOMPARE(describe(drain(m_feed->events())).last(), u"cadence 120"_s);
    // Straight to the interval: no failure wait.
    QCOMPARE(nextWake(*m_clock), 300000);
}

void TestAlertFeedPolling::olderPageStillGoesOutButKeepsTheCursor()
{
    makeFeed();
    m_api->queue(cursorPath, cursorAnswer(11));
    // The page claims seq 5 although the cursor answer said 11. Its alerts are still delivered,
    // but the cursor only moves forward, so it stays at 10.
    m_api->queue(pagePath, pageAnswer(5, { u"old"_s }));
    m_feed->start(10);
    QCOMPARE(m_api->requests.last(), u"GET v1/notifications?limit=50&since=10"_s);
    QCOMPARE(describe(drain(m_feed->events())), QStringList({ u"cadence 120"_s, u"page 5"_s }));
    QCOMPARE(m_feed->cursor(), 10);
}

void TestAlertFeedPolling::failedPageRequestCountsAsFailure()
{
    makeFeed();
    m_api->queue(cursorPath, cursorAnswer(3));
    m_api->queue(pagePath, failure(APIError::server(502)));
    m_feed->start(0);
    QCOMPARE(describe(drain(m_feed->events())),
        QStringList({ u"cadence 120"_s, u"degraded Couldn't check for notifications."_s }));
    // Staying at 0 makes the next page request cover the same alerts again. Moving to 3 here would
    // lose them, since their page never arrived.
    QCOMPARE(m_feed->cursor(), 0);
    QCOMPARE(m_feed->backoff(), 1);
    QCOMPARE(nextWake(*m_clock), 2000);
}

void TestAlertFeedPolling::failuresBackOffUpToTheCap_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("server") << u"server"_s;
    QTest::newRow("transport") << u"transport"_s;
    QTest::newRow("decoding") << u"decoding"_s;
}

void TestAlertFeedPolling::failuresBackOffUpToTheCap()
{
    QFETCH(QString, kind);
    makeFeed();
    m_api->always(cursorPath, failure(errorOfKind(kind)));
    m_feed->start(0);

    QList<qint64> failureWaits;
    for (int poll = 0; poll < 7; ++poll) {
        failureWaits.append(step());
        QCOMPARE(step(), 300000); // the wait comes on top of the interval
    }
    // Doubling gives 2, 4, 8, 16 and 32 s. The next would be 64 s and is cut to 60 s, and from
    // then on the wait stays there.
    QCOMPARE(failureWaits, QList<qint64>({ 2000, 4000, 8000, 16000, 32000, 60000, 60000 }));
    // Stays at 6 although eight polls have failed, as the count does not grow beyond the step that
    // reaches the cap.
    QCOMPARE(m_feed->backoff(), 6);
    const QStringList events = describe(drain(m_feed->events()));
    // The eighth poll was made by the last interval step and is waiting its 60 s.
    QCOMPARE(events, QStringList(8, u"degraded Couldn't check for notifications."_s));
    QCOMPARE(nextWake(*m_clock), 60000);
    QCOMPARE(m_api->count(cursorPath), 8);
}

void TestAlertFeedPolling::offlineCountsSilently()
{
    makeFeed();
    // Three offline polls raise the backoff to 3 without an event or a failure wait, so the steps
    // below are plain intervals. The server error after them is the fourth failure and waits 2000
    // x 2 x 2 x 2 = 16000 ms.
    for (int i = 0; i < 3; ++i)
        m_api->queue(cursorPath, failure(APIError::offline()));
    m_api->queue(cursorPath, failure(APIError::server(500)));
    m_feed->start(0);
    QCOMPARE(step(), 300000);
    QCOMPARE(step(), 300000);
    QCOMPARE(m_feed->backoff(), 3);
    QVERIFY(drain(m_feed->events()).isEmpty());

    QCOMPARE(step(), 300000);
    QCOMPARE(m_feed->backoff(), 4);
    QCOMPARE(describe(drain(m_feed->events())), QStringList({ u"degraded Couldn't check for notifications."_s }));
    QCOMPARE(nextWake(*m_clock), 16000);
}

void TestAlertFeedPolling::rateLimitIsObeyedAsSent_data()
{
    // Given in seconds, while the expected wait is in milliseconds.
    QTest::addColumn<qint64>("retryAfter");
    QTest::addColumn<qint64>("wait");

    QTest::newRow("30 s") << qint64(30) << qint64(30000);
    QTest::newRow("negative sleeps zero") << qint64(-5) << qint64(0);
    // Seconds that no millisecond count can hold: a saturated wait, never a wrapped (past) one.
    QTest::newRow("huge") << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::max() / 2;
    QTest::newRow("past the clock's range")
        << std::numeric_limits<qint64>::max() / 2000 + 1 << std::numeric_limits<qint64>::max() / 2;
}

void TestAlertFeedPolling::rateLimitIsObeyedAsSent()
{
    QFETCH(qint64, retryAfter);
    QFETCH(qint64, wait);

    makeFeed();
    // This failure sets the backoff to 1 beforehand, so the test can tell that a rate limit
    // neither clears nor raises it.
    m_api->queue(cursorPath, failure(APIError::server(500)));
    m_api->queue(cursorPath, failure(APIError::rateLimited(retryAfter)));
    m_api->always(cursorPath, cursorAnswer(0));
    m_feed->start(0);
    // Sleeps through the 2 s failure wait; the step after the drain ends the interval and makes
    // the rate-limited poll.
    step();
    drain(m_feed->events());
    QCOMPARE(step(), 300000);

    // The rate-limited poll: its wait as sent (a zero wait is over within the same step), no
    // event, the backoff as it was.
    QCOMPARE(m_feed->backoff(), 1);
    QVERIFY(drain(m_feed->events()).isEmpty());
    if (wait > 0) {
        QCOMPARE(nextWake(*m_clock), wait);
        // Up to 1 ms before the end nothing may be sent. With a wait of 30000 this advances 29999
        // and leaves a last step of 1.
        m_clock->advance(Milliseconds(wait - 1));
        QCOMPARE(m_api->count(cursorPath), 2);
        QCOMPARE(step(), 1);
    }
    QCOMPARE(nextWake(*m_clock), 300000);
    QCOMPARE(step(), 300000);
    QCOMPARE(m_api->count(cursorPath), 3);
}

void TestAlertFeedPolling::unauthorizedStopsTheLoop()
{
    makeFeed();
    m_api->queue(cursorPath, cursorAnswer(0));
    m_api->queue(cursorPath, failure(APIError::unauthorized()));
    // A loop still running after the refusal would find this answer and raise the request count
    // during the 24 hours below.
    m_api->always(cursorPath, cursorAnswer(0));
    m_feed->start(0);
    QCOMPARE(step(), 300000);

    QCOMPARE(describe(drain(m_feed->events())), QStringList({ u"cadence 120"_s, u"unauthorized"_s }));
    QVERIFY(!m_feed->isPolling());
    QCOMPARE(m_clock->sleeperCount(), 0);
    m_clock->advance(24h);
    QCOMPARE(m_api->count(cursorPath), 2);

    // Only a new start polls again.
    m_feed->start(0);
    QCOMPARE(m_api->count(cursorPath), 3);
    QVERIFY(m_feed->isPolling());
}

void TestAlertFeedPolling::pollsTheDevelopmentServer()
{
    DevServerClient client;
    QVERIFY(client.start());
    dev::DevServer& server = client.server;
    server.backend().setPollAfterSeconds(600);
    // The draw of 0.5 keeps the sleeps at their exact interval. The feed is declared after the
    // client whose pointer it gets, so it is destroyed before it.
    PollingAlertFeed feed(client.api.get(), *m_clock, [] { return 0.5; });
    const auto events = feed.events();

    const qint64 latest = server.backend().alerts().isEmpty() ? 0 : server.backend().alerts().last().seq;
    QVERIFY(latest > 0);
    // Two alerts are newer than latest - 2, which gives the page its known size.
    feed.start(latest - 2);
    QTRY_COMPARE(events.pending(), std::size_t(2));
    auto first = drain(events);
    QCOMPARE(describe(first), QStringList({ u"cadence 600"_s, u"page %1"_s.arg(latest) }));
    // Refers into first, which therefore has to stay unchanged while the page is being checked.
    const auto& page = first[1].as<AlertFeedEvent::Page>()->page;
    QCOMPARE(page.items.size(), 2);
    QCOMPARE(page.items[0].seq, latest);
    QCOMPARE(page.items[1].seq, latest - 1);
    QCOMPARE(feed.cursor(), latest);
    QCOMPARE(feed.cadence(), Cadence::every(600s));
    const auto request = server.requests(u"GET"_s, u"v1/notifications"_s).last();
    QCOMPARE(request.query,
        (QList<std::pair<QString, QString>> { { u"limit"_s, u"50"_s }, { u"since"_s, u"%1"_s.arg(latest - 2) } }));

    // The first sleep is the 300 s it started with; a new alert arrives at the turn after it.
    QTRY_COMPARE(m_clock->sleeperCount(), 1);
    QCOMPARE(nextWake(*m_clock), 300000);
    // Added during the sleep, so it is the one alert newer than the cursor and the next page holds
    // exactly one item.
    const qint64 added = server.backend().addAlert();
    m_clock->advance(300s);
    QTRY_COMPARE(events.pending(), std::size_t(2));
    const auto second = drain(events);
    QCOMPARE(describe(second), QStringList({ u"cadence 600"_s, u"page %1"_s.arg(added) }));
    QCOMPARE(second[1].as<AlertFeedEvent::Page>()->page.items.size(), 1);
    QCOMPARE(second[1].as<AlertFeedEvent::Page>()->page.items[0].seq, added);
    QTRY_COMPARE(m_clock->sleeperCount(), 1);
    QCOMPARE(nextWake(*m_clock), 600000);

    // A 503 from the server: degraded, then the 2 s failure wait.
    server.script(u"GET"_s, u"v1/notifications/cursor"_s, dev::ScriptedAnswer::problem(503, u"busy"_s, u"Busy"_s));
    // The sleep is 600 s by now, because the floor learnt in the first poll governs the turns
    // after it.
    m_clock->advance(600s);
    QTRY_COMPARE(events.pending(), std::size_t(1));
    QCOMPARE(describe(drain(events)), QStringList({ u"degraded Couldn't check for notifications."_s }));
    QTRY_COMPARE(m_clock->sleeperCount(), 1);
    QCOMPARE(nextWake(*m_clock), 2000);
    QCOMPARE(feed.backoff(), 1);
    feed.stop();
}

void TestAlertFeedPolling::devServerRefusalStopsTheFeed()
{
    DevServerClient client;
    // Replaces the issued token with one the server does not know, so the refusal is a real HTTP
    // answer.
    QVERIFY(client.start(u"not-a-token"_s));
    PollingAlertFeed feed(client.api.get(), *m_clock, [] { return 0.5; });
    const auto events = feed.events();

    feed.start(0);
    QTRY_COMPARE(events.pending(), std::size_t(1));
    QCOMPARE(describe(drain(events)), QStringList({ u"unauthorized"_s }));
    QVERIFY(!feed.isPolling());
    // No sleeper is left, so the loop has ended and is not waiting to try the same token again.
    QCOMPARE(m_clock->sleeperCount(), 0);
}

QTEST_GUILESS_MAIN(TestAlertFeedPolling)
#include "tst_alert_feed_polling.moc"
