#pragma once

#include <QHash>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <mutex>
#include <optional>
#include <variant>

namespace bl {

// The account name of one secret.
struct SecretKey {
    QString account;

    static SecretKey deviceToken() { return { QStringLiteral("auth.deviceToken") }; }
    static SecretKey refreshToken() { return { QStringLiteral("auth.refreshToken") }; }
    static SecretKey plugin(const QString& id, const QString& field) { return { pluginPrefix(id) + field }; }
    // Shared by every credential of one plugin or custom app; ends with the dot, so "abc." never
    // matches the secrets of "abcd".
    static QString pluginPrefix(const QString& id) { return QStringLiteral("plugin.") + id + u'.'; }

    bool operator==(const SecretKey&) const = default;
};

inline size_t qHash(const SecretKey& key, size_t seed = 0) { return qHash(key.account, seed); }

// Why the secret store refused. The status of `Unexpected` is the platform's code for the refusal;
// on Linux it is the QtKeychain error code (see KeychainSecretStore).
class SecretStoreError : public std::exception {
public:
    struct Unexpected {
        qint32 status = 0;
        bool operator==(const Unexpected&) const = default;
    };
    struct IdentityChanged {
        bool operator==(const IdentityChanged&) const = default;
    };
    // A written secret read back different or absent; raised by the secret's owner, not by a store.
    struct NotPersisted {
        bool operator==(const NotPersisted&) const = default;
    };
    using Value = std::variant<Unexpected, IdentityChanged, NotPersisted>;

    explicit SecretStoreError(Value value)
        : m_value(value)
    {
    }
    static SecretStoreError unexpected(qint32 status) { return SecretStoreError(Unexpected { status }); }
    static SecretStoreError identityChanged() { return SecretStoreError(IdentityChanged {}); }
    static SecretStoreError notPersisted() { return SecretStoreError(NotPersisted {}); }

    const Value& value() const { return m_value; }
    bool operator==(const SecretStoreError& other) const { return m_value == other.m_value; }
    const char* what() const noexcept override;

private:
    Value m_value;
};

// Secrets by account name. Reading a missing secret gives nullopt; write(nullopt) deletes.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Throws SecretStoreError.
    virtual QCoro::Task<std::optional<QString>> read(SecretKey key) = 0;
    // Throws SecretStoreError. Deleting a secret that does not exist succeeds.
    virtual QCoro::Task<void> write(std::optional<QString> secret, SecretKey key) = 0;
    // Deletes every secret whose account begins with `prefix`. Never fails; a secret whose deletion
    // fails stays.
    virtual QCoro::Task<void> removeAll(QString prefix) = 0;
};

// The user's keyring, through the Secret Service (QtKeychain, plaintext fallback off). Every
// operation waits for the keyring asynchronously, without blocking the main thread.
//
// QtKeychain errors map to the store's errors:
//   read:   EntryNotFound -> nullopt, unless the item exists in a locked collection (an unlock that
//           was refused or could not be asked) -> identityChanged; AccessDenied, AccessDeniedByUser
//           -> identityChanged (the stand-ins for a keyring that refuses this application);
//           others -> unexpected(code)
//   write:  AccessDenied, AccessDeniedByUser -> identityChanged; others -> unexpected(code). The
//           Secret Service adds or replaces in one step, so there is no update to repair.
//   delete: EntryNotFound -> success; every other error -> unexpected(code)
// where code is the QKeychain::Error value (CouldNotDeleteEntry 2, AccessDeniedByUser 3,
// AccessDenied 4, NoBackendAvailable 5, NotImplemented 6, OtherError 7). removeAll finds the
// accounts through the Secret Service's search (org.freedesktop.secrets on the session bus).
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service);

    const QString& service() const { return m_service; }

    QCoro::Task<std::optional<QString>> read(SecretKey key) override;
    QCoro::Task<void> write(std::optional<QString> secret, SecretKey key) override;
    QCoro::Task<void> removeAll(QString prefix) override;

private:
    QString m_service;
};

// Secrets kept in memory for demo mode and tests; one instance shared by every user.
class InMemorySecretStore final : public SecretStore {
public:
    InMemorySecretStore() = default;

    QCoro::Task<std::optional<QString>> read(SecretKey key) override;
    QCoro::Task<void> write(std::optional<QString> secret, SecretKey key) override;
    QCoro::Task<void> removeAll(QString prefix) override;

private:
    std::mutex m_lock;
    QHash<QString, QString> m_storage;
};

} // namespace bl
