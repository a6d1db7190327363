/*
 * Runs the real watchers and the gate against mocked desktop services and checks that each D-Bus
 * event ends up in the right condition. Small builders describe an event as a method call on a
 * mock; the mock then emits its signal, the watcher picks it up and the gate reports. One gate,
 * set up once, serves the first two tests, so their order matters: the table test hands its state
 * from row to row, and the next test stops the gate. The last test uses a gate of its own on a bus
 * without services.
 */
#include "coordinator/activity_gate.h"

#include "dbus_mock.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QDir>
#include <QtTest>

#include <unistd.h>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

namespace {

const QString login1 = u"org.freedesktop.login1"_s;
const QString login1Path = u"/org/freedesktop/login1"_s;
const QString sessionPath = u"/org/freedesktop/login1/session/c1"_s;
const QString upower = u"org.freedesktop.UPower"_s;
const QString upowerPath = u"/org/freedesktop/UPower"_s;
const QString displayDevicePath = u"/org/freedesktop/UPower/devices/DisplayDevice"_s;
const QString profiles = u"net.hadess.PowerProfiles"_s;
const QString profilesPath = u"/net/hadess/PowerProfiles"_s;
const QString networkManager = u"org.freedesktop.NetworkManager"_s;
const QString networkManagerPath = u"/org/freedesktop/NetworkManager"_s;
const QString screenSaver = u"org.freedesktop.ScreenSaver"_s;
const QString screenSaverPath = u"/org/freedesktop/ScreenSaver"_s;

// Lets a table row name the condition it checks. A name that is not listed yields false, so a new
// condition needs an entry here before a row can rely on it.
QVariant fieldOf(const EnergyConditions& c, const QString& name)
{
    const QHash<QString, bool> flags {
        { u"onBattery"_s, c.onBattery },
        { u"lowPowerMode"_s, c.lowPowerMode },
        { u"thermalPressure"_s, c.thermalPressure },
        { u"displayAsleep"_s, c.displayAsleep },
        { u"systemAsleep"_s, c.systemAsleep },
        { u"sessionActive"_s, c.sessionActive },
        { u"screenLocked"_s, c.screenLocked },
        { u"networkSatisfied"_s, c.networkSatisfied },
        { u"networkExpensive"_s, c.networkExpensive },
    };
    // Kept out of the table because it is an optional number. No percentage becomes an invalid
    // variant, which differs from a percentage of 0.
    if (name == u"batteryPercent")
        return c.batteryPercent ? QVariant(*c.batteryPercent) : QVariant();
    return flags.value(name);
}

// One call that makes a mock report an event.
struct MockCall {
    // False selects the system bus, where all the mocks but the screen saver live.
    bool sessionBus = false;
    QString service;
    QString path;
    QString interface;
    QString method;
    QVariantList args;
};

// Addresses the control interface that dbusmock adds to its objects, on the system bus, and not an
// interface of the service being played.
MockCall mock(const QString& service, const QString& path, const QString& method, const QVariantList& args)
{
    return { false, service, path, u"org.freedesktop.DBus.Mock"_s, method, args };
}

// UpdateProperties stores the new values and announces them with PropertiesChanged, which is how
// the real services publish a change.
MockCall properties(const QString& service, const QString& path, const QString& interface, const QVariantMap& values)
{
    return mock(service, path, u"UpdateProperties"_s, { interface, values });
}

// Uses logind's own session method and not the control interface; the mocked session answers it
// and publishes the new hint.
MockCall lockedHint(bool locked)
{
    return { false, login1, sessionPath, u"org.freedesktop.login1.Session"_s, u"SetLockedHint"_s, { locked } };
}

// The arguments of EmitSignal are the interface, the signal, its D-Bus signature ("b" for one
// boolean) and the list of values. logind sends true before the machine sleeps and false once it
// is awake again.
MockCall prepareForSleep(bool sleeping)
{
    return mock(login1, login1Path, u"EmitSignal"_s,
        { u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s, u"b"_s,
            QVariantList { QVariant::fromValue(QDBusVariant(sleeping)) } });
}

// The one event that travels over the session bus. The service name doubles as the interface name.
MockCall screenSaverActive(bool active)
{
    return { true, screenSaver, screenSaverPath, screenSaver, u"SetActive"_s, { active } };
}

MockCall sessionActive(bool active)
{
    return properties(login1, sessionPath, u"org.freedesktop.login1.Session"_s, { { u"Active"_s, active } });
}

MockCall onBattery(bool on) { return properties(upower, upowerPath, upower, { { u"OnBattery"_s, on } }); }

// Both values go in one update and so arrive together. Sent one by one, the new energy could be
// read against the old maximum: after 41 of 50, a lone energy of 1 would give 2 percent on the way
// to 1 of 3.
MockCall charge(double energy, double full)
{
    return properties(upower, displayDevicePath, u"org.freedesktop.UPower.Device"_s,
        { { u"Energy"_s, energy }, { u"EnergyFull"_s, full } });
}

MockCall profile(const QString& key, const QString& value)
{
    return properties(profiles, profilesPath, profiles, { { key, value } });
}

// The value is unsigned because NetworkManager publishes both State and Metered as unsigned D-Bus
// integers.
MockCall network(const QString& key, uint value)
{
    return properties(networkManager, networkManagerPath, networkManager, { { key, value } });
}

// The messages of the activity watchers, for checking what they log.
QStringList* activityMessages = nullptr;
// A Qt message handler is a plain function without state of its own, so the list to fill and the
// handler to pass on to are kept at file level.
QtMessageHandler previousHandler = nullptr;

// Every message goes on to the previous handler, captured or not, so the test's normal log output
// stays complete. It therefore needs previousHandler to be set while it is installed.
void captureActivity(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A message may come without a category, hence the null check. The view compares the text,
    // where comparing the two pointers would not.
    if (activityMessages && context.category && QByteArrayView(context.category) == "brightledger.activity")
        activityMessages->append(message);
    previousHandler(type, context, message);
}

} // namespace

Q_DECLARE_METATYPE(MockCall)

// The gate on the desktop's real services, played by python-dbusmock on a private system bus and
// the private session bus of the test run.
class TestActivityGateDBus : public QObject {
    Q_OBJECT

    QString m_python;
    // Declared before the mocks so that it is destroyed after them: they are connected to this
    // bus.
    std::unique_ptr<PrivateBus> m_systemBus;
    std::vector<std::unique_ptr<DBusMock>> m_mocks;
    // The gate's sources hold a plain pointer to this watcher, so it has to outlive the gate.
    std::unique_ptr<LogindSleepWatcher> m_sleep;
    std::unique_ptr<ActivityGate> m_gate;
    QList<EnergyConditions> m_calls;

    // A failed check returns from this helper alone: the failure is recorded, but the calling test
    // runs on.
    void call(const MockCall& c)
    {
        const QDBusConnection bus = c.sessionBus ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
        const QDBusMessage reply = callMethod(bus, c.service, c.path, c.interface, c.method, c.args);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    }

    // Waits until the service owns its name. A watcher started earlier would find nobody there and
    // keep its defaults.
    void startMock(const QString& templateName, DBusMock::Bus bus, const QString& name)
    {
        m_mocks.push_back(std::make_unique<DBusMock>(m_python, templateName, bus));
        QVERIFY2(m_mocks.back()->waitForName(name), qPrintable(name));
    }

private slots:
    void initTestCase()
    {
        m_python = dbusmockPython();
        if (m_python.isEmpty())
            QSKIP("needs python3-dbusmock");
        // Before the process opens any bus: libdbus reads the bus addresses once, at the first.
        m_systemBus = std::make_unique<PrivateBus>();
        QVERIFY(!m_systemBus->address().isEmpty());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_systemBus->address().toUtf8());
        // Asking for the session bus is the first use of D-Bus in this process, so it must come
        // after the system bus address has been set above.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus (runs under dbus-run-session)");
        QVERIFY(QDBusConnection::systemBus().isConnected());

        startMock(u"logind"_s, DBusMock::Bus::system, login1);
        startMock(u"upower"_s, DBusMock::Bus::system, upower);
        startMock(u"power_profiles_daemon"_s, DBusMock::Bus::system, profiles);
        startMock(u"networkmanager"_s, DBusMock::Bus::system, networkManager);
        startMock(QDir(qEnvironmentVariable("BL_SOURCE_DIR"))
                      .filePath(u"tests/coordinator/mocks/freedesktop_screensaver.py"_s),
            DBusMock::Bus::session, screenSaver);

        // logind answers "auto" with the caller's own session.
        call(mock(login1, login1Path, u"AddSession"_s, { u"c1"_s, u"seat0"_s, getuid(), u"user"_s, true }));
        // The last argument is the Python body of the mocked method. For "auto" it returns the
        // path ending in "session/c1", the same object that sessionPath names and the lock and
        // session events are sent to; another id is appended as given.
        call(mock(login1, login1Path, u"AddMethod"_s,
            { u"org.freedesktop.login1.Manager"_s, u"GetSession"_s, u"s"_s, u"o"_s,
                uR"(ret = "/org/freedesktop/login1/session/" + ("c1" if args[0] == "auto" else args[0]))"_s }));
        // The explicit variant keeps the number unsigned, the type that network() sends for this
        // property later.
        call(mock(networkManager, networkManagerPath, u"AddProperty"_s,
            { networkManager, u"Metered"_s, QVariant::fromValue(QDBusVariant(uint(0))) }));

        m_sleep = std::make_unique<LogindSleepWatcher>(QDBusConnection::systemBus());
        ActivitySources sources = ActivitySources::system(m_sleep.get());
        // Taken before the sources are moved into the gate. The move hands over ownership but
        // leaves the watcher at the same address, so the pointer can still be used below.
        auto* session = static_cast<LogindSessionWatcher*>(sources.session.get());
        m_gate = std::make_unique<ActivityGate>(std::move(sources));
        m_gate->setOnChange([this](const EnergyConditions& c) { m_calls.append(c); });
        m_gate->start();

        // Start's own report, then the first answers of UPower, the power profiles and the network.
        QTRY_VERIFY(!session->sessionPath().isEmpty());
        // Waiting for all four matters: a first answer that came late would count as the report of
        // the first table row and let it pass or fail on the wrong event.
        QTRY_COMPARE(m_calls.size(), 4);
        QCOMPARE(m_gate->conditions(), EnergyConditions {});
    }

    void cleanupTestCase()
    {
        // The gate goes first because it uses the sleep watcher and its handler appends to
        // m_calls. The mocks follow, and the private bus they run on is left to the destructor.
        m_gate.reset();
        m_sleep.reset();
        m_mocks.clear();
    }

    void reportsEachCondition_data()
    {
        QTest::addColumn<MockCall>("event");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");

        // In order: each row starts from the conditions the one before left.
        QTest::newRow("lock") << lockedHint(true) << u"screenLocked"_s << QVariant(true);
        QTest::newRow("unlock") << lockedHint(false) << u"screenLocked"_s << QVariant(false);
        QTest::newRow("sleep") << prepareForSleep(true) << u"systemAsleep"_s << QVariant(true);
        QTest::newRow("wake") << prepareForSleep(false) << u"systemAsleep"_s << QVariant(false);
        QTest::newRow("display asleep") << screenSaverActive(true) << u"displayAsleep"_s << QVariant(true);
        QTest::newRow("display awake") << screenSaverActive(false) << u"displayAsleep"_s << QVariant(false);
        QTest::newRow("session inactive") << sessionActive(false) << u"sessionActive"_s << QVariant(false);
        QTest::newRow("session active") << sessionActive(true) << u"sessionActive"_s << QVariant(true);
        QTest::newRow("on battery") << onBattery(true) << u"onBattery"_s << QVariant(true);
        QTest::newRow("41 of 50") << charge(41, 50) << u"batteryPercent"_s << QVariant(82);
        QTest::newRow("1 of 3") << charge(1, 3) << u"batteryPercent"_s << QVariant(33);
        QTest::newRow("57 of 100") << charge(57, 100) << u"batteryPercent"_s << QVariant(56);
        // A maximum of 0 gives no new percentage, so the 56 of the row before must survive, while
        // a report is still expected.
        QTest::newRow("no full charge keeps it") << charge(0, 0) << u"batteryPercent"_s << QVariant(56);
        QTest::newRow("on mains") << onBattery(false) << u"onBattery"_s << QVariant(false);
        QTest::newRow("power saver") << profile(u"ActiveProfile"_s, u"power-saver"_s) << u"lowPowerMode"_s
                                     << QVariant(true);
        QTest::newRow("balanced") << profile(u"ActiveProfile"_s, u"balanced"_s) << u"lowPowerMode"_s << QVariant(false);
        QTest::newRow("degraded") << profile(u"PerformanceDegraded"_s, u"high-operating-temperature"_s)
                                  << u"thermalPressure"_s << QVariant(true);
        QTest::newRow("restored") << profile(u"PerformanceDegraded"_s, QString()) << u"thermalPressure"_s
                                  << QVariant(false);
        // For this property 1 has to set the expensive flag and 2 has to clear it. The 0 given at
        // setup left it unset as well.
        QTest::newRow("metered") << network(u"Metered"_s, 1) << u"networkExpensive"_s << QVariant(true);
        QTest::newRow("unmetered") << network(u"Metered"_s, 2) << u"networkExpensive"_s << QVariant(false);
        QTest::newRow("offline") << network(u"State"_s, 20) << u"networkSatisfied"_s << QVariant(false);
        QTest::newRow("online") << network(u"State"_s, 70) << u"networkSatisfied"_s << QVariant(true);
    }

    void reportsEachCondition()
    {
        QFETCH(MockCall, event);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QVERIFY(m_gate && m_gate->isRunning());
        // Reports arrive later through the event loop, so the test notes the count, sends the
        // event and waits for growth. It asks for more than before, not for exactly one more.
        const qsizetype before = m_calls.size();

        call(event);

        QTRY_VERIFY(m_calls.size() > before);
        QCOMPARE(fieldOf(m_calls.last(), field), value);
        QCOMPARE(m_calls.last(), m_gate->conditions());
        // None of these services knows about the notch, so no event may touch this flag.
        QVERIFY(!m_gate->conditions().notchExpanded);
    }

    // Runs after the table test, whose last rows left each condition at rest. Every event below
    // would change one of them, so a connection that survived stop() would be noticed. The gate
    // stays stopped afterwards.
    void nothingIsReportedAfterStop()
    {
        QVERIFY(m_gate);
        m_gate->stop();
        const qsizetype before = m_calls.size();
        const EnergyConditions conditions = m_gate->conditions();

        for (const MockCall& event : { lockedHint(true), prepareForSleep(true), screenSaverActive(true),
                 sessionActive(false), onBattery(true), charge(10, 50), profile(u"ActiveProfile"_s, u"power-saver"_s),
                 network(u"Metered"_s, 1), network(u"State"_s, 20) })
            call(event);
        // The signals were sent before the replies above; give the event loop time to deliver them.
        QTest::qWait(300);

        QCOMPARE(m_calls.size(), before);
        QCOMPARE(m_gate->conditions(), conditions);
    }

    void missingServicesKeepTheDefaultsAndAreLoggedOnce()
    {
        // A bus with no services on it, separate from the one the mocks use, so each watcher finds
        // its peer missing.
        const PrivateBus empty;
        QVERIFY(!empty.address().isEmpty());
        const QDBusConnection bus = QDBusConnection::connectToBus(empty.address(), u"empty"_s);
        QVERIFY(bus.isConnected());

        QStringList messages;
        activityMessages = &messages;
        previousHandler = qInstallMessageHandler(captureActivity);
        {
            // The inner block ends the life of the gate and its watchers before the message
            // handler is restored and the connection is closed.
            ActivitySources sources;
            sources.session = std::make_unique<LogindSessionWatcher>(bus);
            sources.screenSaver = std::make_unique<FreedesktopScreenSaverWatcher>(bus);
            sources.power = std::make_unique<UPowerSource>(bus);
            sources.powerProfiles = std::make_unique<PowerProfilesDaemonSource>(bus);
            ActivityGate gate(std::move(sources));
            QList<EnergyConditions> calls;
            gate.setOnChange([&calls](const EnergyConditions& c) { calls.append(c); });

            gate.start();
            // One message from each of the four watchers. The sleep and network sources are left
            // null and add none.
            QTRY_COMPARE(messages.size(), 4);
            gate.stop();
            gate.start();
            // Gives the second start time to log again, so that the unchanged count below means
            // something.
            QTest::qWait(300);

            QCOMPARE(messages.size(), 4);
            // One report for each start and nothing else: a missing service neither changes a
            // condition nor triggers a report.
            QCOMPARE(calls, (QList<EnergyConditions> { EnergyConditions {}, EnergyConditions {} }));
        }
        qInstallMessageHandler(previousHandler);
        activityMessages = nullptr;
        QDBusConnection::disconnectFromBus(u"empty"_s);
    }
};

QTEST_GUILESS_MAIN(TestActivityGateDBus)
#include "tst_activity_gate_dbus.moc"
