/*
 * Checks how the activity gate turns source events into energy conditions, with no desktop service
 * involved. A rig hands fake sources to a gate and keeps plain pointers to them; a test then emits
 * a signal or reports a reading and compares the handler's calls, the Qt signal and the stored
 * conditions. The table tests run one action each on a fresh rig and state how many reports it
 * must cause. The others cover starting, stopping, restarting and setting conditions directly.
 */
#include "coordinator/activity_gate.h"

#include "fake_activity_sources.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace bl;
using namespace bl::test;

namespace {

// A gate over sources the test drives, recording every conditions value it reports.
struct Rig {
    // Lent to the gate by address, so it is declared before the gate and is destroyed after it.
    SleepWatcher sleep;
    // These five objects pass to the gate through sources(), which puts them into owning pointers.
    // The raw pointers stay here only to drive them, and are good for as long as the gate lives.
    FakeSessionWatcher* session = new FakeSessionWatcher;
    FakeScreenSaverWatcher* screenSaver = new FakeScreenSaverWatcher;
    FakePowerSource* power = new FakePowerSource;
    FakePowerProfileSource* profiles = new FakePowerProfileSource;
    FakeNetworkStatusSource* network = new FakeNetworkStatusSource;
    // Members are initialised in declaration order and sources() reads the pointers above, so the
    // gate has to stay below them.
    ActivityGate gate { sources() };
    QList<EnergyConditions> calls;

    Rig()
    {
        gate.setOnChange([this](const EnergyConditions& c) { calls.append(c); });
    }

    // Call it once per rig: a second call would give the same objects a second owner.
    ActivitySources sources()
    {
        ActivitySources s;
        s.sleep = &sleep;
        s.session.reset(session);
        s.screenSaver.reset(screenSaver);
        s.power.reset(power);
        s.powerProfiles.reset(profiles);
        s.network.reset(network);
        return s;
    }

    // The sleep watcher is absent because it is the real class and has no counters.
    QList<const StartCount*> counts() const { return { session, screenSaver, power, profiles, network }; }

    // Except for the lock, which a caller may have set already, these events carry values that
    // differ from the defaults, so one that got through a stopped gate would show in the
    // conditions as well as in the calls.
    void fireEverySource()
    {
        emit sleep.aboutToSleep();
        emit session->lockedChanged(true);
        emit session->activeChanged(false);
        emit screenSaver->activeChanged(true);
        power->report(PowerSupply { true, 10, 20 });
        profiles->report(PowerProfile { true, true });
        network->report(NetworkPath { false, true, false });
    }
};

using Action = std::function<void(Rig&)>;

} // namespace

namespace bl {
// Spelled out in failure messages.
char* toString(const EnergyConditions& c)
{
    // Each set flag adds its word and a space, which the final trim removes at the end. The
    // session and network flags are negated because they start out true; that way untouched
    // conditions give no text and print as "defaults", while a battery at 82 prints "battery 82%".
    const auto flag = [](bool on, const char* name) { return on ? QByteArray(name) + ' ' : QByteArray(); };
    QByteArray text = flag(c.onBattery, "battery") + flag(c.lowPowerMode, "saver") + flag(c.thermalPressure, "hot")
        + flag(c.displayAsleep, "display-asleep") + flag(c.systemAsleep, "asleep") + flag(!c.sessionActive, "inactive")
        + flag(c.screenLocked, "locked") + flag(!c.networkSatisfied, "offline") + flag(c.networkExpensive, "metered")
        + flag(c.networkConstrained, "constrained") + flag(c.notchExpanded, "expanded");
    if (c.batteryPercent)
        text += QByteArray::number(*c.batteryPercent) + '%';
    // Qt Test releases the returned text with delete[], so it must be a copy made by qstrdup and
    // not a pointer into the byte array.
    return qstrdup(text.isEmpty() ? "defaults" : text.trimmed().constData());
}
} // namespace bl

Q_DECLARE_METATYPE(Action)

class TestActivityGate : public QObject {
    Q_OBJECT

private slots:
    void startListensAndReportsOnceAtItsEnd()
    {
        Rig rig;
        // Assigned and not reported, so no signal goes out and the values can reach the conditions
        // only if start() reads them. 41 of 50 gives the 82 expected below.
        rig.power->reading = PowerSupply { true, 41, 50 };
        rig.profiles->reading = PowerProfile { true, false };
        QSignalSpy notified(&rig.gate, &ActivityGate::conditionsChanged);

        rig.gate.start();

        QVERIFY(rig.gate.isRunning());
        for (const StartCount* c : rig.counts())
            QCOMPARE(c->starts, 1);
        // The power reading is the only one taken at start; everything else keeps its initial value.
        EnergyConditions expected;
        expected.onBattery = true;
        expected.batteryPercent = 82;
        expected.lowPowerMode = true;
        QCOMPARE(rig.calls, QList<EnergyConditions> { expected });
        QCOMPARE(rig.gate.conditions(), expected);
        QCOMPARE(notified.size(), 1);
    }

    // Every source is null here, and start() must still deliver its one report. Two of the
    // defaults are true: an active session and a satisfied network.
    void withoutSourcesReportsAnAwakeMachineOnMains()
    {
        ActivityGate gate;
        QList<EnergyConditions> calls;
        gate.setOnChange([&calls](const EnergyConditions& c) { calls.append(c); });
        gate.start();
        QCOMPARE(calls.size(), 1);
        const EnergyConditions& c = calls.first();
        QVERIFY(!c.onBattery && !c.batteryPercent && !c.lowPowerMode && !c.thermalPressure);
        QVERIFY(!c.displayAsleep && !c.systemAsleep && c.sessionActive && !c.screenLocked);
        QVERIFY(c.networkSatisfied && !c.networkExpensive && !c.networkConstrained && !c.notchExpanded);
    }

    void eachEventWritesItsFieldAndReports_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("reports");
        QTest::addColumn<EnergyConditions>("expected");

        // Builds an expected value from the defaults, so a row names only the fields its action
        // must change and the comparison also proves that the others stayed put.
        const auto with = [](auto edit) {
            EnergyConditions c;
            edit(c);
            return c;
        };
        QTest::newRow("sleep") << Action([](Rig& r) { emit r.sleep.aboutToSleep(); }) << 1
                               << with([](auto& c) { c.systemAsleep = true; });
        QTest::newRow("sleep, wake") << Action([](Rig& r) {
            emit r.sleep.aboutToSleep();
            emit r.sleep.woke();
        }) << 2 << EnergyConditions {};
        QTest::newRow("display asleep") << Action([](Rig& r) { emit r.screenSaver->activeChanged(true); }) << 1
                                        << with([](auto& c) { c.displayAsleep = true; });
        QTest::newRow("session resigned") << Action([](Rig& r) { emit r.session->activeChanged(false); }) << 1
                                          << with([](auto& c) { c.sessionActive = false; });
        // A repeated event is reported again although nothing changed: source events are not
        // filtered, unlike values given to setConditions().
        QTest::newRow("locked twice") << Action([](Rig& r) {
            emit r.session->lockedChanged(true);
            emit r.session->lockedChanged(true);
        }) << 2 << with([](auto& c) { c.screenLocked = true; });
        QTest::newRow("power saver") << Action([](Rig& r) {
            r.profiles->report({ true, false });
        }) << 1 << with([](auto& c) { c.lowPowerMode = true; });
        QTest::newRow("performance degraded") << Action([](Rig& r) {
            r.profiles->report({ false, true });
        }) << 1 << with([](auto& c) { c.thermalPressure = true; });
        // The second reading replaces the first as a whole. The metered flag is true in both, so
        // only the network's availability differs at the end.
        QTest::newRow("metered, then offline") << Action([](Rig& r) {
            r.network->report({ true, true, false });
            r.network->report({ false, true, false });
        }) << 2 << with([](auto& c) {
            c.networkSatisfied = false;
            c.networkExpensive = true;
        });
        QTest::newRow("on battery, 1 of 3") << Action([](Rig& r) {
            r.power->report(PowerSupply { true, 1, 3 });
        }) << 1 << with([](auto& c) {
            c.onBattery = true;
            c.batteryPercent = 33;
        });
        // The second reading turns the battery flag off, but its maximum of 0 gives no percentage,
        // so the 56 from the first one remains.
        QTest::newRow("no full charge keeps the percentage") << Action([](Rig& r) {
            r.power->report(PowerSupply { true, 57, 100 });
            r.power->report(PowerSupply { false, 0, 0 });
        }) << 2 << with([](auto& c) { c.batteryPercent = 56; });
        // An empty reading changes neither battery field, yet it still counts as a report.
        QTest::newRow("unreadable supply keeps battery") << Action([](Rig& r) {
            r.power->report(PowerSupply { true, 41, 50 });
            r.power->report(std::nullopt);
        }) << 2 << with([](auto& c) {
            c.onBattery = true;
            c.batteryPercent = 82;
        });
    }

    void eachEventWritesItsFieldAndReports()
    {
        QFETCH(Action, action);
        QFETCH(int, reports);
        QFETCH(EnergyConditions, expected);

        Rig rig;
        rig.gate.start();
        // Drops the report that start() made, so that the counts below cover the action alone.
        rig.calls.clear();
        QSignalSpy notified(&rig.gate, &ActivityGate::conditionsChanged);

        action(rig);

        QCOMPARE(rig.calls.size(), reports);
        QCOMPARE(notified.size(), reports);
        QCOMPARE(rig.calls.last(), expected);
        QCOMPARE(rig.gate.conditions(), expected);
    }

    void batteryPercent_data()
    {
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<int>("percent"); // -1: none

        QTest::newRow("41 of 50") << 41.0 << 50.0 << 82;
        QTest::newRow("1 of 3") << 1.0 << 3.0 << 33;
        // The division comes first: 57 / 100 has no exact binary form, and times 100 it lands just
        // under 57, which truncation turns into 56. Rounding, or multiplying first, would give 57.
        QTest::newRow("57 of 100 truncates") << 57.0 << 100.0 << 56;
        QTest::newRow("full") << 50.0 << 50.0 << 100;
        // The maximum need not reach 1: 0.25 / 0.5 is one half, so 50.
        QTest::newRow("small maximum") << 0.25 << 0.5 << 50;
        QTest::newRow("no maximum") << 0.0 << 0.0 << -1;
        QTest::newRow("negative maximum") << 5.0 << -1.0 << -1;
    }

    void batteryPercent()
    {
        QFETCH(double, current);
        QFETCH(double, maximum);
        QFETCH(int, percent);
        const auto result = ActivityGate::batteryPercent(current, maximum);
        // No percentage becomes -1, a value that none of the valid rows expects.
        QCOMPARE(result.value_or(-1), percent);
    }

    void stopSilencesEverySourceAndKeepsState()
    {
        Rig rig;
        rig.gate.start();
        emit rig.session->lockedChanged(true);
        rig.gate.stop();
        QVERIFY(!rig.gate.isRunning());
        for (const StartCount* c : rig.counts())
            QCOMPARE(c->stops, 1);

        const EnergyConditions before = rig.gate.conditions();
        QVERIFY(before.screenLocked);
        rig.calls.clear();
        QSignalSpy notified(&rig.gate, &ActivityGate::conditionsChanged);
        // The fakes still emit after stop(), so the silence checked below has to come from the
        // gate having dropped its connections.
        rig.fireEverySource();
        QVERIFY(rig.calls.isEmpty());
        QCOMPARE(notified.size(), 0);
        QCOMPARE(rig.gate.conditions(), before);

        // Started again, it still has its handler and the lock it heard of before.
        rig.gate.start();
        // This is start's own report. The fake session does not repeat its lock, so the flag can
        // come only from the conditions kept through stop().
        QCOMPARE(rig.calls.size(), 1);
        QVERIFY(rig.calls.first().screenLocked);
    }

    // A second start() stops the running sources before starting them again, hence two starts and
    // one stop. Were the old connections left in place, the single sleep event below would be
    // reported twice.
    void startingTwiceKeepsOneSetOfObservations()
    {
        Rig rig;
        rig.gate.start();
        rig.gate.start();
        QCOMPARE(rig.session->starts, 2);
        QCOMPARE(rig.session->stops, 1);
        rig.calls.clear();
        emit rig.sleep.aboutToSleep();
        QCOMPARE(rig.calls.size(), 1);
    }

    // Equal conditions are dropped without a signal. Of the three calls here, the first matches
    // the defaults and the third repeats the second, so one signal remains.
    void settingConditionsNotifiesOnlyOnChange()
    {
        ActivityGate gate;
        QSignalSpy notified(&gate, &ActivityGate::conditionsChanged);
        gate.setConditions(EnergyConditions {});
        QCOMPARE(notified.size(), 0);
        EnergyConditions locked;
        locked.screenLocked = true;
        gate.setConditions(locked);
        gate.setConditions(locked);
        QCOMPARE(notified.size(), 1);
        QCOMPARE(gate.conditions(), locked);
    }
};

// A core application is enough, as no test here needs a display. The include after it brings in
// the meta-object code for a Q_OBJECT class defined in a source file.
QTEST_GUILESS_MAIN(TestActivityGate)
#include "tst_activity_gate.moc"
