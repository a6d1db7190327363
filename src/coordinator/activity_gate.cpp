/*
 * Merges sleep, screen saver, session, power profile, battery and network events into one
 * EnergyConditions value. start connects to the sources that are present, starts them and takes a
 * first power reading. Each event writes its fields and ends in report, which emits the signal and
 * then calls the handler. A missing source is skipped and the fields it would write keep their
 * values.
 */
#include "coordinator/activity_gate.h"

#include <cmath>
#include <limits>

namespace bl {

ActivitySources ActivitySources::system(SleepWatcher* sleep)
{
    ActivitySources sources;
    // This watcher comes from outside: the gate only connects to its signals and does not start or
    // stop it, unlike the sources created below.
    sources.sleep = sleep;
    sources.session = std::make_unique<LogindSessionWatcher>(QDBusConnection::systemBus());
    sources.screenSaver = std::make_unique<FreedesktopScreenSaverWatcher>(QDBusConnection::sessionBus());
    sources.power = std::make_unique<UPowerSource>(QDBusConnection::systemBus());
    sources.powerProfiles = std::make_unique<PowerProfilesDaemonSource>(QDBusConnection::systemBus());
    sources.network = std::make_unique<QtNetworkStatusSource>();
    return sources;
}

ActivityGate::ActivityGate(ActivitySources sources, QObject* parent)
    : QObject(parent)
    , m_sources(std::move(sources))
{
}

ActivityGate::~ActivityGate() { stop(); }

// Unlike report, this stays silent when nothing changed and does not call the change handler.
void ActivityGate::setConditions(const EnergyConditions& conditions)
{
    if (conditions == m_conditions)
        return;
    m_conditions = conditions;
    emit conditionsChanged();
}

void ActivityGate::setOnChange(ChangeHandler handler) { m_onChange = std::move(handler); }

std::optional<int> ActivityGate::batteryPercent(double current, double maximum)
{
    // Negated so that a NaN maximum is refused along with zero and negative ones.
    if (!(maximum > 0))
        return std::nullopt;
    // Rounds towards zero: 45.9 of 60 is 76.5 percent and gives 76.
    const double percent = std::trunc(current / maximum * 100);
    // Converting a double outside int's range is undefined, so it is ruled out first; the negated
    // test also catches NaN.
    if (!(std::abs(percent) <= std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(percent);
}

template <class Source, class Signal, class Handler>
void ActivityGate::listen(Source* source, Signal signal, Handler handler)
{
    if (source)
        m_connections.append(connect(source, signal, this, handler));
}

void ActivityGate::start()
{
    // Without this a second start would connect everything twice and report each event twice.
    if (m_running)
        stop();
    m_running = true;

    // Each event writes its one field and reports, changed or not.
    const auto event = [this](bool EnergyConditions::*field) {
        // this and field are captured by value because the handler outlives event, a local of
        // start.
        return [this, field](bool value) {
            m_conditions.*field = value;
            report();
        };
    };
    // For signals that carry no value: the value to write is settled when connecting.
    const auto fixed = [event](bool EnergyConditions::*field, bool value) {
        return [handler = event(field), value] { handler(value); };
    };
    SleepWatcher* sleep = m_sources.sleep.data();
    listen(sleep, &SleepWatcher::aboutToSleep, fixed(&EnergyConditions::systemAsleep, true));
    listen(sleep, &SleepWatcher::woke, fixed(&EnergyConditions::systemAsleep, false));
    listen(m_sources.screenSaver.get(), &ScreenSaverWatcher::activeChanged, event(&EnergyConditions::displayAsleep));
    listen(m_sources.session.get(), &SessionWatcher::activeChanged, event(&EnergyConditions::sessionActive));
    listen(m_sources.session.get(), &SessionWatcher::lockedChanged, event(&EnergyConditions::screenLocked));
    listen(m_sources.powerProfiles.get(), &PowerProfileSource::changed, [this] {
        const PowerProfile profile = m_sources.powerProfiles->profile();
        m_conditions.lowPowerMode = profile.powerSaver;
        m_conditions.thermalPressure = profile.performanceDegraded;
        report();
    });
    listen(m_sources.network.get(), &NetworkStatusSource::changed, [this] {
        const NetworkPath path = m_sources.network->path();
        m_conditions.networkSatisfied = path.satisfied;
        m_conditions.networkExpensive = path.expensive;
        m_conditions.networkConstrained = path.constrained;
        report();
    });
    listen(m_sources.power.get(), &PowerSource::changed, [this] { readPower(); });

    // The sources start only after the connections are made, so a signal emitted during a start is
    // not lost.
    if (m_sources.session)
        m_sources.session->start();
    if (m_sources.screenSaver)
        m_sources.screenSaver->start();
    if (m_sources.powerProfiles)
        m_sources.powerProfiles->start();
    if (m_sources.network)
        m_sources.network->start();
    if (m_sources.power)
        m_sources.power->start();

    // Gives listeners a first report even if no source has signalled anything yet.
    readPower();
}

void ActivityGate::stop()
{
    // Disconnecting comes first, so signals the sources emit while stopping no longer reach the
    // gate.
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    // Makes a repeated stop harmless, such as the destructor's after an explicit one.
    if (!m_running)
        return;
    m_running = false;
    if (m_sources.session)
        m_sources.session->stop();
    if (m_sources.screenSaver)
        m_sources.screenSaver->stop();
    if (m_sources.powerProfiles)
        m_sources.powerProfiles->stop();
    if (m_sources.network)
        m_sources.network->stop();
    if (m_sources.power)
        m_sources.power->stop();
}

void ActivityGate::readPower()
{
    if (m_sources.powerProfiles) {
        const PowerProfile profile = m_sources.powerProfiles->profile();
        m_conditions.lowPowerMode = profile.powerSaver;
        m_conditions.thermalPressure = profile.performanceDegraded;
    }
    // Only a supply that could be read changes the power fields; a charge that cannot be worked
    // out leaves the last percentage.
    if (const auto supply = m_sources.power ? m_sources.power->supply() : std::nullopt) {
        m_conditions.onBattery = supply->onBattery;
        if (supply->energy && supply->energyFull)
            if (const auto percent = batteryPercent(*supply->energy, *supply->energyFull))
                m_conditions.batteryPercent = percent;
    }
    report();
}

void ActivityGate::report()
{
    emit conditionsChanged();
    // A copy: the handler may replace itself.
    if (const ChangeHandler handler = m_onChange)
        handler(m_conditions);
}

} // namespace bl
