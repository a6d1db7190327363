// Runs against a real gnome-keyring in the private session bus of dbus-run-session.
#include "core/stores/app_paths.h"
#include "core/stores/secret_store.h"
#include "secret_store_contract.h"
#include "support/temp_home.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

const QString secretsName = u"org.freedesktop.secrets"_s;

bool secretServiceRunning()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(secretsName).value();
}

// Writes raw bytes the way another program could, bypassing the store's UTF-8 text.
QCoro::Task<QKeychain::Error> writeRaw(QString service, QString account, QByteArray bytes)
{
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    job->setBinaryData(bytes);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    const QKeychain::Error error = job->error();
    job->deleteLater();
    co_return error;
}

QCoro::Task<std::optional<SecretStoreError>> readError(SecretStore* store, SecretKey key)
{
    try {
        co_await store->read(key);
    } catch (const SecretStoreError& e) {
        co_return e;
    }
    co_return std::nullopt;
}

} // namespace

class TestKeyring : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s);
        if (daemon.isEmpty())
            QSKIP("gnome-keyring-daemon is not installed");
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run under dbus-run-session");
        // Never touch a real keyring: the session bus must be a private one without a secret service.
        QVERIFY2(!secretServiceRunning(), "a secret service already runs on this bus; run under dbus-run-session");

        m_home = std::make_unique<test::TempHome>();
        const QString runtime = m_home->file(u"runtime"_s);
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());

        m_daemon = std::make_unique<QProcess>();
        m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon->start(daemon, { u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s });
        QVERIFY2(m_daemon->waitForStarted(10'000), qPrintable(m_daemon->errorString()));
        // An empty password for the login keyring. The daemon ignores input without a line, so the
        // login keyring would not be created and every write would ask for a prompt.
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

    void keyringKeepsTheContract()
    {
        KeychainSecretStore store(AppPaths::bundleIdentifier.toString());
        test::checkSecretStoreContract(store);
    }

    void tokenReadsBackFromANewStore()
    {
        {
            KeychainSecretStore writer(AppPaths::bundleIdentifier.toString());
            test::run(writer.write(u"device-token-123"_s, SecretKey::deviceToken()));
        }
        KeychainSecretStore reader(AppPaths::bundleIdentifier.toString());
        QCOMPARE(test::run(reader.read(SecretKey::deviceToken())), std::optional(u"device-token-123"_s));

        // Items of another service are other items.
        KeychainSecretStore other(u"com.example.other"_s);
        QCOMPARE(test::run(other.read(SecretKey::deviceToken())), std::nullopt);
        test::run(other.removeAll(u"auth."_s));
        QCOMPARE(test::run(reader.read(SecretKey::deviceToken())), std::optional(u"device-token-123"_s));
        test::run(reader.write(std::nullopt, SecretKey::deviceToken()));
    }

    void itemThatIsNotUtf8ReadsAsNone()
    {
        const QString service = AppPaths::bundleIdentifier.toString();
        const SecretKey key = SecretKey::plugin(u"raw"_s, u"field"_s);
        QCOMPARE(test::run(writeRaw(service, key.account, QByteArray("\xff\xfe\x80", 3))), QKeychain::NoError);
        KeychainSecretStore store(service);
        QCOMPARE(test::run(store.read(key)), std::nullopt);
        test::run(store.removeAll(SecretKey::pluginPrefix(u"raw"_s)));
    }

    // Last: the keyring stays locked afterwards.
    void lockedKeyringIsARefusalNotAnAbsentSecret()
    {
        KeychainSecretStore store(AppPaths::bundleIdentifier.toString());
        test::run(store.write(u"kept"_s, SecretKey::deviceToken()));
        QDBusMessage lock = QDBusMessage::createMethodCall(
            secretsName, u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s, u"Lock"_s);
        lock << QVariant::fromValue(
            QList<QDBusObjectPath> { QDBusObjectPath(u"/org/freedesktop/secrets/collection/login"_s) });
        QCOMPARE(QDBusConnection::sessionBus().call(lock).type(), QDBusMessage::ReplyMessage);

        // No prompter can run here, so the keyring cannot be unlocked.
        QCOMPARE(test::run(readError(&store, SecretKey::deviceToken())), SecretStoreError::identityChanged());
        // A secret that does not exist at all still reads as none.
        QCOMPARE(test::run(readError(&store, SecretKey::refreshToken())), std::nullopt);
        QCOMPARE(test::run(store.read(SecretKey::refreshToken())), std::nullopt);
    }

private:
    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<QProcess> m_daemon;
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "tst_keyring.moc"
