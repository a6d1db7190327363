#pragma once

#include <coroutine>
#include <memory>
#include <utility>

namespace bl {

// A one-shot wake-up for one awaiting coroutine: whoever fires first decides the result,
// later fires are ignored. Firing before the await makes the await return at once.
template <class T> class Suspension {
    // Declared before Awaiter, which names it.
    struct State {
        bool fired = false;
        T value {};
        std::coroutine_handle<> handle;
    };

public:
    Suspension()
        : m_state(std::make_shared<State>())
    {
    }

    bool isFired() const { return m_state->fired; }

    void fire(T value) const
    {
        if (m_state->fired)
            return;
        m_state->fired = true;
        m_state->value = std::move(value);
        if (auto h = std::exchange(m_state->handle, {}))
            h.resume();
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->fired; }
        void await_suspend(std::coroutine_handle<> h) noexcept { state->handle = h; }
        T await_resume() { return std::move(state->value); }
    };
    Awaiter operator co_await() const { return Awaiter { m_state }; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace bl
