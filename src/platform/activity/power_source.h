#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace bl {

// What the power supply last said: whether the machine runs on battery, and the charge of its
// batteries taken together.
struct PowerSupply {
    bool onBattery = false;
    std::optional<double> energy; // present charge
    std::optional<double> energyFull; // charge when full; 0 on a machine without battery

    bool operator==(const PowerSupply&) const = default;
};

// The power supply, and word when it changes. An interface so tests can fake it.
class PowerSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start() = 0;
    // Nothing is reported after stop; the last reading stays.
    virtual void stop() = 0;

    // The last reading; nothing while the supply has never been read.
    virtual std::optional<PowerSupply> supply() const = 0;

signals:
    void changed();
};

// UPower on the system bus: its OnBattery property and the display device (the batteries as one)
// for the charge. A reply without OnBattery counts as battery, the careful guess. Without UPower
// the reading stays absent and that is logged once.
class UPowerSource final : public PowerSource {
    Q_OBJECT

public:
    explicit UPowerSource(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~UPowerSource() override;

    void start() override;
    void stop() override;
    std::optional<PowerSupply> supply() const override { return m_supply; }

private slots:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void readDisplayDevice(quint64 generation);
    // True when the properties held a value the reading uses.
    bool applyDevice(const QVariantMap& properties);

    QDBusConnection m_bus;
    std::optional<PowerSupply> m_supply;
    quint64 m_generation = 0;
    bool m_running = false;
    bool m_reportedMissing = false;
};

} // namespace bl
