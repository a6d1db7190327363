#pragma once

#include "base/clock.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace bl {

// One run's name look-ups, on threads of their own: never Qt's shared look-up pool, which the
// application's own requests need. getaddrinfo cannot be stopped once it runs, so a run holds at
// most `Limits::concurrent` of them, counted until getaddrinfo returns (also after its answer was
// given up, and after this object is gone), and its further look-ups wait their turn. Every look-up
// is answered within `Limits::timeout` of being asked.
class HostLookups : public QObject {
public:
    struct Limits {
        int concurrent = 4;
        Milliseconds timeout { 10000 };
    };
    struct Answer {
        QList<QHostAddress> addresses;
        QString error; // empty; "ENOTFOUND"; "EAI_AGAIN" when the name server did not answer in time
    };
    using Done = std::function<void(const Answer&)>;

    explicit HostLookups(Limits limits, QObject* parent = nullptr);
    ~HostLookups() override;

    // Looks `host` up. `done` is called once, later, on this object's thread, unless `cancel` with
    // the returned id comes first or this object is gone.
    quint64 lookup(const QString& host, Done done);
    // A look-up not yet started never starts; one running is answered to no one.
    void cancel(quint64 id);

    // Threads of all runs whose getaddrinfo has not returned; at most `processThreads`.
    static int threadsInProcess();
    static constexpr int processThreads = 64;

private:
    struct Shared;
    struct Asked {
        QByteArray name; // as getaddrinfo takes it
        Done done;
        QTimer* deadline = nullptr;
        bool started = false;
    };

    void startWaiting();
    void finished(quint64 id, const Answer& answer);
    void expire(quint64 id);
    void forget(quint64 id);

    Limits m_limits;
    std::shared_ptr<Shared> m_shared; // with the threads, which outlive this object
    QHash<quint64, Asked> m_asked;
    QList<quint64> m_waiting; // in the order asked
    quint64 m_next = 0;
    QTimer* m_retry; // when every thread of the process is taken
};

} // namespace bl
