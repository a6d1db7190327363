/*
 * Stands in for five desktop watchers so that a test can play their events without any system
 * service. Starting and stopping do nothing but count. The three sources that carry a value store
 * it before they emit, so a slot that reads the getter from inside the signal already sees the new
 * value. A test may also assign the stored reading directly, which changes what the getter answers
 * without any signal.
 */
#pragma once

#include "platform/activity/network_status.h"
#include "platform/activity/power_profiles.h"
#include "platform/activity/power_source.h"
#include "platform/activity/screen_saver_watcher.h"
#include "platform/activity/session_watcher.h"

#include <optional>

namespace bl::test {

// Sources the test drives by hand: emit their signals directly; each counts its starts and stops.
struct StartCount {
    int starts = 0;
    int stops = 0;
};

class FakeSessionWatcher final : public SessionWatcher, public StartCount {
public:
    void start() override { ++starts; }
    void stop() override { ++stops; }
};

class FakeScreenSaverWatcher final : public ScreenSaverWatcher, public StartCount {
public:
    void start() override { ++starts; }
    void stop() override { ++stops; }
};

class FakePowerSource final : public PowerSource, public StartCount {
public:
    void start() override { ++starts; }
    void stop() override { ++stops; }
    std::optional<PowerSupply> supply() const override { return reading; }

    void report(std::optional<PowerSupply> value)
    {
        reading = value;
        emit changed();
    }

    // Empty until a test sets it, which a caller of supply() sees as a supply that could not be
    // read.
    std::optional<PowerSupply> reading;
};

class FakePowerProfileSource final : public PowerProfileSource, public StartCount {
public:
    void start() override { ++starts; }
    void stop() override { ++stops; }
    PowerProfile profile() const override { return reading; }

    void report(PowerProfile value)
    {
        reading = value;
        emit changed();
    }

    PowerProfile reading;
};

class FakeNetworkStatusSource final : public NetworkStatusSource, public StartCount {
public:
    void start() override { ++starts; }
    void stop() override { ++stops; }
    NetworkPath path() const override { return reading; }

    void report(NetworkPath value)
    {
        reading = value;
        emit changed();
    }

    NetworkPath reading;
};

} // namespace bl::test
