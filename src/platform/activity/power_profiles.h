#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace bl {

// The machine's power profile: whether the user chose to save power, and whether the hardware
// holds performance back (too hot, lap detected).
struct PowerProfile {
    bool powerSaver = false;
    bool performanceDegraded = false;

    bool operator==(const PowerProfile&) const = default;
};

// The power profile, and word when it changes. An interface so tests can fake it.
class PowerProfileSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start() = 0;
    // Nothing is reported after stop; the last reading stays.
    virtual void stop() = 0;

    // The last reading; the defaults (neither) while none was had.
    virtual PowerProfile profile() const = 0;

signals:
    void changed();
};

// power-profiles-daemon on the system bus: ActiveProfile "power-saver" saves power, a non-empty
// PerformanceDegraded holds performance back. Newer daemons answer as
// org.freedesktop.UPower.PowerProfiles, older ones as net.hadess.PowerProfiles; the first that
// answers is watched. Without either the defaults stay and that is logged once.
class PowerProfilesDaemonSource final : public PowerProfileSource {
    Q_OBJECT

public:
    explicit PowerProfilesDaemonSource(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~PowerProfilesDaemonSource() override;

    void start() override;
    void stop() override;
    PowerProfile profile() const override { return m_profile; }

private slots:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void tryName(qsizetype index, quint64 generation);
    void unwatch();
    // True when the properties held a value the profile uses.
    bool apply(const QVariantMap& properties);

    QDBusConnection m_bus;
    PowerProfile m_profile;
    qsizetype m_watched = -1; // index of the daemon's name being watched
    quint64 m_generation = 0;
    bool m_running = false;
    bool m_reportedMissing = false;
};

} // namespace bl
