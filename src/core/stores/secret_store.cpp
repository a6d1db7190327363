/*
 * Reads, writes and deletes secrets, either in the user's keyring or in a hash behind a mutex. The
 * keyring store passes copies of its arguments to free coroutines; these run a QtKeychain job,
 * wait for its finished signal and turn its error code into a result or an exception. Direct D-Bus
 * searches add what the jobs do not tell: whether a secret reported as missing is in fact locked,
 * and which accounts exist, so that removeAll can filter them by prefix.
 */
#include "core/stores/secret_store.h"

#include "base/text.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <QCoroDBus>
#include <QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace bl {

const char* SecretStoreError::what() const noexcept
{
    if (std::holds_alternative<IdentityChanged>(m_value))
        return "secret store: identity changed";
    if (std::holds_alternative<NotPersisted>(m_value))
        return "secret store: secret not persisted";
    // Reached for Unexpected. The text leaves out the status number, which is available through
    // value().
    return "secret store: unexpected status";
}

namespace {

    // Jobs are deleted later, not in the middle of the signal that resumed us.
    struct DeleteLater {
        void operator()(QObject* object) const { object->deleteLater(); }
    };
    template <class J> using JobPtr = std::unique_ptr<J, DeleteLater>;

    template <class J> JobPtr<J> makeJob(const QString& service, const QString& account)
    {
        JobPtr<J> job(new J(service));
        // A job deletes itself after finishing by default. JobPtr owns it here, and the callers
        // still read its error and data after the signal.
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->setKey(account);
        return job;
    }

    // Starts the job and resumes when it has finished; the keyring answers asynchronously.
    QCoro::Task<void> finished(QKeychain::Job* job)
    {
        // The wait is set up after start() returns, so this relies on the job finishing later,
        // from the event loop. A signal sent before the await would be missed and the coroutine
        // would not resume.
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
    }

    // The codes that readItem and writeItem report as identityChanged. deleteSecret does not
    // consult this.
    bool refusesAccess(QKeychain::Error error)
    {
        return error == QKeychain::AccessDenied || error == QKeychain::AccessDeniedByUser;
    }

    // Arguments are taken by value, here and in the other coroutines, so that they live in the
    // coroutine's frame. A reference to a caller's string could dangle after the first suspension.
    QCoro::Task<void> writeItem(QString service, QString account, QString secret)
    {
        // The Secret Service stores or replaces in one call: there is no separate update step.
        const auto job = makeJob<QKeychain::WritePasswordJob>(service, account);
        job->setTextData(secret);
        co_await finished(job.get());
        const QKeychain::Error error = job->error();
        if (error == QKeychain::NoError)
            co_return;
        if (refusesAccess(error))
            throw SecretStoreError::identityChanged();
        throw SecretStoreError::unexpected(qint32(error));
    }

    // Returns the QtKeychain error; deleting an absent secret is a success.
    QCoro::Task<QKeychain::Error> deleteItem(QString service, QString account)
    {
        const auto job = makeJob<QKeychain::DeletePasswordJob>(service, account);
        co_await finished(job.get());
        const QKeychain::Error error = job->error();
        co_return error == QKeychain::EntryNotFound ? QKeychain::NoError : error;
    }

    // A refused delete is always `unexpected`, never identityChanged.
    QCoro::Task<void> deleteSecret(QString service, QString account)
    {
        const QKeychain::Error error = co_await deleteItem(std::move(service), std::move(account));
        if (error != QKeychain::NoError)
            throw SecretStoreError::unexpected(qint32(error));
    }

    using Attributes = QMap<QString, QString>;

    const QString secretsService = u"org.freedesktop.secrets"_s;

    // QtKeychain files an item under the attributes "server" (the service) and "user" (the account).
    struct Found {
        QList<QDBusObjectPath> unlocked;
        QList<QDBusObjectPath> locked;
    };

    QCoro::Task<Found> searchItems(Attributes attributes)
    {
        // The map type must be known to Qt D-Bus before it is put into a message. Registering it
        // again does no harm.
        qDBusRegisterMetaType<Attributes>();
        QDBusMessage search = QDBusMessage::createMethodCall(
            secretsService, u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s, u"SearchItems"_s);
        search << QVariant::fromValue(attributes);
        const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(search);
        // A failed search looks the same as one without matches: readItem then reports the secret
        // as absent, and removeItems finds nothing to delete.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
            co_return Found {};
        // SearchItems answers with two lists of object paths, the unlocked items first and the
        // locked ones second.
        co_return Found { qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)),
            qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)) };
    }

    // The accounts of every item kept for `service`, locked or not.
    QCoro::Task<QStringList> accountsOf(QString service)
    {
        Attributes query;
        query.insert(u"server"_s, service);
        const Found found = co_await searchItems(query);
        const QList<QDBusObjectPath> items = found.unlocked + found.locked;
        QStringList accounts;
        for (const QDBusObjectPath& item : items) {
            // The search yields only object paths, so the attributes of each item take one more
            // call.
            QDBusMessage get = QDBusMessage::createMethodCall(
                secretsService, item.path(), u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
            get << u"org.freedesktop.Secret.Item"_s << u"Attributes"_s;
            const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(get);
            // An item that does not answer, for example because it was deleted since the search,
            // is skipped and the rest are still listed.
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                continue;
            // Properties.Get wraps its result in a D-Bus variant, which has to be unwrapped before
            // the dictionary can be read.
            const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
            const Attributes attributes = qdbus_cast<Attributes>(value);
            if (attributes.value(u"server"_s) != service)
                continue;
            const auto account = attributes.constFind(u"user"_s);
            if (account != attributes.cend())
                accounts.append(*account);
        }
        co_return accounts;
    }

    QCoro::Task<std::optional<QString>> readItem(QString service, QString account)
    {
        const auto job = makeJob<QKeychain::ReadPasswordJob>(service, account);
        co_await finished(job.get());
        const QKeychain::Error error = job->error();
        if (error == QKeychain::NoError)
            co_return strictUtf8(job->binaryData());
        if (refusesAccess(error))
            throw SecretStoreError::identityChanged();
        if (error != QKeychain::EntryNotFound)
            throw SecretStoreError::unexpected(qint32(error));
        // A locked keyring whose unlock was refused or could not be asked also reads as "not found":
        // an item that exists but stays locked is a refusal, not an absent secret.
        Attributes query;
        query.insert(u"server"_s, service);
        query.insert(u"user"_s, account);
        const Found found = co_await searchItems(query);
        // One locked match and no unlocked one gives identityChanged; no match at all gives
        // nullopt.
        if (found.unlocked.isEmpty() && !found.locked.isEmpty())
            throw SecretStoreError::identityChanged();
        co_return std::nullopt;
    }

    QCoro::Task<void> removeItems(QString service, QString prefix)
    {
        // The whole list is collected before the first deletion, so deleting does not disturb the
        // search.
        const QStringList accounts = co_await accountsOf(service);
        for (const QString& account : accounts) {
            if (!account.startsWith(prefix))
                continue;
            // Uses deleteItem, which returns its error, and not deleteSecret, which throws: one
            // refused deletion must not stop the others.
            co_await deleteItem(service, account);
        }
    }

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(SecretKey key)
{
    // Not a coroutine itself: it hands over a copy of the service name, so the running task does
    // not depend on this store staying alive.
    return readItem(m_service, std::move(key.account));
}

QCoro::Task<void> KeychainSecretStore::write(std::optional<QString> secret, SecretKey key)
{
    if (secret)
        return writeItem(m_service, std::move(key.account), std::move(*secret));
    return deleteSecret(m_service, std::move(key.account));
}

QCoro::Task<void> KeychainSecretStore::removeAll(QString prefix) { return removeItems(m_service, std::move(prefix)); }

QCoro::Task<std::optional<QString>> InMemorySecretStore::read(SecretKey key)
{
    // Nothing in the body awaits, so the mutex is not held across a suspension. The same holds for
    // write and removeAll below.
    std::lock_guard lock(m_lock);
    const auto it = m_storage.constFind(key.account);
    co_return it == m_storage.cend() ? std::nullopt : std::optional(*it);
}

QCoro::Task<void> InMemorySecretStore::write(std::optional<QString> secret, SecretKey key)
{
    std::lock_guard lock(m_lock);
    if (secret)
        m_storage.insert(key.account, *secret);
    else
        m_storage.remove(key.account);
    // Makes this function a coroutine, which is what produces the returned task.
    co_return;
}

QCoro::Task<void> InMemorySecretStore::removeAll(QString prefix)
{
    std::lock_guard lock(m_lock);
    // An empty prefix matches every account and so clears the store.
    m_storage.removeIf([&prefix](const auto& entry) { return entry.key().startsWith(prefix); });
    co_return;
}

} // namespace bl
