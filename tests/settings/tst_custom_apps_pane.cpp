// The Custom Apps pane and its credential fields over a coordinator in a throwaway home: loading
// through the folder picker, enabling, changed access, credentials, "Verify" with real Node.js and
// removal.
#include "coordinator/custom_app_support.h"
#include "coordinator/environment_fixture.h"
#include "core/stores/app_paths.h"
#include "core/stores/secret_store.h"
#include "core/stores/settings_store.h"
#include "flaky_secret_store.h"
#include "panes/pane_artifacts.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/confinement/kernel_confinement.h"
#include "runtime/confinement/runner_sandbox.h"
#include "runtime/runs/run_log.h"
#include "settings/customapps/credential_field.h"
#include "settings/customapps/custom_apps_pane.h"
#include "settings/customapps/plugin_row.h"
#include "settings/settings_window.h"
#include "settings_look_rules.h"
#include "support/coro.h"
#include "support/image_probe.h"
#include "support/recording_file_dialogs.h"
#include "support/recording_file_manager.h"
#include "support/temp_home.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

namespace {

// Drives the Custom Apps pane as a user would and checks what reaches its rows, the settings, the
// secret store and the disk. The cases build their environment with make(), which swaps in a
// secret store that can be told to fail and a file manager that records; the pane gets its folder
// answers from a scripted dialog. Apps come in through the picker or loadAppFolder(), plugins by
// writing a folder before the registries read theirs. Much of the work finishes later, so the
// cases wait for states instead of reading them at once.
const QByteArray kAcmeEntry = R"(
export async function fetchMetric(request, ctx) { return { value: ctx.credentials.token.length }; }
export async function connect(ctx) {
  if (ctx.credentials.token === 'wrong') ctx.fail('That token was revoked.', 'runtime');
  return { accountLabel: 'Acme' };
}
)";

// The figure is ten times the token's length, so it can only come out right if the stored key
// reached the script: "abc" must give 30.
const QByteArray kStarsEntry = R"(
export async function run(ctx) { return { value: ctx.secrets.token.length * 10 }; }
)";

} // namespace

class TestCustomAppsPane : public QObject, public EnvironmentFixture {
    Q_OBJECT

    RecordingFileDialogs m_dialogs;
    // Lent to the environment by address in make(), so that a case can read back which paths the
    // app asked to show.
    RecordingFileManager m_files;
    // Handed to flakyStoreMaker() in make(), and used by the cases only after that call: to plant
    // keys directly in m_storage, to count writes and to switch failures on.
    FlakySecretStore* m_secrets = nullptr;

    // Starts from the fixture's dependencies and replaces just the file manager and the secret
    // store. Cases that need a saved layout write it before calling this, so that the environment
    // finds it in place.
    AppEnvironment& make()
    {
        auto deps = dependencies(serverInfo());
        deps.fileManager = &m_files;
        deps.secretStore = flakyStoreMaker(m_secrets);
        m_env = std::make_unique<AppEnvironment>(std::move(deps));
        return *m_env;
    }

    // Writes the app a user would pick, outside the place it gets installed to. The folder is
    // called acme-source while the rows are looked up as acme, so a row found by that name did not
    // get its id from the folder. Another manifest can be passed in to vary the credential fields.
    QString pickedAcme(const QJsonObject& manifest = acmeApp())
    {
        return writeAppFolder(m_home->file(u"picked"_s), u"acme-source"_s, manifest, kAcmeEntry);
    }

    // Loads acme through the picker and waits for its row.
    custom_apps::ConnectorRow* loadAcme(CustomAppsPane& pane)
    {
        // The answer has to be in place before the click, because the scripted dialog replies from
        // it.
        m_dialogs.folderAnswer = pickedAcme();
        pane.loadButton()->click();
        return pane.row(u"acme"_s);
    }

    // Fields read their stored keys asynchronously. A field counts as settled when it has loaded
    // or when it reports a problem, so the case with failing reads can wait here too instead of
    // running into the timeout.
    static void waitLoaded(custom_apps::ConnectorRow* row)
    {
        for (CredentialField* field : row->fields())
            QTRY_VERIFY(field->isLoaded() || field->problem());
    }

private slots:
    // When this fails Qt Test runs none of the cases, so a machine without Node.js gives one clear
    // message instead of a string of timeouts.
    void initTestCase() { QVERIFY2(!QStandardPaths::findExecutable(u"node"_s).isEmpty(), "these tests run Node.js"); }
    void init()
    {
        setUpEnvironment();
        // The dialog object lives as long as the whole test object. Without this reset an earlier
        // case's answer would still be given, and foldersAsked.first() could be an earlier case's
        // request.
        m_dialogs.folderAnswer.reset();
        m_dialogs.foldersAsked.clear();
    }
    void cleanup() { tearDownEnvironment(); }

    void texts()
    {
        // With nothing to list, the message falls back to a general sentence. Two requests are
        // joined by a plain "and"; three take commas, with one before the "and" as well.
        QCOMPARE(custom_apps::grantRequestMessage({}), u"This app asks for more access than you enabled it with."_s);
        QCOMPARE(custom_apps::grantRequestMessage({ u"reach a.com"_s, u"ask you for key"_s }),
            u"This app now wants to reach a.com and ask you for key. It will not run until you allow that."_s);
        QCOMPARE(custom_apps::grantRequestMessage({ u"reach a.com"_s, u"use x"_s, u"ask you for key"_s }),
            u"This app now wants to reach a.com, use x, and ask you for key. It will not run until you allow that."_s);
        const QString folder
            = u" The folder Bright Ledger installed is deleted; anything you built it from is untouched."_s;
        // None, one and several widgets each have their own wording, and the sentence about the
        // folder follows all three.
        QCOMPARE(custom_apps::removalConfirmationMessage(0), u"No widgets use it."_s + folder);
        QCOMPARE(custom_apps::removalConfirmationMessage(1), u"1 widget will be removed from the notch."_s + folder);
        QCOMPARE(custom_apps::removalConfirmationMessage(3), u"3 widgets will be removed from the notch."_s + folder);

        LoadedConnector app;
        app.directory = QDir::home().filePath(u"apps/acme"_s);
        app.manifest = ConnectorManifest {};
        // A manifest left at its defaults reads as version 1.0.0, and the home directory is
        // shortened to ~. The second check has exactly one metric, which takes the singular.
        QCOMPARE(custom_apps::appSummaryLine(app), u"v1.0.0 · 0 metrics · ~/apps/acme"_s);
        app.manifest->version = u"1.2.0"_s;
        app.manifest->metrics.resize(1);
        QCOMPARE(custom_apps::appSummaryLine(app), u"v1.2.0 · 1 metric · ~/apps/acme"_s);
    }

    void emptyStateAndTheFolderPicker()
    {
        make();
        CustomAppsPane pane(*m_env, m_dialogs);
        // The pane is never shown in this case, so isVisible() would be false for all its
        // children. isVisibleTo() asks whether the child would appear if the pane did.
        QVERIFY(pane.emptyState()->isVisibleTo(&pane));
        QVERIFY(!pane.pluginSection()->isVisibleTo(&pane));
        QVERIFY(pane.emptyState()
                    ->findChild<QLabel*>(u"emptyHint"_s)
                    ->text()
                    .endsWith(u"\n\nclaude mcp add bright-ledger -- npx -y @brightledger/mcp"_s));

        // A file where a folder was expected.
        QVERIFY(writeBytes(m_home->file(u"notes.txt"_s), "not an app"));
        m_dialogs.folderAnswer = m_home->file(u"notes.txt"_s);
        pane.loadButton()->click();
        QCOMPARE(m_dialogs.foldersAsked.first(),
            (FolderDialogOptions { u"Load"_s, u"Pick the folder containing manifest.json and connector.mjs."_s }));
        QCOMPARE(pane.loadFailure(), std::optional(u"Pick the folder that contains manifest.json."_s));
        QVERIFY(pane.findChild<QLabel*>(u"loadFailure"_s)->isVisibleTo(&pane));

        // Cancelling keeps the failure; a good load clears it.
        m_dialogs.folderAnswer.reset();
        // An answer left unset stands for a dialog the user cancelled, which is not a new attempt
        // and so leaves the old message standing.
        pane.loadButton()->click();
        QVERIFY(pane.loadFailure());
        QVERIFY(loadAcme(pane));
        QCOMPARE(pane.loadFailure(), std::nullopt);
        QVERIFY(!pane.findChild<QLabel*>(u"loadFailure"_s)->isVisibleTo(&pane));
        QVERIFY(!pane.emptyState()->isVisibleTo(&pane));
    }

    void theModeLineSaysWhatHoldsTheRuns_data()
    {
        QTest::addColumn<bool>("bwrap"); // else bubblewrap is missing
        QTest::addColumn<QByteArray>("landlock"); // NOTCH_LANDLOCK
        QTest::addColumn<QString>("line"); // how it starts

        // An unset landlock value leaves NOTCH_LANDLOCK alone, so the row takes what the kernel
        // offers; only the last row turns it off. The line is compared as a beginning, since what
        // follows can depend on the machine.
        QTest::newRow("the sandbox") << true << QByteArray() << u"They run in a sandbox: "_s;
        QTest::newRow("kernel-confined") << false << QByteArray()
                                         << u"No sandbox (bubblewrap is not installed): the kernel confines apps"_s;
        QTest::newRow("the fence alone")
            << false << QByteArray("off")
            << u"No sandbox (bubblewrap is not installed) and no kernel confinement (turned off by NOTCH_LANDLOCK=off): apps run under the runner's fence alone, which keeps honest apps in bounds, not hostile ones"_s;
    }
    void theModeLineSaysWhatHoldsTheRuns()
    {
        QFETCH(bool, bwrap);
        QFETCH(QByteArray, landlock);
        QFETCH(QString, line);
        // A row whose confinement this machine cannot provide is skipped, not failed: the first
        // needs a sandbox that passes its probe, the second a kernel without a reported problem.
        // The last row needs neither and runs anywhere.
        if (bwrap) {
            if (const std::optional<QString> problem = test::run(RunnerSandbox::probe(RunnerSandbox::locate())))
                QSKIP(qPrintable(u"no sandbox here: "_s + *problem));
        } else if (landlock.isEmpty() && KernelConfinement::problem()) {
            QSKIP(qPrintable(*KernelConfinement::problem()));
        }
        // Nothing is ever written at this path, so bubblewrap looks missing even where it is
        // installed. Both variables are set before make() and before the probe below, so that the
        // environment, the panes and the probe all meet the same conditions.
        if (!bwrap)
            qputenv("NOTCH_BWRAP_PATH", m_home->file(u"no-bwrap"_s).toUtf8());
        if (!landlock.isEmpty())
            qputenv("NOTCH_LANDLOCK", landlock);
        make();
        CustomAppsPane open(*m_env, m_dialogs);
        open.show();
        // Kept from before any probe has reported to this environment's sandbox state, to compare
        // with the line a pane shows afterwards.
        const QString beforeARun = open.modeLine()->text();
        // As a run asks: the pane starts nothing itself.
        test::run(RunnerSandbox::probe(RunnerSandbox::locate(), &m_env->runtimeState().sandboxes));
        CustomAppsPane pane(*m_env, m_dialogs);
        // With bubblewrap the line changes once the probe has reported, so the two texts must
        // differ; without it there is nothing to find out and they must be equal. The comparison
        // therefore has to come out as !bwrap: false for the sandbox row, true for the other two.
        QCOMPARE(beforeARun == pane.modeLine()->text(), !bwrap);
        QVERIFY2(pane.modeLine()->text().startsWith(line), qPrintable(pane.modeLine()->text()));
        QVERIFY2(pane.modeLine()->text().endsWith(u'.'), qPrintable(pane.modeLine()->text()));
        QVERIFY(pane.modeLine()->isVisibleTo(&pane));
        // A pane open while the run found the mode says it too, without being left.
        QTRY_COMPARE(open.modeLine()->text(), pane.modeLine()->text());
        qunsetenv("NOTCH_BWRAP_PATH");
        qunsetenv("NOTCH_LANDLOCK");
    }

    void enablingThenAChangedManifestAsksAgain()
    {
        make();
        CustomAppsPane pane(*m_env, m_dialogs);
        custom_apps::ConnectorRow* row = loadAcme(pane);
        QVERIFY(row);
        // Loading an app does not enable it. The row already names the hosts the app reaches, so
        // the user can read them before turning the switch.
        QCOMPARE(row->app().state, PluginState::pendingApproval());
        QVERIFY(!row->toggle()->isChecked());
        QVERIFY(row->texts().contains(u"Reaches: api.example.com"_s));

        row->toggle()->click();
        QTRY_COMPARE(row->app().state, PluginState::ready());
        QVERIFY(row->toggle()->isChecked());
        // What is stored is the serialized form of the granted access, not a bare yes. That gives
        // a later manifest something to be compared with.
        QCOMPARE(m_env->settingsStore().current().approvedConnectors.value(u"acme"_s), row->app().grants.serialized());

        // New hosts on disk: the row asks before the app runs again.
        QJsonObject manifest = acmeApp();
        manifest[u"allowedHosts"_s] = QJsonArray { u"api.example.com"_s, u"eu.example.com"_s };
        // The installed copy is edited, not the folder it was picked from, because the registry
        // reloads from the installed one.
        writeBytes(QDir(row->app().directory).filePath(u"manifest.json"_s), QJsonDocument(manifest).toJson());
        m_env->connectors().reload();
        QTRY_COMPARE(row->app().state, PluginState::modified());
        QVERIFY(row->allowButton());
        // In the modified state the "allow" button takes the place of the switch, so toggle() is
        // null here and must not be used until access is allowed again.
        QVERIFY(!row->toggle());
        // Only eu.example.com is named: api.example.com is in the new manifest too, but it was
        // approved before and is not asked for again.
        QVERIFY(row->texts().contains(
            u"This app now wants to reach eu.example.com. It will not run until you allow that."_s));
        // Allowing goes straight back to ready, with no need to turn a switch as well.
        row->allowButton()->click();
        QTRY_COMPARE(row->app().state, PluginState::ready());
        QVERIFY(!row->allowButton());
    }

    // The plugin's waiting tile says "Enable in Settings": the switch here is that place.
    void aPluginIsEnabledHereAndThenRuns()
    {
        // For a plugin the folder's name serves as its id: the widget, the stored key and the
        // approval below all use "stars". It is written before make(), as is the layout with the
        // widget that shows it.
        const QString folder
            = writeAppFolder(AppPaths::metricsDirectory(), u"stars"_s, pluginManifest(u"Stars"_s), kStarsEntry);
        writeLayout({ customWidget(u"p"_s, u"stars"_s) });
        make();
        m_secrets->m_storage.insert(u"plugin.stars.token"_s, u"abc"_s);
        m_env->preferences().updateSettings([](AppSettings&) {}); // the registries read their folders, as at start
        CustomAppsPane pane(*m_env, m_dialogs);
        QVERIFY(pane.pluginSection()->isVisibleTo(&pane));
        custom_apps::PluginRow* row = pane.pluginRow(u"stars"_s);
        QVERIFY(row);
        QCOMPARE(row->plugin().state, PluginState::pendingApproval());
        QCOMPARE(row->toggle()->accessibleName(), u"Enable Stars"_s);
        QVERIFY(!row->toggle()->isChecked());
        // A run before approval leaves the tile asking for setup, although the key is already
        // stored: approval is needed on its own account.
        run(m_env->customApps().runCustomApps());
        QCOMPARE(m_env->refresher().states().value(u"p"_s), TileState::needsSetup(u"Enable in Settings"_s));

        row->toggle()->click();
        QTRY_COMPARE(row->plugin().state, PluginState::ready());
        QVERIFY(row->toggle()->isChecked());
        QVERIFY(!row->plugin().contentHash.isEmpty());
        // A plugin is approved by the hash of its content, where an app is approved by the access
        // it was granted. Changed code is therefore enough to ask again, as the edit further down
        // shows.
        QCOMPARE(m_env->settingsStore().current().approvedPlugins.value(u"stars"_s), row->plugin().contentHash);
        run(m_env->customApps().runCustomApps());
        // The planted token "abc" has three characters, and the script returns ten times that: 30.
        QCOMPARE(m_env->refresher().states().value(u"p"_s).series()->value, 30.0);

        // Its files change: the row asks for a review before it runs again.
        writeBytes(QDir(folder).filePath(u"index.mjs"_s), "export async function run() { return { value: 1 }; }\n");
        // The edit alone changes nothing in the row. The registry has to read the folder again
        // before the hash differs from the approved one.
        m_env->plugins().reload();
        QTRY_COMPARE(row->plugin().state, PluginState::modified());
        QVERIFY(!row->toggle());
        QVERIFY(row->texts().contains(custom_apps::pluginChangedMessage()));
        row->allowButton()->click();
        QTRY_COMPARE(row->plugin().state, PluginState::ready());
        // Allowing replaces the stored hash with that of the new content, so the plugin counts as
        // approved in its present form.
        QCOMPARE(m_env->settingsStore().current().approvedPlugins.value(u"stars"_s), row->plugin().contentHash);

        row->toggle()->click();
        QTRY_COMPARE(row->plugin().state, PluginState::pendingApproval());
        // Switching off removes the entry altogether instead of storing a refusal, which puts the
        // plugin back where it was before it was first enabled.
        QVERIFY(!m_env->settingsStore().current().approvedPlugins.contains(u"stars"_s));
        test::saveShot(pane, u"settings-custom-apps-plugins.png"_s);
    }

    void credentialsAreStoredAndVerifiedWithNode()
    {
        make();
        CustomAppsPane pane(*m_env, m_dialogs);
        custom_apps::ConnectorRow* row = loadAcme(pane);
        row->toggle()->click();
        QTRY_COMPARE(row->app().state, PluginState::ready());
        // Waited for after the app is ready, because switching it on builds the row's content
        // again and typing should start in settled fields.
        waitLoaded(row);
        CredentialField* field = row->fields().first();
        QCOMPARE(field->findChild<QLabel*>(u"fieldLabel"_s)->text(), u"Token"_s);
        QCOMPARE(field->textInput()->echoMode(), QLineEdit::Password);

        // The spaces show where trimming happens: the stored key loses them, while the input keeps
        // the text exactly as it was typed.
        QTest::keyClicks(field->textInput(), u" secret-token "_s);
        QTest::keyClick(field->textInput(), Qt::Key_Return);
        QTRY_COMPARE(m_secrets->m_storage.value(u"plugin.acme.token"_s), u"secret-token"_s);
        QCOMPARE(field->textInput()->text(), u" secret-token "_s);

        row->verifyButton()->click();
        // Checked without waiting: the button has to change within the click itself, before the
        // check has had time to finish.
        QCOMPARE(row->verifyButton()->text(), u"Checking…"_s);
        QVERIFY(!row->verifyButton()->isEnabled());
        // Called directly, since a disabled button ignores clicks and a second click would prove
        // nothing about verify() itself.
        row->verify(); // a second press while it runs starts nothing
        // The check starts a real Node.js process, which can take longer than the five seconds
        // these macros allow by default.
        QTRY_VERIFY_WITH_TIMEOUT(row->verifyResult(), 20'000);
        // "Acme" is the accountLabel that connect() in kAcmeEntry returns for any token other than
        // "wrong", so this text shows that the script really ran.
        QCOMPARE(*row->verifyResult(), (CustomAppsCoordinator::Verification { true, u"Connected as Acme."_s }));
        QCOMPARE(row->verifyButton()->text(), u"Verify"_s);
        QVERIFY(row->texts().contains(u"Connected as Acme."_s));
        test::saveShot(pane, u"settings-custom-apps.png"_s);
    }

    // "Open logs" asks the file manager and, as none may answer, says in the row where the log is.
    void openLogsSaysWhereTheLogIs()
    {
        make();
        const QString log = ConnectorLog::logURL(u"acme"_s);
        QVERIFY(QDir().mkpath(QFileInfo(log).absolutePath()));
        QFile file(log);
        // No run happens in this case, so the log is written by hand, and before the pane is
        // built, so that the row finds it there.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a run\n");
        file.close();
        CustomAppsPane pane(*m_env, m_dialogs);
        custom_apps::ConnectorRow* row = loadAcme(pane);
        QVERIFY(row);
        QAction* logs = nullptr;
        // Searches the menu by title and leaves logs null if no entry matches, which the next
        // check turns into a failure instead of a crash.
        for (QAction* action : row->menuButton()->menu()->actions())
            logs = action->text() == u"Open logs"_s ? action : logs;
        QVERIFY(logs && logs->isEnabled());

        logs->trigger();
        QCOMPARE(m_files.shown, QStringList { log });
        auto* copy = row->findChild<QPushButton*>(u"copyLogPath"_s);
        QVERIFY(copy && copy->isVisibleTo(row));
        QVERIFY(std::ranges::any_of(row->texts(), [](const QString& t) { return t.startsWith(u"Its log: "_s); }));
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), log);
    }

    // Clicking the switch of an app on: the row is built anew, and the focus stays on its switch,
    // not in the token field with the dots selected.
    void switchingAnAppOnLeavesTheFocusOnItsSwitch()
    {
        make();
        // Loads through the coordinator, without the picker. The result is a failure message, so
        // an empty one means the app was loaded.
        QCOMPARE(m_env->customApps().loadAppFolder(pickedAcme()), std::nullopt);
        // Planted before the pane exists, so that the token field loads it and has dots that could
        // be selected.
        m_secrets->m_storage.insert(u"plugin.acme.token"_s, u"kept"_s);
        CustomAppsPane pane(*m_env, m_dialogs);
        pane.show();
        // Qt names a focus widget only while one of the application's windows is active, so the
        // checks below need this window to be active first.
        QApplication::setActiveWindow(&pane);
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        custom_apps::ConnectorRow* row = pane.row(u"acme"_s);
        waitLoaded(row);
        QLineEdit* token = row->fields().first()->textInput();

        // A real mouse press, not click(): only the press can move the focus as it does for a
        // user, and the focus is what this case is about.
        QTest::mouseClick(row->toggle(), Qt::LeftButton);
        QTRY_COMPARE(row->app().state, PluginState::ready());
        // Lets whatever the rebuild has queued run first, so the focus is checked where it comes
        // to rest and not halfway.
        QCoreApplication::processEvents();
        QVERIFY(row->toggle()->isChecked());
        QCOMPARE(QApplication::focusWidget(), row->toggle());
        QVERIFY(!token->hasSelectedText());
    }

    // In the window, the apps' and the plugins' switches end at one edge, and "Verify" is as wide as
    // its title before any check (written as images, light and dark, at scale 1 and 2).
    void theRowsLineUpInTheWindow_data() { settings_look::addSchemeAndScaleRows(); }

    void theRowsLineUpInTheWindow()
    {
        QFETCH(ColourScheme, scheme);
        QFETCH(qreal, scale);
        writeAppFolder(AppPaths::metricsDirectory(), u"stars"_s, pluginManifest(u"Stars"_s), kStarsEntry);
        make();
        QCOMPARE(m_env->customApps().loadAppFolder(pickedAcme()), std::nullopt);
        m_env->preferences().updateSettings([](AppSettings&) {}); // the registries read their folders
        m_env->preferences().showPane(SettingsPane::customApps);
        // Declared before the window, and so destroyed after it: the window is given this object
        // by reference.
        FixedColourScheme desktop(scheme);
        SettingsWindow window(*m_env);
        window.setColourSchemeSource(desktop);
        window.setFileDialogs(m_dialogs);
        window.show();
        auto* pane = qobject_cast<CustomAppsPane*>(window.detail());
        QVERIFY(pane);
        custom_apps::ConnectorRow* app = pane->row(u"acme"_s);
        custom_apps::PluginRow* plugin = pane->pluginRow(u"stars"_s);
        QVERIFY(app && plugin);
        waitLoaded(app);
        QCoreApplication::processEvents();
        // The two switches sit in different rows, so their own x() values count from different
        // parents. Mapping the right edge into the pane puts both on one scale.
        const auto trailingEdge = [pane](const QWidget* w) { return w->mapTo(pane, QPoint(w->width(), 0)).x(); };
        QCOMPARE(trailingEdge(plugin->toggle()), trailingEdge(app->toggle()));
        QVERIFY(!app->verifyResult());
        // No check has run yet, so the button still has its resting title. Equality with the size
        // hint means that it is neither stretched by the layout nor kept wide for a longer title.
        QCOMPARE(app->verifyButton()->width(), app->verifyButton()->sizeHint().width());
        const auto leadingEdge = [pane](const QWidget* w) { return w->mapTo(pane, QPoint(0, 0)).x(); };
        QCOMPARE(leadingEdge(app->verifyButton()), leadingEdge(app->fields().first()));

        // Every line of text reads at 4.5:1, the app's version and folder among them.
        const QStringList faint = settings_look::faintText(pane, window.palette(), 4.5);
        QVERIFY2(faint.isEmpty(), qPrintable(faint.join(u"; "_s)));
        saveArtifact(settings_look::drawn(window, scale),
            settings_look::lookName(u"settings-custom-apps-window"_s, scheme, scale));
    }

    void aReloadKeepsWhatIsBeingTyped()
    {
        make();
        CustomAppsPane pane(*m_env, m_dialogs);
        custom_apps::ConnectorRow* row = loadAcme(pane);
        waitLoaded(row);
        // No Return follows, so the text exists only in the input. It would be lost if the reload
        // replaced the field or loaded its stored value again.
        QTest::keyClicks(row->fields().first()->textInput(), u"half-typed"_s);

        // A new description on disk changes the app's record, not its fields.
        QJsonObject manifest = acmeApp();
        manifest[u"description"_s] = u"Now with more figures"_s;
        writeBytes(QDir(row->app().directory).filePath(u"manifest.json"_s), QJsonDocument(manifest).toJson());
        m_env->connectors().reload();
        QTRY_COMPARE(row->app().manifest->description, u"Now with more figures"_s);
        QVERIFY(row->texts().contains(u"Now with more figures"_s));
        // The same row object must survive, not an equal one: a new row would come with new inputs
        // and without the unsaved text.
        QCOMPARE(pane.row(u"acme"_s), row);
        CredentialField* field = row->fields().first();
        QCOMPARE(field->textInput()->text(), u"half-typed"_s);
        // Saving still works after the reload, which shows that the kept field is still tied to
        // its key and not merely left on screen.
        QTest::keyClick(field->textInput(), Qt::Key_Return);
        QTRY_COMPARE(m_secrets->m_storage.value(u"plugin.acme.token"_s), u"half-typed"_s);
    }

    void aFocusPassWritesOnlyAChange()
    {
        make();
        QCOMPARE(m_env->customApps().loadAppFolder(pickedAcme()), std::nullopt);
        m_secrets->m_storage.insert(u"plugin.acme.token"_s, u"kept"_s);
        CustomAppsPane pane(*m_env, m_dialogs);
        custom_apps::ConnectorRow* row = pane.row(u"acme"_s);
        QVERIFY(row);
        waitLoaded(row);
        // Counted from here, so that only writes caused by leaving the field can make a
        // difference.
        const int before = m_secrets->writes;
        CredentialField* field = row->fields().first();
        QCOMPARE(field->textInput()->text(), u"kept"_s);
        // Sent by hand because the pane is never shown and so has no real focus to lose. The text
        // is still "kept", equal to what was loaded, and nothing may be written.
        QEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(field->textInput(), &out);
        QCOMPARE(m_secrets->writes, before);

        // Cleared and left: the stored key is deleted.
        field->textInput()->selectAll();
        QTest::keyClick(field->textInput(), Qt::Key_Backspace);
        QCoreApplication::sendEvent(field->textInput(), &out);
        QTRY_VERIFY(!m_secrets->m_storage.contains(u"plugin.acme.token"_s));
    }

    void aFailedReadNeverOverwritesTheKey()
    {
        make();
        QCOMPARE(m_env->customApps().loadAppFolder(pickedAcme()), std::nullopt);
        m_secrets->m_storage.insert(u"plugin.acme.token"_s, u"real-key"_s);
        // Set before the pane is built, because its fields start reading as soon as they exist.
        m_secrets->failReads = true;
        CustomAppsPane pane(*m_env, m_dialogs);
        custom_apps::ConnectorRow* row = pane.row(u"acme"_s);
        QVERIFY(row);
        waitLoaded(row);
        CredentialField* field = row->fields().first();
        QCOMPARE(field->problem(), std::optional(u"Could not read this credential from the keyring."_s));
        QVERIFY(!field->isEnabled());
        QEvent out(QEvent::FocusOut);
        // Leaving the field and calling save() are both tried, since either could write. An input
        // that never received its key must not be taken for one the user has cleared, which would
        // delete the real key.
        QCoreApplication::sendEvent(field->textInput(), &out);
        field->save();
        // The count is compared with zero because planting a key directly in m_storage does not
        // count as a write.
        QCOMPARE(m_secrets->writes, 0);
        QCOMPARE(m_secrets->m_storage.value(u"plugin.acme.token"_s), u"real-key"_s);
    }

    // A stored key longer than its field shows from its start at rest: no dot cut at the left edge.
    void aStoredKeyShowsFromItsStart()
    {
        make();
        QCOMPARE(m_env->customApps().loadAppFolder(pickedAcme()), std::nullopt);
        // 200 characters are far more than fit. QLineEdit puts the cursor after the last character
        // when text is set and scrolls to it, which would show the end of the key.
        m_secrets->m_storage.insert(u"plugin.acme.token"_s, QString(200, u'k'));
        CustomAppsPane pane(*m_env, m_dialogs);
        pane.resize(560, 640);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        custom_apps::ConnectorRow* row = pane.row(u"acme"_s);
        QVERIFY(row);
        waitLoaded(row);
        QLineEdit* input = row->fields().first()->textInput();
        QCOMPARE(input->text().size(), 200);
        QVERIFY(!input->hasFocus());
        const QImage stored = input->grab().toImage();
        // The picture to compare with: ten characters fit in the field, and with the cursor at 0
        // they are drawn from the first one.
        input->setText(QString(10, u'k'));
        input->setCursorPosition(0);
        const QImage fits = input->grab().toImage();
        // Only the leftmost 40 pixels are compared, since further right the short text ends and
        // the long one goes on. A scrolled key would show a cut dot within this strip.
        const QRect start(0, 0, 40, stored.height());
        QVERIFY(stored.copy(start) == fits.copy(start));
    }

    void aRefusedWriteShowsOneProblemLine()
    {
        make();
        CustomAppsPane pane(*m_env, m_dialogs);
        custom_apps::ConnectorRow* row = loadAcme(pane);
        waitLoaded(row);
        // Switched on only after the field has loaded, so the problem seen below comes from the
        // write and not from the read.
        m_secrets->failWrites = true;
        CredentialField* field = row->fields().first();
        // Two failures in a row, with the text changed in between, so that a second problem line
        // would show up if each failure added its own.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QTest::keyClicks(field->textInput(), u"x"_s);
            QTest::keyClick(field->textInput(), Qt::Key_Return);
        }
        // Refused writes are counted as well, so 2 means that both attempts reached the store
        // before the problem line is looked at.
        QTRY_COMPARE(m_secrets->writes, 2);
        QTRY_COMPARE(field->problem(), std::optional(u"Could not save this credential to the keyring."_s));
        const auto lines = field->findChildren<QLabel*>(u"fieldProblem"_s);
        QCOMPARE(std::ranges::count_if(lines, [field](QLabel* l) { return l->isVisibleTo(field); }), 1);

        m_secrets->failWrites = false;
        // Return alone is enough to try again: the text was never stored, so it still counts as a
        // change. A write that succeeds takes the problem away.
        QTest::keyClick(field->textInput(), Qt::Key_Return);
        QTRY_COMPARE(field->problem(), std::nullopt);
    }

    void fieldKinds()
    {
        make();
        QJsonObject manifest = acmeApp();
        // One field of each kind worth telling apart: a choice with a single option, a switch, and
        // a type the app does not know.
        manifest[u"auth"_s] = QJsonArray {
            QJsonObject { { u"key"_s, u"region"_s }, { u"label"_s, u"Region"_s }, { u"type"_s, u"select"_s },
                { u"required"_s, false },
                { u"options"_s, QJsonArray { QJsonObject { { u"value"_s, u"eu"_s }, { u"label"_s, u"Europe"_s } } } } },
            QJsonObject { { u"key"_s, u"beta"_s }, { u"label"_s, u"Beta"_s }, { u"type"_s, u"boolean"_s },
                { u"required"_s, false }, { u"help"_s, u""_s } },
            QJsonObject { { u"key"_s, u"odd"_s }, { u"label"_s, u"Odd"_s }, { u"type"_s, u"fancy"_s },
                { u"required"_s, true }, { u"placeholder"_s, u""_s } },
        };
        QCOMPARE(m_env->customApps().loadAppFolder(pickedAcme(manifest)), std::nullopt);
        // Upper case on purpose: only the exact text "true" turns the switch on, so it starts off
        // here and a click then stores the lower-case form.
        m_secrets->m_storage.insert(u"plugin.acme.beta"_s, u"TRUE"_s);
        CustomAppsPane pane(*m_env, m_dialogs);
        custom_apps::ConnectorRow* row = pane.row(u"acme"_s);
        QVERIFY(row);
        waitLoaded(row);
        const QList<CredentialField*> fields = row->fields();
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields[0]->findChild<QLabel*>(u"fieldLabel"_s)->text(), u"Region (optional)"_s);
        // The manifest gives one option, yet the list has two: a dash comes first, for no choice
        // made.
        QCOMPARE(fields[0]->choiceInput()->count(), 2);
        QCOMPARE(fields[0]->choiceInput()->itemText(0), u"—"_s);
        // The signal is sent by hand, because setting the index from code does not emit activated.
        // Index 1 is Europe, after the dash, and what gets stored is its value "eu", not its
        // label.
        fields[0]->choiceInput()->activated(1);
        QTRY_COMPARE(m_secrets->m_storage.value(u"plugin.acme.region"_s), u"eu"_s);

        QVERIFY(!fields[1]->switchInput()->isChecked());
        QVERIFY(!fields[1]->findChild<QLabel*>(u"fieldHelp"_s));
        fields[1]->switchInput()->click();
        QTRY_COMPARE(m_secrets->m_storage.value(u"plugin.acme.beta"_s), u"true"_s);

        // An unknown type falls back to a masked text input, so a secret is not shown in the clear
        // because its type was misspelt. The field is required, so its label has no "(optional)".
        QCOMPARE(fields[2]->textInput()->echoMode(), QLineEdit::Password);
        QVERIFY(fields[2]->textInput()->placeholderText().isEmpty());
        QCOMPARE(fields[2]->findChild<QLabel*>(u"fieldLabel"_s)->text(), u"Odd"_s);
    }

    void removeStatesTheCountAndRemovesEverything()
    {
        // Three widgets belong to acme and one to another app. The confirmation must therefore say
        // 3, and exactly one widget may be left at the end.
        writeLayout({ customWidget(u"a"_s, u"acme/mrr"_s), customWidget(u"b"_s, u"acme/mrr"_s),
            customWidget(u"c"_s, u"acme/mrr"_s), customWidget(u"keep"_s, u"beta/mrr"_s) });
        make();
        CustomAppsPane pane(*m_env, m_dialogs);
        custom_apps::ConnectorRow* row = loadAcme(pane);
        run(m_env->customApps().storeCredential(u"acme"_s, u"token"_s, u"t"_s));
        // Copied now, because the row disappears with the app and cannot be asked afterwards.
        const QString folder = row->app().directory;
        // Returns with the message box still open, which is why its text can be read and its
        // button pressed in the lines below.
        row->confirmRemove();
        QCOMPARE(row->removalConfirmation()->text(), u"Remove App acme?"_s);
        QVERIFY(row->removalConfirmation()->informativeText().startsWith(
            u"3 widgets will be removed from the notch. The folder"_s));
        for (QAbstractButton* button : row->removalConfirmation()->buttons()) {
            if (button->text() == u"Remove"_s)
                button->click();
        }
        // Removal finishes some time after the click, so the row is waited for. The folder, the
        // key and the widgets are looked at only once it is gone.
        QTRY_VERIFY(!pane.row(u"acme"_s));
        QVERIFY(!QFileInfo::exists(folder));
        QTRY_VERIFY(!m_secrets->m_storage.contains(u"plugin.acme.token"_s));
        QCOMPARE(m_env->layoutModel().layout().widgets.size(), 1);
        QVERIFY(pane.emptyState()->isVisibleTo(&pane));
    }
};

QTEST_MAIN(TestCustomAppsPane)
#include "tst_custom_apps_pane.moc"
