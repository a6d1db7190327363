#include "backend/auth_store.h"

#include "core/stores/secret_store.h"

#include <QPointer>

#include <exception>

namespace bl {

AuthStore::AuthStore(SecretStore& secrets, QObject* parent)
    : QObject(parent)
    , m_secrets(secrets)
{
}

AuthStore::~AuthStore() = default;

QCoro::Task<std::optional<QString>> AuthStore::token()
{
    if (m_cached) {
        // QCoro moves from an lvalue handed to co_return: return a copy, never the member itself.
        const std::optional<QString> copy = m_cached;
        co_return copy;
    }
    if (m_inFlight) {
        Suspension<std::optional<QString>> wait;
        m_inFlight->waiters.append(wait);
        const std::optional<QString> shared = co_await wait;
        co_return shared;
    }

    QPointer self(this);
    const auto read = std::make_shared<Read>();
    m_inFlight = read;
    const quint64 generation = m_generation;
    SecretStore* secrets = &m_secrets;
    std::optional<QString> value;
    try {
        const std::optional<QString> found = co_await secrets->read(SecretKey::deviceToken());
        value = found;
    } catch (...) {
        // A store that cannot be read counts as signed out, and is asked again next time.
        value.reset();
    }
    if (self) {
        if (m_inFlight == read)
            m_inFlight.reset();
        if (m_generation == generation)
            m_cached = value;
        else
            value = m_cached; // a save or a clear overtook this read: theirs is the current answer
    }
    const auto waiters = read->waiters;
    for (const auto& waiter : waiters)
        waiter.fire(value);
    co_return value;
}

QCoro::Task<void> AuthStore::saveToken(QString token)
{
    QPointer self(this);
    SecretStore* secrets = &m_secrets;
    ++m_savesUnderWay;
    std::exception_ptr failure;
    std::optional<QString> readBack;
    try {
        co_await secrets->write(token, SecretKey::deviceToken());
        const std::optional<QString> stored = co_await secrets->read(SecretKey::deviceToken());
        readBack = stored;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        --m_savesUnderWay;
    if (failure)
        std::rethrow_exception(failure);
    if (!readBack || *readBack != token)
        throw SecretStoreError::notPersisted();
    if (self) {
        m_cached = token;
        ++m_generation;
    }
}

QCoro::Task<void> AuthStore::clearToken()
{
    m_cached.reset();
    ++m_generation;
    SecretStore* secrets = &m_secrets;
    try {
        co_await secrets->write(std::nullopt, SecretKey::deviceToken());
    } catch (...) {
        // Signed out all the same: nothing is cached, and a later read decides anew.
    }
}

QCoro::Task<void> AuthStore::clearToken(std::optional<QString> refused)
{
    // A request without a token says nothing about what is stored; a token saved since the
    // refused request left (or being saved now) is not the one the backend refused.
    if (!refused || m_savesUnderWay > 0 || m_cached != refused)
        co_return;
    QPointer self(this);
    co_await clearToken();
    if (self)
        emit refusedTokenCleared();
}

QCoro::Task<bool> AuthStore::isSignedIn()
{
    try {
        const std::optional<QString> current = co_await token();
        co_return current.has_value();
    } catch (...) {
    }
    co_return false;
}

} // namespace bl
