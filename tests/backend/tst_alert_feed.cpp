/*
 * Drives PollingAlertFeed through its schedule by hand and checks the requests it sends, the
 * events it emits and how long it sleeps. After start() the feed asks for the server's cursor,
 * fetches a page when that seq is ahead of its own, reports on its event channel and sleeps on the
 * manual clock. step() moves the clock to the next wake-up, which runs what follows. Answers must
 * be scripted before the call that uses them, since a poll that is not held finishes within that
 * call. The last two tests use a real APIClient over HTTP and wait on the Qt event loop.
 */
#include "backend/alert_feed.h"
#include "backend/api_client.h"
#include "base/clock.h"
#include "base/suspension.h"
#include "core/log_file.h"
#include "devserver/dev_server.h"
#include "fake_tokens.h"

#include <QHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using bl::test::run;

namespace {

// An API client whose exchanges are scripted per path: each answer is a body or an APIError,
// optionally held until the test releases it. Unscripted requests fail loudly as transport errors.
class ScriptedClient final : public APIClient {
public:
    // What one request gets. With hold set, send() takes the answer and then stops until the test
    // fires the Suspension, which leaves a poll in flight while other calls run.
    struct Answer {
        std::variant<QByteArray, APIError> result;
        std::optional<Suspension<bool>> hold;
    };

    // The null token store, session and log are enough because send() below answers from the
    // scripts and uses none of them.
    ScriptedClient()
        : APIClient(QUrl(u"http://127.0.0.1/"_s), nullptr, nullptr, nullptr)
    {
    }

    // Queued answers are used up one per request, in order, and go before an always() answer for
    // the same path. The always() answer is not used up, and a second always() for the path
    // replaces it.
    void queue(const QString& path, Answer answer) { m_queued[path].append(std::move(answer)); }
    void always(const QString& path, Answer answer) { m_always.insert(path, std::move(answer)); }

    QStringList requests;

    // Matches by prefix, so count(pagePath) would take in cursor requests too: "GET
    // v1/notifications/cursor" starts with "GET v1/notifications". Tests that want page requests
    // alone pass pagePath + '?', since those carry a query and cursor requests carry none.
    int count(const QString& path) const
    {
        return int(std::count_if(
            requests.begin(), requests.end(), [&](const QString& r) { return r.startsWith(u"GET "_s + path); }));
    }

protected:
    // The arguments are taken by value so that they live in the coroutine frame and stay valid
    // while an answer is held, even if the caller's own are gone by then.
    QCoro::Task<QByteArray> send(
        QString path, QString method, QList<QueryItem> query, std::optional<QJsonValue>, bool) override
    {
        // Recorded before an answer is looked up, so failed, held and unscripted requests are
        // counted too.
        requests.append(detail::requestDescription(method, path, query));
        std::optional<Answer> answer;
        // value() gives an empty list for an unknown path without inserting one, so takeFirst()
        // runs only when an answer is there.
        if (!m_queued.value(path).isEmpty())
            answer = m_queued[path].takeFirst();
        else if (m_always.contains(path))
            answer = m_always.value(path);
        // The exception is kept in the returned task and rethrown where the feed awaits it. A
        // forgotten script therefore shows up as an unexpected degraded event and not as a test
        // that hangs.
        if (!answer)
            throw APIError::transport(u"unscripted request "_s + path);
        if (answer->hold)
            co_await *answer->hold;
        if (const auto* error = std::get_if<APIError>(&answer->result))
            throw *error;
        const QByteArray body = std::get<QByteArray>(answer->result);
        co_return body;
    }

private:
    QHash<QString, QList<Answer>> m_queued;
    QHash<QString, Answer> m_always;
};

const QString cursorPath = u"v1/notifications/cursor"_s;
const QString pagePath = u"v1/notifications"_s;

// The default of 120 s lies below the 300 s at which the feed polls unless told otherwise, so
// tests that do not pass a value see their sleeps unchanged by the server's floor.
ScriptedClient::Answer cursorAnswer(qint64 seq, qint64 pollAfterSeconds = 120)
{
    const AlertCursor cursor { seq, 0, pollAfterSeconds };
    return { QJsonDocument(cursor.toJson()).toJson(), std::nullopt };
}

// Items are numbered downwards from seq in the order of the ids: pageAnswer(12, { a12, a11 })
// gives the seqs 12 and 11. Without ids the page is empty but still carries its seq, which is
// enough to move the feed's cursor.
ScriptedClient::Answer pageAnswer(qint64 seq, QList<QString> ids = {})
{
    AlertFeedPage page;
    page.seq = seq;
    page.pollAfterSeconds = 120;
    qint64 n = seq;
    for (const QString& id : ids) {
        NotchAlert alert;
        alert.id = id;
        alert.seq = n--;
        alert.provider = u"stripe"_s;
        alert.title = u"Payment"_s;
        alert.occurredAt = alert.createdAt = u"2025-01-01T00:00:00.000Z"_s;
        page.items.append(alert);
    }
    return { QJsonDocument(page.toJson()).toJson(), std::nullopt };
}

ScriptedClient::Answer failure(APIError error) { return { std::move(error), std::nullopt }; }

// Takes the waiting events out of the channel, so a later drain() gives just what has arrived
// since. next() is run only while something is pending; on an empty channel run() would be left
// waiting for an event.
QList<AlertFeedEvent> drain(const AsyncChannel<AlertFeedEvent>& channel)
{
    QList<AlertFeedEvent> out;
    while (channel.pending() > 0)
        out.append(*run(channel.next()));
    return out;
}

// The events as short words, so that whole sequences compare in one line.
QStringList describe(const QList<AlertFeedEvent>& events)
{
    QStringList out;
    for (const AlertFeedEvent& e : events) {
        // The number after "cadence" is the interval the event carries, which is the server's
        // value and not the cadence in force: a floor of 120 gives "cadence 120" while the feed
        // goes on sleeping 300 s.
        if (const auto* page = e.as<AlertFeedEvent::Page>())
            out.append(u"page %1"_s.arg(page->page.seq));
        else if (const auto* cadence = e.as<AlertFeedEvent::Cadence>())
            out.append(u"cadence %1"_s.arg(cadence->interval.count()));
        else if (const auto* degraded = e.as<AlertFeedEvent::Degraded>())
            out.append(u"degraded "_s + degraded->message);
        else
            out.append(u"unauthorized"_s);
    }
    return out;
}

// Milliseconds to the earliest sleeper; -1 when nobody sleeps.
qint64 nextWake(const ManualClock& clock)
{
    // Only looks at the clock. step() reads the same value but also advances by it.
    const auto wake = clock.nextWakeIn();
    return wake ? wake->count() : -1;
}

// Turns a data row's word into an error. A word other than "server" or "transport" falls through
// to the decoding error, so a misspelt row would test that one.
APIError errorOfKind(const QString& kind)
{
    if (kind == u"server")
        return APIError::server(503);
    if (kind == u"transport")
        return APIError::transport(u"connection reset"_s);
    return APIError::decoding(u"seq: expected an integer"_s);
}

} // namespace

// The feed's schedule runs on a manual clock with a fixed jitter draw, against a scripted client
// (and once against the development server), so hours of polling take no time.
class TestAlertFeed : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstPollFetchesTheNewPage();
    // Qt Test calls a slot ending in _data before its namesake and then runs the namesake once for
    // each row.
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
    void refreshIfStaleHasATwoSecondGuard();
    void suspendedLoopOnlyChecksBackAndResumesOnce();
    void longerCadenceAddsNoPoll();
    void jitterStaysWithinBounds_data();
    void jitterStaysWithinBounds();
    void systemDrawCoversTheClosedInterval();
    void startingTwiceLeavesOneLoop();
    void overlappingPollsReportInTheOrderTheyFinish();
    void droppingTheFeedMidPollIsSafe();
    void pollsTheDevelopmentServer();
    void devServerRefusalStopsTheFeed();

private:
    void makeFeed(double draw = 0.5);
    // Advances to the next wake-up and returns how long that was.
    qint64 step();

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ScriptedClient> m_api;
    // Null until the test calls makeFeed(), since the draw differs between tests.
    std::unique_ptr<PollingAlertFeed> m_feed;
};

// Qt Test runs this before each test function and again before each data row, so clock time,
// scripts and recorded requests do not carry over from one row to the next.
void TestAlertFeed::init()
{
    m_clock = std::make_unique<ManualClock>();
    m_api = std::make_unique<ScriptedClient>();
}

// The feed goes first because it was handed the client as a raw pointer and the clock by
// reference. It may still have a sleeper on that clock or a poll in that client.
void TestAlertFeed::cleanup()
{
    m_feed.reset();
    m_api.reset();
    m_clock.reset();
}

void TestAlertFeed::makeFeed(double draw)
{
    // A draw of 0.5 is a factor of exactly 1: the interval sleeps show unjittered.
    m_feed = std::make_unique<PollingAlertFeed>(m_api.get(), *m_clock, [draw] { return draw; });
}

// Gives -1 when nobody sleeps, which matches no expected sleep, so a loop that has stopped fails
// the comparison. The woken loop runs on inside advance() up to its next sleep or held answer, so
// callers can check its effects at once.
qint64 TestAlertFeed::step()
{
    const auto wake = m_clock->nextWakeIn();
    if (!wake)
        return -1;
    m_clock->advance(*wake);
    return wake->count();
}

void TestAlertFeed::firstPollFetchesTheNewPage()
{
    makeFeed();
    m_api->queue(cursorPath, cursorAnswer(12));
    // Queued ahead of start(), which makes the first poll before it returns. A page missing at
    // that point would turn the poll into a failure.
    m_api->queue(pagePath, pageAnswer(12, { u"a12"_s, u"a11"_s }));
    m_feed->start(0);

    QCOMPARE(
        m_api->requests, QStringList({ u"GET v1/notifications/cursor"_s, u"GET v1/notifications?limit=50&since=0"_s }));
    QCOMPARE(m_feed->cursor(), 12);
    const auto events = drain(m_feed->events());
    // The cadence event comes from the cursor answer and so goes out before the page that is
    // fetched next.
    QCOMPARE(describe(events), QStringList({ u"cadence 120"_s, u"page 12"_s }));
    // The page goes out whole.
    QCOMPARE(events[1].as<AlertFeedEvent::Page>()->page.items.size(), 2);
    QCOMPARE(events[1].as<AlertFeedEvent::Page>()->page.items[0].id, u"a12"_s);

    // The next turn asks from the new cursor, and the floor of 120 s left the 300 s cadence alone.
    m_api->queue(cursorPath, cursorAnswer(14));
    m_api->queue(pagePath, pageAnswer(14));
    // No failure wait precedes the interval, so one step is one whole turn: it ends the 300 s
    // sleep and runs the second poll.
    QCOMPARE(step(), 300000);
    QCOMPARE(m_api->requests.last(), u"GET v1/notifications?limit=50&since=12"_s);
    QCOMPARE(m_feed->cursor(), 14);
    QCOMPARE(describe(drain(m_feed->events())), QStringList({ u"cadence 120"_s, u"page 14"_s }));
}

// The cadence afterwards is the larger of 300 s and the server's value: 600 gives 600, while 120
// and 300 both leave 300.
void TestAlertFeed::serverFloorRaisesTheCadenceFromTheNextTurn_data()
{
    QTest::addColumn<qint64>("pollAfter");
    QTest::addColumn<qint64>("firstSleep");
    QTest::addColumn<qint64>("secondSleep");
    QTest::addColumn<double>("cadenceAfter");

    QTest::newRow("floor above the cadence") << qint64(600) << qint64(300000) << qint64(600000) << 600.0;
    QTest::newRow("floor below the cadence") << qint64(120) << qint64(300000) << qint64(300000) << 300.0;
    QTest::newRow("floor equal to the cadence") << qint64(300) << qint64(300000) << qint64(300000) << 300.0;
}

void TestAlertFeed::serverFloorRaisesTheCadenceFromTheNextTurn()
{
    QFETCH(qint64, pollAfter);
    QFETCH(qint64, firstSleep);
    QFETCH(qint64, secondSleep);
    QFETCH(double, cadenceAfter);

    makeFeed();
    m_api->always(cursorPath, cursorAnswer(0, pollAfter));
    m_feed->start(0);
    QCOMPARE(describe(drain(m_feed->events())), QStringList({ u"cadence %1"_s.arg(pollAfter) }));
    QCOMPARE(m_feed->serverFloor(), std::chrono::seconds(pollAfter));
    QCOMPARE(m_feed->cadence(), Cadence::every(Cadence::Duration(cadenceAfter)));
    // The turn that learnt the floor still sleeps the interval it started with.
    QCOMPARE(step(), firstSleep);
    QCOMPARE(step(), secondSleep);
    // One poll from start() and one at the end of each of the two steps.
    QCOMPARE(m_api->count(cursorPath), 3);
}

// Both rows are compared with a feed that starts at 20, so neither 20 nor 7 is ahead of it.
void TestAlertFeed::nothingNewFetchesNoPageAndClearsBackoff_data()
{
    QTest::addColumn<qint64>("serverSeq");
    QTest::newRow("same seq") << qint64(20);
    QTest::newRow("server behind") << qint64(7);
}

// Two failures come first, so that there is a backoff to clear. Each failed turn sleeps twice,
// first the failure wait and then the interval: 2000 and 300000 after the first, 4000 and 300000
// after the second. The fourth step ends in the successful third poll.
void TestAlertFeed::nothingNewFetchesNoPageAndClearsBackoff()
{
    QFETCH(qint64, serverSeq);
    makeFeed();
    m_api->queue(cursorPath, failure(APIError::server(500)));
    m_api->queue(cursorPath, failure(APIError::server(500)));
    m_api->queue(cursorPath, cursorAnswer(serverSeq));
    m_feed->start(20);
    QCOMPARE(step(), 2000);
    QCOMPARE(step(), 300000);
    QCOMPARE(m_feed->backoff(), 2);
    QCOMPARE(step(), 4000);
    QCOMPARE(step(), 300000);

    QCOMPARE(m_feed->backoff(), 0);
    QCOMPARE(m_feed->cursor(), 20);
    QCOMPARE(m_api->count(pagePath + u'?'), 0);
    // Just the last event is compared, because the two failed polls have left degraded events
    // ahead of it.
    QCOMPARE(describe(drain(m_feed->events())).last(), u"cadence 120"_s);
    // Straight to the interval: no failure wait.
    QCOMPARE(nextWake(*m_clock), 300000);
}

// The cursor answer promises seq 11, so a page is fetched, but the page itself says 5. Taking 5
// over would move the cursor back from 10 and fetch known alerts again, so it stays at 10.
void TestAlertFeed::olderPageStillGoesOutButKeepsTheCursor()
{
    makeFeed();
    m_api->queue(cursorPath, cursorAnswer(11));
    m_api->queue(pagePath, pageAnswer(5, { u"old"_s }));
    m_feed->start(10);
    QCOMPARE(m_api->requests.last(), u"GET v1/notifications?limit=50&since=10"_s);
    QCOMPARE(describe(drain(m_feed->events())), QStringList({ u"cadence 120"_s, u"page 5"_s }));
    QCOMPARE(m_feed->cursor(), 10);
}

void TestAlertFeed::failedPageRequestCountsAsFailure()
{
    makeFeed();
    m_api->queue(cursorPath, cursorAnswer(3));
    m_api->queue(pagePath, failure(APIError::server(502)));
    m_feed->start(0);
    QCOMPARE(describe(drain(m_feed->events())),
        QStringList({ u"cadence 120"_s, u"degraded Couldn't check for notifications."_s }));
    // The cursor request worked but its seq 3 is not taken over, since the page never arrived. Had
    // it been, the alerts up to 3 would be skipped by the next request.
    QCOMPARE(m_feed->cursor(), 0);
    QCOMPARE(m_feed->backoff(), 1);
    QCOMPARE(nextWake(*m_clock), 2000);
}

void TestAlertFeed::failuresBackOffUpToTheCap_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("server") << u"server"_s;
    QTest::newRow("transport") << u"transport"_s;
    QTest::newRow("decoding") << u"decoding"_s;
}

void TestAlertFeed::failuresBackOffUpToTheCap()
{
    QFETCH(QString, kind);
    makeFeed();
    m_api->always(cursorPath, failure(errorOfKind(kind)));
    m_feed->start(0);

    QList<qint64> failureWaits;
    // The first failure happens in start(). Each round then sleeps through its failure wait and
    // the interval, which ends in another failing poll, so seven rounds make eight polls.
    for (int poll = 0; poll < 7; ++poll) {
        failureWaits.append(step());
        QCOMPARE(step(), 300000); // the wait comes on top of the interval
    }
    QCOMPARE(failureWaits, QList<qint64>({ 2000, 4000, 8000, 16000, 32000, 60000, 60000 }));
    // The wait doubles from 2 s. The sixth would be 64 s and is cut to 60 s, and the count stays
    // at 6 although eight polls have failed.
    QCOMPARE(m_feed->backoff(), 6);
    const QStringList events = describe(drain(m_feed->events()));
    // The eighth poll was made by the last interval step and is waiting its 60 s.
    QCOMPARE(events, QStringList(8, u"degraded Couldn't check for notifications."_s));
    QCOMPARE(nextWake(*m_clock), 60000);
    QCOMPARE(m_api->count(cursorPath), 8);
}

// An offline failure raises the backoff but sends no event and adds no wait, so each step here is
// a plain interval. The next real failure starts from the raised count: it is the fourth, so its
// wait is 2 s doubled three times, 16000 ms.
void TestAlertFeed::offlineCountsSilently()
{
    makeFeed();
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

void TestAlertFeed::rateLimitIsObeyedAsSent_data()
{
    QTest::addColumn<qint64>("retryAfter");
    QTest::addColumn<qint64>("wait");

    QTest::newRow("30 s") << qint64(30) << qint64(30000);
    QTest::newRow("negative sleeps zero") << qint64(-5) << qint64(0);
    // Seconds that no millisecond count can hold: a saturated wait, never a wrapped (past) one.
    QTest::newRow("huge") << std::numeric_limits<qint64>::max() << qint64(std::numeric_limits<qint64>::max() / 2);
    // This row is 4611686018427388 s. In milliseconds that still fits a qint64, but it lies 97 ms
    // past max / 2, the longest wait expected here, so it checks the cap separately from the
    // multiplication overflow of the row above.
    QTest::newRow("past the clock's range")
        << std::numeric_limits<qint64>::max() / 2000 + 1 << qint64(std::numeric_limits<qint64>::max() / 2);
}

// A server error comes first to set the backoff to 1. The rate-limited poll that follows can then
// be seen to leave it at 1, where neither a reset to 0 nor a rise to 2 would pass.
void TestAlertFeed::rateLimitIsObeyedAsSent()
{
    QFETCH(qint64, retryAfter);
    QFETCH(qint64, wait);

    makeFeed();
    m_api->queue(cursorPath, failure(APIError::server(500)));
    m_api->queue(cursorPath, failure(APIError::rateLimited(retryAfter)));
    m_api->always(cursorPath, cursorAnswer(0));
    m_feed->start(0);
    step();
    // Removes the degraded event of the first poll, so the emptiness check below speaks of the
    // rate-limited poll alone.
    drain(m_feed->events());
    QCOMPARE(step(), 300000);

    // The rate-limited poll: its wait as sent (a zero wait is over within the same step), no
    // event, the backoff as it was.
    QCOMPARE(m_feed->backoff(), 1);
    QVERIFY(drain(m_feed->events()).isEmpty());
    if (wait > 0) {
        QCOMPARE(nextWake(*m_clock), wait);
        // Stops one millisecond short of the end to show that no poll is made early; the next step
        // is then 1 ms long. For 30 s that is 29999 + 1.
        m_clock->advance(Milliseconds(wait - 1));
        QCOMPARE(m_api->count(cursorPath), 2);
        QCOMPARE(step(), 1);
    }
    // The normal interval still follows the wait, so the third poll comes 300 s after the wait has
    // ended.
    QCOMPARE(nextWake(*m_clock), 300000);
    QCOMPARE(step(), 300000);
    QCOMPARE(m_api->count(cursorPath), 3);
}

void TestAlertFeed::unauthorizedStopsTheLoop()
{
    makeFeed();
    m_api->queue(cursorPath, cursorAnswer(0));
    m_api->queue(cursorPath, failure(APIError::unauthorized()));
    // Gives a loop that wrongly went on an answer to poll with, so its requests would push the
    // count beyond 2 during the 24 hours.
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

void TestAlertFeed::refreshIfStaleHasATwoSecondGuard()
{
    makeFeed();
    m_api->always(cursorPath, cursorAnswer(0));

    // Before start, too: the distant past is stale.
    run(m_feed->refreshIfStale());
    QCOMPARE(m_api->count(cursorPath), 1);

    // The guard is exclusive: at exactly 2 s the last poll still counts as fresh, and at 2.001 s a
    // new one is made.
    m_clock->advance(2s);
    run(m_feed->refreshIfStale());
    QCOMPARE(m_api->count(cursorPath), 1);

    m_clock->advance(1ms);
    run(m_feed->refreshIfStale());
    QCOMPARE(m_api->count(cursorPath), 2);

    // A failing poll counts as a poll for the guard.
    m_api->queue(cursorPath, failure(APIError::offline()));
    m_clock->advance(3s);
    run(m_feed->refreshIfStale());
    QCOMPARE(m_api->count(cursorPath), 3);
    m_clock->advance(1s);
    run(m_feed->refreshIfStale());
    QCOMPARE(m_api->count(cursorPath), 3);
}

void TestAlertFeed::suspendedLoopOnlyChecksBackAndResumesOnce()
{
    makeFeed();
    m_api->always(cursorPath, cursorAnswer(0, 600));
    // Set before start(), so even the first poll is held back. The loop then wakes each 30 s to
    // look whether it may go on, without sending a request.
    m_feed->setCadence(Cadence::suspended());
    m_feed->start(0);
    QCOMPARE(m_api->count(cursorPath), 0);
    QCOMPARE(step(), 30000);
    QCOMPARE(step(), 30000);
    QCOMPARE(m_api->count(cursorPath), 0);

    // A poll asked for while suspended learns the floor but keeps the suspension.
    run(m_feed->refreshIfStale());
    QCOMPARE(describe(drain(m_feed->events())), QStringList({ u"cadence 600"_s }));
    QVERIFY(m_feed->cadence().isSuspended());

    // Leaving suspension within 2 s of that poll adds none...
    m_clock->advance(1s);
    m_feed->setCadence(Cadence::every(300s));
    QCOMPARE(m_api->count(cursorPath), 1);
    // Suspends again without a poll in between, so the next change is measured from the refresh: 1
    // s + 5 s = 6 s, which is past the guard.
    m_feed->setCadence(Cadence::suspended());

    // ...later it polls at once, and the learnt floor raises the new cadence.
    m_clock->advance(5s);
    m_feed->setCadence(Cadence::every(300s));
    QCOMPARE(m_api->count(cursorPath), 2);
    QCOMPARE(m_feed->cadence(), Cadence::every(600s));
}

void TestAlertFeed::longerCadenceAddsNoPoll()
{
    makeFeed();
    m_api->always(cursorPath, cursorAnswer(0));
    m_feed->start(0);
    m_clock->advance(10s);
    m_feed->setCadence(Cadence::every(600s));
    QCOMPARE(m_api->count(cursorPath), 1);
    // The sleep under way keeps its length; the new interval governs the next turn.
    QCOMPARE(step(), 290000);
    QCOMPARE(step(), 600000);
    QCOMPARE(m_api->count(cursorPath), 3);
}

void TestAlertFeed::jitterStaysWithinBounds_data()
{
    QTest::addColumn<double>("interval");
    QTest::addColumn<double>("draw");
    QTest::addColumn<qint64>("sleep");

    QTest::newRow("90.9 s, lowest draw") << 90.9 << 0.0 << qint64(76500);
    QTest::newRow("90.9 s, highest draw") << 90.9 << 1.0 << qint64(103500);
    QTest::newRow("90.9 s, middle draw") << 90.9 << 0.5 << qint64(90000);
    QTest::newRow("300 s, lowest draw") << 300.0 << 0.0 << qint64(255000);
    QTest::newRow("300 s, highest draw") << 300.0 << 1.0 << qint64(345000);
}

void TestAlertFeed::jitterStaysWithinBounds()
{
    QFETCH(double, interval);
    QFETCH(double, draw);
    QFETCH(qint64, sleep);

    makeFeed(draw);
    // A floor of 60 s is below both intervals, so it cannot raise them. The default 120 s would
    // exceed 90.9 s.
    m_api->always(cursorPath, cursorAnswer(0, 60));
    m_feed->setCadence(Cadence::every(Cadence::Duration(interval)));
    m_feed->start(0);
    QCOMPARE(nextWake(*m_clock), sleep);
}

void TestAlertFeed::systemDrawCoversTheClosedInterval()
{
    const auto draw = PollingAlertFeed::systemDraw();
    // The starting values are swapped on purpose, so the first draw replaces both.
    double low = 1, high = 0;
    for (int i = 0; i < 2000; ++i) {
        const double u = draw();
        QVERIFY2(u >= 0.0 && u <= 1.0, qPrintable(QString::number(u)));
        low = std::min(low, u);
        high = std::max(high, u);
    }
    // Not constant, and spread over the interval.
    QVERIFY(low < 0.1 && high > 0.9);
    // QCOMPARE allows doubles a small relative difference, so rounding in the factor's arithmetic
    // does not matter.
    QCOMPARE(PollingAlertFeed::jitterFactor(0.0), 0.85);
    QCOMPARE(PollingAlertFeed::jitterFactor(1.0), 1.15);
}

void TestAlertFeed::startingTwiceLeavesOneLoop()
{
    makeFeed();
    m_api->always(cursorPath, cursorAnswer(4));
    m_api->always(pagePath, pageAnswer(4));
    m_feed->start(0);
    m_clock->advance(100s);
    // The first loop had reached 4, yet the request after this asks since=2: start() takes the
    // cursor it is given, even a lower one.
    m_feed->start(2);
    QCOMPARE(m_api->requests,
        QStringList({ u"GET v1/notifications/cursor"_s, u"GET v1/notifications?limit=50&since=0"_s,
            u"GET v1/notifications/cursor"_s, u"GET v1/notifications?limit=50&since=2"_s }));
    QCOMPARE(m_clock->sleeperCount(), 1);
    QVERIFY(m_feed->isPolling());

    m_clock->advance(1h);
    // One poll every 300 s from the second start: 12 turns, no page (the cursor is at 4).
    QCOMPARE(m_api->count(cursorPath), 2 + 12);
    // The first four requests are two cursor and page pairs. The hour adds 3600 / 300 = 12 cursor
    // requests, and a surviving first loop would add its own on top.
    QCOMPARE(m_api->requests.size(), 4 + 12);
    QCOMPARE(m_clock->sleeperCount(), 1);
}

void TestAlertFeed::overlappingPollsReportInTheOrderTheyFinish()
{
    makeFeed();
    // Copies of a Suspension share their state: the answer holds a copy, and firing this one
    // resumes the send() that waits on it.
    Suspension<bool> loopPoll;
    m_api->queue(cursorPath, { cursorAnswer(0, 111).result, loopPoll });
    m_api->queue(cursorPath, cursorAnswer(0, 222));
    m_feed->start(0);
    QCOMPARE(m_clock->sleeperCount(), 0);

    // A consumer that is already waiting sees the events as they come.
    QStringList seen;
    const auto events = m_feed->events();
    // The channel and the list are parameters and not captures, because parameters are kept in the
    // coroutine frame while captures stay in the lambda object. The task runs at once up to its
    // first next() and waits there.
    auto consumer = [](AsyncChannel<AlertFeedEvent> channel, QStringList* seen) -> QCoro::Task<void> {
        for (int i = 0; i < 2; ++i) {
            const auto event = co_await channel.next();
            seen->append(describe({ *event }));
        }
    };
    auto consuming = consumer(events, &seen);

    // Moves past the two-second guard, even if that is counted from the start of the held poll, so
    // the refresh really polls.
    m_clock->advance(3s);
    run(m_feed->refreshIfStale());
    QCOMPARE(seen, QStringList({ u"cadence 222"_s }));
    loopPoll.fire(true);
    // fire() resumes the held poll on the spot, so its event is there without an event loop turn.
    // The intervals 111 and 222 tell the two polls apart.
    QCOMPARE(seen, QStringList({ u"cadence 222"_s, u"cadence 111"_s }));
    QVERIFY(consuming.isReady());
    // The loop goes on to its interval sleep.
    QCOMPARE(m_clock->sleeperCount(), 1);
}

void TestAlertFeed::droppingTheFeedMidPollIsSafe()
{
    makeFeed();
    Suspension<bool> held;
    // Seq 9 is ahead of the cursor 0, so a poll that went on after the feed's destruction would
    // fetch a page and be noticed below.
    m_api->queue(cursorPath, { cursorAnswer(9).result, held });
    m_feed->start(0);
    // Taken while the feed exists; the channel handle outlives it and can still be asked whether
    // something was sent.
    const auto events = m_feed->events();
    m_feed.reset();
    held.fire(true); // the answer arrives for a feed that is gone
    QCOMPARE(events.pending(), std::size_t(0));
    QCOMPARE(m_api->count(pagePath + u'?'), 0);

    // And while sleeping a failure wait.
    makeFeed();
    m_api->queue(cursorPath, failure(APIError::server(500)));
    m_feed->start(0);
    QCOMPARE(m_clock->sleeperCount(), 1);
    m_feed.reset();
    // Destroying the feed also removes its sleeper, so no later advance() can wake a loop whose
    // feed is gone.
    QCOMPARE(m_clock->sleeperCount(), 0);
}

void TestAlertFeed::pollsTheDevelopmentServer()
{
    QTemporaryDir logDir;
    SystemClock wallClock;
    LogFile log(logDir.path(), wallClock);
    QNetworkAccessManager session;
    dev::DevServer server;
    QVERIFY(server.listen());
    test::FakeTokens tokens;
    tokens.current = server.issueToken();
    server.backend().setPollAfterSeconds(600);
    APIClient api(server.baseUrl(), &tokens, &session, &log);
    // Declared after the client it points to, so it is destroyed first. Its sleeps use the manual
    // clock while the HTTP exchanges run in real time, which is why results are awaited with
    // QTRY_COMPARE.
    PollingAlertFeed feed(&api, *m_clock, [] { return 0.5; });
    const auto events = feed.events();

    const qint64 latest = server.backend().alerts().isEmpty() ? 0 : server.backend().alerts().last().seq;
    QVERIFY(latest > 0);
    // Starting two below the latest seq leaves exactly two newer alerts for the first page.
    feed.start(latest - 2);
    QTRY_COMPARE(events.pending(), std::size_t(2));
    auto first = drain(events);
    QCOMPARE(describe(first), QStringList({ u"cadence 600"_s, u"page %1"_s.arg(latest) }));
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
    m_clock->advance(600s);
    QTRY_COMPARE(events.pending(), std::size_t(1));
    QCOMPARE(describe(drain(events)), QStringList({ u"degraded Couldn't check for notifications."_s }));
    QTRY_COMPARE(m_clock->sleeperCount(), 1);
    QCOMPARE(nextWake(*m_clock), 2000);
    QCOMPARE(feed.backoff(), 1);
    feed.stop();
}

void TestAlertFeed::devServerRefusalStopsTheFeed()
{
    QTemporaryDir logDir;
    SystemClock wallClock;
    LogFile log(logDir.path(), wallClock);
    QNetworkAccessManager session;
    dev::DevServer server;
    QVERIFY(server.listen());
    test::FakeTokens tokens;
    // The server has not issued this token, so here the unauthorized error comes from a real
    // refusal passed on by APIClient and not from a script.
    tokens.current = u"not-a-token"_s;
    APIClient api(server.baseUrl(), &tokens, &session, &log);
    PollingAlertFeed feed(&api, *m_clock, [] { return 0.5; });
    const auto events = feed.events();

    feed.start(0);
    QTRY_COMPARE(events.pending(), std::size_t(1));
    QCOMPARE(describe(drain(events)), QStringList({ u"unauthorized"_s }));
    QVERIFY(!feed.isPolling());
    QCOMPARE(m_clock->sleeperCount(), 0);
}

// Builds a main() with a QCoreApplication, which gives the network tests an event loop without
// needing a display. The .moc include below is required because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TestAlertFeed)
#include "tst_alert_feed.moc"
