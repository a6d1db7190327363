#pragma once

#include "base/cancel.h"

#include <QLoggingCategory>
#include <QString>

#include <QCoroTask>

#include <memory>

namespace bl {

Q_DECLARE_LOGGING_CATEGORY(lcAsync)

namespace detail {
    QCoro::Task<void> runDetached(QCoro::Task<void> task, QString what);
}

// Starts detached work. A discarded QCoro::Task swallows its exceptions: this one logs them.
inline void spawn(QCoro::Task<void> task, QString what = {}) { detail::runDetached(std::move(task), std::move(what)); }

// Holds one running task. Starting a new one cancels the old; so does destruction.
class TaskSlot {
public:
    TaskSlot() = default;
    TaskSlot(const TaskSlot&) = delete;
    TaskSlot& operator=(const TaskSlot&) = delete;
    ~TaskSlot() { cancel(); }

    // Cancels the current task and hands out the token for the next one.
    CancelToken renew();

    // Cancels the current task, then starts `make(token)` with a fresh token, detached.
    template <class F> void start(F&& make, QString what = {})
    {
        CancelToken token = renew();
        spawn(track(make(token), m_running, token), std::move(what));
    }

    void cancel();
    bool isRunning() const { return m_running->active > 0 && !m_token.isCancelled(); }
    const CancelToken& token() const { return m_token; }

private:
    struct Running {
        int active = 0;
    };
    static QCoro::Task<void> track(QCoro::Task<void> task, std::shared_ptr<Running> running, CancelToken token);

    CancelToken m_token;
    bool m_started = false;
    std::shared_ptr<Running> m_running = std::make_shared<Running>();
};

} // namespace bl
