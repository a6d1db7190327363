#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <variant>

namespace bl {

// What the activity gate observes about power, display, session and network.
struct EnergyConditions {
    bool onBattery = false;
    std::optional<int> batteryPercent;
    bool lowPowerMode = false;
    bool thermalPressure = false;
    bool displayAsleep = false;
    bool systemAsleep = false;
    bool sessionActive = true;
    bool screenLocked = false;
    bool networkSatisfied = true;
    bool networkExpensive = false;
    bool networkConstrained = false;
    bool notchExpanded = false;

    bool operator==(const EnergyConditions&) const = default;
};

// How often a poll runs: every so long, or not at all.
struct Cadence {
    using Duration = std::chrono::duration<double>; // seconds, with sub-second precision

    struct Every {
        Duration interval;
        bool operator==(const Every&) const = default;
    };
    struct Suspended {
        bool operator==(const Suspended&) const = default;
    };

    std::variant<Every, Suspended> value;

    static Cadence every(Duration interval) { return Cadence { Every { interval } }; }
    static Cadence suspended() { return Cadence { Suspended {} }; }

    bool isSuspended() const { return std::holds_alternative<Suspended>(value); }
    std::optional<Duration> interval() const;

    bool operator==(const Cadence&) const = default;
};

// The pure decision from conditions to cadences.
namespace EnergyPolicy {

    // Session active, network up, display and system awake, screen unlocked.
    bool isAwake(const EnergyConditions& c);

    Cadence refreshCadence(const EnergyConditions& c);
    Cadence alertPollCadence(const EnergyConditions& c, Cadence::Duration floor);
    // Why polling is paused, for the conditions that make it not awake; nothing otherwise.
    std::optional<QString> pauseReason(const EnergyConditions& c);

} // namespace EnergyPolicy

} // namespace bl
