#pragma once

#include "base/suspension.h"

#include <QList>

#include <QCoroTask>

#include <memory>
#include <utility>

namespace bl {

// The end of a piece of work that any number of callers may wait for: finishing resumes every
// waiter in the order it began to wait, and waiting after the end returns at once. Copies share
// one state, so a copy is a handle; two handles are equal when they share it. Main thread only.
class Completion {
public:
    Completion()
        : m_state(std::make_shared<State>())
    {
    }

    bool isFinished() const { return m_state->finished; }

    void finish() const
    {
        if (m_state->finished)
            return;
        m_state->finished = true;
        const QList<Suspension<bool>> waiters = std::exchange(m_state->waiters, {});
        for (const Suspension<bool>& waiter : waiters)
            waiter.fire(true);
    }

    QCoro::Task<void> wait() const
    {
        const std::shared_ptr<State> state = m_state;
        if (state->finished)
            co_return;
        const Suspension<bool> wake;
        state->waiters.append(wake);
        co_await wake;
    }

    bool operator==(const Completion& other) const { return m_state == other.m_state; }

private:
    struct State {
        bool finished = false;
        QList<Suspension<bool>> waiters;
    };
    std::shared_ptr<State> m_state;
};

} // namespace bl
