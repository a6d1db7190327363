#pragma once

#include "base/clock.h"
#include "base/task.h"

#include <QString>

#include <functional>

namespace bl {

// Runs an action once, `delay` after the last schedule(), on the injected clock: a burst of
// schedules gives one run. A newer schedule, cancel() or destruction drops the pending run.
// Main thread only; the action runs there too.
class DelayedCall {
public:
    DelayedCall(Clock& clock, Milliseconds delay, std::function<void()> action, QString what);

    void schedule();
    void cancel() { m_slot.cancel(); }

private:
    static QCoro::Task<void> wait(Clock* clock, Milliseconds delay, std::function<void()> action, CancelToken token);

    Clock& m_clock;
    Milliseconds m_delay;
    std::function<void()> m_action;
    QString m_what;
    TaskSlot m_slot;
};

} // namespace bl
