/*
 * Implements waiting on real timers and on a clock moved by hand. Both sleeps suspend on a
 * Suspension, fired with true when time is up or with false by the token's callback, and drop that
 * callback once resumed. The real clock may go through several timers for one sleep; the manual
 * one keeps its sleepers in a map ordered by deadline, which advance() works off from the front.
 */
#include "base/clock.h"
#include "base/suspension.h"

#include <QElapsedTimer>
#include <QTimer>

#include <limits>

namespace bl {

QCoro::Task<bool> sleepFor(Clock& clock, Milliseconds duration, CancelToken token)
{
    return clock.sleep(duration, std::move(token));
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

Milliseconds SystemClock::elapsed() const
{
    // Started by the first call, which therefore returns about zero; later calls count from there.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return Milliseconds(timer.elapsed());
}

QCoro::Task<bool> SystemClock::sleep(Milliseconds duration, CancelToken token)
{
    // A coarse timer may fire up to 5 % early, so the wait goes on until the deadline has truly
    // passed; a long wait stays coarse (it saves wake-ups), the short rest is precise.
    using Steady = std::chrono::steady_clock;
    constexpr qint64 maxChunk = std::numeric_limits<int>::max();
    constexpr qint64 coarseFrom = 2000;
    const Steady::time_point deadline = Steady::now() + std::max(duration, Milliseconds(0));
    for (;;) {
        if (token.isCancelled())
            co_return false;
        // Rounded up, so 0.4 ms left still waits 1 ms instead of counting as done.
        const auto left = std::chrono::ceil<Milliseconds>(deadline - Steady::now()).count();
        if (left <= 0)
            co_return true;
        const int chunk = int(std::min<qint64>(left, maxChunk));
        Suspension<bool> wake;
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        // With 5000 ms left, a coarse timer firing at 4750 leaves 250 ms, which the next round
        // waits precisely.
        timer->setTimerType(chunk < coarseFrom ? Qt::PreciseTimer : Qt::CoarseTimer);
        QObject::connect(timer.get(), &QTimer::timeout, [wake] { wake.fire(true); });
        const quint64 sub = token.onCancel([wake] { wake.fire(false); });
        timer->start(chunk);
        const bool completed = co_await wake;
        token.unsubscribe(sub);
        if (!completed)
            co_return false;
    }
}

ManualClock::ManualClock(QDateTime start)
    : m_start(std::move(start))
{
}

ManualClock::~ManualClock()
{
    // Sleepers still waiting would leak their coroutine frames: wake them as cancelled.
    auto sleepers = std::move(m_sleepers);
    m_sleepers.clear();
    for (auto& [key, wake] : sleepers)
        wake(false);
}

QDateTime ManualClock::now() const { return m_start.addMSecs((m_elapsed + m_wallOffset).count()); }

void ManualClock::setNow(const QDateTime& wallTime)
{
    // Takes m_elapsed out again because now() adds it: one minute in, a wall time of start plus 60
    // minutes gives an offset of 59.
    m_wallOffset = Milliseconds(m_start.msecsTo(wallTime)) - m_elapsed;
}

std::optional<Milliseconds> ManualClock::nextWakeIn() const
{
    if (m_sleepers.empty())
        return std::nullopt;
    return Milliseconds(m_sleepers.begin()->first.first) - m_elapsed;
}

QCoro::Task<bool> ManualClock::sleep(Milliseconds duration, CancelToken token)
{
    if (token.isCancelled())
        co_return false;
    Suspension<bool> wake;
    // The sequence number keeps equal deadlines distinct and in order of arrival.
    const auto key = std::make_pair(m_elapsed.count() + std::max<qint64>(0, duration.count()), m_sequence++);
    m_sleepers.emplace(key, [wake](bool done) { wake.fire(done); });
    const quint64 sub = token.onCancel([this, key, wake] {
        m_sleepers.erase(key);
        wake.fire(false);
    });
    const bool completed = co_await wake;
    token.unsubscribe(sub);
    co_return completed;
}

void ManualClock::advance(Milliseconds duration)
{
    const qint64 target = m_elapsed.count() + std::max<qint64>(0, duration.count());
    while (!m_sleepers.empty() && m_sleepers.begin()->first.first <= target) {
        // Taken out of the map before the call, since a resumed sleeper may add or remove entries.
        auto node = m_sleepers.extract(m_sleepers.begin());
        // Set before waking, so a new sleep counts from this deadline: in advance(10), a sleeper
        // due at 4 that sleeps 3 more wakes again at 7.
        m_elapsed = Milliseconds(node.key().first);
        node.mapped()(true);
    }
    m_elapsed = Milliseconds(target);
}

} // namespace bl
