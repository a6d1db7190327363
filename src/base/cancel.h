#pragma once

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>

namespace bl {

// Shared between a task and its owner: the owner cancels, the task checks after every await.
// Cancelling runs the registered wake-ups synchronously, on the caller's (main) thread.
class CancelToken {
public:
    CancelToken();

    bool isCancelled() const { return m_state->cancelled; }
    void cancel() const;

    // Called once when the token is cancelled (at once if it already is). Returns an id for unsubscribe.
    quint64 onCancel(std::function<void()> callback) const;
    void unsubscribe(quint64 id) const;

    bool operator==(const CancelToken& other) const { return m_state == other.m_state; }

private:
    struct State {
        bool cancelled = false;
        quint64 nextId = 1;
        std::map<quint64, std::function<void()>> callbacks;
    };
    std::shared_ptr<State> m_state;
};

} // namespace bl
