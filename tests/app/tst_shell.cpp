// The application shell over a coordinator on the development server, with a recording notch:
// opened URLs, the browser sign-in's last step, launch, banner taps, the tray icon and quitting.
#include "app/app_delegate.h"
#include "backend/auth_coordinator.h"
#include "backend/auth_store.h"
#include "coordinator/environment_fixture.h"
#include "core/stores/app_paths.h"
#include "core/stores/secret_store.h"
#include "core/stores/settings_store.h"
#include "notch/window/notch_controller_fixture.h"
#include "notch/window/notch_panel.h"
#include "platform/app_presence.h"
#include "platform/autostart.h"
#include "platform/gui/clipboard.h"
#include "settings/settings_window.h"
#include "share/window/share_window.h"
#include "support/coordinator_test_access.h"
#include "support/coro.h"
#include "support/recording_file_dialogs.h"
#include "support/recording_url_opener.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <QCoroTimer>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Takes every write and keeps none of them, as a keyring that drops the item would.
class ForgetfulSecretStore final : public SecretStore {
public:
    // Reading gives nothing even after a write that reported no error, so the loss can only be
    // noticed by reading the token back. The keyring row of signInFailuresGiveTheirTexts depends
    // on that.
    QCoro::Task<std::optional<QString>> read(SecretKey) override { co_return std::nullopt; }
    QCoro::Task<void> write(std::optional<QString>, SecretKey) override { co_return; }
    QCoro::Task<void> removeAll(QString) override { co_return; }
};

// An empty keyring that answers on a later turn of the event loop, as the real one does.
class SlowSecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(SecretKey) override
    {
        // This sleep runs on real time, not on the manual clock, and it ends only while the event
        // loop turns. That leaves a gap after applicationDidFinishLaunching returns in which a
        // test can act before the start-up is over.
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return std::nullopt;
    }
    QCoro::Task<void> write(std::optional<QString>, SecretKey) override { co_return; }
    QCoro::Task<void> removeAll(QString) override { co_return; }
};

// Records what the shell asks of the login entry.
class RecordingAutostart final : public Autostart {
public:
    QList<bool> calls;
    // The last recorded request counts as the state of the entry; before the first request it is
    // off.
    bool isEnabled() const override { return !calls.isEmpty() && calls.constLast(); }
    std::optional<QString> setEnabled(bool enabled) override
    {
        // Equal values in a row are recorded too, so a needless call shows up when a test compares
        // the whole list.
        calls.append(enabled);
        return std::nullopt;
    }
};

// A file that cannot be opened, or that holds no JSON object, gives an empty object. Looking up a
// key in it yields an undefined value, which equals no number, so callers need not know whether
// the file exists yet.
QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

// Each test sets up its doubles, builds the shell with makeDelegate, drives it through its public
// calls or through the requests it wired into m_port, and then reads what the recorders and m_env
// hold. The recorders are members because the shell keeps plain pointers to them.
class TestShell : public QObject, public test::EnvironmentFixture {
    Q_OBJECT

private slots:
    void init()
    {
        // Qt Test runs init before each data row, not once per test function. The recorders
        // outlive a row, so they are emptied here, or the counts of one row would run into the
        // next.
        setUpEnvironment();
        m_opener.opened.clear();
        m_autostart.calls.clear();
        m_shared.clear();
        // This is the default keyring. A test that wants another one must replace the factory
        // before it calls makeDelegate, which copies it into the dependencies.
        m_secretStore = [] { return std::make_unique<InMemorySecretStore>(); };
    }
    void cleanup()
    {
        // The delegate was built over *m_env, so it goes before the environment it refers to is
        // torn down.
        m_delegate.reset();
        tearDownEnvironment();
    }

    void settingsURLSelectsThePaneItNames_data();
    void settingsURLSelectsThePaneItNames();
    void connectedURLReturnsToTheSetAsidePaneOrToConnections_data();
    void connectedURLReturnsToTheSetAsidePaneOrToConnections();
    void signInFailuresGiveTheirTexts_data();
    void signInFailuresGiveTheirTexts();
    void signInCompletesAndARepeatedCallbackChangesNothing();
    void launchOpensThePanelUnlessSettingsWereAskedFor_data();
    void launchOpensThePanelUnlessSettingsWereAskedFor();
    void bannerTapMarksReadAndOpensTheLinkOrTheAlertCentre_data();
    void bannerTapMarksReadAndOpensTheLinkOrTheAlertCentre();
    void trayIconFollowsTheStoredSetting_data();
    void trayIconFollowsTheStoredSetting();
    void quittingWritesASettingsChangeAtOnce();
    void launchAtLoginFollowsTheUsersChanges();
    void closingTheSettingsWindowLetsTheHideTaskHideIt();
    void aTilesShareButtonOpensTheShareWindow();
    void applicationShortcutsWorkFromEveryWindow();

private:
    // Builds a new environment and a shell over it. Without a controller argument the tests watch
    // the notch through the calls recorded in m_port; applicationShortcutsWorkFromEveryWindow
    // passes a real controller instead.
    AppDelegate& makeDelegate(bool trayAvailable = false, NotchWindowController* controller = nullptr)
    {
        AppEnvironment::Dependencies deps = dependencies(serverInfo());
        deps.secretStore = m_secretStore;
        deps.urlOpener = &m_opener;
        m_env = std::make_unique<AppEnvironment>(std::move(deps));
        AppDelegate::Shell shell;
        shell.presence = &m_presence;
        shell.trayAvailable = [trayAvailable] { return trayAvailable; };
        shell.autostart = &m_autostart;
        shell.controller = controller;
        // Share requests end up in this list and open no window, so a test can compare them whole.
        shell.share = [this](const ShareRequest& request) { m_shared.append(request); };
        m_delegate = std::make_unique<AppDelegate>(*m_env, std::move(shell));
        return *m_delegate;
    }
    // Waits for the delegate's launch task, which runs the coordinator's start-up.
    void launch(AppDelegate& delegate)
    {
        // The spy has to exist before the call: a signal emitted during the call would otherwise
        // be missed, and the wait would run its full ten seconds and fail.
        QSignalSpy started(&delegate, &AppDelegate::started);
        delegate.applicationDidFinishLaunching();
        // Against an in-memory keyring the start-up may end before the call returns.
        QVERIFY(!started.isEmpty() || started.wait(10'000));
    }
    // Routes a callback URL and returns once the shell reports the attempt as finished. The signal
    // comes after failures and repeated callbacks as well, so callers must check the outcome
    // themselves.
    void completeSignIn(AppDelegate& delegate, const QUrl& url)
    {
        QSignalSpy done(&delegate, &AppDelegate::signInCompleted);
        delegate.routeOpenedURLs({ url });
        QVERIFY(!done.isEmpty() || done.wait(10'000));
    }
    // A sign-in begun as the coordinator begins it, and the server's callback for it.
    QUrl beginSignIn()
    {
        // This coordinator lives only for the length of the helper. It shares the pending file and
        // the manual clock with the environment under test, so what it begins can be completed
        // there, and advancing m_clock ages it.
        const AuthCoordinator auth(AppPaths::pendingAuthFile(), m_clock);
        const AuthCoordinator::Begun begun = auth.beginSignIn();
        // The server is given the challenge derived from the verifier, and the same state, so the
        // callback it returns fits the pending sign-in until a test alters one of them.
        return m_server->approveSignIn(codeChallenge(begun.pending.verifier), begun.pending.state);
    }

    AppEnvironment::SecretStoreFactory m_secretStore;
    test::RecordingUrlOpener m_opener;
    RecordingAutostart m_autostart;
    AppPresence m_presence;
    QList<ShareRequest> m_shared;
    std::unique_ptr<AppDelegate> m_delegate;
};

void TestShell::settingsURLSelectsThePaneItNames_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<SettingsPane>("pane"); // about: the pane before the URL, unchanged
    QTest::addColumn<bool>("presented");

    QTest::newRow("raw value") << u"brightledger://settings/notifications"_s << SettingsPane::notifications << true;
    QTest::newRow("alerts alias") << u"brightledger://settings/alerts"_s << SettingsPane::notifications << true;
    QTest::newRow("customApps") << u"brightledger://settings/customApps"_s << SettingsPane::customApps << true;
    QTest::newRow("custom-apps") << u"brightledger://settings/custom-apps"_s << SettingsPane::customApps << true;
    QTest::newRow("custom-metrics") << u"brightledger://settings/custom-metrics"_s << SettingsPane::customApps << true;
    QTest::newRow("integrations") << u"brightledger://settings/integrations"_s << SettingsPane::apps << true;
    QTest::newRow("widgets") << u"brightledger://settings/widgets"_s << SettingsPane::apps << true;
    // The pane before the URL is about, so a reader of the last component would leave it there;
    // general proves that the first one counts.
    QTest::newRow("first component only")
        << u"brightledger://settings/general/about"_s << SettingsPane::general << true;
    // The empty component between the two slashes is passed over, and account is still found.
    QTest::newRow("doubled slash") << u"brightledger://settings//account"_s << SettingsPane::account << true;
    // From here to the bare slash the host is right but no pane is recognised: names are matched
    // exactly, including case. The window is still presented, on the pane it had.
    QTest::newRow("other letter case") << u"brightledger://settings/Notifications"_s << SettingsPane::about << true;
    QTest::newRow("underscore for hyphen") << u"brightledger://settings/custom_apps"_s << SettingsPane::about << true;
    QTest::newRow("singular") << u"brightledger://settings/notification"_s << SettingsPane::about << true;
    QTest::newRow("no path") << u"brightledger://settings"_s << SettingsPane::about << true;
    QTest::newRow("bare slash") << u"brightledger://settings/"_s << SettingsPane::about << true;
    // In the last three rows the URL is not a settings link at all, so neither the pane nor the
    // window changes.
    QTest::newRow("unknown host") << u"brightledger://preferences/general"_s << SettingsPane::about << false;
    // Without the two slashes the URL has no host, and settings/general is all path.
    QTest::newRow("no host") << u"brightledger:settings/general"_s << SettingsPane::about << false;
    QTest::newRow("another scheme") << u"https://settings/general"_s << SettingsPane::about << false;
}

void TestShell::settingsURLSelectsThePaneItNames()
{
    QFETCH(QString, url);
    QFETCH(SettingsPane, pane);
    QFETCH(bool, presented);
    AppDelegate& delegate = makeDelegate();
    // A known starting pane makes "unchanged" something the test can see.
    m_env->preferences().showPane(SettingsPane::about);

    delegate.routeOpenedURLs({ QUrl(url) });

    QCOMPARE(m_env->preferences().settingsPane(), pane);
    QCOMPARE(delegate.settingsIsWanted(), presented);
    QCOMPARE(delegate.settingsWindow() != nullptr, presented);
    if (presented) {
        QVERIFY(delegate.settingsWindow()->isVisible());
        QCOMPARE(delegate.settingsWindow()->shownPane(), pane);
        QCOMPARE(m_presence.activationPolicy(), ActivationPolicy::regular);
        // Presenting the settings also folds the notch away, and a pinned panel is no exception.
        QVERIFY(m_port->calls.contains(u"unpinAndCollapse"_s));
    }
}

void TestShell::connectedURLReturnsToTheSetAsidePaneOrToConnections_data()
{
    QTest::addColumn<bool>("setAside");
    QTest::newRow("a pane set aside") << true;
    QTest::newRow("nothing set aside") << false;
}

void TestShell::connectedURLReturnsToTheSetAsidePaneOrToConnections()
{
    QFETCH(bool, setAside);
    AppDelegate& delegate = makeDelegate();
    m_env->preferences().showPane(SettingsPane::about);
    // The port's suspended flag is what tells the shell that a pane was set aside.
    m_port->suspended = setAside;
    // Only the difference matters: one connected URL raises the revision by exactly one, whichever
    // way the shell then goes.
    const qint64 revision = m_env->connections().catalogueRevision();

    delegate.routeOpenedURLs({ QUrl(u"brightledger://connected?integration=x"_s) });

    QCOMPARE(m_env->connections().catalogueRevision(), revision + 1);
    // The two outcomes exclude each other. With a pane set aside the notch resumes it and the
    // settings stay on about, unwanted; otherwise the settings are asked for and turn to
    // connections.
    QCOMPARE(m_port->calls.contains(u"resumePane"_s), setAside);
    QCOMPARE(delegate.settingsIsWanted(), !setAside);
    QCOMPARE(m_env->preferences().settingsPane(), setAside ? SettingsPane::about : SettingsPane::connections);
}

void TestShell::signInFailuresGiveTheirTexts_data()
{
    // The first column names the step that the test breaks. The second is only the beginning of
    // the expected text, because a refused exchange adds its own detail after the colon.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");

    QTest::newRow("no sign-in under way")
        << u"none"_s << u"That sign-in took too long. Start again from this window."_s;
    QTest::newRow("expired after 600 s") << u"expired"_s
                                         << u"That sign-in took too long. Start again from this window."_s;
    QTest::newRow("state mismatch") << u"state"_s
                                    << u"That sign-in link did not match the one this computer started. Try again."_s;
    QTest::newRow("exchange refused") << u"exchange"_s << u"Sign-in could not be completed: "_s;
    QTest::newRow("keyring does not keep the token")
        << u"keyring"_s
        << u"The keyring accepted your sign-in but did not keep it. Open your keyring (Passwords and Keys), delete "
           u"any \"Bright Ledger\" item, and try again."_s;
}

void TestShell::signInFailuresGiveTheirTexts()
{
    QFETCH(QString, failure);
    QFETCH(QString, message);
    // The factory has to be swapped before makeDelegate, since the environment is built there.
    if (failure == u"keyring"_s)
        m_secretStore = [] { return std::make_unique<ForgetfulSecretStore>(); };
    AppDelegate& delegate = makeDelegate();
    // The test begins the sign-in itself rather than through the session, so the session is put
    // into the waiting state by hand.
    CoordinatorTestAccess::setSignIn(*m_env, AppEnvironment::SignInState::waiting());

    // For the "none" row nothing was begun, so there is no pending sign-in that the made-up code
    // and state could belong to.
    QUrl callback = failure == u"none"_s ? QUrl(u"brightledger://auth?code=abc&state=def"_s) : beginSignIn();
    // The clock moves by exactly the lifetime, so this row also pins the boundary: a sign-in that
    // is precisely that old has already expired.
    if (failure == u"expired"_s)
        m_clock.advance(Milliseconds(AuthCoordinator::lifetimeMilliseconds));
    // setQuery replaces the whole query. The pending sign-in is still fresh, so the state is what
    // the shell has to object to.
    if (failure == u"state"_s)
        callback.setQuery(u"code=abc&state=forged"_s);
    // Here the pending sign-in and its state are both good, so the flow gets as far as the token
    // request, which the server answers with status 500.
    if (failure == u"exchange"_s) {
        dev::ScriptedAnswer refused;
        refused.status = 500;
        refused.body = "{}";
        m_server->script(u"POST"_s, u"v1/desktop/token"_s, refused);
    }
    completeSignIn(delegate, callback);

    // The pointer is null when the session holds any other state, which the next check turns into
    // a test failure instead of a crash.
    const auto* failed = std::get_if<AppEnvironment::SignInState::Failed>(&m_env->signInSession().signIn().value);
    QVERIFY(failed);
    QVERIFY2(failed->message.startsWith(message), qPrintable(failed->message));
    QVERIFY(!m_env->signInSession().isSignedIn());
    // The failure leaves the panel and the settings window where they were.
    QVERIFY(!m_port->calls.contains(u"expandPinned"_s));
    QVERIFY(!delegate.settingsWindow());
}

void TestShell::signInCompletesAndARepeatedCallbackChangesNothing()
{
    AppDelegate& delegate = makeDelegate();
    CoordinatorTestAccess::setSignIn(*m_env, AppEnvironment::SignInState::waiting());
    const QUrl callback = beginSignIn();
    completeSignIn(delegate, callback);

    QVERIFY(m_env->signInSession().isSignedIn());
    QCOMPARE(m_env->signInSession().signIn(), AppEnvironment::SignInState::idle());
    // The session's flag and the answer from auth() are separate sources, so both are asked.
    QVERIFY(test::run(m_env->auth().isSignedIn()));
    const auto exchange = m_server->requests(u"POST"_s, u"v1/desktop/token"_s);
    QCOMPARE(exchange.size(), 1);
    const QStringList keys = exchange.first().json().keys();
    // Comparing sets leaves the order of the keys out of it but still fails on an additional or a
    // missing field.
    QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()), (QSet<QString> { u"code"_s, u"verifier"_s, u"label"_s }));
    QCOMPARE(m_port->calls.count(u"expandPinned"_s), 1);

    // The same link arrives a second time. The shell reports completion again, yet the session
    // stays idle rather than failed, no second token request goes out and the panel is not opened
    // again.
    completeSignIn(delegate, callback);
    QVERIFY(m_env->signInSession().isSignedIn());
    QCOMPARE(m_env->signInSession().signIn(), AppEnvironment::SignInState::idle());
    QCOMPARE(m_server->requests(u"POST"_s, u"v1/desktop/token"_s).size(), 1);
    QCOMPARE(m_port->calls.count(u"expandPinned"_s), 1);
}

void TestShell::launchOpensThePanelUnlessSettingsWereAskedFor_data()
{
    QTest::addColumn<bool>("settingsFirst");
    QTest::newRow("nothing asked for") << false;
    QTest::newRow("settings asked for during start-up") << true;
}

void TestShell::launchOpensThePanelUnlessSettingsWereAskedFor()
{
    QFETCH(bool, settingsFirst);
    // With the in-memory store the start-up could be over before the call returns, leaving no
    // moment in which to ask for the settings.
    m_secretStore = [] { return std::make_unique<SlowSecretStore>(); };
    AppDelegate& delegate = makeDelegate();
    QSignalSpy started(&delegate, &AppDelegate::started);
    delegate.applicationDidFinishLaunching();
    QCOMPARE(m_presence.activationPolicy(), ActivationPolicy::accessory);
    // Every request is wired before the start-up runs.
    QVERIFY(m_port->requests.signIn && m_port->requests.openSettings && m_port->requests.refresh);
    if (settingsFirst)
        delegate.routeOpenedURLs({ QUrl(u"brightledger://settings/general"_s) });
    // A bare wait is enough here, because the slow keyring keeps the start-up from finishing
    // inside the call.
    QVERIFY(started.wait(10'000));

    QVERIFY(m_port->calls.contains(u"startObserving"_s));
    // A request for the settings during the start-up wins: the notch still starts observing, but
    // the panel does not open over the window.
    QCOMPARE(m_port->calls.contains(u"expandPinned"_s), !settingsFirst);
}

void TestShell::bannerTapMarksReadAndOpensTheLinkOrTheAlertCentre_data()
{
    QTest::addColumn<std::optional<QString>>("link");
    QTest::addColumn<bool>("opensLink");
    QTest::newRow("https link") << std::optional<QString>(u"https://example.com/orders/1"_s) << true;
    // Only the https link is opened. A plain http link is treated like no link at all and leads to
    // the alert centre.
    QTest::newRow("plain http link") << std::optional<QString>(u"http://example.com/orders/1"_s) << false;
    QTest::newRow("no link") << std::optional<QString>() << false;
}

void TestShell::bannerTapMarksReadAndOpensTheLinkOrTheAlertCentre()
{
    QFETCH(std::optional<QString>, link);
    QFETCH(bool, opensLink);
    AppDelegate& delegate = makeDelegate();
    // There is no need to wait for started, since the requests are wired by the time this call
    // returns.
    delegate.applicationDidFinishLaunching();
    NotchAlert alert;
    alert.id = u"alert-1"_s;
    alert.integrationId = u"int-1"_s;
    alert.url = link;

    m_port->requests.bannerTapped(alert);

    // The wait ends on either outcome, so a wrong one fails at once in the comparisons below
    // instead of timing out.
    QVERIFY(QTest::qWaitFor([&] { return !m_opener.opened.isEmpty() || m_port->calls.contains(u"showAlerts"_s); }));
    QCOMPARE(m_opener.opened.size(), opensLink ? 1 : 0);
    QCOMPARE(m_port->calls.contains(u"showAlerts"_s), !opensLink);
    if (!opensLink)
        QCOMPARE(m_port->focus, (AlertFocus { u"int-1"_s, u"alert-1"_s }));
}

void TestShell::trayIconFollowsTheStoredSetting_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("trayAvailable");
    QTest::addColumn<bool>("shown");
    QTest::newRow("stored on") << true << true << true;
    QTest::newRow("stored off") << false << true << false;
    QTest::newRow("stored on, no tray on this desktop") << true << false << false;
}

void TestShell::trayIconFollowsTheStoredSetting()
{
    QFETCH(bool, stored);
    QFETCH(bool, trayAvailable);
    QFETCH(bool, shown);
    AppSettings settings;
    settings.showMenuBarIcon = stored;
    // The file is written before the delegate exists, as it would be left by an earlier run.
    SettingsStore::write(settings, AppPaths::settingsFile());
    AppDelegate& delegate = makeDelegate(trayAvailable);

    // Called without a launch, so the coordinator has not loaded the file and the icon has to
    // follow what is stored on disk.
    delegate.installStatusItem();
    QCOMPARE(delegate.statusItem() != nullptr, shown);

    // Before the start-up the coordinator holds the defaults, not the user's choice: nothing follows them.
    m_env->preferences().updateSettings([stored](AppSettings& s) { s.showMenuBarIcon = !stored; });
    QCOMPARE(delegate.statusItem() != nullptr, shown);
}

void TestShell::quittingWritesASettingsChangeAtOnce()
{
    AppDelegate& delegate = makeDelegate();
    launch(delegate);
    m_env->preferences().updateSettings([](AppSettings& s) { s.hoverDwellMilliseconds = 480; });
    // The store's own save is half a second away on a clock that does not move.
    QVERIFY(readJson(AppPaths::settingsFile()).value(u"hoverDwellMilliseconds"_s) != QJsonValue(480));

    // The clock has not moved since the change, so the save that follows can only come from the
    // termination itself.
    delegate.applicationWillTerminate();

    QCOMPARE(readJson(AppPaths::settingsFile()).value(u"hoverDwellMilliseconds"_s), QJsonValue(480));
    QVERIFY(m_port->calls.contains(u"teardown"_s));
}

void TestShell::launchAtLoginFollowsTheUsersChanges()
{
    AppDelegate& delegate = makeDelegate();
    launch(delegate);
    // The start makes the stored choice true once; other changes leave the entry alone.
    const bool stored = m_env->preferences().settings().launchAtLogin;
    QCOMPARE(m_autostart.calls, QList<bool> { stored });

    m_env->preferences().updateSettings([stored](AppSettings& s) { s.launchAtLogin = !stored; });
    m_env->preferences().updateSettings([](AppSettings& s) { s.hoverDwellMilliseconds = 100; });
    m_env->preferences().updateSettings([stored](AppSettings& s) { s.launchAtLogin = stored; });
    // Three updates give two further calls: the change of the dwell time adds none. With a stored
    // value of false the list reads false, true, false.
    QCOMPARE(m_autostart.calls, (QList<bool> { stored, !stored, stored }));
}

void TestShell::closingTheSettingsWindowLetsTheHideTaskHideIt()
{
    AppDelegate& delegate = makeDelegate();
    delegate.presentSettings();
    SettingsWindow* window = delegate.settingsWindow();
    QVERIFY(window && window->isVisible());
    // Closing withdraws the wish for the settings but keeps the window object, which is why the
    // pointer stays usable below.
    window->close();
    QVERIFY(!delegate.settingsIsWanted());

    // The window shows up unasked: the next pass of the hide task orders it out.
    window->show();
    delegate.restartSettingsHideTask();
    QVERIFY(QTest::qWaitFor([window] { return !window->isVisible(); }));
    // The window is shown between two steps of the manual clock, without another restart, so it is
    // the repeating pass that hides it this time.
    m_clock.advance(Milliseconds(100));
    window->show();
    m_clock.advance(Milliseconds(100));
    QVERIFY(QTest::qWaitFor([window] { return !window->isVisible(); }));

    // Asked for again, it stays.
    delegate.presentSettings();
    m_clock.advance(Milliseconds(100));
    // Gives a pass that might wrongly hide the window a few turns of the event loop to do so
    // before the check.
    QTest::qWait(10);
    QVERIFY(window->isVisible());
}

void TestShell::aTilesShareButtonOpensTheShareWindow()
{
    AppDelegate& delegate = makeDelegate();
    delegate.applicationDidFinishLaunching();
    ShareRequest request;
    request.widget.id = u"w-1"_s;
    request.connectionName = u"Shop"_s;

    // Called as the tile's button would call it, through the request wired at launch.
    m_port->requests.shareWidget(request);

    QCOMPARE(m_shared, QList<ShareRequest> { request });
}

// Ctrl+, and Ctrl+Q reach the application from the share window, the panel once it has the keyboard,
// and the settings window.
void TestShell::applicationShortcutsWorkFromEveryWindow()
{
    test::ControllerRig rig;
    AppDelegate& delegate = makeDelegate(false, rig.controller.get());
    delegate.applicationDidFinishLaunching();
    rig.controller->startObserving();
    NotchPanel* panel = rig.controller->panel();
    QVERIFY(panel);
    // The actions reach the panel on a later turn of the event loop, so the check is retried.
    QTRY_VERIFY(panel->actions().contains(delegate.windowActions().constFirst()));
    // Unfolded, as a hover unfolds it: the panel takes the keyboard only then.
    rig.controller->expand();
    QTRY_VERIFY(panel->isVisible());

    SystemClipboard clipboard;
    test::RecordingFileDialogs dialogs;
    ShareWindowController shares(m_presence, clipboard, dialogs, m_clock);
    shares.setWindowActions(delegate.windowActions());
    ShareRequest request;
    request.widget.id = u"w-1"_s;
    shares.showShareWindow(request);
    QVERIFY(shares.window());

    // The order of windowActions matters to this test: settings first, quit second.
    QSignalSpy settings(delegate.windowActions().at(0), &QAction::triggered);
    QAction* quitAction = delegate.windowActions().at(1);
    QSignalSpy quit(quitAction, &QAction::triggered);
    // Quitting for real would end every later wait of this run.
    QVERIFY(disconnect(quitAction, &QAction::triggered, qApp, nullptr));
    // The panel takes the keyboard itself (as for a text field); the others are given it.
    const auto activate = [&](QWidget* window) {
        // Activating the panel from outside is not enough to give it the keyboard; its own
        // keyboard object has to take it.
        if (window == panel)
            panel->keyboard().take();
        else
            window->activateWindow();
    };
    const auto press = [&](QWidget* window) {
        activate(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        // One count serves both shortcuts, because each press triggers each action once. In the
        // third press before is 2, and both spies must reach 3.
        const qsizetype before = settings.size();
        QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(settings.size(), before + 1);
        QVERIFY(delegate.settingsWindow() && delegate.settingsWindow()->isVisible());
        // Back to the window under test: the settings window came forward.
        activate(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quit.size(), before + 1);
    };
    press(shares.window());
    press(panel);
    // This one comes last because the settings window is opened by the shortcut in the earlier
    // presses.
    press(delegate.settingsWindow());
    QCOMPARE(settings.size(), 3);
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
