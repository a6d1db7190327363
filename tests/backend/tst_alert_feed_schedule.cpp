#include "alert_feed_fixture.h"
#include "backend/alert_feed.h"
#include "base/clock.h"
#include "base/suspension.h"
#include "support/coro.h"

#include <QTest>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using bl::test::run;
using namespace bl::test;

// When polls happen: the refresh guard, suspension, cadence changes, jitter, and one loop only.
class TestAlertFeedSchedule : public QObject, private AlertFeedFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void refreshIfStaleHasATwoSecondGuard();
    void suspendedLoopOnlyChecksBackAndResumesOnce();
    void longerCadenceAddsNoPoll();
    void jitterStaysWithinBounds_data();
    void jitterStaysWithinBounds();
    void systemDrawCoversTheClosedInterval();
    void startingTwiceLeavesOneLoop();
    void overlappingPollsReportInTheOrderTheyFinish();
    void droppingTheFeedMidPollIsSafe();
};

void TestAlertFeedSchedule::refreshIfStaleHasATwoSecondGuard()
{
    makeFeed();
    m_api->always(cursorPath, cursorAnswer(0));

    // Before start, too: the distant past is stale.
    run(m_feed->refreshIfStale());
    QCOMPARE(m_api->count(cursorPath), 1);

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

void TestAlertFeedSchedule::suspendedLoopOnlyChecksBackAndResumesOnce()
{
    makeFeed();
    m_api->always(cursorPath, cursorAnswer(0, 600));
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
    m_feed->setCadence(Cadence::suspended());

    // ...later it polls at once, and the learnt floor raises the new cadence.
    m_clock->advance(5s);
    m_feed->setCadence(Cadence::every(300s));
    QCOMPARE(m_api->count(cursorPath), 2);
    QCOMPARE(m_feed->cadence(), Cadence::every(600s));
}

void TestAlertFeedSchedule::longerCadenceAddsNoPoll()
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

void TestAlertFeedSchedule::jitterStaysWithinBounds_data()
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

void TestAlertFeedSchedule::jitterStaysWithinBounds()
{
    QFETCH(double, interval);
    QFETCH(double, draw);
    QFETCH(qint64, sleep);

    makeFeed(draw);
    m_api->always(cursorPath, cursorAnswer(0, 60));
    m_feed->setCadence(Cadence::every(Cadence::Duration(interval)));
    m_feed->start(0);
    QCOMPARE(nextWake(*m_clock), sleep);
}

void TestAlertFeedSchedule::systemDrawCoversTheClosedInterval()
{
    const auto draw = PollingAlertFeed::systemDraw();
    double low = 1, high = 0;
    for (int i = 0; i < 2000; ++i) {
        const double u = draw();
        QVERIFY2(u >= 0.0 && u <= 1.0, qPrintable(QString::number(u)));
        low = std::min(low, u);
        high = std::max(high, u);
    }
    // Not constant, and spread over the interval.
    QVERIFY(low < 0.1 && high > 0.9);
    QCOMPARE(PollingAlertFeed::jitterFactor(0.0), 0.85);
    QCOMPARE(PollingAlertFeed::jitterFactor(1.0), 1.15);
}

void TestAlertFeedSchedule::startingTwiceLeavesOneLoop()
{
    makeFeed();
    m_api->always(cursorPath, cursorAnswer(4));
    m_api->always(pagePath, pageAnswer(4));
    m_feed->start(0);
    m_clock->advance(100s);
    m_feed->start(2);
    QCOMPARE(m_api->requests,
        QStringList({ u"GET v1/notifications/cursor"_s, u"GET v1/notifications?limit=50&since=0"_s,
            u"GET v1/notifications/cursor"_s, u"GET v1/notifications?limit=50&since=2"_s }));
    QCOMPARE(m_clock->sleeperCount(), 1);
    QVERIFY(m_feed->isPolling());

    m_clock->advance(1h);
    // One poll every 300 s from the second start: 12 turns, no page (the cursor is at 4).
    QCOMPARE(m_api->count(cursorPath), 2 + 12);
    QCOMPARE(m_api->requests.size(), 4 + 12);
    QCOMPARE(m_clock->sleeperCount(), 1);
}

void TestAlertFeedSchedule::overlappingPollsReportInTheOrderTheyFinish()
{
    makeFeed();
    Suspension<bool> loopPoll;
    m_api->queue(cursorPath, { cursorAnswer(0, 111).result, loopPoll });
    m_api->queue(cursorPath, cursorAnswer(0, 222));
    m_feed->start(0);
    QCOMPARE(m_clock->sleeperCount(), 0);

    // A consumer that is already waiting sees the events as they come.
    QStringList seen;
    const auto events = m_feed->events();
    auto consumer = [](AsyncChannel<AlertFeedEvent> channel, QStringList* into) -> QCoro::Task<void> {
        for (int i = 0; i < 2; ++i) {
            const auto event = co_await channel.next();
            into->append(describe({ *event }));
        }
    };
    auto consuming = consumer(events, &seen);

    m_clock->advance(3s);
    run(m_feed->refreshIfStale());
    QCOMPARE(seen, QStringList({ u"cadence 222"_s }));
    loopPoll.fire(true);
    QCOMPARE(seen, QStringList({ u"cadence 222"_s, u"cadence 111"_s }));
    QVERIFY(consuming.isReady());
    // The loop goes on to its interval sleep.
    QCOMPARE(m_clock->sleeperCount(), 1);
}

void TestAlertFeedSchedule::droppingTheFeedMidPollIsSafe()
{
    makeFeed();
    Suspension<bool> held;
    m_api->queue(cursorPath, { cursorAnswer(9).result, held });
    m_feed->start(0);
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
    QCOMPARE(m_clock->sleeperCount(), 0);
}

QTEST_GUILESS_MAIN(TestAlertFeedSchedule)
#include "tst_alert_feed_schedule.moc"
