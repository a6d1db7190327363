// Runs against a real gnome-keyring in the private session bus of dbus-run-session.
#include "core/stores/app_paths.h"
#include "core/stores/secret_store.h"
#include "secret_store_contract.h"
#include "support/keyring_daemon.h"
#include "support/temp_home.h"

#include <QDBusConnection>
#include <QDir>
#include <QtTest>

#include <QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Writes raw bytes the way another program could, bypassing the store's UTF-8 text.
QCoro::Task<QKeychain::Error> writeRaw(QString service, QString account, QByteArray bytes)
{
    auto* job = new QKeychain::WritePasswordJob(service);
    // error() is read after finished has been emitted, so the job must not delete itself;
    // deleteLater below frees it instead.
    job->setAutoDelete(false);
    // Without a usable keyring the write fails instead of falling back to unencrypted storage.
    job->setInsecureFallback(false);
    job->setKey(account);
    job->setBinaryData(bytes);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    const QKeychain::Error error = job->error();
    job->deleteLater();
    co_return error;
}

// Turns a thrown SecretStoreError into a value that can be compared. The secret itself is dropped,
// so std::nullopt means that the read did not throw, whether or not it found anything.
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
        if (test::KeyringDaemon::executable().isEmpty())
            QSKIP("gnome-keyring-daemon is not installed");
        m_home = std::make_unique<test::TempHome>();
        // The client side looks for the daemon's sockets here too.
        qputenv("XDG_RUNTIME_DIR", m_home->file(u"runtime"_s).toUtf8());
        // start() reports failure as text; an empty string means that the daemon was started.
        const QString problem = m_daemon.start(m_home->path());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void cleanupTestCase() { m_daemon.stop(); }

    void keyringKeepsTheContract()
    {
        KeychainSecretStore store(AppPaths::bundleIdentifier.toString());
        test::checkSecretStoreContract(store);
    }

    void tokenReadsBackFromANewStore()
    {
        {
            // The writer is gone before the reader exists, so the token has to come from the
            // keyring itself and not from state in the object.
            KeychainSecretStore writer(AppPaths::bundleIdentifier.toString());
            test::run(writer.write(u"device-token-123"_s, SecretKey::deviceToken()));
        }
        KeychainSecretStore reader(AppPaths::bundleIdentifier.toString());
        QCOMPARE(test::run(reader.read(SecretKey::deviceToken())), std::optional(u"device-token-123"_s));

        // Items of another service are other items.
        KeychainSecretStore other(u"com.example.other"_s);
        QCOMPARE(test::run(other.read(SecretKey::deviceToken())), std::nullopt);
        // Clears by account prefix under the other service; the token of the first service has to
        // survive.
        test::run(other.removeAll(u"auth."_s));
        QCOMPARE(test::run(reader.read(SecretKey::deviceToken())), std::optional(u"device-token-123"_s));
        test::run(reader.write(std::nullopt, SecretKey::deviceToken()));
    }

    void itemThatIsNotUtf8ReadsAsNone()
    {
        const QString service = AppPaths::bundleIdentifier.toString();
        const SecretKey key = SecretKey::plugin(u"raw"_s, u"field"_s);
        // The byte 0xff cannot occur in UTF-8, so these three bytes do not decode as text. The
        // store is expected to report no secret rather than throw.
        QCOMPARE(test::run(writeRaw(service, key.account, QByteArray("\xff\xfe\x80", 3))), QKeychain::NoError);
        KeychainSecretStore store(service);
        QCOMPARE(test::run(store.read(key)), std::nullopt);
        test::run(store.removeAll(SecretKey::pluginPrefix(u"raw"_s)));
    }

    // Last: the keyring stays locked afterwards.
    void lockedKeyringIsARefusalNotAnAbsentSecret()
    {
        KeychainSecretStore store(AppPaths::bundleIdentifier.toString());
        // Gives the locked keyring an existing item to refuse; the missing refresh token is the
        // counterpart.
        test::run(store.write(u"kept"_s, SecretKey::deviceToken()));
        QDBusMessage lock = QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s,
            u"org.freedesktop.Secret.Service"_s, u"Lock"_s);
        // Lock takes an array of object paths, so the single collection still goes into a list.
        lock << QVariant::fromValue(
            QList<QDBusObjectPath> { QDBusObjectPath(u"/org/freedesktop/secrets/collection/login"_s) });
        QCOMPARE(QDBusConnection::sessionBus().call(lock).type(), QDBusMessage::ReplyMessage);

        // No prompter can run here, so the keyring cannot be unlocked.
        QCOMPARE(test::run(readError(&store, SecretKey::deviceToken())), SecretStoreError::identityChanged());
        // A secret that does not exist at all still reads as none.
        QCOMPARE(test::run(readError(&store, SecretKey::refreshToken())), std::nullopt);
        // readError hides the value, so a second read confirms that the result really is none.
        QCOMPARE(test::run(store.read(SecretKey::refreshToken())), std::nullopt);
    }

private:
    std::unique_ptr<test::TempHome> m_home;
    // Declared after m_home so that it is destroyed first, while the daemon's folder still exists.
    test::KeyringDaemon m_daemon;
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "tst_keyring.moc"
