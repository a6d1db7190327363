/*
 * Checks the functions that turn power, network and session conditions into a refresh interval, an
 * alert poll interval and a reason for pausing. A table builds each row's conditions from the
 * default value through the small helpers, and one test body passes them to the policy, asking for
 * the poll interval at three different floors. Intervals are compared as plain seconds, with a
 * negative number in place of a suspended cadence. Further tests cover the lower bound on polling
 * and the equality of cadences.
 */
#include "core/logic/energy_policy.h"

#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Makes the type usable as a table column, because addColumn and QFETCH go through Qt's meta-type
// system.
Q_DECLARE_METATYPE(bl::EnergyConditions)

namespace {
// Zero cannot mark suspension, since an interval of 0 s is a cadence of its own; a negative number
// cannot be mistaken for a row's interval.
constexpr double suspended = -1;

double seconds(const Cadence& c) { return c.interval() ? c.interval()->count() : suspended; }

EnergyConditions awake() { return EnergyConditions {}; }
EnergyConditions battery(std::optional<int> percent)
{
    auto c = awake();
    c.onBattery = true;
    c.batteryPercent = percent;
    return c;
}
// The conditions with each named flag turned over.
template <class... Flags> EnergyConditions flipped(EnergyConditions c, Flags... flags)
{
    ((c.*flags = !(c.*flags)), ...);
    // Flags are turned over, not set, so networkSatisfied and sessionActive, which start true, end
    // up false. The change is made on the by-value copy, so one base can serve many rows.
    return c;
}
EnergyConditions expanded(EnergyConditions c)
{
    c.notchExpanded = true;
    return c;
}
} // namespace

class TestEnergyPolicy : public QObject {
    Q_OBJECT
private slots:
    void defaultsAreAwakeOnMains()
    {
        const EnergyConditions c;
        QVERIFY(EnergyPolicy::isAwake(c));
        QVERIFY(!c.onBattery);
        QVERIFY(!c.batteryPercent);
    }

    void cadences_data()
    {
        QTest::addColumn<EnergyConditions>("conditions");
        QTest::addColumn<double>("refresh");
        // The three poll columns show the larger of the requested floor and a minimum set by the
        // conditions: on battery at 50% the minimum is 180, so floors of 0, 300 and 900 give 180,
        // 300 and 900.
        QTest::addColumn<double>("pollFloor0");
        QTest::addColumn<double>("pollFloor300");
        QTest::addColumn<double>("pollFloor900");
        QTest::addColumn<QString>("reason"); // empty: no reason

        QTest::newRow("mains, closed") << awake() << 60.0 << 60.0 << 300.0 << 900.0 << QString();
        // Opening shortens the refresh from 60 to 30 but leaves polling at its 60 s minimum.
        QTest::newRow("mains, open") << expanded(awake()) << 30.0 << 60.0 << 300.0 << 900.0 << QString();
        QTest::newRow("battery 50%") << battery(50) << 180.0 << 180.0 << 300.0 << 900.0 << QString();
        QTest::newRow("battery 50%, open") << expanded(battery(50)) << 30.0 << 60.0 << 300.0 << 900.0 << QString();
        // 20% already counts as low while 21% does not. When low, the open state no longer brings
        // the refresh down to 30.
        QTest::newRow("battery 20%") << battery(20) << 900.0 << 600.0 << 600.0 << 900.0 << QString();
        QTest::newRow("battery 20%, open") << expanded(battery(20)) << 900.0 << 600.0 << 600.0 << 900.0 << QString();
        QTest::newRow("battery 21%") << battery(21) << 180.0 << 180.0 << 300.0 << 900.0 << QString();
        QTest::newRow("battery 0%") << battery(0) << 900.0 << 600.0 << 600.0 << 900.0 << QString();
        QTest::newRow("battery unknown") << battery(std::nullopt) << 180.0 << 180.0 << 300.0 << 900.0 << QString();
        QTest::newRow("battery unknown, open")
            << expanded(battery(std::nullopt)) << 30.0 << 60.0 << 300.0 << 900.0 << QString();
        {
            // A level without battery power is not low.
            auto c = awake();
            c.batteryPercent = 5;
            QTest::newRow("mains, level 5%") << c << 60.0 << 60.0 << 300.0 << 900.0 << QString();
        }

        using C = EnergyConditions;
        // Starting from the open state shows that the flags below override its 30 s refresh.
        const auto open = expanded(awake());
        // These four conditions still count as awake: refreshing slows to 900 and alert polling
        // stops, whatever the floor, yet no reason is given.
        QTest::newRow("low power") << flipped(open, &C::lowPowerMode) << 900.0 << suspended << suspended << suspended
                                   << QString();
        QTest::newRow("thermal") << flipped(open, &C::thermalPressure) << 900.0 << suspended << suspended << suspended
                                 << QString();
        QTest::newRow("expensive") << flipped(open, &C::networkExpensive) << 900.0 << suspended << suspended
                                   << suspended << QString();
        QTest::newRow("constrained") << flipped(open, &C::networkConstrained) << 900.0 << suspended << suspended
                                     << suspended << QString();

        QTest::newRow("locked") << flipped(open, &C::screenLocked) << suspended << suspended << suspended << suspended
                                << u"the screen is locked"_s;
        // With two causes at once one reason wins: sleep over the lock, offline over a sleeping
        // display, and another user's session over a sleeping display.
        QTest::newRow("locked and asleep") << flipped(open, &C::screenLocked, &C::systemAsleep) << suspended
                                           << suspended << suspended << suspended << u"asleep"_s;
        QTest::newRow("offline, display asleep") << flipped(open, &C::networkSatisfied, &C::displayAsleep) << suspended
                                                 << suspended << suspended << suspended << u"offline"_s;
        QTest::newRow("other user") << flipped(open, &C::sessionActive) << suspended << suspended << suspended
                                    << suspended << u"another user is signed in"_s;
        QTest::newRow("other user, display asleep")
            << flipped(open, &C::sessionActive, &C::displayAsleep) << suspended << suspended << suspended << suspended
            << u"another user is signed in"_s;
        QTest::newRow("display asleep") << flipped(open, &C::displayAsleep) << suspended << suspended << suspended
                                        << suspended << u"the display is asleep"_s;
        QTest::newRow("asleep on low battery") << flipped(battery(10), &C::systemAsleep) << suspended << suspended
                                               << suspended << suspended << u"asleep"_s;
        QTest::newRow("low power, locked") << flipped(open, &C::lowPowerMode, &C::screenLocked) << suspended
                                           << suspended << suspended << suspended << u"the screen is locked"_s;
    }
    void cadences()
    {
        QFETCH(EnergyConditions, conditions);
        QFETCH(double, refresh);
        QFETCH(double, pollFloor0);
        QFETCH(double, pollFloor300);
        QFETCH(double, pollFloor900);
        QFETCH(QString, reason);

        QCOMPARE(seconds(EnergyPolicy::refreshCadence(conditions)), refresh);
        QCOMPARE(seconds(EnergyPolicy::alertPollCadence(conditions, 0s)), pollFloor0);
        QCOMPARE(seconds(EnergyPolicy::alertPollCadence(conditions, 300s)), pollFloor300);
        QCOMPARE(seconds(EnergyPolicy::alertPollCadence(conditions, 900s)), pollFloor900);
        // value_or makes a missing reason equal to an empty one, so the has_value() check below is
        // needed to tell them apart.
        QCOMPARE(EnergyPolicy::pauseReason(conditions).value_or(QString()), reason);
        // A reason is given exactly when the conditions are not awake.
        QCOMPARE(EnergyPolicy::pauseReason(conditions).has_value(), !EnergyPolicy::isAwake(conditions));
    }

    void pollNeverBelowSixtySeconds()
    {
        // A negative floor is lifted to 60 s, while 90.5 lies above the bound and passes through
        // with its fraction.
        QCOMPARE(EnergyPolicy::alertPollCadence(awake(), Cadence::Duration(-5)), Cadence::every(60s));
        QCOMPARE(EnergyPolicy::alertPollCadence(awake(), Cadence::Duration(90.5)), Cadence::every(90.5s));
    }

    void cadenceEquality()
    {
        QCOMPARE(Cadence::suspended(), Cadence::suspended());
        QCOMPARE(Cadence::every(60s), Cadence::every(Cadence::Duration(60.0)));
        QVERIFY(Cadence::every(60s) != Cadence::every(60.5s));
        QVERIFY(Cadence::every(0s) != Cadence::suspended());
        QVERIFY(!Cadence::suspended().interval());
        QCOMPARE(Cadence::every(1.5s).interval()->count(), 1.5);
    }
};

QTEST_GUILESS_MAIN(TestEnergyPolicy)
#include "tst_energy_policy.moc"
