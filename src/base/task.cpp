/*
 * Runs coroutines nobody awaits, with their failures ending in the log, and keeps the token and
 * the count of active work for a slot.
 */
#include "base/task.h"

namespace bl {

Q_LOGGING_CATEGORY(lcAsync, "brightledger.async")

namespace detail {

    QCoro::Task<void> runDetached(QCoro::Task<void> task, QString what)
    {
        try {
            co_await std::move(task);
        } catch (const std::exception& e) {
            qCWarning(lcAsync).noquote() << "detached task" << what << "failed:" << e.what();
        } catch (...) {
            qCWarning(lcAsync).noquote() << "detached task" << what << "failed with an unknown exception";
        }
    }

} // namespace detail

CancelToken TaskSlot::renew()
{
    m_token.cancel();
    m_token = CancelToken();
    m_started = true;
    return m_token;
}

void TaskSlot::cancel() { m_token.cancel(); }

QCoro::Task<void> TaskSlot::track(QCoro::Task<void> task, std::shared_ptr<Running> running, CancelToken)
{
    // The count is jointly owned, so a task that outlives its slot can still lower it; Done does
    // that on an exception too.
    ++running->active;
    struct Done {
        std::shared_ptr<Running> r;
        ~Done() { --r->active; }
    } done { running };
    co_await std::move(task);
}

} // namespace bl
