// A custom app's credential through a real Secret Service: gnome-keyring on the private session bus
// of dbus-run-session, and real Node.js for the app that reads it.
#include "core/stores/app_paths.h"
#include "core/stores/secret_store.h"
#include "custom_app_support.h"
#include "environment_fixture.h"
#include "support/coro.h"
#include "support/keyring_daemon.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

namespace {

// The figure is the token's length, so it shows that the credential reached the app without
// passing the text on. The stored "keyring-token" has 13 characters, hence the 13.0 expected
// below.
const QByteArray kEntry = R"(
export async function fetchMetric(request, ctx) { return { value: ctx.credentials.token.length }; }
)";

} // namespace

class TestCustomAppKeyring : public QObject, EnvironmentFixture {
    Q_OBJECT

    QTemporaryDir m_daemonHome;
    KeyringDaemon m_daemon;

private slots:
    // The daemon has to be up before an environment opens a secret store. A start that fails
    // returns its reason as text, and QVERIFY2 then stops the whole class here with that text.
    void initTestCase()
    {
        const QString problem = m_daemon.start(m_daemonHome.path());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void cleanupTestCase() { m_daemon.stop(); }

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

        // The padded input comes back without its leading space and trailing newline. Untrimmed,
        // it would count 15 characters and the tile would show 15.
        QCOMPARE(run(env.customApps().storeCredential(u"acme"_s, u"token"_s, u" keyring-token\n"_s)), std::nullopt);
        QCOMPARE(run(env.secrets().read(SecretKey::plugin(u"acme"_s, u"token"_s))), u"keyring-token"_s);
        // Kept by the keyring itself: another store of the service reads it.
        KeychainSecretStore other(AppEnvironment::keyringService.toString());
        QCOMPARE(run(other.read(SecretKey::plugin(u"acme"_s, u"token"_s))), u"keyring-token"_s);

        approveEverything(env);
        run(env.customApps().runConnectors());
        const TileState shown = env.refresher().states().value(u"a"_s);
        QVERIFY(shown.series());
        QCOMPARE(shown.series()->value, 13.0);

        // Removing the app also drops its stored token. The keyring entry may outlive this call
        // for a moment, which is why the next line polls for the empty answer instead of reading
        // once.
        QCOMPARE(env.customApps().removeConnector(*installedApp(env, u"acme"_s)), std::nullopt);
        QTRY_COMPARE(run(env.secrets().read(SecretKey::plugin(u"acme"_s, u"token"_s))), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestCustomAppKeyring)
#include "tst_custom_app_keyring.moc"
