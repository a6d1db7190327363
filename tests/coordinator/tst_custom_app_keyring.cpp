// A custom app's credential through a real Secret Service: gnome-keyring on the private session bus
// of dbus-run-session, and real Node.js for the app that reads it.
#include "core/stores/app_paths.h"
#include "core/stores/secret_store.h"
#include "custom_app_support.h"
#include "environment_fixture.h"
#include "support/coro.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

namespace {

bool secretServiceRunning()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.freedesktop.secrets"_s).value();
}

const QByteArray kEntry = R"(
export async function fetchMetric(request, ctx) { return { value: ctx.credentials.token.length }; }
)";

} // namespace

class TestCustomAppKeyring : public QObject, EnvironmentFixture {
    Q_OBJECT

    QTemporaryDir m_daemonHome;
    std::unique_ptr<QProcess> m_daemon;

private slots:
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s);
        QVERIFY2(!daemon.isEmpty(), "gnome-keyring-daemon is not installed");
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run under dbus-run-session");
        QVERIFY2(!secretServiceRunning(), "a secret service already runs on this bus; run under dbus-run-session");

        const QString runtime = m_daemonHome.filePath(u"runtime"_s);
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        env.insert(u"HOME"_s, m_daemonHome.path());
        env.insert(u"XDG_DATA_HOME"_s, m_daemonHome.filePath(u"data"_s));
        m_daemon = std::make_unique<QProcess>();
        m_daemon->setProcessEnvironment(env);
        m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon->start(daemon, { u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s });
        QVERIFY2(m_daemon->waitForStarted(10'000), qPrintable(m_daemon->errorString()));
        // An empty password for the login keyring, so no write asks for a prompt.
        m_daemon->write("\n");
        m_daemon->closeWriteChannel();
        QVERIFY2(QTest::qWaitFor(secretServiceRunning, 20'000), "gnome-keyring-daemon did not register on the bus");
    }

    void cleanupTestCase()
    {
        if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
            m_daemon->terminate();
            if (!m_daemon->waitForFinished(5'000))
                m_daemon->kill();
            m_daemon->waitForFinished(5'000);
        }
    }

    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    void aCredentialGoesThroughTheKeyringToTheApp()
    {
        writeAppFolder(AppPaths::connectorsDirectory(), u"acme"_s, acmeApp(), kEntry);
        writeLayout({ customWidget(u"a"_s, u"acme/mrr"_s) });
        AppEnvironment::Dependencies deps = dependencies(serverInfo());
        deps.secretStore = nullptr; // the user's keyring
        m_env = std::make_unique<AppEnvironment>(std::move(deps));
        AppEnvironment& env = *m_env;

        QCOMPARE(run(env.storeCredential(u"acme"_s, u"token"_s, u" keyring-token\n"_s)), std::nullopt);
        QCOMPARE(run(env.secrets().read(SecretKey::plugin(u"acme"_s, u"token"_s))), u"keyring-token"_s);
        // Kept by the keyring itself: another store of the service reads it.
        KeychainSecretStore other(AppEnvironment::keyringService.toString());
        QCOMPARE(run(other.read(SecretKey::plugin(u"acme"_s, u"token"_s))), u"keyring-token"_s);

        approveEverything(env);
        run(env.runConnectors());
        const TileState shown = env.states().value(u"a"_s);
        QVERIFY(shown.series());
        QCOMPARE(shown.series()->value, 13.0);

        QCOMPARE(env.removeConnector(*installedApp(env, u"acme"_s)), std::nullopt);
        QTRY_COMPARE(run(env.secrets().read(SecretKey::plugin(u"acme"_s, u"token"_s))), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestCustomAppKeyring)
#include "tst_custom_app_keyring.moc"
