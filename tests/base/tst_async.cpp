/*
 * Tests the coroutine tools: sleeping on a clock, cancelling, replacing a running task and reading
 * from a channel. The helper coroutines are spawned detached and write what happens to them into
 * lists and counters owned by the test. With a ManualClock time moves just when the test advances
 * it, so results can be compared exactly without waiting. The tests on a SystemClock wait for real
 * time and check mainly that a sleep is not too short.
 */
#include "base/channel.h"
#include "base/clock.h"
#include "base/task.h"
#include "support/coro.h"

#include <QtTest>

using namespace bl;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Measures with the caller's own stopwatch, not with the clock under test. The pointers lead to
// locals of the test, which therefore has to wait for the sleepers.
QCoro::Task<void> sleepAndNote(Clock* clock, Milliseconds duration, qint64* at, const QElapsedTimer* watch, int* count)
{
    co_await sleepFor(*clock, duration);
    *at = watch->elapsed();
    // Raised after the time is written, so a full count means that the times are in place.
    ++*count;
}

} // namespace

namespace {

// Logs name@milliseconds:result, as in "a@10000:1", with 0 as the result when the sleep was cut
// short. The clock is taken by reference and must outlive the sleep; the token is a copy that
// still follows a cancel() on the caller's one.
QCoro::Task<void> sleepAndRecord(Clock& clock, Milliseconds d, QString name, QStringList* log, CancelToken token)
{
    const bool done = co_await sleepFor(clock, d, token);
    log->append(QStringLiteral("%1@%2:%3").arg(name).arg(clock.elapsed().count()).arg(done));
}

QCoro::Task<void> tick(Clock& clock, int* ticks, CancelToken token)
{
    while (!token.isCancelled()) {
        const bool slept = co_await sleepFor(clock, 10s, token);
        // A cancelled sleep leaves before the count, so just full 10 s steps are counted.
        if (!slept)
            co_return;
        ++*ticks;
    }
}

QCoro::Task<void> throwing()
{
    throw std::runtime_error("boom");
    // Never reached, but it makes this a coroutine, so the exception is kept in the task instead
    // of being thrown at the call.
    co_return;
}

QCoro::Task<void> drain(AsyncChannel<int> channel, QList<int>* out, CancelToken token)
{
    while (true) {
        const auto v = co_await channel.next(token);
        if (!v)
            break;
        out->append(*v);
    }
    // Marks the end in the output. A finished channel and a cancelled read both yield an empty
    // value and end up here.
    out->append(-1);
}

} // namespace

class TestAsync : public QObject {
    Q_OBJECT
private slots:
    void manualClockResumesSleepersInDeadlineOrder()
    {
        ManualClock clock;
        QStringList log;
        spawn(sleepAndRecord(clock, 30s, QStringLiteral("c"), &log, {}));
        spawn(sleepAndRecord(clock, 10s, QStringLiteral("a"), &log, {}));
        spawn(sleepAndRecord(clock, 10s, QStringLiteral("b"), &log, {}));
        // A negative wait is due at once and counts as a full sleep, with the time still at 0.
        spawn(sleepAndRecord(clock, -5s, QStringLiteral("neg"), &log, {}));
        clock.advance(0ms);
        QCOMPARE(log, QStringList { QStringLiteral("neg@0:1") });
        // Sleepers see their own deadline, not the target: a and b log 10000 although the clock
        // goes on to 15000. Having the same deadline, they wake in the order they were started.
        clock.advance(15s);
        QCOMPARE(
            log, (QStringList { QStringLiteral("neg@0:1"), QStringLiteral("a@10000:1"), QStringLiteral("b@10000:1") }));
        QCOMPARE(clock.elapsed(), Milliseconds(15s));
        clock.advance(1h);
        QCOMPARE(log.last(), QStringLiteral("c@30000:1"));
        QCOMPARE(clock.sleeperCount(), 0);
    }

    void wallTimeFollowsElapsed()
    {
        // One second before midnight, so the two seconds also cross into the next day.
        const QDateTime start(QDate(2025, 3, 4), QTime(23, 59, 59), Qt::UTC);
        ManualClock clock(start);
        clock.advance(2s);
        QCOMPARE(clock.now(), start.addSecs(2));
    }

    void cancelWakesSleepEarly()
    {
        for (bool manual : { true, false }) {
            ManualClock manualClock;
            SystemClock systemClock;
            // The cast gives both branches the common type Clock&; without it the two clock types
            // would not fit together.
            Clock& clock = manual ? static_cast<Clock&>(manualClock) : systemClock;
            QStringList log;
            CancelToken token;
            spawn(sleepAndRecord(clock, 1h, QStringLiteral("s"), &log, token));
            QVERIFY(log.isEmpty());
            token.cancel();
            // Nothing runs the event loop in between, so the sleeper must have resumed inside
            // cancel().
            QCOMPARE(log.size(), 1);
            QVERIFY(log.first().endsWith(QStringLiteral(":0")));
            QCOMPARE(manualClock.sleeperCount(), 0);
        }
    }

    void systemClockSleepsForReal()
    {
        SystemClock clock;
        const auto before = clock.elapsed();
        QVERIFY(test::run(sleepFor(clock, 50ms)));
        QVERIFY(clock.elapsed() - before >= 50ms);
    }

    void longSleepsNeverEndEarly()
    {
        // Waits of 2 s and more go on a coarse timer, whose rounding lands some of these early.
        SystemClock clock;
        QElapsedTimer watch;
        watch.start();
        const QList<qint64> durations { 2000, 2030, 2060, 2090, 2120, 2150 };
        // Not resized after this, as the sleepers hold pointers to its elements.
        QList<qint64> woke(durations.size(), -1);
        int done = 0;
        for (qsizetype i = 0; i < durations.size(); ++i) {
            spawn(sleepAndNote(&clock, Milliseconds(durations[i]), &woke[i], &watch, &done));
        }
        QTRY_COMPARE_WITH_TIMEOUT(done, durations.size(), 5000);
        for (qsizetype i = 0; i < durations.size(); ++i)
            QVERIFY2(woke[i] >= durations[i], qPrintable(u"%1 ms woke at %2 ms"_s.arg(durations[i]).arg(woke[i])));
    }

    void replacedTaskSlotStopsTheOldTask()
    {
        ManualClock clock;
        TaskSlot slot;
        int first = 0;
        int second = 0;
        slot.start([&](CancelToken t) { return tick(clock, &first, t); });
        clock.advance(25s);
        // Ticks at 10 s and 20 s; the third would come at 30 s.
        QCOMPARE(first, 2);
        QVERIFY(slot.isRunning());
        slot.start([&](CancelToken t) { return tick(clock, &second, t); });
        clock.advance(25s);
        // The first task was stopped at 25 s and does not count again. The second ticks at 35 s
        // and 45 s, and its next sleep is the one sleeper left.
        QCOMPARE(first, 2);
        QCOMPARE(second, 2);
        QCOMPARE(clock.sleeperCount(), 1);
        slot.cancel();
        QVERIFY(!slot.isRunning());
        QCOMPARE(clock.sleeperCount(), 0);
    }

    void channelDeliversInOrderAndFinishes()
    {
        AsyncChannel<int> channel;
        QList<int> out;
        channel.send(1);
        spawn(drain(channel, &out, {}));
        // The value sent before there was a reader was kept, and the reader takes it as soon as it
        // is spawned.
        QCOMPARE(out, QList<int> { 1 });
        channel.send(2);
        channel.send(3);
        QCOMPARE(out, (QList<int> { 1, 2, 3 }));
        channel.finish();
        // Sent after the end and therefore dropped: 4 does not appear in the output.
        channel.send(4);
        QCOMPARE(out, (QList<int> { 1, 2, 3, -1 }));
    }

    void channelReaderStopsOnCancel()
    {
        AsyncChannel<int> channel;
        QList<int> out;
        CancelToken token;
        spawn(drain(channel, &out, token));
        token.cancel();
        QCOMPARE(out, QList<int> { -1 });
    }

    void testRunnerRethrows() { QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::run(throwing())); }

    void detachedExceptionIsLoggedNotLost()
    {
        // Has to come before the spawn. The test fails if this warning does not appear, so it
        // proves that the error is reported under the task's name.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("detached task probe failed: boom")));
        spawn(throwing(), QStringLiteral("probe"));
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
