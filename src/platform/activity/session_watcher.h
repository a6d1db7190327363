#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace bl {

// Tells when the user's login session is locked or unlocked, and when it becomes active or
// inactive (another user's session took the seat). Each report is passed on, even one that repeats
// the last value. An interface so tests can fake it.
class SessionWatcher : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start() = 0;
    // Nothing is reported after stop.
    virtual void stop() = 0;

signals:
    void lockedChanged(bool locked);
    void activeChanged(bool active);
};

// logind's session object on the system bus: its LockedHint and Active properties. The session is
// the one logind picks for this process ("auto": its own, else the user's display session).
// Without logind or a session it reports nothing and logs that once.
class LogindSessionWatcher final : public SessionWatcher {
    Q_OBJECT

public:
    explicit LogindSessionWatcher(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~LogindSessionWatcher() override;

    void start() override;
    void stop() override;

    // The session's object path while watching; empty before it is found.
    const QString& sessionPath() const { return m_path; }

private slots:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void watch(const QString& path);

    QDBusConnection m_bus;
    QString m_path;
    quint64 m_generation = 0;
    bool m_running = false;
    bool m_reportedMissing = false;
};

} // namespace bl
