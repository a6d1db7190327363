/*
 * Gives each schedule() a coroutine that sleeps on the clock and then runs the action; the task
 * slot holds it.
 */
#include "base/delayed_call.h"

namespace bl {

DelayedCall::DelayedCall(Clock& clock, Milliseconds delay, std::function<void()> action, QString what)
    : m_clock(clock)
    , m_delay(delay)
    , m_action(std::move(action))
    , m_what(std::move(what))
{
}

void DelayedCall::schedule()
{
    m_slot.start([this](CancelToken token) { return wait(&m_clock, m_delay, m_action, std::move(token)); }, m_what);
}

// Static, with its own copy of the action, so nothing after the sleep reads the DelayedCall.
QCoro::Task<void> DelayedCall::wait(Clock* clock, Milliseconds delay, std::function<void()> action, CancelToken token)
{
    const bool slept = co_await sleepFor(*clock, delay, token);
    // A cancelled token means the owner may be gone: touch nothing.
    if (!slept || token.isCancelled())
        co_return;
    action();
}

} // namespace bl
