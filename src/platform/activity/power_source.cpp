/*
 * Keeps the power supply state from UPower in m_supply. start() subscribes to the daemon and its
 * display device, then asks for the daemon's properties; once these are stored,
 * readDisplayDevice() asks for the energy values, and changed() goes out after that second reply.
 * Later signals update m_supply in place through onPropertiesChanged(). Both replies carry the
 * generation of their start(), so those that outlive a stop() are dropped.
 */
#include "platform/activity/power_source.h"

#include "platform/activity/activity_log.h"
#include "platform/activity/dbus_properties.h"

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    const QString upowerService = u"org.freedesktop.UPower"_s;
    const QString upowerPath = u"/org/freedesktop/UPower"_s;
    const QString upowerInterface = u"org.freedesktop.UPower"_s;
    const QString displayDevicePath = u"/org/freedesktop/UPower/devices/DisplayDevice"_s;
    const QString deviceInterface = u"org.freedesktop.UPower.Device"_s;
    const QString onBatteryKey = u"OnBattery"_s;
    const char* changedSlot() { return SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)); }

    std::optional<double> number(const QVariantMap& properties, const QString& key)
    {
        const auto it = properties.find(key);
        if (it == properties.end() || it->metaType() != QMetaType::fromType<double>())
            return std::nullopt;
        return it->toDouble();
    }

} // namespace

UPowerSource::UPowerSource(QDBusConnection bus, QObject* parent)
    : PowerSource(parent)
    , m_bus(std::move(bus))
{
}

UPowerSource::~UPowerSource() { stop(); }

void UPowerSource::start()
{
    if (m_running)
        return;
    m_running = true;
    const quint64 generation = ++m_generation;
    // Both subscriptions come before the question, so a change right after the reply is not
    // missed.
    DBusProperties::connectChanges(m_bus, upowerService, upowerPath, this, changedSlot());
    DBusProperties::connectChanges(m_bus, upowerService, displayDevicePath, this, changedSlot());
    DBusProperties::getAll(
        m_bus, upowerService, upowerPath, upowerInterface, this, [this, generation](std::optional<QVariantMap> props) {
            if (generation != m_generation)
                return;
            if (!props) {
                if (!m_reportedMissing) {
                    m_reportedMissing = true;
                    qCInfo(activityLog) << "UPower is not available; power source and battery keep their defaults";
                }
                return;
            }
            // Starts from the last reading if there is one, so energy values from before a restart
            // stay until the device answers.
            PowerSupply supply = m_supply.value_or(PowerSupply {});
            const auto onBattery = props->find(onBatteryKey);
            supply.onBattery = onBattery == props->end() || onBattery->toBool();
            // Must be stored before the device is read: applyDevice() writes through m_supply
            // without checking it.
            m_supply = supply;
            readDisplayDevice(generation);
        });
}

void UPowerSource::readDisplayDevice(quint64 generation)
{
    DBusProperties::getAll(m_bus, upowerService, displayDevicePath, deviceInterface, this,
        [this, generation](std::optional<QVariantMap> props) {
            if (generation != m_generation)
                return;
            if (props)
                applyDevice(*props);
            // Sent even when the device gave no answer, as the daemon's own reading has been
            // stored by then.
            emit changed();
        });
}

bool UPowerSource::applyDevice(const QVariantMap& properties)
{
    const auto energy = number(properties, u"Energy"_s);
    const auto energyFull = number(properties, u"EnergyFull"_s);
    // A value left out of the properties keeps its earlier reading.
    if (energy)
        m_supply->energy = energy;
    if (energyFull)
        m_supply->energyFull = energyFull;
    // Tests presence, not size, so an energy of 0.0 still counts as news.
    return energy || energyFull;
}

void UPowerSource::stop()
{
    if (!m_running)
        return;
    m_running = false;
    ++m_generation;
    DBusProperties::disconnectChanges(m_bus, upowerService, upowerPath, this, changedSlot());
    DBusProperties::disconnectChanges(m_bus, upowerService, displayDevicePath, this, changedSlot());
}

void UPowerSource::onPropertiesChanged(
    const QString& interface, const QVariantMap& values, const QStringList& /*invalidated*/)
{
    // Until the first reading arrives there is nothing to update; that reading brings the news.
    if (!m_supply)
        return;
    // Stays false when just other properties changed, so those send no changed().
    bool relevant = false;
    if (interface == upowerInterface) {
        if (const auto onBattery = values.find(onBatteryKey); onBattery != values.end()) {
            m_supply->onBattery = onBattery->toBool();
            relevant = true;
        }
    } else if (interface == deviceInterface) {
        relevant = applyDevice(values);
    }
    if (relevant)
        emit changed();
}

} // namespace bl
