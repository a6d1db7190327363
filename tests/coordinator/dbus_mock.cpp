/*
 * Runs private bus daemons and python-dbusmock processes for tests and sends calls to what they
 * serve. A test finds an interpreter with dbusmockPython, starts a DBusMock with it and waits in
 * waitForName before using callMethod or callMock. PrivateBus and DBusMock each own a child
 * process and end it in their destructors.
 */
#include "dbus_mock.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace bl::test {

namespace {

    constexpr int startTimeoutMs = 10'000;

    // Asks the process to end and kills it after three seconds. The second wait lets it be gone
    // before its QProcess is destroyed.
    void endProcess(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

} // namespace

PrivateBus::PrivateBus()
{
    // Without forking the daemon stays this object's child, so terminate reaches it. It prints its
    // address on standard output, which is read below.
    m_daemon.start(u"dbus-daemon"_s, { u"--session"_s, u"--nofork"_s, u"--print-address=1"_s });
    if (!m_daemon.waitForStarted(startTimeoutMs))
        return;
    QElapsedTimer waited;
    waited.start();
    // Output may arrive in pieces, so the loop waits for a whole line.
    while (!m_daemon.canReadLine() && waited.elapsed() < startTimeoutMs)
        m_daemon.waitForReadyRead(100);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus() { endProcess(m_daemon); }

QString dbusmockPython()
{
    // Debian's module lives with Debian's interpreter; a python3 of another origin may come first in PATH.
    for (const QString& candidate : { u"/usr/bin/python3"_s, QStandardPaths::findExecutable(u"python3"_s) }) {
        if (candidate.isEmpty())
            continue;
        // The import ends with exit code 0 only where the module can be loaded.
        QProcess probe;
        probe.start(candidate, { u"-c"_s, u"import dbusmock"_s });
        if (probe.waitForFinished(startTimeoutMs) && probe.exitStatus() == QProcess::NormalExit
            && probe.exitCode() == 0)
            return candidate;
    }
    return {};
}

DBusMock::DBusMock(const QString& python, const QString& templateName, Bus bus)
    : m_bus(bus)
{
    // Errors of the mock appear in the test's own output. Both channels must be set up before
    // start.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(python,
        { u"-m"_s, u"dbusmock"_s, bus == Bus::system ? u"--system"_s : u"--session"_s, u"--template"_s, templateName });
}

DBusMock::~DBusMock() { endProcess(m_process); }

QDBusConnection DBusMock::connection() const
{
    // Qt shares one connection per bus within the process, so the bus address variables must be
    // set before the first use.
    return m_bus == Bus::system ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
}

bool DBusMock::waitForName(const QString& name) const
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < startTimeoutMs) {
        // A mock that has exited will not take the name, so the wait ends early.
        if (m_process.state() == QProcess::NotRunning)
            return false;
        if (connection().interface()->isServiceRegistered(name))
            return true;
        QTest::qWait(50);
    }
    return false;
}

QDBusMessage callMethod(const QDBusConnection& bus, const QString& service, const QString& path,
    const QString& interface, const QString& method, const QVariantList& args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(args);
    return bus.call(call);
}

QDBusMessage callMock(const QDBusConnection& bus, const QString& service, const QString& path, const QString& method,
    const QVariantList& args)
{
    return callMethod(bus, service, path, u"org.freedesktop.DBus.Mock"_s, method, args);
}

} // namespace bl::test
