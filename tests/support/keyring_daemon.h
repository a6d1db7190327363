#pragma once

// A gnome-keyring daemon on the private session bus of dbus-run-session, for tests that go through a
// real Secret Service. Header only: the support library does not link Qt D-Bus.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace bl::test {

inline bool secretServiceRunning()
{
    return QDBusConnection::sessionBus()
        .interface()
        ->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))
        .value();
}

class KeyringDaemon {
public:
    KeyringDaemon() = default;
    ~KeyringDaemon() { stop(); }
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    static QString executable() { return QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")); }

    // Starts the daemon with its runtime and data folders under home. Returns what went wrong, or an
    // empty text once the service is on the bus.
    QString start(const QString& home)
    {
        const QString daemon = executable();
        if (daemon.isEmpty())
            return QStringLiteral("gnome-keyring-daemon is not installed");
        if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            return QStringLiteral("run under dbus-run-session");
        // Never touch a real keyring: the session bus must be a private one without a secret service.
        if (secretServiceRunning())
            return QStringLiteral("a secret service already runs on this bus; run under dbus-run-session");

        const QString runtime = QDir(home).filePath(QStringLiteral("runtime"));
        if (!QDir().mkpath(runtime))
            return QStringLiteral("cannot create ") + runtime;
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home).filePath(QStringLiteral("data")));

        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(env);
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(daemon,
            { QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
        if (!m_process->waitForStarted(10'000))
            return m_process->errorString();
        // An empty password for the login keyring. The daemon ignores input without a line, so the
        // login keyring would not be created and every write would ask for a prompt.
        m_process->write("\n");
        m_process->closeWriteChannel();
        if (!QTest::qWaitFor(secretServiceRunning, 20'000))
            return QStringLiteral("gnome-keyring-daemon did not register on the bus");
        return {};
    }

    void stop()
    {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(5'000))
            m_process->kill();
        m_process->waitForFinished(5'000);
    }

private:
    std::unique_ptr<QProcess> m_process;
};

} // namespace bl::test
