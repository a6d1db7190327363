/*
 * Builds an AppEnvironment on top of the fixture's server, clock and recording port, then inspects
 * it through its own accessors and through what the port received. Files and environment variables
 * go in place before the environment is made, because construction is when the layout, the stored
 * settings and the debug switches are read. Later state changes are driven through
 * CoordinatorTestAccess, and signal spies are compared with the port's record to tell a change
 * notification from a push to the notch. Most tests let the fixture own the environment; the
 * secrets test makes its own so that it can swap the keyring factory first.
 */
#include "backend/alert_feed.h"
#include "backend/api_client.h"
#include "backend/auth_store.h"
#include "backend/metrics_cache.h"
#include "coordinator/base_urls.h"
#include "core/stores/app_paths.h"
#include "core/stores/log_file.h"
#include "core/stores/secret_store.h"
#include "core/stores/service_origins.h"
#include "core/stores/settings_store.h"
#include "environment_fixture.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/apps/plugin_registry.h"
#include "support/coordinator_test_access.h"
#include "support/coro.h"
#include "support/scoped_variable.h"
#include "updater/update_controller.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

namespace {

// Leaves the title unset, so that the construction test can later set one and recognise its own
// change in the saved file.
NotchWidget stripeWidget(const QString& id)
{
    NotchWidget w;
    w.id = id;
    w.appId = u"stripe"_s;
    w.integrationId = u"int_1"_s;
    w.metric = u"mrr"_s;
    return w;
}

// Creates the parent folder first, because opening a file for writing does not make missing
// folders. The bytes are flushed when the local QFile is destroyed at return, so the caller can
// have them read straight away. A failing QVERIFY leaves this helper alone, not the test that
// called it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// QObject has to be the first base for moc. The fixture is a private base, so its members such as
// m_server and m_port are used directly in the tests.
class TestAppEnvironment : public QObject, EnvironmentFixture {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around every test function and around every data row, so no
    // row sees the files or the environment of the one before it.
    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    // The layout, the settings and the debug variable are all prepared before makeEnvironment,
    // since the checks below are about what construction alone picks up from them.
    void constructionBuildsEveryServiceAndStartsNothing()
    {
        NotchLayout stored;
        stored.widgets = { stripeWidget(u"w1"_s) };
        writeFile(AppPaths::layoutFile(), QJsonDocument(stored.toJson()).toJson());
        writeFile(AppPaths::settingsFile(), R"({"alertBannerSeconds": 9})");
        ScopedVariable pane("NOTCH_DEBUG_PANE", "alerts");

        AppEnvironment& env = makeEnvironment();

        // Nothing runs: no sleeper on the clock, no request, no watcher, no poller, no panel.
        QCOMPARE(m_clock.sleeperCount(), 0);
        // Gives queued work one chance to run. Without it an empty request list could merely mean
        // that the event loop had not turned yet.
        QCoreApplication::processEvents();
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(!env.gate().isRunning());
        QVERIFY(!env.plugins().watcher());
        QVERIFY(!env.connectors().watcher());
        QVERIFY(!env.updates().isPolling());
        QVERIFY(m_port->calls.isEmpty());
        QVERIFY(m_port->inputs.isEmpty());
        QVERIFY(m_port->tileData.isEmpty());

        // Each store on its own file, the folder tree made.
        QCOMPARE(env.settingsStore().url(), AppPaths::settingsFile());
        // The environment is compared with AppPaths rather than with literal paths, so these
        // checks hold wherever the fixture puts the home folder.
        QCOMPARE(env.alerts().url(), AppPaths::alertsFile());
        QCOMPARE(env.cache().directory(), AppPaths::metricsCacheDirectory());
        QCOMPARE(env.plugins().root(), AppPaths::metricsDirectory());
        QCOMPARE(env.connectors().root(), AppPaths::connectorsDirectory());
        QCOMPARE(env.logFile().directory(), AppPaths::logsDirectory());
        for (const QString& folder : { AppPaths::pluginLogsDirectory(), AppPaths::customAppLogsDirectory(),
                 AppPaths::connectorsDirectory(), AppPaths::updatesDirectory(), AppPaths::metricsCacheDirectory() })
            QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
        QCOMPARE(env.api().baseURL(), m_server->baseUrl());
        QCOMPARE(env.updates().runningVersion(), u"1.2.3"_s);
        QCOMPARE(env.updates().runningBuild(), 45);

        // The stored settings are read but not yet taken: start does that.
        QCOMPARE(env.settingsStore().current().alertBannerSeconds, 9);
        // The file says 9 seconds and the store already returns 9, while the preferences and the
        // port still hold default settings. A change that applied the settings during construction
        // would fail here.
        QCOMPARE(env.preferences().settings(), AppSettings());
        QCOMPARE(m_port->initialSettings, AppSettings());
        // Compares addresses: the port must be handed the environment's own model, not a copy that
        // would miss later edits.
        QCOMPARE(m_port->layout, &env.layoutModel());
        // Unlike the settings, the stored layout is already in use after construction, with its
        // single widget w1.
        QCOMPARE(env.layoutModel().layout().widgets.size(), 1);

        QVERIFY(env.refresher().states().isEmpty());
        // This comes from the NOTCH_DEBUG_PANE variable set above: the value "alerts" selects the
        // pane called notifications.
        QCOMPARE(env.preferences().settingsPane(), SettingsPane::notifications);
        QVERIFY(!env.signInSession().isSignedIn());
        QCOMPARE(env.signInSession().signIn(), AppEnvironment::SignInState::idle());
        QCOMPARE(env.connections().connectionsKnowledge(), AppEnvironment::ConnectionsKnowledge::unknown);
        QCOMPARE(env.connections().catalogueRevision(), 0);
        QCOMPARE(env.refresher().refreshGeneration(), 0);
        QVERIFY(!env.alertCentre().alertFeed());

        // The layout model writes its changes back to layout.json.
        NotchWidget renamed = stripeWidget(u"w1"_s);
        renamed.title = u"Revenue"_s;
        // The file is read back with no event loop turn in between, so the model has to save
        // within this call. A delayed save would fail the test.
        env.layoutModel().replaceWidget(renamed);
        QFile file(AppPaths::layoutFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const NotchLayout written = NotchLayout::fromJson(JsonReader::parse(file.readAll()));
        // value(0) yields a default widget when the list is empty, so a lost widget shows up as a
        // failed comparison instead of an out-of-range access.
        QCOMPARE(written.widgets.value(0).title, std::optional(u"Revenue"_s));
    }

    // Each row is a key, its value in Info.json and the URL expected back. An undefined value
    // stands for a key that is left out, and an empty key for a file that is not there at all.
    // Values of the wrong type, empty text and an unparsable URL all fall back to the built-in
    // origin.
    void baseURLs_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QUrl>("expected");

        const QUrl api(ServiceOrigins::api.toString());
        QTest::newRow("missing") << u"BLAPIBaseURL"_s << QJsonValue(QJsonValue::Undefined) << api;
        QTest::newRow("no Info.json") << QString() << QJsonValue(QJsonValue::Undefined) << api;
        QTest::newRow("empty") << u"BLAPIBaseURL"_s << QJsonValue(u""_s) << api;
        QTest::newRow("numeric") << u"BLAPIBaseURL"_s << QJsonValue(8787) << api;
        QTest::newRow("null") << u"BLAPIBaseURL"_s << QJsonValue(QJsonValue::Null) << api;
        // The space inside the host makes the URL invalid, so it is treated like a missing one.
        QTest::newRow("malformed") << u"BLAPIBaseURL"_s << QJsonValue(u"http://exa mple.com"_s) << api;
        QTest::newRow("valid") << u"BLAPIBaseURL"_s << QJsonValue(u"http://127.0.0.1:8787"_s)
                               << QUrl(u"http://127.0.0.1:8787"_s);
        // The trailing slash and the path must survive, because the value is used as written and
        // not normalised.
        QTest::newRow("valid, path kept as written")
            << u"BLAPIBaseURL"_s << QJsonValue(u"https://example.com/api/"_s) << QUrl(u"https://example.com/api/"_s);
        QTest::newRow("assets missing") << u"BLAssetsBaseURL"_s << QJsonValue(QJsonValue::Undefined)
                                        << QUrl(ServiceOrigins::assets.toString());
        QTest::newRow("assets valid") << u"BLAssetsBaseURL"_s << QJsonValue(u"https://cdn.example.com"_s)
                                      << QUrl(u"https://cdn.example.com"_s);
        QTest::newRow("site numeric") << u"BLAppBaseURL"_s << QJsonValue(1) << QUrl(ServiceOrigins::site.toString());
        QTest::newRow("site valid") << u"BLAppBaseURL"_s << QJsonValue(u"https://www.example.com"_s)
                                    << QUrl(u"https://www.example.com"_s);
    }

    // Through the install's Info.json, as the application reads it.
    void baseURLs()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QUrl, expected);
        QJsonObject info;
        // The undefined rows pass an object without the key, which is how "missing" differs from
        // the "null" row, where the key is present with a null value.
        if (!value.isUndefined())
            info.insert(key, value);
        AppEnvironment& env = makeEnvironment(info);
        // The file is deleted after construction. That still tests the fallback, because the
        // getters read Info.json at each call and not once at the start.
        if (key.isEmpty())
            QVERIFY(QFile::remove(installFolder() + u"/share/brightledger/Info.json"_s));
        // The empty key of the "no Info.json" row matches neither comparison and so ends at
        // apiBaseURL, the getter whose default that row expects.
        const QUrl read = key == u"BLAssetsBaseURL"_s ? env.assetsBaseURL()
            : key == u"BLAppBaseURL"_s                ? env.siteBaseURL()
                                                      : env.apiBaseURL();
        QCOMPARE(read, expected);
        QVERIFY(read.isValid());
        // The API client takes its base URL when the environment is built, so it is compared only
        // in rows whose Info.json was complete at that moment.
        if (key == u"BLAPIBaseURL"_s)
            QCOMPARE(env.api().baseURL(), expected);
    }

    void baseURLsAreReadAtEveryCall()
    {
        AppEnvironment& env = makeEnvironment(QJsonObject {});
        QCOMPARE(env.siteBaseURL(), QUrl(ServiceOrigins::site.toString()));
        // Rewrites the file under a living environment. The second read must return the new
        // address, so a getter that cached its first answer would fail.
        writeInfo(QJsonObject { { u"BLAppBaseURL"_s, u"http://127.0.0.1:9"_s } });
        QCOMPARE(env.siteBaseURL(), QUrl(u"http://127.0.0.1:9"_s));
    }

    void thePanelLinksToTheSiteInfoJsonNames()
    {
        AppEnvironment& env = makeEnvironment();
        // Construction pushes no inputs to the port, so a write is needed to have a last one to
        // look at. Any sign-in write would do; the value of the flag does not matter here.
        CoordinatorTestAccess::setIsSignedIn(env, true);
        QCOMPARE(m_port->inputs.constLast().siteURL, m_server->baseUrl());
    }

    // storedTokenSeen tells whether the token in the keyring counts as a sign-in. It is false when
    // a demo switch is on, and true in the last row, because the switch reacts to "1" and not to
    // "true".
    void demoModeKeepsSecretsInMemory_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("storedTokenSeen");
        QTest::newRow("demo") << QByteArray("NOTCH_DEBUG_DEMO") << QByteArray("1") << false;
        QTest::newRow("skeleton") << QByteArray("NOTCH_DEBUG_SKELETON") << QByteArray("1") << false;
        QTest::newRow("demo true is not on") << QByteArray("NOTCH_DEBUG_DEMO") << QByteArray("true") << true;
    }

    void demoModeKeepsSecretsInMemory()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(bool, storedTokenSeen);

        ScopedVariable demo(variable.constData(), value);
        // The local variable hides the fixture method of the same name even inside its own
        // initialiser, hence the explicit this.
        AppEnvironment::Dependencies dependencies = this->dependencies(serverInfo());
        // Stands in for the user's keyring, which already holds a device token.
        dependencies.secretStore = []() -> std::unique_ptr<SecretStore> {
            auto keyring = std::make_unique<InMemorySecretStore>();
            run(keyring->write(u"stored-token"_s, SecretKey::deviceToken()));
            return keyring;
        };
        AppEnvironment env(std::move(dependencies));
        // Signed in means the keyring was consulted: the token written above is the only one the
        // test provides.
        QCOMPARE(run(env.auth().isSignedIn()), storedTokenSeen);
    }

    // Each block writes the same value twice and counts. Three behaviours are told apart: signals
    // on change only, pushes to the port at every write, and signals at every write for values
    // without a comparison.
    void writesNotifyOnlyOnChangeWithTheNotchToldEveryTime()
    {
        AppEnvironment& env = makeEnvironment();

        QSignalSpy snapshot(&env.alertCentre(), &AlertCentre::alertSnapshotChanged);
        AlertSnapshot two;
        two.unread = 2;
        CoordinatorTestAccess::setAlertSnapshot(env, two);
        CoordinatorTestAccess::setAlertSnapshot(env, two);
        QCOMPARE(snapshot.count(), 1);

        QSignalSpy knowledge(&env.connections(), &ConnectionsCatalogue::connectionsKnowledgeChanged);
        // Unknown is already the initial value, so this first write must stay silent and only the
        // step to loaded counts.
        CoordinatorTestAccess::setConnectionsKnowledge(env, AppEnvironment::ConnectionsKnowledge::unknown);
        QCOMPARE(knowledge.count(), 0);
        CoordinatorTestAccess::setConnectionsKnowledge(env, AppEnvironment::ConnectionsKnowledge::loaded);
        QCOMPARE(knowledge.count(), 1);

        // Signed-in: the notch hears of every write, changed or not.
        QSignalSpy signedIn(&env.signInSession(), &SignInSession::isSignedInChanged);
        CoordinatorTestAccess::setIsSignedIn(env, false);
        CoordinatorTestAccess::setIsSignedIn(env, false);
        QCOMPARE(signedIn.count(), 0);
        // Two writes of an unchanged false give two pushes and no signal. The exact count also
        // shows that the snapshot and knowledge writes above pushed no inputs.
        QCOMPARE(m_port->inputs.size(), 2);
        QVERIFY(!m_port->inputs.constLast().isSignedIn);
        CoordinatorTestAccess::setIsSignedIn(env, true);
        QCOMPARE(signedIn.count(), 1);
        QVERIFY(m_port->inputs.constLast().isSignedIn);

        // Sign-in progress: the notch hears whether a browser sign-in waits, at every write.
        QSignalSpy signIn(&env.signInSession(), &SignInSession::signInChanged);
        CoordinatorTestAccess::setSignIn(env, AppEnvironment::SignInState::waiting());
        QVERIFY(m_port->inputs.constLast().isSigningIn);
        CoordinatorTestAccess::setSignIn(env, AppEnvironment::SignInState::failed(u"x"_s));
        // Taken after the first failure, so that the repeated one is measured alone: it adds one
        // push, while the signal count stays at 2, for waiting and for the first failure.
        const qsizetype pushes = m_port->inputs.size();
        CoordinatorTestAccess::setSignIn(env, AppEnvironment::SignInState::failed(u"x"_s));
        QCOMPARE(signIn.count(), 2);
        QCOMPARE(m_port->inputs.size(), pushes + 1);
        QVERIFY(!m_port->inputs.constLast().isSigningIn);
        // A failed browser sign-in does not sign out a user who was signed in already.
        QVERIFY(m_port->inputs.constLast().isSignedIn);
        QCOMPARE(env.signInSession().signIn(), AppEnvironment::SignInState::failed(u"x"_s));
        QVERIFY(env.signInSession().signIn() != AppEnvironment::SignInState::failed(u"y"_s));

        // Values that cannot be compared notify at every write.
        QSignalSpy callback(&env.preferences(), &Preferences::onOpenSettingsChanged);
        QSignalSpy feed(&env.alertCentre(), &AlertCentre::alertFeedChanged);
        // The feed is null from the start, so both writes change nothing and still have to signal.
        CoordinatorTestAccess::setAlertFeed(env, nullptr);
        CoordinatorTestAccess::setAlertFeed(env, nullptr);
        int opened = 0;
        const std::function<void()> open = [&opened] { ++opened; };
        env.preferences().attachSettingsWindow(open);
        env.preferences().attachSettingsWindow(open);
        QCOMPARE(feed.count(), 2);
        QCOMPARE(callback.count(), 2);

        QSignalSpy pane(&env.preferences(), &Preferences::settingsPaneChanged);
        env.preferences().openSettings(SettingsPane::customApps);
        env.preferences().openSettings(SettingsPane::customApps);
        QCOMPARE(env.preferences().settingsPane(), SettingsPane::customApps);
        QCOMPARE(pane.count(), 1);
        // Two calls to openSettings make two openings although the pane changed once. The second
        // attach replaces the first callback; if both were kept the count would be 4. Attaching
        // alone opens nothing.
        QCOMPARE(opened, 2);
    }

    void groupsConnectionsByProviderInOrder()
    {
        QVERIFY(ConnectionsCatalogue::groupConnectionsByProvider({}).isEmpty());
        const auto connection = [](const QString& id, const QString& provider) {
            Integration i;
            i.id = id;
            i.provider = provider;
            return i;
        };
        // Stripe comes first and third in the input, so its group must read a, c. QHash has no
        // order of its own, which is why each group is looked up by key.
        const QHash<QString, QList<Integration>> groups = ConnectionsCatalogue::groupConnectionsByProvider(
            { connection(u"a"_s, u"stripe"_s), connection(u"b"_s, u"github"_s), connection(u"c"_s, u"stripe"_s) });
        QCOMPARE(groups.size(), 2);
        QCOMPARE(
            groups.value(u"stripe"_s), (QList { connection(u"a"_s, u"stripe"_s), connection(u"c"_s, u"stripe"_s) }));
        QCOMPARE(groups.value(u"github"_s), QList { connection(u"b"_s, u"github"_s) });
    }
};

// Runs on a QCoreApplication, so no display is needed; the recording port takes the place of the
// notch.
QTEST_GUILESS_MAIN(TestAppEnvironment)
#include "tst_app_environment.moc"
