#include "backend/auth_store.h"
#include "base/suspension.h"
#include "core/stores/secret_store.h"
#include "support/coro.h"

#include <QHash>
#include <QSignalSpy>
#include <QTest>

using namespace bl;
using namespace Qt::StringLiterals;

using bl::test::run;

Q_DECLARE_METATYPE(std::optional<bl::SecretStoreError>)

namespace {

// A secret store whose reads can be held back and whose failures are scripted.
class ScriptedSecretStore final : public SecretStore {
public:
    QHash<QString, QString> items;
    int reads = 0;
    int holdReads = 0; // how many of the next reads deliver their answer only on release()
    int holdWrites = 0; // how many of the next writes report back only on release()
    std::optional<SecretStoreError> readError;
    std::optional<SecretStoreError> writeError;
    std::optional<SecretStoreError> deleteError;
    bool forgetsWrites = false; // accepts a write but keeps nothing
    std::optional<QString> readsBackAs; // what a read gives instead of the stored value

    QCoro::Task<std::optional<QString>> read(SecretKey key) override
    {
        ++reads;
        // What the keyring holds now; a held read delivers it late, as a slow keyring would.
        const std::optional<SecretStoreError> error = readError;
        std::optional<QString> value = readsBackAs;
        if (!value && items.contains(key.account))
            value = items.value(key.account);
        if (holdReads > 0) {
            --holdReads;
            Suspension<bool> wait;
            m_held.append(wait);
            co_await wait;
        }
        if (error)
            throw *error;
        co_return value;
    }

    QCoro::Task<void> write(std::optional<QString> secret, SecretKey key) override
    {
        // Applied at once; a held write only reports back late, as a slow keyring would.
        const std::optional<SecretStoreError> error = secret ? writeError : deleteError;
        if (!error && !secret)
            items.remove(key.account);
        else if (!error && !forgetsWrites)
            items.insert(key.account, *secret);
        if (holdWrites > 0) {
            --holdWrites;
            Suspension<bool> wait;
            m_held.append(wait);
            co_await wait;
        }
        if (error)
            throw *error;
    }

    QCoro::Task<void> removeAll(QString) override { co_return; }

    int heldCount() const { return int(m_held.size()); }
    void release()
    {
        const auto held = std::exchange(m_held, {});
        for (const auto& wait : held)
            wait.fire(true);
    }

private:
    QList<Suspension<bool>> m_held;
};

const QString account = SecretKey::deviceToken().account;

std::optional<SecretStoreError> errorOf(QCoro::Task<void> task)
{
    try {
        run(std::move(task));
    } catch (const SecretStoreError& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

class TestAuthStore : public QObject {
    Q_OBJECT

private slots:
    void concurrentCallersShareOneRead();
    void nothingFoundIsAskedAgain();
    void failingReadIsSignedOutAndNotRemembered();
    void saveToken_data();
    void saveToken();
    void clearTokenForgetsAndDeletes();
    void refusedTokenIsClearedOnlyWhileCurrent();
    void saveOrClearOvertakesARunningRead();
};

void TestAuthStore::concurrentCallersShareOneRead()
{
    ScriptedSecretStore secrets;
    secrets.items.insert(account, u"tok"_s);
    secrets.holdReads = 1;
    AuthStore store(secrets);

    auto first = store.token();
    auto second = store.token();
    QCOMPARE(secrets.reads, 1);
    secrets.release();
    QCOMPARE(run(std::move(first)), std::optional(u"tok"_s));
    QCOMPARE(run(std::move(second)), std::optional(u"tok"_s));

    // Cached from now on.
    QCOMPARE(run(store.token()), std::optional(u"tok"_s));
    QVERIFY(run(store.isSignedIn()));
    QCOMPARE(secrets.reads, 1);
}

void TestAuthStore::nothingFoundIsAskedAgain()
{
    ScriptedSecretStore secrets;
    AuthStore store(secrets);
    QCOMPARE(run(store.token()), std::nullopt);
    QVERIFY(!run(store.isSignedIn()));
    QCOMPARE(secrets.reads, 2);

    // A token stored behind the store's back is found by the next read.
    secrets.items.insert(account, QString());
    QCOMPARE(run(store.token()), std::optional(QString()));
    QVERIFY(run(store.isSignedIn())); // an empty token is a token
}

void TestAuthStore::failingReadIsSignedOutAndNotRemembered()
{
    ScriptedSecretStore secrets;
    secrets.items.insert(account, u"tok"_s);
    secrets.readError = SecretStoreError::identityChanged();
    AuthStore store(secrets);
    QCOMPARE(run(store.token()), std::nullopt);
    QVERIFY(!run(store.isSignedIn()));

    secrets.readError.reset();
    QCOMPARE(run(store.token()), std::optional(u"tok"_s));
}

void TestAuthStore::saveToken_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<std::optional<SecretStoreError>>("error");
    QTest::newRow("kept") << 0 << std::optional<SecretStoreError>();
    QTest::newRow("write refused") << 1 << std::optional(SecretStoreError::unexpected(5));
    QTest::newRow("read-back refused") << 2 << std::optional(SecretStoreError::identityChanged());
    QTest::newRow("accepted but not kept") << 3 << std::optional(SecretStoreError::notPersisted());
    QTest::newRow("reads back different") << 4 << std::optional(SecretStoreError::notPersisted());
}

void TestAuthStore::saveToken()
{
    QFETCH(int, behaviour);
    QFETCH(std::optional<SecretStoreError>, error);

    ScriptedSecretStore secrets;
    AuthStore store(secrets);
    run(store.saveToken(u"old"_s));
    QCOMPARE(run(store.token()), std::optional(u"old"_s));

    if (behaviour == 1)
        secrets.writeError = SecretStoreError::unexpected(5);
    if (behaviour == 2)
        secrets.readError = SecretStoreError::identityChanged();
    if (behaviour == 3)
        secrets.forgetsWrites = true;
    if (behaviour == 4)
        secrets.readsBackAs = u"someone else's"_s;
    QCOMPARE(errorOf(store.saveToken(u"new"_s)), error);
    // A failed save leaves the cached token as it was.
    QCOMPARE(run(store.token()), std::optional(error ? u"old"_s : u"new"_s));
}

void TestAuthStore::clearTokenForgetsAndDeletes()
{
    ScriptedSecretStore secrets;
    AuthStore store(secrets);
    run(store.saveToken(u"tok"_s));
    run(store.clearToken());
    QVERIFY(!secrets.items.contains(account));
    QCOMPARE(run(store.token()), std::nullopt);

    // A delete the store refuses still forgets the cached token.
    run(store.saveToken(u"tok"_s));
    secrets.deleteError = SecretStoreError::unexpected(7);
    run(store.clearToken());
    QCOMPARE(secrets.items.value(account), u"tok"_s);
    const int readsBefore = secrets.reads;
    QCOMPARE(run(store.token()), std::optional(u"tok"_s)); // read anew from the store
    QCOMPARE(secrets.reads, readsBefore + 1);
}

void TestAuthStore::refusedTokenIsClearedOnlyWhileCurrent()
{
    ScriptedSecretStore secrets;
    AuthStore store(secrets);
    QSignalSpy cleared(&store, &AuthStore::refusedTokenCleared);

    // The refused token is the current one: forgotten and deleted, and the owner told.
    run(store.saveToken(u"refused"_s));
    run(store.clearToken(u"refused"_s));
    QVERIFY(!secrets.items.contains(account));
    QCOMPARE(run(store.token()), std::nullopt);
    QCOMPARE(cleared.count(), 1);

    // A token saved since the refused request left is kept.
    run(store.saveToken(u"fresh"_s));
    run(store.clearToken(u"refused"_s));
    QCOMPARE(secrets.items.value(account), u"fresh"_s);
    QCOMPARE(run(store.token()), std::optional(u"fresh"_s));
    QCOMPARE(cleared.count(), 1);

    // A request that carried no token says nothing about the stored one.
    AuthStore unread(secrets);
    QSignalSpy unreadCleared(&unread, &AuthStore::refusedTokenCleared);
    run(unread.clearToken(std::nullopt));
    QCOMPARE(secrets.items.value(account), u"fresh"_s);
    QCOMPARE(run(unread.token()), std::optional(u"fresh"_s));
    QCOMPARE(unreadCleared.count(), 0);

    // A save under way replaces the refused token: the refusal must not delete what it writes
    // before the save reads it back.
    secrets.holdWrites = 1;
    auto saving = store.saveToken(u"newest"_s);
    QCOMPARE(secrets.heldCount(), 1);
    run(store.clearToken(u"fresh"_s));
    secrets.release();
    QCOMPARE(errorOf(std::move(saving)), std::nullopt);
    QCOMPARE(secrets.items.value(account), u"newest"_s);
    QCOMPARE(run(store.token()), std::optional(u"newest"_s));
}

void TestAuthStore::saveOrClearOvertakesARunningRead()
{
    ScriptedSecretStore secrets;
    secrets.items.insert(account, u"old"_s);
    secrets.holdReads = 1;
    AuthStore store(secrets);

    // A save completes while the first read still waits: the read's stale answer is not used.
    auto reading = store.token();
    run(store.saveToken(u"new"_s));
    secrets.release();
    QCOMPARE(run(std::move(reading)), std::optional(u"new"_s));
    QCOMPARE(run(store.token()), std::optional(u"new"_s));

    // Signing out while a read waits: the read must not bring the deleted token back.
    AuthStore other(secrets);
    secrets.holdReads = 1;
    auto waiting = other.token();
    run(other.clearToken());
    secrets.release();
    QCOMPARE(run(std::move(waiting)), std::nullopt);
    QCOMPARE(run(other.token()), std::nullopt);
}

QTEST_GUILESS_MAIN(TestAuthStore)
#include "tst_auth_store.moc"
