// What the Custom Apps pane asks of the coordinator: load, reload, verify, credentials, remove and
// the run log; real Node.js where an app runs.
#include "core/stores/app_paths.h"
#include "core/stores/log_file.h"
#include "core/stores/secret_store.h"
#include "custom_app_support.h"
#include "environment_fixture.h"
#include "notch/model/notch_layout_model.h"
#include "runtime/runs/connector_scheduler.h"
#include "runtime/runs/run_log.h"
#include "support/coro.h"
#include "support/recording_file_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The module the test app runs. Its answers depend on the token alone: fetchMetric returns the
// token's length, so the 12 characters of "secret-token" give the value 12, and connect fails,
// returns no label or returns Acme. A test can thus choose an outcome by the credential it stores.
const QByteArray kAcmeEntry = R"(
export async function fetchMetric(request, ctx) { return { value: ctx.credentials.token.length }; }
export async function connect(ctx) {
  if (ctx.credentials.token === 'wrong') ctx.fail('That token was revoked.', 'runtime');
  if (ctx.credentials.token === 'anonymous') return {};
  return { accountLabel: 'Acme' };
}
)";

// A keyring that holds nothing and refuses every write.
class RefusingSecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(SecretKey) override { co_return std::nullopt; }
    QCoro::Task<void> write(std::optional<QString>, SecretKey) override
    {
        throw SecretStoreError::unexpected(5);
        // Never reached, but a co_return in the body is what makes this function a coroutine. The
        // exception is therefore kept in the task and thrown to whoever awaits it.
        co_return;
    }
    // Succeeds, because only writes are meant to fail in this store.
    QCoro::Task<void> removeAll(QString) override { co_return; }
};

// Reads through the environment's own secret store, under the key made of app and field, and gives
// nullopt when nothing is kept.
std::optional<QString> stored(AppEnvironment& env, const QString& app, const QString& field)
{
    return run(env.secrets().read(SecretKey::plugin(app, field)));
}

} // namespace

class TestCustomAppActions : public QObject, EnvironmentFixture {
    Q_OBJECT

    RecordingFileManager m_files;

    // The file manager is one member for the whole class, so paths shown in an earlier test are
    // cleared first. The environment receives a plain pointer to it, which means m_files has to
    // live as long as that environment is used.
    AppEnvironment& make(AppEnvironment::Dependencies deps)
    {
        m_files.shown.clear();
        deps.fileManager = &m_files;
        m_env = std::make_unique<AppEnvironment>(std::move(deps));
        return *m_env;
    }
    AppEnvironment& make() { return make(dependencies(serverInfo())); }

    // The source folder is called acme-source while the app is acme. After loading, the copy sits
    // in a folder named acme, so the name comes from the app and not from the folder picked.
    QString pickedAcme(const QByteArray& entry = kAcmeEntry)
    {
        return writeAppFolder(m_home->file(u"picked"_s), u"acme-source"_s, acmeApp(), entry);
    }

private slots:
    // When this fails, Qt Test runs none of the test functions, which gives one clear message
    // instead of many failed runs.
    void initTestCase() { QVERIFY2(!QStandardPaths::findExecutable(u"node"_s).isEmpty(), "these tests run Node.js"); }
    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    // Only a and b belong to acme. The others are near misses: no metric after the id, a longer id
    // with the same beginning, a provider widget, and a different case. The id must match exactly
    // and be followed by a slash.
    void widgetsOfAnApp()
    {
        writeLayout({ customWidget(u"a"_s, u"acme/mrr"_s), customWidget(u"plugin"_s, u"acme"_s),
            customWidget(u"other"_s, u"acmeish/mrr"_s), customWidget(u"b"_s, u"acme/users"_s),
            customWidget(u"provider"_s, u"acme/mrr"_s, TimeRange::month, WidgetKind::providerMetric),
            customWidget(u"upper"_s, u"Acme/mrr"_s) });
        AppEnvironment& env = make();
        QStringList ids;
        for (const NotchWidget& w : env.customApps().widgetsUsingConnector(u"acme"_s))
            ids.append(w.id);
        QCOMPARE(ids, (QStringList { u"a"_s, u"b"_s }));
        QVERIFY(env.customApps().widgetsUsingConnector(u"ACME"_s).isEmpty());
    }

    // Load, enable, verify, fetch, reload and remove, end to end.
    void anAppFromLoadToRemoval()
    {
        // Widgets a and b ask for the same metric in the same way, c asks for another time range,
        // and keep belongs to a different app that must survive the removal.
        writeLayout({ customWidget(u"a"_s, u"acme/mrr"_s), customWidget(u"b"_s, u"acme/mrr"_s),
            customWidget(u"c"_s, u"acme/mrr"_s, TimeRange::week), customWidget(u"keep"_s, u"beta/mrr"_s) });
        AppEnvironment& env = make();
        env.customApps().installNoticeCallbacks();
        env.connectors().reload(); // the first scan, as at start
        QCOMPARE(env.customApps().loadAppFolder(pickedAcme()), std::nullopt);
        QCOMPARE(m_port->banners.size(), 1); // announced like a folder dropped in
        QCOMPARE(m_port->banners.constFirst().alert.id, u"connector-added-acme"_s);
        const LoadedConnector* acme = installedApp(env, u"acme"_s);
        QVERIFY(acme);
        // Loading alone does not let the app run. The approval is given further down, after the
        // credential has been stored.
        QCOMPARE(acme->state, PluginState::pendingApproval());
        QVERIFY(QFileInfo(QDir(AppPaths::connectorsDirectory()).filePath(u"acme/index.mjs"_s)).isFile());
        QVERIFY(logLines(u"app"_s).contains(u"loaded custom app acme v2.1.0"_s));

        // Blanks and the line break around the value are dropped before saving, as happens with
        // pasted tokens.
        QCOMPARE(run(env.customApps().storeCredential(u"acme"_s, u"token"_s, u" secret-token \n"_s)), std::nullopt);
        QCOMPARE(stored(env, u"acme"_s, u"token"_s), u"secret-token"_s);
        // The approval records the grants as serialised text, so it is tied to what this version
        // of the app asks for. The app is looked up again afterwards so that the next call gets
        // its approved state.
        const LoadedConnector pending = *acme;
        env.preferences().updateSettings([&pending](AppSettings& s) {
            CustomAppsCoordinator::setConnectorApproval(s, true, pending, pending.grants.serialized());
        });
        QCOMPARE(run(env.customApps().verifyCredentials(*installedApp(env, u"acme"_s))),
            (CustomAppsCoordinator::Verification { true, u"Connected as Acme."_s }));
        // Verification ran the app's connect function, and that run alone is enough to create the
        // log.
        QVERIFY(ConnectorLog::hasLog(u"acme"_s));
        env.customApps().revealConnectorLog(u"acme"_s);
        QCOMPARE(m_files.shown, QStringList { ConnectorLog::logURL(u"acme"_s) });

        run(env.customApps().runConnectors());
        // The length of "secret-token", which proves that the trimmed credential reached the app:
        // untrimmed it would be longer.
        QCOMPARE(env.refresher().states().value(u"a"_s).series()->value, 12.0);

        // A reload shows every widget loading at once, then fetches again in the background.
        env.customApps().reloadConnector(*installedApp(env, u"acme"_s));
        // No event loop turn lies between the reload and this loop, so the loading state must be
        // set within the call itself, before the new fetch begins.
        for (const QString& id : { u"a"_s, u"b"_s, u"c"_s })
            QCOMPARE(env.refresher().states().value(id), TileState::loading());
        QCOMPARE(m_port->lastTileData().states.value(u"c"_s), TileState::loading());
        // The longer limit leaves time for a Node.js process to start. The widgets a and b are
        // waited for separately, since c has its own request.
        QTRY_VERIFY_WITH_TIMEOUT(env.refresher().states().value(u"c"_s).series(), 20'000);
        QTRY_VERIFY(env.refresher().states().value(u"a"_s).series() && env.refresher().states().value(u"b"_s).series());

        // The result covers the steps done within the call: widgets, folder, registry and schedule
        // are checked at once below. The credential and the approval go later, hence the QTRY
        // checks at the end.
        const std::optional<QString> problem = env.customApps().removeConnector(*installedApp(env, u"acme"_s));
        QCOMPARE(problem, std::nullopt);
        QStringList left;
        for (const NotchWidget& w : env.layoutModel().layout().widgets)
            left.append(w.id);
        QCOMPARE(left, QStringList { u"keep"_s });
        QVERIFY(env.refresher().states().contains(u"a"_s)); // nothing shows it any more
        QVERIFY(!QFileInfo::exists(QDir(AppPaths::connectorsDirectory()).filePath(u"acme"_s)));
        QVERIFY(!installedApp(env, u"acme"_s));
        QVERIFY(!env.connectorSchedule().records().contains(u"acme"_s));
        QTRY_COMPARE(stored(env, u"acme"_s, u"token"_s), std::nullopt);
        QTRY_VERIFY(!env.preferences().settings().approvedConnectors.contains(u"acme"_s));
    }

    // Both rows start from a folder that has just been installed. The first picks it a second
    // time, the second picks the manifest inside it.
    void loadingAFolderThatCannotBeInstalled_data()
    {
        QTest::addColumn<QString>("folder"); // relative to the picked folder
        QTest::addColumn<QString>("text");
        QTest::newRow("already installed")
            << u"acme-source"_s << u"\"acme\" is already installed. Remove it first to load it again."_s;
        QTest::newRow("a file") << u"acme-source/manifest.json"_s << u"Pick the folder that contains manifest.json."_s;
    }

    void loadingAFolderThatCannotBeInstalled()
    {
        QFETCH(QString, folder);
        QFETCH(QString, text);
        AppEnvironment& env = make();
        QCOMPARE(env.customApps().loadAppFolder(pickedAcme()), std::nullopt);
        const LoadedConnector before = *installedApp(env, u"acme"_s);
        QCOMPARE(env.customApps().loadAppFolder(QDir(m_home->file(u"picked"_s)).filePath(folder)), text);
        // A refused load must leave the app that is already installed exactly as it was.
        QCOMPARE(*installedApp(env, u"acme"_s), before);
    }

    // A folder that is already gone is no problem to report, as the goal is reached. An id such as
    // ".." would point outside the app's own folder, so that step is refused with a text, and the
    // remaining steps go on.
    void removalGoesOnWhenTheFolderStepFails_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::newRow("folder already gone") << u"acme"_s << std::optional<QString>();
        QTest::newRow("not a valid app id") << u".."_s << std::optional(u"\"..\" is not a valid app id."_s);
    }

    void removalGoesOnWhenTheFolderStepFails()
    {
        QFETCH(QString, id);
        QFETCH(std::optional<QString>, text);
        writeLayout({ customWidget(u"w"_s, id + u"/mrr"_s), customWidget(u"keep"_s, u"beta/mrr"_s) });
        AppEnvironment& env = make();
        // Approval, credential and widget are planted under the id by hand, because no app is
        // really installed in this test. Each must be gone at the end in both rows.
        env.preferences().updateSettings(
            [&id](AppSettings& s) { s.approvedConnectors.insert(id, u"g1|hosts:|cred:|auth:token"_s); });
        run(env.customApps().storeCredential(id, u"token"_s, u"t"_s));
        LoadedConnector app;
        app.id = id;
        // The manifest is that of acme in both rows, so the id is the only thing that differs
        // between them.
        app.manifest = ConnectorManifest::fromJson(JsonReader::parse(QJsonDocument(appManifest(u"acme"_s)).toJson()));

        // The text is reported, yet it does not stop the removal: one of the two widgets is left,
        // and the credential and approval disappear as well.
        QCOMPARE(env.customApps().removeConnector(app), text);
        QCOMPARE(env.layoutModel().layout().widgets.size(), 1);
        QTRY_COMPARE(stored(env, id, u"token"_s), std::nullopt);
        QTRY_VERIFY(!env.preferences().settings().approvedConnectors.contains(id));
    }

    // A value that is blank after trimming is a request to delete, so nullopt is what should be
    // found afterwards.
    void credentialValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<std::optional<QString>>("kept");
        QTest::newRow("trimmed") << u"\t key \n"_s << std::optional(u"key"_s);
        QTest::newRow("blank deletes") << u"   \n"_s << std::optional<QString>();
        QTest::newRow("empty deletes") << QString() << std::optional<QString>();
    }

    void credentialValues()
    {
        QFETCH(QString, value);
        QFETCH(std::optional<QString>, kept);
        AppEnvironment& env = make();
        // A first value is stored so that the deleting rows have something to remove and the other
        // row something to replace.
        QCOMPARE(run(env.customApps().storeCredential(u"acme"_s, u"token"_s, u"before"_s)), std::nullopt);
        QCOMPARE(run(env.customApps().storeCredential(u"acme"_s, u"token"_s, value)), std::nullopt);
        QCOMPARE(stored(env, u"acme"_s, u"token"_s), kept);
    }

    // The keyring's refusal is reported once to the pane and logged, never with the value.
    void aRefusedCredentialWriteIsReported()
    {
        AppEnvironment::Dependencies deps = dependencies(serverInfo());
        // Swapped before the environment is made, since the store is obtained through this
        // factory.
        deps.secretStore = [] { return std::make_unique<RefusingSecretStore>(); };
        AppEnvironment& env = make(std::move(deps));

        QCOMPARE(run(env.customApps().storeCredential(u"acme"_s, u"token"_s, u"hunter2-value"_s)),
            std::optional(u"Could not save this credential to the keyring."_s));
        // A blank value takes the deleting path, which ends in the same refused write. The pane
        // still gets a different sentence, so the user knows which action failed.
        QCOMPARE(run(env.customApps().storeCredential(u"acme"_s, u"token"_s, u" "_s)),
            std::optional(u"Could not remove this credential from the keyring."_s));
        const QStringList lines = logLines(u"app"_s);
        // The 5 is the code thrown by the store. Comparing the whole list also shows that each
        // refusal is logged once.
        QCOMPARE(lines,
            (QStringList { u"could not store credential token of custom app acme: keyring error 5"_s,
                u"could not delete credential token of custom app acme: keyring error 5"_s }));
        // Searches the raw file and not just the parsed lines, so the value would be found
        // wherever in the log it had ended up.
        QFile log(env.logFile().currentURL());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(!log.readAll().contains("hunter2"));
    }

    // The token picks the branch in the test app's connect function, and noNode takes the runtime
    // away. A refusal shows the app's own message, while success without a label gets a general
    // sentence.
    void verification_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("noNode");
        QTest::addColumn<CustomAppsCoordinator::Verification>("expected");
        QTest::newRow("with an account label")
            << u"good"_s << false << CustomAppsCoordinator::Verification { true, u"Connected as Acme."_s };
        QTest::newRow("without a label") << u"anonymous"_s << false
                                         << CustomAppsCoordinator::Verification { true, u"Credentials work."_s };
        QTest::newRow("refused") << u"wrong"_s << false
                                 << CustomAppsCoordinator::Verification { false, u"That token was revoked."_s };
        QTest::newRow("no Node.js") << u"good"_s << true
                                    << CustomAppsCoordinator::Verification { false, u"Node not found"_s };
    }

    void verification()
    {
        QFETCH(QString, token);
        QFETCH(bool, noNode);
        QFETCH(CustomAppsCoordinator::Verification, expected);
        AppEnvironment& env = make();
        QCOMPARE(env.customApps().loadAppFolder(pickedAcme()), std::nullopt);
        // Approval comes before verification, as a newly loaded app is still pending and the good
        // rows need it to run.
        approveEverything(env);
        run(env.customApps().storeCredential(u"acme"_s, u"token"_s, token));
        // Both locations are empty and the check function says no to every path, so Node.js counts
        // as absent even though the machine has it.
        if (noNode)
            env.customApps().setRunnerLocations({ std::nullopt, std::nullopt, [](const QString&) { return false; } });

        QCOMPARE(run(env.customApps().verifyCredentials(*installedApp(env, u"acme"_s))), expected);
        // The log follows the run, not the result: a refused token leaves one too, while without
        // Node.js no process starts and there is nothing to log.
        QCOMPARE(ConnectorLog::hasLog(u"acme"_s), !noNode);
        QVERIFY2(env.refresher().states().isEmpty(), "verifying shows nothing on the tiles");
    }

    void revealingALogThatDoesNotExistDoesNothing()
    {
        AppEnvironment& env = make();
        // No app has run under this id, so there is no log file, and the file manager must not be
        // given a path that does not exist.
        env.customApps().revealConnectorLog(u"never-ran"_s);
        QVERIFY(m_files.shown.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCustomAppActions)
#include "tst_custom_app_actions.moc"
