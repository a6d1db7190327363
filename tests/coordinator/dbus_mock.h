#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QVariantList>

#include <memory>

namespace bl::test {

// A bus daemon of the test's own, standing in for the system bus or for a bus where nothing runs.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    const QString& address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

// The Python that has python-dbusmock (Debian's, whatever python3 comes first in PATH); empty when
// there is none.
QString dbusmockPython();

// One python-dbusmock process serving a template (a name of dbusmock's own or the path of a .py
// file) on the system bus (DBUS_SYSTEM_BUS_ADDRESS) or the session bus.
class DBusMock {
public:
    enum class Bus { system, session };

    DBusMock(const QString& python, const QString& templateName, Bus bus);
    ~DBusMock();
    DBusMock(const DBusMock&) = delete;
    DBusMock& operator=(const DBusMock&) = delete;

    // Waits until `name` is owned on the bus (the mock is ready), at most ten seconds.
    bool waitForName(const QString& name) const;

    QDBusConnection connection() const;

private:
    QProcess m_process;
    Bus m_bus;
};

// Calls a method and waits for the answer; an error reply is returned as it came.
QDBusMessage callMethod(const QDBusConnection& bus, const QString& service, const QString& path,
    const QString& interface, const QString& method, const QVariantList& args = {});

// Calls one of the org.freedesktop.DBus.Mock methods every mock object has.
QDBusMessage callMock(const QDBusConnection& bus, const QString& service, const QString& path, const QString& method,
    const QVariantList& args = {});

} // namespace bl::test
