#pragma once

#include <QDBusConnection>
#include <QObject>

namespace bl {

// Tells when the machine goes to sleep and when it wakes. An interface so tests can fake both.
class SleepWatcher : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void aboutToSleep();
    void woke();
};

// logind's PrepareForSleep signal on the system bus: true before sleeping, false after waking.
// Only the signal sent by the owner of org.freedesktop.login1 counts. Without a bus or logind it
// reports nothing.
class LogindSleepWatcher final : public SleepWatcher {
    Q_OBJECT

public:
    explicit LogindSleepWatcher(const QDBusConnection& bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

    bool isConnected() const { return m_connected; }

private slots:
    void onPrepareForSleep(bool start);

private:
    bool m_connected = false;
};

} // namespace bl
