#pragma once

#include <QDBusConnection>
#include <QObject>

namespace bl {

// Tells when the screen saver blanks the display and when it ends. Each report is passed on, even
// one that repeats the last value. An interface so tests can fake it.
class ScreenSaverWatcher : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start() = 0;
    // Nothing is reported after stop.
    virtual void stop() = 0;

signals:
    void activeChanged(bool active);
};

// The desktop's org.freedesktop.ScreenSaver service on the session bus and its ActiveChanged
// signal. Where no such service runs it reports nothing and logs that once.
class FreedesktopScreenSaverWatcher final : public ScreenSaverWatcher {
    Q_OBJECT

public:
    explicit FreedesktopScreenSaverWatcher(
        QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~FreedesktopScreenSaverWatcher() override;

    void start() override;
    void stop() override;

private slots:
    void onActiveChanged(bool active);

private:
    QDBusConnection m_bus;
    bool m_connected = false;
    bool m_reportedMissing = false;
};

} // namespace bl
