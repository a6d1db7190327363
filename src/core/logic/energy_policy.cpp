/*
 * Decides how often figures and alerts are polled, from a snapshot of power, display, session and
 * network. Both cadences are suspended unless the machine is awake in the sense of isAwake; after
 * that the checks run from the strongest limit to the weakest and the first match wins. Nothing is
 * stored, so equal conditions give equal answers.
 */
#include "core/logic/energy_policy.h"

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace bl {

std::optional<Cadence::Duration> Cadence::interval() const
{
    if (const auto* every = std::get_if<Every>(&value))
        return every->interval;
    return std::nullopt;
}

namespace EnergyPolicy {

    namespace {
        // A missing battery level never counts as low.
        bool batteryLow(const EnergyConditions& c)
        {
            // The limit is inclusive and applies only on battery: 20 percent is low, 21 is not,
            // and 5 percent on mains power is not either.
            return c.onBattery && c.batteryPercent && *c.batteryPercent <= 20;
        }

        bool costly(const EnergyConditions& c)
        {
            return c.lowPowerMode || c.thermalPressure || c.networkConstrained || c.networkExpensive;
        }
    } // namespace

    bool isAwake(const EnergyConditions& c)
    {
        return c.sessionActive && c.networkSatisfied && !c.displayAsleep && !c.systemAsleep && !c.screenLocked;
    }

    Cadence refreshCadence(const EnergyConditions& c)
    {
        if (!isAwake(c))
            return Cadence::suspended();
        // The refresh slows down under low power, heat and a costly network, it never stops for them.
        if (costly(c) || batteryLow(c))
            return Cadence::every(900s);
        // Tested before onBattery, so an expanded notch refreshes every 30 s even on battery,
        // unless the battery is low.
        if (c.notchExpanded)
            return Cadence::every(30s);
        if (c.onBattery)
            return Cadence::every(180s);
        return Cadence::every(60s);
    }

    Cadence alertPollCadence(const EnergyConditions& c, Cadence::Duration floor)
    {
        // Unlike the refresh, which drops to 900 s, alert polling stops altogether under costly
        // conditions.
        if (!isAwake(c) || costly(c))
            return Cadence::suspended();
        Cadence::Duration base = 60s;
        // A low battery outranks the expanded notch: at 15 percent the base is 600 s in either
        // case.
        if (batteryLow(c))
            base = 600s;
        else if (c.onBattery && c.notchExpanded)
            base = 60s;
        else if (c.onBattery)
            base = 180s;
        // The floor can lengthen the interval but not shorten it: on battery with the notch
        // closed, a floor of 300 s gives 300 s and one of 10 s leaves 180 s.
        return Cadence::every(std::max({ base, Cadence::Duration(60s), floor }));
    }

    // Tests the same five conditions as isAwake, so a change to one must be made in the other.
    // When several hold, the first in this order is named: a sleeping machine that is also offline
    // reports "asleep".
    std::optional<QString> pauseReason(const EnergyConditions& c)
    {
        if (c.systemAsleep)
            return u"asleep"_s;
        if (!c.networkSatisfied)
            return u"offline"_s;
        if (!c.sessionActive)
            return u"another user is signed in"_s;
        if (c.displayAsleep)
            return u"the display is asleep"_s;
        if (c.screenLocked)
            return u"the screen is locked"_s;
        return std::nullopt;
    }

} // namespace EnergyPolicy

} // namespace bl
