#pragma once

#include "core/logic/energy_policy.h"
#include "platform/activity/network_status.h"
#include "platform/activity/power_profiles.h"
#include "platform/activity/power_source.h"
#include "platform/activity/screen_saver_watcher.h"
#include "platform/activity/session_watcher.h"
#include "platform/sleep_watcher.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace bl {

// Where the gate hears of each condition. A missing source leaves its conditions at their
// defaults. The sleep watcher is shared with the notch and not owned; the others belong to the gate.
struct ActivitySources {
    QPointer<SleepWatcher> sleep;
    std::unique_ptr<SessionWatcher> session;
    std::unique_ptr<ScreenSaverWatcher> screenSaver;
    std::unique_ptr<PowerSource> power;
    std::unique_ptr<PowerProfileSource> powerProfiles;
    std::unique_ptr<NetworkStatusSource> network;

    // The desktop's: logind, UPower and power-profiles-daemon on the system bus, the screen saver
    // on the session bus, Qt's network information. Nothing is watched before the gate starts.
    static ActivitySources system(SleepWatcher* sleep);
};

// Watches power, sleep, session, screen lock and network, keeps them as one EnergyConditions and
// hands it to `onChange` after every event, whether or not the event changed anything. It decides
// nothing itself. Stopped, it keeps its last conditions and calls nothing. Main thread only.
class ActivityGate : public QObject {
    Q_OBJECT
    Q_PROPERTY(bl::EnergyConditions conditions READ conditions WRITE setConditions NOTIFY conditionsChanged)

public:
    using ChangeHandler = std::function<void(const EnergyConditions&)>;

    explicit ActivityGate(ActivitySources sources = {}, QObject* parent = nullptr);
    ~ActivityGate() override;

    // Awake, unlocked, online and on mains power until a source says otherwise.
    const EnergyConditions& conditions() const { return m_conditions; }
    // Notifies only when the value differs; each event notifies even when nothing changed.
    void setConditions(const EnergyConditions& conditions);

    const ChangeHandler& onChange() const { return m_onChange; }
    void setOnChange(ChangeHandler handler);

    bool isRunning() const { return m_running; }

    // Listens to every source, reads the power state and ends by calling onChange once. Starting a
    // running gate starts it afresh, with one set of observations.
    void start();
    // Stops listening; the conditions and onChange stay.
    void stop();

    // Present charge over full charge, times 100, truncated; nothing when the full charge is not
    // above 0. In double precision: 57 of 100 gives 56.
    static std::optional<int> batteryPercent(double current, double maximum);

signals:
    void conditionsChanged();

private:
    template <class Source, class Signal, class Handler> void listen(Source* source, Signal signal, Handler handler);
    void readPower();
    void report();

    ActivitySources m_sources;
    EnergyConditions m_conditions;
    ChangeHandler m_onChange;
    QList<QMetaObject::Connection> m_connections;
    bool m_running = false;
};

} // namespace bl
