#pragma once

#include "backend/token_providing.h"
#include "base/suspension.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace bl {

class SecretStore;

// Keeps the device token in the secret store ("auth.deviceToken") and serves it as the API
// client's bearer token. A serial executor on the main thread: callers that ask for the token
// while the secret store is being read share that one read.
class AuthStore : public QObject, public TokenProviding {
    Q_OBJECT
public:
    // `secrets` must outlive the store. Nothing is read until the token is first asked for.
    explicit AuthStore(SecretStore& secrets, QObject* parent = nullptr);
    ~AuthStore() override;

    // The cached token, else one shared read of the secret store. A read that fails or finds
    // nothing gives nothing and is not remembered. Never throws.
    QCoro::Task<std::optional<QString>> token() override;

    // Stores the token, reads it back and caches it. Throws the secret store's error, or
    // SecretStoreError::notPersisted when the read-back is absent or different (the cache then
    // keeps its old value).
    QCoro::Task<void> saveToken(QString token);

    // Signing out: forgets the cached token and deletes the stored one; the store's errors are
    // ignored.
    QCoro::Task<void> clearToken();

    // After the backend refused `refused` twice: clears as above only while `refused` is still the
    // current token. A token saved since (or being saved now) is kept, and so is anything stored
    // when the refused request carried no token at all.
    QCoro::Task<void> clearToken(std::optional<QString> refused) override;

    // True when token() gives a value (an empty one included).
    QCoro::Task<bool> isSignedIn();

signals:
    // clearToken(refused) dropped the token the backend refused: the user is signed out.
    void refusedTokenCleared();

private:
    // The one read of the secret store under way and the callers waiting for it.
    struct Read {
        QList<Suspension<std::optional<QString>>> waiters;
    };

    SecretStore& m_secrets;
    std::optional<QString> m_cached;
    std::shared_ptr<Read> m_inFlight;
    // Raised by every save and clear: a read that started before one of them must not set the
    // cache from what it found.
    quint64 m_generation = 0;
    int m_savesUnderWay = 0;
};

} // namespace bl
