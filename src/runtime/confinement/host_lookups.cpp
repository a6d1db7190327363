/*
 * Runs getaddrinfo on detached threads and posts each result back to the owner's event loop. A
 * request gets a deadline timer and a place in the queue; startWaiting moves queued ids onto
 * threads while both the owner's limit and the process-wide one leave room. An answer, an expiry
 * and a cancellation all end in forget, so whichever comes first removes the entry and a later one
 * finds nothing to answer. Besides their own copies, the threads touch only the process-wide
 * counter and the shared block, which they keep alive after the owner has gone.
 */
#include "runtime/confinement/host_lookups.h"

#include "core/stores/log.h"

#include <QTimer>
#include <QUrl>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include <netdb.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    constexpr int kRetryMs = 100; // to look for a thread of the process again

    std::atomic<int>& threadCount()
    {
        static std::atomic<int> count { 0 };
        return count;
    }

    bool takeProcessThread()
    {
        // A failed exchange reloads `now`, so the limit is checked again before the next try. With
        // 63 taken, two callers cannot both succeed: one makes it 64, the other reads 64 and gives
        // up. A true result must be paid back with one fetch_sub.
        int now = threadCount().load();
        while (now < HostLookups::processThreads) {
            if (threadCount().compare_exchange_weak(now, now + 1))
                return true;
        }
        return false;
    }

    // As Qt's own look-up asks: every address of a stream socket, of the families configured.
    HostLookups::Answer resolve(const QByteArray& name)
    {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo* found = nullptr;
        const int status = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
        HostLookups::Answer answer;
        if (status != 0) {
            answer.error = status == EAI_AGAIN ? u"EAI_AGAIN"_s : u"ENOTFOUND"_s;
            return answer;
        }
        for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
            const QHostAddress address(entry->ai_addr);
            if (!address.isNull() && !answer.addresses.contains(address))
                answer.addresses << address;
        }
        ::freeaddrinfo(found);
        if (answer.addresses.isEmpty())
            answer.error = u"ENOTFOUND"_s;
        return answer;
    }

} // namespace

// What the owner and its threads share. `owner` is cleared under the lock when the owner goes, so
// a thread that finds it set may post to it.
struct HostLookups::Shared {
    std::mutex mutex;
    HostLookups* owner = nullptr;
    int running = 0;
};

HostLookups::HostLookups(Limits limits, QObject* parent)
    : QObject(parent)
    , m_limits(limits)
    , m_shared(std::make_shared<Shared>())
    , m_retry(new QTimer(this))
{
    m_shared->owner = this;
    m_retry->setSingleShot(true);
    m_retry->setInterval(kRetryMs);
    connect(m_retry, &QTimer::timeout, this, &HostLookups::startWaiting);
}

HostLookups::~HostLookups()
{
    // Waits for a thread that is just posting to this object. Once `owner` is null, threads still
    // running only settle their counts.
    const std::scoped_lock lock(m_shared->mutex);
    m_shared->owner = nullptr;
}

quint64 HostLookups::lookup(const QString& host, Done done)
{
    const quint64 id = ++m_next;
    Asked& asked = m_asked[id];
    asked.name = QUrl::toAce(host);
    asked.done = std::move(done);
    // The time counts from the asking, not from the start of a thread: with the default 10 s, a
    // look-up that waits 7 s for its turn has 3 s left.
    asked.deadline = new QTimer(this);
    asked.deadline->setSingleShot(true);
    asked.deadline->setInterval(int(m_limits.timeout.count()));
    connect(asked.deadline, &QTimer::timeout, this, [this, id] { expire(id); });
    asked.deadline->start();
    if (asked.name.isEmpty()) {
        // Not a name getaddrinfo can take; answered on the next turn, as every look-up is.
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                finished(id, { {}, u"ENOTFOUND"_s });
            },
            Qt::QueuedConnection);
        return id;
    }
    m_waiting << id;
    startWaiting();
    return id;
}

void HostLookups::cancel(quint64 id) { forget(id); }

int HostLookups::threadsInProcess() { return threadCount().load(); }

void HostLookups::startWaiting()
{
    while (!m_waiting.isEmpty()) {
        {
            const std::scoped_lock lock(m_shared->mutex);
            // The lock is released before `running` is raised below. That holds because only the
            // owner's thread raises it; in between, the other threads can only lower it.
            if (m_shared->running >= m_limits.concurrent)
                return; // a thread that ends starts the next
        }
        // A thread of another run that ends does not notify this object, so a timer has to ask
        // again.
        if (!takeProcessThread()) {
            m_retry->start();
            return;
        }
        const quint64 id = m_waiting.takeFirst();
        Asked& asked = m_asked[id];
        asked.started = true;
        {
            const std::scoped_lock lock(m_shared->mutex);
            ++m_shared->running;
        }
        try {
            std::thread([shared = m_shared, id, name = asked.name] {
                const Answer answer = resolve(name);
                const std::scoped_lock lock(shared->mutex);
                // Both counts fall before the answer is posted, so the startWaiting call in
                // finished already sees the free place.
                --shared->running;
                threadCount().fetch_sub(1);
                if (HostLookups* owner = shared->owner)
                    QMetaObject::invokeMethod(
                        owner, [owner, id, answer] { owner->finished(id, answer); }, Qt::QueuedConnection);
            }).detach();
        } catch (const std::system_error& error) {
            {
                const std::scoped_lock lock(m_shared->mutex);
                --m_shared->running;
            }
            threadCount().fetch_sub(1);
            qCWarning(Log::plugins()) << "network proxy: no thread for a look-up:" << error.what();
            // Posted rather than called, since lookup may still be on the stack and its caller
            // does not have the id yet.
            QMetaObject::invokeMethod(
                this,
                [this, id] {
                    finished(id, { {}, u"EAI_AGAIN"_s });
                },
                Qt::QueuedConnection);
        }
    }
}

void HostLookups::finished(quint64 id, const Answer& answer)
{
    // The entry may be gone, cancelled or expired. The rest still runs, because the thread's place
    // is free for a waiting look-up either way.
    const auto found = m_asked.constFind(id);
    Done done = found == m_asked.cend() ? Done() : found->done;
    forget(id);
    startWaiting(); // a thread is free
    if (done)
        done(answer);
}

void HostLookups::expire(quint64 id)
{
    const auto found = m_asked.constFind(id);
    if (found == m_asked.cend())
        return;
    const Done done = found->done;
    forget(id); // a running getaddrinfo still counts until it returns
    done({ {}, u"EAI_AGAIN"_s });
}

void HostLookups::forget(quint64 id)
{
    const auto found = m_asked.find(id);
    if (found == m_asked.end())
        return;
    if (!found->started)
        m_waiting.removeOne(id);
    found->deadline->stop();
    found->deadline->deleteLater(); // this may run inside its own signal
    m_asked.erase(found);
}

} // namespace bl
