#pragma once

#include "base/cancel.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <map>

namespace bl {

using Milliseconds = std::chrono::milliseconds;

// Time for everything that waits: debounces, timeouts, polls, cadences. Injected so tests run
// hours of polling without waiting.
class Clock {
public:
    virtual ~Clock() = default;

    // UTC wall time.
    virtual QDateTime now() const = 0;
    // Monotonic time since an arbitrary origin.
    virtual Milliseconds elapsed() const = 0;
    // Resumes after `duration` (negative counts as zero), or early on cancel. True when the whole
    // duration passed, false when cancelled.
    virtual QCoro::Task<bool> sleep(Milliseconds duration, CancelToken token) = 0;
};

// Same as clock.sleep; the name the rest of the code uses.
QCoro::Task<bool> sleepFor(Clock& clock, Milliseconds duration, CancelToken token = {});

// Real time on QTimer; waits beyond QTimer's int range are split.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    Milliseconds elapsed() const override;
    QCoro::Task<bool> sleep(Milliseconds duration, CancelToken token) override;
};

// Test time: nothing moves until advance(); due sleepers resume in deadline order (ties in the
// order they started sleeping), each seeing now() at its own deadline.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
    ~ManualClock() override;

    QDateTime now() const override;
    Milliseconds elapsed() const override { return m_elapsed; }
    QCoro::Task<bool> sleep(Milliseconds duration, CancelToken token) override;

    void advance(Milliseconds duration);
    void setNow(const QDateTime& wallTime); // moves wall time only, as a clock change would
    int sleeperCount() const { return int(m_sleepers.size()); }
    // Deadline of the earliest sleeper, relative to elapsed(); nullopt when nobody sleeps.
    std::optional<Milliseconds> nextWakeIn() const;

private:
    struct Sleeper;
    QDateTime m_start;
    Milliseconds m_wallOffset { 0 };
    Milliseconds m_elapsed { 0 };
    quint64 m_sequence = 0;
    std::map<std::pair<qint64, quint64>, std::function<void(bool)>> m_sleepers;
};

} // namespace bl
