/*
 * Checks the account names that secret keys turn into, how store errors compare, and the in-memory
 * store, which has to meet the shared contract and lose its content with the object.
 */
#include "core/stores/secret_store.h"
#include "secret_store_contract.h"

#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

class TestSecretStore : public QObject {
    Q_OBJECT
private slots:
    void keysNameTheirAccounts()
    {
        QCOMPARE(SecretKey::deviceToken().account, u"auth.deviceToken"_s);
        QCOMPARE(SecretKey::refreshToken().account, u"auth.refreshToken"_s);
        QCOMPARE(SecretKey::plugin(u"acme"_s, u"apiKey"_s).account, u"plugin.acme.apiKey"_s);
        // The closing dot ends the plugin id, so the prefix for acme does not match accounts of an
        // id such as acme2.
        QCOMPARE(SecretKey::pluginPrefix(u"acme"_s), u"plugin.acme."_s);
        QCOMPARE(qHash(SecretKey { u"a"_s }), qHash(u"a"_s));
    }

    void errorsCompareByCaseAndStatus()
    {
        QCOMPARE(SecretStoreError::unexpected(-25308), SecretStoreError::unexpected(-25308));
        QVERIFY(!(SecretStoreError::unexpected(4) == SecretStoreError::unexpected(5)));
        QVERIFY(!(SecretStoreError::identityChanged() == SecretStoreError::notPersisted()));
        // A case without a status must not equal one whose status happens to be 0.
        QVERIFY(!(SecretStoreError::identityChanged() == SecretStoreError::unexpected(0)));
    }

    void inMemoryStoreKeepsTheContract()
    {
        InMemorySecretStore store;
        test::checkSecretStoreContract(store);
    }

    void inMemoryStoreForgetsOnRestart()
    {
        {
            InMemorySecretStore store;
            test::run(store.write(u"t"_s, SecretKey::deviceToken()));
        }
        // The first store is already destroyed here, so nothing may carry over.
        InMemorySecretStore next;
        QCOMPARE(test::run(next.read(SecretKey::deviceToken())), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secret_store.moc"
