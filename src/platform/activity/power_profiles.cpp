/*
 * Tracks the power profile over D-Bus by trying the daemon's names in turn. start() hands index 0
 * to tryName(), which subscribes, asks for the properties and on failure moves on to the next
 * index; the first answer is applied and announced, and later signals go through the same apply().
 * m_watched says which name is subscribed, and m_generation tells replies from before a stop()
 * apart.
 */
#include "platform/activity/power_profiles.h"

#include "platform/activity/activity_log.h"
#include "platform/activity/dbus_properties.h"

#include <array>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // The daemon's name, object path and interface: the same in each pair but the spelling.
    struct DaemonName {
        const char16_t* service;
        const char16_t* path;
    };
    // Tried in this order. The service name also serves as the interface name in the calls below.
    constexpr std::array<DaemonName, 2> daemonNames { {
        { u"org.freedesktop.UPower.PowerProfiles", u"/org/freedesktop/UPower/PowerProfiles" },
        { u"net.hadess.PowerProfiles", u"/net/hadess/PowerProfiles" },
    } };

    QString service(qsizetype index) { return QString::fromUtf16(daemonNames[size_t(index)].service); }
    QString path(qsizetype index) { return QString::fromUtf16(daemonNames[size_t(index)].path); }

    const char* changedSlot() { return SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)); }

} // namespace

PowerProfilesDaemonSource::PowerProfilesDaemonSource(QDBusConnection bus, QObject* parent)
    : PowerProfileSource(parent)
    , m_bus(std::move(bus))
{
}

PowerProfilesDaemonSource::~PowerProfilesDaemonSource() { stop(); }

void PowerProfilesDaemonSource::start()
{
    if (m_running)
        return;
    m_running = true;
    tryName(0, ++m_generation);
}

void PowerProfilesDaemonSource::tryName(qsizetype index, quint64 generation)
{
    // Past the last name: with two names, failures at 0 and 1 end here with index 2.
    if (index >= qsizetype(daemonNames.size())) {
        if (!m_reportedMissing) {
            m_reportedMissing = true;
            qCInfo(activityLog) << "power-profiles-daemon is not available; power saving and thermal state keep "
                                   "their defaults";
        }
        return;
    }
    // Listening before asking, so no change between the answer and the match is missed. A daemon
    // that owns both names sends every change twice: only one name is kept.
    DBusProperties::connectChanges(m_bus, service(index), path(index), this, changedSlot());
    m_watched = index;
    DBusProperties::getAll(m_bus, service(index), path(index), service(index), this,
        [this, index, generation](std::optional<QVariantMap> props) {
            if (generation != m_generation)
                return;
            if (!props) {
                // Drops the failed name's subscription before tryName() overwrites m_watched, the
                // one record of it.
                unwatch();
                tryName(index + 1, generation);
                return;
            }
            apply(*props);
            emit changed();
        });
}

void PowerProfilesDaemonSource::unwatch()
{
    if (m_watched < 0)
        return;
    DBusProperties::disconnectChanges(m_bus, service(m_watched), path(m_watched), this, changedSlot());
    m_watched = -1;
}

void PowerProfilesDaemonSource::stop()
{
    if (!m_running)
        return;
    m_running = false;
    // Outdates a reply still under way; otherwise a failed one would call tryName() and subscribe
    // again after the stop.
    ++m_generation;
    unwatch();
}

bool PowerProfilesDaemonSource::apply(const QVariantMap& properties)
{
    // A signal may carry just some of the properties, so a missing key leaves its field as it was:
    // ActiveProfile "balanced" alone clears powerSaver, keeps performanceDegraded and returns
    // true.
    bool relevant = false;
    if (const auto active = properties.find(u"ActiveProfile"_s); active != properties.end()) {
        m_profile.powerSaver = active->toString() == u"power-saver";
        relevant = true;
    }
    if (const auto degraded = properties.find(u"PerformanceDegraded"_s); degraded != properties.end()) {
        m_profile.performanceDegraded = !degraded->toString().isEmpty();
        relevant = true;
    }
    return relevant;
}

void PowerProfilesDaemonSource::onPropertiesChanged(
    const QString& interface, const QVariantMap& values, const QStringList& /*invalidated*/)
{
    // The check for -1 comes first because service() would index the array with it.
    if (m_watched < 0 || interface != service(m_watched))
        return;
    if (apply(values))
        emit changed();
}

} // namespace bl
