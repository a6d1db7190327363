/*
 * Checks that LogindSleepWatcher turns PrepareForSleep bus signals into aboutToSleep and woke, and
 * heeds them only from the connection that owns the org.freedesktop.login1 name. The test sends
 * the signals itself over extra named connections and counts the results with signal spies.
 * Without a session bus the whole run is skipped.
 */
#include "platform/sleep_watcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// The signal's one argument tells the two moments apart: true before the machine sleeps, false
// after it has resumed.
QDBusMessage prepareForSleep(bool start)
{
    QDBusMessage m = QDBusMessage::createSignal(
        u"/org/freedesktop/login1"_s, u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s);
    m << start;
    return m;
}

} // namespace

// logind stands in as a second connection on the private session bus of the test run.
class TestSleepWatcher : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus (runs under dbus-run-session)");
    }

    void reportsSleepAndWakeFromLogindOnly()
    {
        QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"impostor"_s);
        QDBusConnection logind = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"logind"_s);
        QVERIFY(logind.registerService(u"org.freedesktop.login1"_s));

        LogindSleepWatcher watcher(QDBusConnection::sessionBus());
        QVERIFY(watcher.isConnected());
        QSignalSpy sleeps(&watcher, &SleepWatcher::aboutToSleep);
        QSignalSpy wakes(&watcher, &SleepWatcher::woke);

        // The same signal from a peer that is not logind changes nothing.
        QVERIFY(impostor.send(prepareForSleep(false)));
        // The impostor sent a wake, not a sleep, so accepting it would raise wakes to 2 by the
        // end.
        QVERIFY(logind.send(prepareForSleep(true)));
        QTRY_COMPARE(sleeps.size(), 1);
        QVERIFY(logind.send(prepareForSleep(false)));
        QTRY_COMPARE(wakes.size(), 1);
        // QTRY_COMPARE returns as soon as the count is 1, so a surplus signal arriving later shows
        // up only after this extra wait.
        QTest::qWait(50);
        QCOMPARE(wakes.size(), 1);
        QCOMPARE(sleeps.size(), 1);

        QDBusConnection::disconnectFromBus(u"impostor"_s);
        QDBusConnection::disconnectFromBus(u"logind"_s);
    }

    void withoutBusReportsNothing()
    {
        const QDBusConnection none = QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"none"_s);
        LogindSleepWatcher watcher(none);
        QVERIFY(!watcher.isConnected());
        QDBusConnection::disconnectFromBus(u"none"_s);
    }
};

QTEST_GUILESS_MAIN(TestSleepWatcher)
#include "tst_sleep_watcher.moc"
