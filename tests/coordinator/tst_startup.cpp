/*
 * Takes the whole application environment through start-up, sign-in, account loading and sign-out,
 * using a local server, temporary files and a manual clock. Files and debug variables are put in
 * place before the environment is built, and a stored token before start(), because start()
 * decides from them which branch to take. The port records its calls, inputs and banners in order,
 * so tests can check both the final state and the steps before it. Results ready when a call
 * returns are compared directly, and those that arrive later through the event loop are awaited
 * with QTRY macros.
 */
#include "backend/alert_feed.h"
#include "backend/api_client.h"
#include "backend/api_error.h"
#include "backend/auth_coordinator.h"
#include "backend/auth_store.h"
#include "backend/metrics_cache.h"
#include "coordinator/demo_content.h"
#include "core/stores/app_paths.h"
#include "core/stores/secret_store.h"
#include "core/stores/settings_store.h"
#include "fake_activity_sources.h"
#include "notch/model/notch_layout_model.h"
#include "runtime/custom_app_fixture.h"
#include "startup_fixture.h"
#include "support/coordinator_test_access.h"
#include "support/coro.h"
#include "updater/update_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QtTest>

#include <chrono>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// An inbox file with two alerts, one of them unread, read from seq 7 on.
void writeInbox()
{
    // The cursor equals the highest seq in the file, so the stored alerts count as already
    // fetched. A sign-out or signed-out start has to bring it back to 0.
    AlertInbox::File file;
    file.cursor = 7;
    for (const qint64 seq : { 6, 7 }) {
        NotchAlert alert;
        alert.id = u"a%1"_s.arg(seq);
        alert.seq = seq;
        alert.provider = u"stripe"_s;
        alert.title = u"Payment received"_s;
        alert.occurredAt = u"2025-01-01T00:00:00.000Z"_s;
        alert.createdAt = alert.occurredAt;
        // Seq 6 is read and seq 7 is not, which leaves one unread alert.
        alert.read = seq == 6;
        file.alerts.append(alert);
    }
    // A new home has no folder for the inbox yet, so the write below needs it made first.
    QVERIFY(QDir().mkpath(QFileInfo(AppPaths::alertsFile()).path()));
    AlertInbox::write(file, AppPaths::alertsFile());
}

// An empty map of states also gives true, so the start-up test checks the number of states before
// it calls this.
bool allSignIn(const AppEnvironment& env)
{
    const TileState signIn = TileState::needsSetup(u"Sign in"_s);
    for (const TileState& state : env.refresher().states()) {
        if (state != signIn)
            return false;
    }
    return true;
}

// The template keeps the concrete error type in the pointer. Going through a base class would
// slice the error, and the different messages depend on its type.
std::exception_ptr errorPtr(const auto& error) { return std::make_exception_ptr(error); }

} // namespace

// Lets the pointer be a column type in the table of sign-in errors.
Q_DECLARE_METATYPE(std::exception_ptr)

class TestStartup : public QObject, StartupFixture {
    Q_OBJECT

    QStringList startLines() const { return logLines(u"app"_s).filter(QRegularExpression(u"^started "_s)); }

private slots:
    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    // ----- Start-up

    void signedOutStartAsksToSignInEverywhereAndEmptiesTheInbox()
    {
        const dev::Integration& connection = onlyConnection();
        writeLayout({ metricWidget(u"a"_s, connection.provider, connection.id, connection.availableMetrics.first()),
            metricWidget(u"b"_s, u"stripe"_s, std::nullopt, u"mrr"_s) });
        writeInbox();
        AppEnvironment& env = makeRecordingEnvironment();
        // Both alerts are there once the environment is built, so their disappearance further down
        // is the work of start().
        QCOMPARE(env.alerts().snapshot().alerts.size(), 2);

        run(env.start());

        QVERIFY(!env.signInSession().isSignedIn());
        QCOMPARE(env.refresher().states().size(), 2);
        QVERIFY(allSignIn(env));
        QCOMPARE(m_port->lastTileData().states, env.refresher().states());
        // The port keeps each set of inputs it receives; the last one is what the panel shows now.
        QVERIFY(!m_port->inputs.constLast().isSignedIn);
        QCOMPARE(m_port->inputs.constLast().unreadAlertCount, 0);
        QVERIFY(env.alerts().snapshot().alerts.isEmpty());
        QCOMPARE(env.alerts().cursor(), 0);
        QVERIFY(env.refresher().isRefreshLoopRunning());
        QVERIFY(!env.alertCentre().alertFeed());
        QVERIFY(!env.alertCentre().isAlertPumpRunning());
        // Zero shows that the connections were never listed.
        QCOMPARE(env.connections().catalogueRevision(), 0);
        // Settings reach the port before it starts observing. Only the first two calls are fixed;
        // others may follow.
        QCOMPARE(m_port->calls.mid(0, 2), (QStringList { u"applySettings"_s, u"startObserving"_s }));
        QVERIFY(env.updates().isPolling());
        QCOMPARE(startLines(), QStringList { u"started 1.2.3 (45) — api "_s + m_server->baseUrl().toString() });
        // Signed out nothing is asked of the backend.
        QTest::qWait(50);
        QVERIFY(m_server->requests(u"GET"_s, u"v1/me"_s).isEmpty());
        QVERIFY(m_server->requests(u"GET"_s, u"v1/notifications/cursor"_s).isEmpty());
    }

    void signedInStartAdoptsConnectionsStartsTheLoopsAndLoadsTheAccount()
    {
        const dev::Integration& connection = onlyConnection();
        // The widget has a provider but no connection id, which is what start() has to fill in.
        writeLayout({ metricWidget(u"a"_s, connection.provider, std::nullopt, connection.availableMetrics.first()) });
        AppEnvironment& env = makeRecordingEnvironment();
        // The token has to be stored before start(), which otherwise takes the signed-out branch.
        run(env.auth().saveToken(m_server->issueToken()));

        run(env.start());

        QVERIFY(env.signInSession().isSignedIn());
        QVERIFY(m_port->inputs.constLast().isSignedIn);
        // Compared without waiting: the connections have been listed by the time start() returns.
        // The account and the alert feed come later and are awaited.
        QCOMPARE(env.connections().catalogueRevision(), 1);
        QTRY_VERIFY(env.signInSession().account().has_value());
        QCOMPARE(env.signInSession().account()->email, m_server->backend().me()[u"user"_s][u"email"_s].toString());
        QTRY_VERIFY(env.alertCentre().alertFeed() != nullptr);
        QVERIFY(env.alertCentre().isAlertPumpRunning());
        QVERIFY(env.refresher().isRefreshLoopRunning());
        QCOMPARE(env.layoutModel().layout().widgets.constFirst().integrationId, std::optional(connection.id));
        // The loop's first refresh fills the adopted widget from the backend.
        QTRY_VERIFY(env.refresher().states().value(u"a"_s).series());
        QTRY_VERIFY(env.alertCentre().alertSettings().has_value());
    }

    void aSecondStartAfterSignInInstallsEverythingOnce()
    {
        ActivitySources activity;
        auto power = std::make_unique<FakePowerSource>();
        // Ownership of the source moves into the environment below; this plain pointer stays
        // usable only as long as the environment lives.
        FakePowerSource* powerSource = power.get();
        activity.power = std::move(power);
        AppEnvironment& env = makeRecordingEnvironment(serverInfo(), std::move(activity));
        run(env.start());
        QVERIFY(!env.signInSession().isSignedIn());

        // The browser sign-in completed: the application stores the token and starts again, and
        // a later sign-in does the same once more.
        run(env.auth().saveToken(m_server->issueToken()));
        run(env.start());
        // Waits for the feed to exist, so that the next start() meets one already running and has
        // to avoid leaving two behind.
        QTRY_VERIFY(env.alertCentre().alertFeed() != nullptr);
        run(env.start());
        QTRY_VERIFY(env.alertCentre().alertFeed() != nullptr);
        QTRY_VERIFY(env.alertCentre().alertSettings().has_value());

        // Of three starts, only the first installs the observer, while the settings are applied
        // and the log line written each time. The connections are listed only by the two signed-in
        // starts, hence a revision of 2.
        QCOMPARE(m_port->calls.count(u"startObserving"_s), 1);
        QCOMPARE(m_port->calls.count(u"applySettings"_s), 3);
        QCOMPARE(startLines().size(), 3);
        QCOMPARE(env.connections().catalogueRevision(), 2);
        QVERIFY(env.refresher().isRefreshLoopRunning());
        QVERIFY(env.alertCentre().isAlertPumpRunning());

        // The gate listens once: one report, one hand-over.
        QCOMPARE(powerSource->starts - powerSource->stops, 1);
        int reports = 0;
        const ActivityGate::ChangeHandler handOver = env.gate().onChange();
        // Wraps the installed handler instead of replacing it, so that reports are counted and the
        // environment still receives them.
        env.gate().setOnChange([&reports, handOver](const EnergyConditions& conditions) {
            ++reports;
            handOver(conditions);
        });
        powerSource->report(PowerSupply { true, 40.0, 50.0 });
        QCOMPARE(reports, 1);
        QVERIFY(env.gate().conditions().onBattery);

        // One feed polls: a second one would ask for the cursor twice per turn.
        // The first poll is over once its page is in; the feed then sleeps until the next turn.
        QTRY_VERIFY(!env.alertCentre().alertSnapshot().alerts.isEmpty());
        // Time for the feed to go back to sleep after its first page; the clock must not move
        // before that sleep begins.
        QTest::qWait(100);
        // Drops the requests of the first poll, so the count below covers the next turn alone.
        m_server->clearRequests();
        m_clock.advance(400s);
        QTRY_COMPARE(m_server->requests(u"GET"_s, u"v1/notifications/cursor"_s).size(), 1);
        // The check above passes as soon as one request arrives. This wait gives a second feed the
        // time to show itself before the count is taken again.
        QTest::qWait(200);
        QCOMPARE(m_server->requests(u"GET"_s, u"v1/notifications/cursor"_s).size(), 1);
    }

    // The token is stored and valid, but the switch makes start() behave as if there were none:
    // tiles ask to sign in, the inbox is emptied and no feed starts.
    void welcomeSwitchStartsSignedOutOverAStoredToken()
    {
        writeLayout({ metricWidget(u"a"_s, u"stripe"_s, u"int_1"_s, u"mrr"_s) });
        writeInbox();
        const ScopedVariable welcome("NOTCH_DEBUG_WELCOME", "1");
        AppEnvironment& env = makeRecordingEnvironment();
        run(env.auth().saveToken(m_server->issueToken()));

        run(env.start());

        QVERIFY(!env.signInSession().isSignedIn());
        QVERIFY(allSignIn(env));
        QVERIFY(env.alerts().snapshot().alerts.isEmpty());
        QVERIFY(!env.alertCentre().alertFeed());
    }

    void demoStartShowsTheSamplesWithoutTouchingTheLayoutFile()
    {
        writeLayout({ metricWidget(u"mine"_s, u"stripe"_s, u"int_1"_s, u"mrr"_s) });
        // Read before the environment exists, as the reference for the comparison of bytes at the
        // end.
        const QByteArray layoutBefore = [] {
            QFile file(AppPaths::layoutFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        const ScopedVariable demo("NOTCH_DEBUG_DEMO", "1");
        AppEnvironment& env = makeRecordingEnvironment();

        run(env.start());

        QCOMPARE(env.layoutModel().layout().widgets.size(), DemoContent::demoLayout().widgets.size());
        QVERIFY(!env.refresher().states().contains(u"mine"_s));
        // Demo mode leaves the background work off: neither the update check nor the refresh loop
        // runs.
        QVERIFY(!env.updates().isPolling());
        QVERIFY(!env.refresher().isRefreshLoopRunning());
        // The alert centre's snapshot keeps the samples, with 5 unread, even though the last panel
        // inputs further down show 0. The two are separate pieces of state.
        QCOMPARE(env.alertCentre().alertSnapshot().cursor, 412);
        QVERIFY(env.alertCentre().alertSnapshot().hasMore);
        QCOMPARE(env.alertCentre().alertSnapshot().unread, 5);
        QVERIFY(env.alertCentre().alertSettings().has_value());
        // The samples set the badge to 5; the signed-out branch then empties the inbox.
        bool sawFive = false;
        // The count of 5 is soon overwritten, so the test searches the whole record of inputs and
        // not just the last one.
        for (const NotchPanelInputs& inputs : std::as_const(m_port->inputs))
            sawFive = sawFive || (inputs.unreadAlertCount == 5 && inputs.isSignedIn);
        QVERIFY(sawFive);
        QCOMPARE(m_port->inputs.constLast().unreadAlertCount, 0);
        QFile file(AppPaths::layoutFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), layoutBefore);
    }

    void startTakesTheStoredApprovalsAndAnnouncesNewFolders()
    {
        // This folder is there before the environment is built, so it must not lead to a banner.
        writeAppFolder(AppPaths::connectorsDirectory(), u"acme"_s, appManifest(u"acme"_s));
        // An approval stored before grants existed.
        QVERIFY(writeBytes(AppPaths::settingsFile(), R"({"approvedConnectors": {"acme": "true"}})"));
        AppEnvironment& env = makeRecordingEnvironment();

        run(env.start());

        QCOMPARE(env.preferences().settings().approvedConnectors.value(u"acme"_s), u"true"_s);
        // The old value "true" is still in place when start() returns, as checked above, and is
        // replaced by something else a little later. Hence the wait.
        QTRY_VERIFY(env.preferences().settings().approvedConnectors.value(u"acme"_s) != u"true"_s);
        QVERIFY(m_port->banners.isEmpty()); // what was there at start is not news

        // Added after the start, so this folder is the one that counts as news.
        writeAppFolder(AppPaths::connectorsDirectory(), u"fresh"_s, appManifest(u"fresh"_s));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Each poll runs this lambda again and moves the manual clock by 100 ms. Waits on
                // that clock can then run out while the real event loop goes on handling file
                // events.
                m_clock.advance(100ms);
                return !m_port->banners.isEmpty();
            }(),
            10'000);
        QCOMPARE(m_port->banners.constFirst().alert.id, u"connector-added-fresh"_s);
    }

    // ----- Sign-in

    void signInOpensThePageAndTimesOutAfterThreeMinutes()
    {
        AppEnvironment& env = makeRecordingEnvironment();

        // No value means that nothing went wrong; otherwise startSignIn() returns the text to show
        // the user.
        QCOMPARE(env.signInSession().startSignIn(), std::nullopt);

        QVERIFY(env.signInSession().signIn().isWaiting());
        QVERIFY(m_port->inputs.constLast().isSigningIn);
        // The panel is put out of the way when a browser has taken the page, and the port gets no
        // other call.
        QCOMPARE(m_port->calls, QStringList { u"suspendPane"_s });
        QCOMPARE(m_opener.opened.size(), 1);
        const QUrl page = m_opener.opened.constFirst();
        QCOMPARE(page.host(), m_server->baseUrl().host());
        QCOMPARE(page.port(), m_server->baseUrl().port());
        QCOMPARE(page.path(), u"/desktop/auth"_s);
        // The page carries the state of the pending record just written.
        const PendingAuth pending = PendingAuth::fromJson(JsonReader::parse([] {
            QFile file(AppPaths::pendingAuthFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }()));
        QCOMPARE(QUrlQuery(page).queryItemValue(u"state"_s), pending.state);
        // The challenge in the address is computed from the verifier in the pending file, so page
        // and file must come from the same attempt.
        QCOMPARE(QUrlQuery(page).queryItemValue(u"challenge"_s), codeChallenge(pending.verifier));

        // At 179 s the attempt is still open; one more second makes the three minutes and it
        // fails.
        m_clock.advance(179s);
        QVERIFY(env.signInSession().signIn().isWaiting());
        m_clock.advance(1s);
        QCOMPARE(env.signInSession().signIn(),
            AppEnvironment::SignInState::failed(u"Timed out waiting for the browser. Try again."_s));
        QVERIFY(!m_port->inputs.constLast().isSigningIn);
    }

    // Where the desktop reports that no browser took the page, the user hears so and gets the page.
    void aPageNoBrowserTookIsOfferedAndStillTimesOut()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        m_opener.accepts = false;

        // A returned text does not mean that the attempt is over here: the state is waiting, the
        // pending time-out runs, and the user can open the page by hand.
        QCOMPARE(env.signInSession().startSignIn(), std::optional(SignInSession::unopenedSignInPageMessage.toString()));

        QCOMPARE(m_opener.opened.size(), 1);
        const QUrl page = m_opener.opened.constFirst();
        QCOMPARE(env.signInSession().signIn(), AppEnvironment::SignInState::waiting(page));
        QVERIFY(m_port->inputs.constLast().isSigningIn);
        QCOMPARE(m_port->inputs.constLast().unopenedSignInPage, std::optional(page));
        QVERIFY2(!m_port->calls.contains(u"suspendPane"_s), "the panel stays open to show the address");

        m_clock.advance(180s);
        QCOMPARE(env.signInSession().signIn(),
            AppEnvironment::SignInState::failed(u"Timed out waiting for the browser. Try again."_s));
        // When the attempt times out, the offer of the address goes with it.
        QCOMPARE(m_port->inputs.constLast().unopenedSignInPage, std::nullopt);
    }

    void aSignInCompletedInTimeIsLeftAlone_data()
    {
        QTest::addColumn<bool>("stateReset");
        QTest::newRow("signed in, state back to idle") << true;
        // Here only the signed-in flag tells that the attempt succeeded, so the time-out cannot
        // rely on the waiting state alone.
        QTest::newRow("signed in, state still waiting") << false;
    }

    void aSignInCompletedInTimeIsLeftAlone()
    {
        QFETCH(bool, stateReset);
        AppEnvironment& env = makeRecordingEnvironment();
        QCOMPARE(env.signInSession().startSignIn(), std::nullopt);
        m_clock.advance(179s);
        // Sets the flag directly, with no token or callback, because only the reaction of the
        // time-out is under test.
        CoordinatorTestAccess::setIsSignedIn(env, true);
        if (stateReset)
            CoordinatorTestAccess::setSignIn(env, AppEnvironment::SignInState::idle());
        const AppEnvironment::SignInState before = env.signInSession().signIn();

        // Completes the 180 s, the moment at which the time-out fires or would have fired.
        m_clock.advance(1s);

        QCOMPARE(env.signInSession().signIn(), before);
    }

    // On the clock, the first attempt starts at 0 s and is due at 180 s; it is cancelled at 10 s.
    // The second starts at 170 s and is due at 350 s. At 180 s and at 349 s it must still be
    // waiting, and at 350 s it fails.
    void eachAttemptHasItsOwnTimeOut()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        QCOMPARE(env.signInSession().startSignIn(), std::nullopt);
        m_clock.advance(10s);
        CoordinatorTestAccess::setSignIn(env, AppEnvironment::SignInState::idle()); // cancelled
        m_clock.advance(160s);
        QCOMPARE(env.signInSession().startSignIn(), std::nullopt);
        QCOMPARE(m_opener.opened.size(), 2);

        // The first attempt's three minutes are up; the second has only had 10 s.
        m_clock.advance(10s);
        QVERIFY(env.signInSession().signIn().isWaiting());
        m_clock.advance(169s);
        QVERIFY(env.signInSession().signIn().isWaiting());
        m_clock.advance(1s);
        QCOMPARE(env.signInSession().signIn(),
            AppEnvironment::SignInState::failed(u"Timed out waiting for the browser. Try again."_s));
    }

    void signInThatCannotStart_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("blockPendingFile");
        // An empty site keeps the server's own address, so the blocked file is the only obstacle
        // in this row.
        QTest::newRow("pending file cannot be written") << QString() << true;
        QTest::newRow("plain http to another host") << u"http://example.com"_s << false;
        // The host is the local machine, so the scheme alone has to be enough for a refusal.
        QTest::newRow("another scheme") << u"ftp://127.0.0.1"_s << false;
    }

    void signInThatCannotStart()
    {
        QFETCH(QString, site);
        QFETCH(bool, blockPendingFile);
        QJsonObject info = serverInfo();
        if (!site.isEmpty())
            info.insert(u"BLAppBaseURL"_s, site);
        if (blockPendingFile)
            QVERIFY(QDir().mkpath(AppPaths::pendingAuthFile())); // a folder where the file goes
        AppEnvironment& env = makeRecordingEnvironment(info);
        // Plants an older failure, so the test can see that a refused start leaves the state as it
        // found it.
        CoordinatorTestAccess::setSignIn(env, AppEnvironment::SignInState::failed(u"earlier"_s));

        // The same text comes back for all three rows, also for those where the address and not
        // the file is the cause.
        QCOMPARE(env.signInSession().startSignIn(),
            std::optional(u"Could not start sign-in. Check that Bright Ledger can write to ~/support."_s));

        QCOMPARE(env.signInSession().signIn(), AppEnvironment::SignInState::failed(u"earlier"_s));
        QVERIFY(m_opener.opened.isEmpty());
        QVERIFY(!m_port->calls.contains(u"suspendPane"_s));
        // Asks for a regular file and not for mere existence, because one row has put a folder at
        // this path.
        QVERIFY(!QFileInfo(AppPaths::pendingAuthFile()).isFile());
    }

    void signInErrorMessages_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("not persisted") << errorPtr(SecretStoreError::notPersisted())
                                       << u"The keyring accepted your sign-in but did not keep it. Open your keyring "
                                          u"(Passwords and Keys), delete any \"Bright Ledger\" item, and try again."_s;
        QTest::newRow("identity changed")
            << errorPtr(SecretStoreError::identityChanged())
            << u"Linux would not let the app save your sign-in to the keyring. The keyring refused access to the "
               u"stored token; try signing in once more."_s;
        // This row and the next show that the keyring's number is printed with its sign, whether
        // negative or positive.
        QTest::newRow("negative status") << errorPtr(SecretStoreError::unexpected(-25308))
                                         << u"The keyring refused to save your sign-in (keyring error -25308)."_s;
        QTest::newRow("positive status") << errorPtr(SecretStoreError::unexpected(4))
                                         << u"The keyring refused to save your sign-in (keyring error 4)."_s;
        QTest::newRow("state mismatch")
            << errorPtr(AuthError::stateMismatch())
            << u"That sign-in link did not match the one this computer started. Try again."_s;
        QTest::newRow("expired") << errorPtr(AuthError::expired())
                                 << u"That sign-in took too long. Start again from this window."_s;
        // Shares its text with an expired attempt: in both cases the user can only start again.
        QTest::newRow("no pending sign-in")
            << errorPtr(AuthError::noPendingSignIn()) << u"That sign-in took too long. Start again from this window."_s;
        QTest::newRow("backend") << errorPtr(APIError::offline())
                                 << u"Sign-in could not be completed: "_s + APIError::offline().description();
        // An exception of no known kind still gives a message, with its what() text at the end.
        QTest::newRow("anything else") << errorPtr(std::runtime_error("disk full"))
                                       << u"Sign-in could not be completed: disk full"_s;
    }

    void signInErrorMessages()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, message);
        QCOMPARE(SignInSession::signInErrorMessage(error), message);
    }

    // ----- Account and sign-out

    void loadAccount_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("expectAccount");
        QTest::newRow("answered") << true << 200 << true;
        QTest::newRow("failed") << true << 500 << false;
        QTest::newRow("signed out") << false << 200 << false;
    }

    void loadAccount()
    {
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(bool, expectAccount);
        AppEnvironment& env = makeRecordingEnvironment();
        if (signedIn)
            signIn();
        // An account from before the call separates three outcomes: a good answer replaces it, a
        // failure clears it, and a call while signed out leaves it alone.
        AccountUser stale;
        stale.email = u"old@example.com"_s;
        CoordinatorTestAccess::setAccount(env, stale);
        // Status 200 needs no script, since the server's own answer is then wanted.
        if (status != 200)
            m_server->script(u"GET"_s, u"v1/me"_s, dev::ScriptedAnswer::problem(status, u"boom"_s, u"down"_s));
        // Expected only when a request is really made and fails. An ignored message that never
        // arrives would itself fail the test.
        if (signedIn && status != 200)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(u"^could not load the account: server\\(status: 500"_s));

        run(env.signInSession().loadAccount());

        QCOMPARE(m_server->requests(u"GET"_s, u"v1/me"_s).size(), signedIn ? 1 : 0);
        if (expectAccount)
            QCOMPARE(env.signInSession().account()->email, m_server->backend().me()[u"user"_s][u"email"_s].toString());
        else if (signedIn)
            QCOMPARE(env.signInSession().account(), std::nullopt);
        else
            QCOMPARE(env.signInSession().account()->email, u"old@example.com"_s); // nothing asked, nothing changed
    }

    void signOutClearsEverything_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("backend answers") << u"answers"_s;
        QTest::newRow("backend down") << u"down"_s;
        QTest::newRow("revoke never answered") << u"hangs"_s;
    }

    // Whatever the backend does, signing out has to finish and clear everything on this machine.
    // The rows differ only in the revoke request: it succeeds, finds no server, or gets no answer
    // in time.
    void signOutClearsEverything()
    {
        QFETCH(QString, backend);
        const bool serverDown = backend == u"down"_s;
        const dev::Integration& connection = onlyConnection();
        writeLayout({ metricWidget(u"a"_s, connection.provider, connection.id, connection.availableMetrics.first()) });
        AppEnvironment& env = makeRecordingEnvironment();
        const QString token = m_server->issueToken();
        run(env.auth().saveToken(token));
        // Puts the manual clock on the backend's time before anything starts, so that both sides
        // agree on the time.
        m_clock.setNow(m_server->backend().now());
        run(env.start());
        // Signed in and settled: account, connections, figures in the cache, alerts and a badge.
        QTRY_VERIFY(env.signInSession().account().has_value());
        QTRY_VERIFY(env.refresher().states().value(u"a"_s).series());
        QTRY_VERIFY(!env.alertCentre().alertSnapshot().alerts.isEmpty());
        QVERIFY(env.connections().connectionsKnowledge() == AppEnvironment::ConnectionsKnowledge::loaded);
        QVERIFY(!m_port->lastTileData().connectionNames.isEmpty());
        QVERIFY(m_port->inputs.constLast().unreadAlertCount > 0);
        // The cache folder must hold something now; otherwise its absence after the sign-out would
        // show little.
        QVERIFY(!QDir(env.cache().directory()).isEmpty());
        // Adds a state for a widget that is not in the layout. Signing out has to rebuild the map
        // from the layout, so this entry must be gone and only "a" left.
        AppEnvironment::TileStates withStale = env.refresher().states();
        withStale.insert(u"removed"_s, TileState::loading());
        CoordinatorTestAccess::setStates(env, withStale);
        const qint64 revision = env.connections().catalogueRevision();
        // Destroys the server, so connections to it fail. In this row m_server is null from here
        // on, and the later uses of it sit behind checks for the other rows.
        if (serverDown)
            m_server.reset();
        else
            m_server->clearRequests();
        if (backend == u"hangs"_s) {
            // The client's timeout bounds the wait.
            env.api().setTimeout(300ms);
            // The answer would take 30 s, against a client timeout of 300 ms, so the timeout ends
            // the wait.
            m_server->script(u"POST"_s, u"v1/desktop/revoke"_s, dev::ScriptedAnswer::delayed(30s));
        }
        // A revoke that fails or times out is only logged; the sign-out goes on after it.
        if (backend != u"answers"_s)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^could not revoke this device: "_s));

        run(env.signInSession().signOut());

        if (backend == u"answers"_s) {
            QCOMPARE(m_server->requests(u"POST"_s, u"v1/desktop/revoke"_s).size(), 1);
            // The request alone is not enough: the backend must have stopped accepting the token.
            QVERIFY(!m_server->backend().isValidToken(token));
        }
        // Checks both places the token can come from, the auth store and the secret store beneath
        // it, since a copy left in either could sign the user in again.
        QCOMPARE(run(env.auth().token()), std::nullopt);
        QCOMPARE(run(env.secrets().read(SecretKey::deviceToken())), std::nullopt);
        QVERIFY(!env.signInSession().isSignedIn());
        QVERIFY(!m_port->inputs.constLast().isSignedIn);
        QCOMPARE(env.signInSession().account(), std::nullopt);
        QCOMPARE(env.signInSession().signIn(), AppEnvironment::SignInState::idle());
        // The folder itself is removed, not just its contents.
        QVERIFY(!QFileInfo::exists(env.cache().directory()));
        QVERIFY(env.connections().connectionsKnowledge() == AppEnvironment::ConnectionsKnowledge::unknown);
        QVERIFY(env.connections().connectionsByProvider().isEmpty());
        QVERIFY(m_port->lastTileData().connectionNames.isEmpty());
        QVERIFY(!env.alertCentre().alertFeed());
        QVERIFY(!env.alertCentre().isAlertPumpRunning());
        QVERIFY(env.alerts().snapshot().alerts.isEmpty());
        QCOMPARE(m_port->inputs.constLast().unreadAlertCount, 0);
        // Signing out counts as exactly one change of the catalogue.
        QCOMPARE(env.connections().catalogueRevision(), revision + 1);
        QCOMPARE(
            env.refresher().states(), (AppEnvironment::TileStates { { u"a"_s, TileState::needsSetup(u"Sign in"_s) } }));
        QCOMPARE(m_port->lastTileData().states, env.refresher().states());
        // Signed out, listing the connections does nothing.
        run(env.connections().refreshConnections());
        QVERIFY(env.connections().connectionsKnowledge() == AppEnvironment::ConnectionsKnowledge::unknown);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
