/*
 * Passes values from senders to one waiting reader through state shared by the channel's copies.
 * next() takes from the queue or parks a Suspension in `reader`; send() and finish() change the
 * state first and then wake it. The wake-up carries no value: next() goes round its loop and looks
 * at the queue again.
 */
#pragma once

#include "base/cancel.h"
#include "base/suspension.h"

#include <QCoroTask>

#include <deque>
#include <memory>
#include <optional>

namespace bl {

// A single-consumer stream: send() never blocks, next() waits for the next value in order and
// gives nullopt once the channel is finished and drained, or when the token is cancelled.
template <class T> class AsyncChannel {
public:
    AsyncChannel()
        : m_state(std::make_shared<State>())
    {
    }

    void send(T value) const
    {
        if (m_state->finished)
            return;
        m_state->queue.push_back(std::move(value));
        wakeReader();
    }

    void finish() const
    {
        m_state->finished = true;
        wakeReader();
    }

    bool isFinished() const { return m_state->finished; }
    std::size_t pending() const { return m_state->queue.size(); }

    QCoro::Task<std::optional<T>> next(CancelToken token = {}) const
    {
        // Own reference: the state outlives the channel object while this coroutine is suspended.
        auto state = m_state;
        // The queue is tested before `finished` and the token, so values already queued are still
        // handed out.
        while (state->queue.empty()) {
            if (state->finished || token.isCancelled())
                co_return std::nullopt;
            Suspension<bool> wake;
            state->reader = wake;
            const quint64 sub = token.onCancel([wake] { wake.fire(false); });
            co_await wake;
            token.unsubscribe(sub);
            state->reader.reset();
        }
        T value = std::move(state->queue.front());
        state->queue.pop_front();
        co_return value;
    }

private:
    void wakeReader() const
    {
        if (m_state->reader) {
            // Cleared before firing, so a reader that resumes and waits again keeps its new
            // registration.
            auto reader = *m_state->reader;
            m_state->reader.reset();
            reader.fire(true);
        }
    }

    struct State {
        std::deque<T> queue;
        bool finished = false;
        std::optional<Suspension<bool>> reader;
    };
    std::shared_ptr<State> m_state;
};

} // namespace bl
