/*
 * Drives the coordinator's alert centre against the fixture's test server, with a recording port,
 * recorded sounds and a settable clock standing at its edges. The feed tests add alerts to the
 * server's backend or script an answer, trigger a poll, and then check the snapshot, the banners,
 * the sounds and the unread count sent to the port. The settings tests load and save through the
 * alert centre directly and look at both the final state and the states published on the way.
 * Server state and scripted answers have to be in place before the poll or call that is to meet
 * them. Results of a poll arrive asynchronously, so the first check after one waits and the rest
 * follow directly.
 */
#include "alert_fixture.h"
#include "backend/api_error.h"
#include "backend/auth_store.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Titles in the order the banners were presented, so one list comparison checks both the texts and
// that there were no others.
QStringList bannerTitles(const RecordingNotchPort& port)
{
    QStringList titles;
    for (const RecordingNotchPort::Banner& banner : port.banners)
        titles.append(banner.alert.title);
    return titles;
}

} // namespace

// The alert feed, the banners and sounds it pumps, and the notification settings.
class TestAlerts : public QObject, AlertFixture {
    Q_OBJECT

private slots:
    // Qt Test runs this pair around each test function and each data row, so scripted answers,
    // banners and sounds from one row are not there for the next.
    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    // ----- The feed and the pump

    void threeFreshAlertsAreAnnouncedOneByOne()
    {
        startSignedIn(true);
        AppEnvironment& env = *m_env;
        QStringList added;
        // The backend appends, so the ids are collected oldest first. All three are added before
        // the poll, so that a single page brings them together.
        for (int k = 0; k < 3; ++k) {
            m_server->backend().addAlert();
            added.append(m_server->backend().alerts().constLast().id);
        }

        nextPoll();

        // Three arrivals still get a banner each; the summary test below starts at four.
        QTRY_COMPARE(m_port->banners.size(), 3);
        QStringList shown;
        for (const RecordingNotchPort::Banner& banner : std::as_const(m_port->banners)) {
            shown.append(banner.alert.id);
            QCOMPARE(banner.seconds, 4.0);
        }
        // In the page's order, newest first.
        std::reverse(added.begin(), added.end());
        // With ids added as 1, 2, 3 the banners have to come as 3, 2, 1, hence the reversal of the
        // expected list.
        QCOMPARE(shown, added);
        QCOMPARE(m_sounds.played, (QList<AlertSound> { AlertSound::pop, AlertSound::pop, AlertSound::pop }));
        QCOMPARE(env.alertCentre().alertSnapshot().alerts.size(), 3);
        QCOMPARE(env.alertCentre().alertSnapshot().unread, 3);
        QCOMPARE(m_port->inputs.constLast().unreadAlertCount, 3);
    }

    void manyOrTruncatedArrivalsGiveOneSummary_data()
    {
        QTest::addColumn<int>("fresh");
        // An empty optional leaves the backend to answer; a value, zero included, makes the test
        // script a truncated page with that unread count.
        QTest::addColumn<std::optional<qint64>>("truncatedUnread"); // a truncated page saying so
        QTest::newRow("four fresh alerts") << 4 << std::optional<qint64>();
        // One item against 12 unread: the summary has to say 12, so its number comes from the
        // page's unread count and not from the items it carries.
        QTest::newRow("truncated page") << 1 << std::optional<qint64>(12);
        QTest::newRow("truncated page, nothing unread") << 1 << std::optional<qint64>(0);
    }

    void manyOrTruncatedArrivalsGiveOneSummary()
    {
        QFETCH(int, fresh);
        QFETCH(std::optional<qint64>, truncatedUnread);
        startSignedIn(true);
        AppEnvironment& env = *m_env;
        for (int k = 0; k < fresh; ++k)
            m_server->backend().addAlert();
        // Only the page is scripted. The cursor is still answered by the backend, which holds the
        // added alert, so the feed sees something newer and asks for the page. The page repeats
        // that alert's seq to agree with the cursor.
        if (truncatedUnread) {
            const dev::Alert& last = m_server->backend().alerts().constLast();
            AlertFeedPage page;
            page.seq = last.seq;
            page.unread = *truncatedUnread;
            const NotchAlert item = sampleAlert(last.id, last.seq, m_server->backend().now());
            page.items = { item };
            page.truncated = true;
            page.pollAfterSeconds = 120;
            m_server->script(u"GET"_s, u"v1/notifications"_s, dev::ScriptedAnswer::reply(200, page.toJson()));
        }
        // A scripted zero counts as a value here, so the third row expects 0 and not the backend's
        // own count.
        const qint64 unread = truncatedUnread.value_or(serverUnread(*m_server));

        nextPoll();

        QTRY_VERIFY(!env.alertCentre().alertSnapshot().alerts.isEmpty());
        // The filled snapshot shows that the page was merged. The extra wait gives an unwanted
        // banner time to appear, since its absence can't be waited for.
        QTest::qWait(50);
        if (unread == 0) {
            QVERIFY(m_port->banners.isEmpty());
            QVERIFY(m_sounds.played.isEmpty());
            return;
        }
        // Comparing the whole list also proves that no single alert was announced beside the
        // summary. The row with 12 unread gives "12 notifications while you were away".
        QCOMPARE(bannerTitles(*m_port), QStringList { u"%1 notifications while you were away"_s.arg(unread) });
        const NotchAlert& summary = m_port->banners.constFirst().alert;
        QCOMPARE(summary.id, u"summary"_s);
        QCOMPARE(summary.body, std::optional(u"Open the notch to catch up."_s));
        QCOMPARE(summary.provider, u"unknown"_s);
        QCOMPARE(summary.integrationId, std::nullopt);
        // The summary is stamped from the test clock, not the system's, which is why an exact
        // comparison holds.
        QCOMPARE(ISO8601::parse(summary.occurredAt), std::optional(m_clock.now()));
        QCOMPARE(m_sounds.played, QList<AlertSound> { AlertSound::pop });
    }

    void bannerSettingsDecideWhatIsAnnounced_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<AlertSound>("sound");
        QTest::addColumn<int>("banners");
        QTest::addColumn<int>("sounds");
        QTest::newRow("on") << true << qint64(7) << AlertSound::glass << 2 << 2;
        // A sound of none silences the alerts without holding back their banners.
        QTest::newRow("silent") << true << qint64(1) << AlertSound::none << 2 << 0;
        QTest::newRow("banners off") << false << qint64(7) << AlertSound::glass << 0 << 0;
        // A duration of zero works like switching banners off: although they are enabled, neither
        // a banner nor a sound comes out.
        QTest::newRow("no time to show") << true << qint64(0) << AlertSound::glass << 0 << 0;
    }

    void bannerSettingsDecideWhatIsAnnounced()
    {
        QFETCH(bool, enabled);
        QFETCH(qint64, seconds);
        QFETCH(AlertSound, sound);
        QFETCH(int, banners);
        QFETCH(int, sounds);
        // No feed is started here. The outcome is built by hand and given to the alert centre, so
        // everything checked below has to have happened by the time presentNewAlerts returns.
        AppEnvironment& env = makeRecordingEnvironment();
        AppSettings settings = env.preferences().settings();
        settings.alertBannersEnabled = enabled;
        settings.alertBannerSeconds = seconds;
        settings.alertSound = sound;
        CoordinatorTestAccess::setSettings(env, settings);
        // Planted so that the check for no problem further down proves it was cleared, and not
        // merely that there never was one.
        CoordinatorTestAccess::setAlertsProblem(env, u"Couldn't check for notifications."_s);
        AlertMergeOutcome outcome;
        outcome.arrived = { sampleAlert(u"x"_s, 2, m_clock.now()), sampleAlert(u"y"_s, 1, m_clock.now()) };
        outcome.snapshot.alerts = outcome.arrived;
        // Deliberately different from the two alerts in the list: the port has to receive 7, the
        // snapshot's unread count, and not the number of alerts.
        outcome.snapshot.unread = 7;

        env.alertCentre().presentNewAlerts(outcome, AlertFeedPage());

        // Published whatever the settings.
        QCOMPARE(env.alertCentre().alertSnapshot(), outcome.snapshot);
        QCOMPARE(env.alertCentre().alertsProblem(), std::nullopt);
        QCOMPARE(m_port->inputs.constLast().unreadAlertCount, 7);
        QCOMPARE(m_port->banners.size(), banners);
        // In the rows that expect no banners this loop checks nothing; the count above covers
        // them.
        for (const RecordingNotchPort::Banner& banner : std::as_const(m_port->banners))
            QCOMPARE(banner.seconds, double(seconds));
        QCOMPARE(m_sounds.played.size(), sounds);
    }

    void aProblemShowsUntilThePageAfterIt()
    {
        startSignedIn(true);
        AppEnvironment& env = *m_env;
        // The failure answers one request only, so the second poll below reaches the backend
        // again.
        m_server->script(
            u"GET"_s, u"v1/notifications/cursor"_s, dev::ScriptedAnswer::problem(503, u"down"_s, u"Down"_s));

        nextPoll();

        QTRY_COMPARE(env.alertCentre().alertsProblem(), std::optional(u"Couldn't check for notifications."_s));
        // The problem goes away when a page is presented, and a page is fetched only if the server
        // has something newer. Hence a new alert before the second poll.
        m_server->backend().addAlert();
        nextPoll();
        QTRY_COMPARE(env.alertCentre().alertSnapshot().alerts.size(), 1);
        QCOMPARE(env.alertCentre().alertsProblem(), std::nullopt);
    }

    void aTokenRefusedForGoodSignsOutLocally()
    {
        const dev::Integration& connection = onlyConnection();
        // Written before start-up so that tile "a" exists and can be seen to change to asking for
        // a sign-in.
        writeLayout({ metricWidget(u"a"_s, connection.provider, connection.id, connection.availableMetrics.first()) });
        startSignedIn(false);
        AppEnvironment& env = *m_env;
        // Makes sure there is a count to lose; otherwise the zero expected at the end would prove
        // nothing.
        QVERIFY(m_port->inputs.constLast().unreadAlertCount > 0);
        m_server->backend().revokeAllTokens();

        nextPoll();

        // Only the sign-in state is waited for. The checks after it don't wait, so the feed, the
        // pump and the port's inputs have to be settled by the time the sign-out is seen.
        QTRY_VERIFY(!env.signInSession().isSignedIn());
        QVERIFY(!m_port->inputs.constLast().isSignedIn);
        QVERIFY(!env.alertCentre().alertFeed());
        QVERIFY(!env.alertCentre().isAlertPumpRunning());
        QCOMPARE(run(env.auth().token()), std::nullopt);
        QCOMPARE(
            env.refresher().states(), (AppEnvironment::TileStates { { u"a"_s, TileState::needsSetup(u"Sign in"_s) } }));
        QCOMPARE(m_port->inputs.constLast().unreadAlertCount, 0);
        // The server no longer knows the token: nothing to revoke.
        QVERIFY(m_server->requests(u"POST"_s, u"v1/desktop/revoke"_s).isEmpty());
    }

    void pollingCadenceFollowsTheServerAndTheGate()
    {
        startSignedIn(true);
        AppEnvironment& env = *m_env;
        // The cadence is read from the polling feed itself, not through the type alertFeed()
        // returns. The cast gives null for another kind of feed, and the check below stops the
        // test before it is used.
        auto* feed = dynamic_cast<PollingAlertFeed*>(env.alertCentre().alertFeed());
        QVERIFY(feed);
        // The server's floor of 120 s came with the cursor and replaced the coordinator's 300 s.
        QCOMPARE(feed->cadence(), Cadence::every(std::chrono::seconds(120)));

        // The gate's reports go through the coordinator's own floor.
        EnergyConditions locked = env.gate().conditions();
        // Calls the gate's change handler by hand with a changed copy of its conditions, as if the
        // screen had been locked.
        locked.screenLocked = true;
        env.gate().onChange()(locked);
        QCOMPARE(feed->cadence(), Cadence::suspended());
        env.gate().onChange()(EnergyConditions());
        // Over this test the cadence goes from 120 s to suspended and then to 300 s: unlocking
        // brings back the coordinator's floor, not the server's value from before.
        QCOMPARE(feed->cadence(), Cadence::every(std::chrono::seconds(300)));
    }

    void startAlertsSignedOutStartsNothing()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        // Attached before startAlerts so that a feed set up and dropped again within the call
        // would be counted too.
        QSignalSpy feedChanges(&env.alertCentre(), &AlertCentre::alertFeedChanged);

        env.alertCentre().startAlerts();

        QVERIFY(!env.alertCentre().alertFeed());
        QVERIFY(!env.alertCentre().isAlertPumpRunning());
        QCOMPARE(feedChanges.count(), 0);
        // Leaves time for a stray request to reach the server before checking that there was none.
        QTest::qWait(50);
        QVERIFY(m_server->requests().isEmpty());
    }

    // ----- Notification settings

    void switchingASubscription()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        signIn();
        run(env.alertCentre().loadAlertSettings());
        QVERIFY(env.alertCentre().alertSettings().has_value());
        const AlertSettings loaded = *env.alertCentre().alertSettings();
        QVERIFY(!loaded.subscriptions.isEmpty());
        const AlertSubscription target = loaded.subscriptions.constFirst();
        // A subscription is found by connection and type together.
        QCOMPARE(env.alertCentre().subscription(target.integrationId, target.typeId), std::optional(target));

        // Saved: the server's answer, with its new revision, wins.
        run(env.alertCentre().setSubscriptionEnabled(!target.enabled, target.integrationId, target.typeId));
        QCOMPARE(env.alertCentre().subscription(target.integrationId, target.typeId)->enabled, !target.enabled);
        QCOMPARE(env.alertCentre().alertSettings()->revision, loaded.revision + 1);

        // Not saved: the toggle moves, then moves back, and the problem line says so.
        const AlertSettings saved = *env.alertCentre().alertSettings();
        m_server->script(u"PUT"_s, u"v1/notifications/settings"_s, dev::ScriptedAnswer::problem(500, u"x"_s, u"x"_s));
        // The expected warning is part of the test: Qt Test fails it if no message matches. The
        // pattern is anchored at the start only, leaving the rest of the error text open.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(u"^could not save the notification settings: server\\(status: 500"_s));
        QList<bool> seen;
        // Context object for the connection. The lambda holds references to locals, and this
        // object, declared after the list it fills, is destroyed first and takes the connection
        // with it.
        const QObject watching;
        connect(&env.alertCentre(), &AlertCentre::alertSettingsChanged, &watching, [&env, &seen, &target] {
            seen.append(env.alertCentre().subscription(target.integrationId, target.typeId)->enabled);
        });
        run(env.alertCentre().setSubscriptionEnabled(target.enabled, target.integrationId, target.typeId));
        // The save above flipped the subscription, so asking for target.enabled is a change again.
        // If it was on at first, it is now off, and the list reads on, then off.
        QCOMPARE(seen, (QList<bool> { target.enabled, !target.enabled }));
        QCOMPARE(env.alertCentre().alertSettings(), std::optional(saved));
        QCOMPARE(env.alertCentre().alertsProblem(), std::optional(u"Couldn't save that. Try again."_s));

        // A type without a subscription is not switched on from here.
        const qsizetype puts = m_server->requests(u"PUT"_s, u"v1/notifications/settings"_s).size();
        run(env.alertCentre().setSubscriptionEnabled(true, target.integrationId, u"no_such_type"_s));
        QCOMPARE(env.alertCentre().alertSettings(), std::optional(saved));
        QCOMPARE(m_server->requests(u"PUT"_s, u"v1/notifications/settings"_s).size(), puts);
        QCOMPARE(env.alertCentre().subscription(target.integrationId, u"no_such_type"_s), std::nullopt);
    }

    void savingSettingsAndItsRevert()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        signIn();
        run(env.alertCentre().loadAlertSettings());
        const AlertSettings loaded = *env.alertCentre().alertSettings();
        AlertSettings quiet = loaded;
        quiet.quietFromMinute = 60;
        quiet.quietToMinute = 120;

        run(env.alertCentre().updateAlertSettings(quiet));
        AlertSettings expected = quiet;
        // Saving sends the loaded revision and the server answers with the next one, so the
        // expected settings differ from those sent in that field alone.
        expected.revision = loaded.revision + 1;
        QCOMPARE(env.alertCentre().alertSettings(), std::optional(expected));
        QCOMPARE(env.alertCentre().alertsProblem(), std::nullopt);

        AlertSettings off = expected;
        off.enabled = false;
        // A dropped connection gives no HTTP status at all, yet has to end like the refused save
        // in the test above: same revert, same problem line.
        m_server->script(u"PUT"_s, u"v1/notifications/settings"_s, dev::ScriptedAnswer::dropConnection());
        QList<std::optional<AlertSettings>> seen;
        const QObject watching;
        connect(&env.alertCentre(), &AlertCentre::alertSettingsChanged, &watching,
            [&env, &seen] { seen.append(env.alertCentre().alertSettings()); });
        run(env.alertCentre().updateAlertSettings(off));
        // Whole settings are compared, so the revert has to restore the revision as well as the
        // switch.
        QCOMPARE(seen, (QList<std::optional<AlertSettings>> { off, expected }));
        QCOMPARE(env.alertCentre().alertsProblem(), std::optional(u"Couldn't save that. Try again."_s));

        // A failed load keeps the settings and says why.
        m_server->script(u"GET"_s, u"v1/notifications/settings"_s, dev::ScriptedAnswer::problem(503, u"x"_s, u"x"_s));
        // Clears what the failed save left behind, so that the problem checked below can come only
        // from the load.
        CoordinatorTestAccess::setAlertsProblem(env, std::nullopt);
        run(env.alertCentre().loadAlertSettings());
        QCOMPARE(env.alertCentre().alertSettings(), std::optional(expected));
        QCOMPARE(env.alertCentre().alertsProblem(), std::optional(u"Couldn't load notifications."_s));
    }

    // Answers that arrive after a newer save began do not undo what it shows.
    void aSaveStandsAgainstOlderAnswers()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        signIn();
        run(env.alertCentre().loadAlertSettings());
        const AlertSettings loaded = *env.alertCentre().alertSettings();
        const QString path = u"v1/notifications/settings"_s;
        AlertSettings flipped = loaded;
        flipped.enabled = !loaded.enabled;

        // A load asked for before the save, answered with the old settings after it.
        m_server->clearRequests();
        // The body is fixed here, from the settings before the save, and held back for 300 ms so
        // that the save can finish first.
        m_server->script(u"GET"_s, path, dev::ScriptedAnswer::reply(200, loaded.toJson()).withDelay(300ms));
        // The task starts running when it is called and is kept to be awaited later. Waiting for
        // its request to arrive fixes the order: load sent, save sent and answered, load answered.
        QCoro::Task<void> load = env.alertCentre().loadAlertSettings();
        QTRY_COMPARE(m_server->requests(u"GET"_s, path).size(), 1);
        run(env.alertCentre().updateAlertSettings(flipped));
        run(std::move(load));
        QCOMPARE(env.alertCentre().alertSettings()->enabled, flipped.enabled);
        // One step past the loaded revision: the save's answer is still in place after the late
        // load brought the old one.
        QCOMPARE(env.alertCentre().alertSettings()->revision, loaded.revision + 1);

        // An earlier save failing after a later one went through.
        const AlertSettings saved = *env.alertCentre().alertSettings();
        AlertSettings first = saved;
        first.quietFromMinute = 60;
        first.quietToMinute = 120;
        // Built on the first save, so it carries the quiet minutes too. That lets the checks below
        // tell whether the first save's failure rolled anything back.
        AlertSettings second = first;
        second.enabled = !first.enabled;
        m_server->clearRequests();
        // Taken by the first PUT only; the second goes to the backend and succeeds while this
        // answer is still held back.
        m_server->script(u"PUT"_s, path, dev::ScriptedAnswer::reply(500).withDelay(300ms));
        QCoro::Task<void> failing = env.alertCentre().updateAlertSettings(first);
        QTRY_COMPARE(m_server->requests(u"PUT"_s, path).size(), 1);
        run(env.alertCentre().updateAlertSettings(second));
        run(std::move(failing));
        QCOMPARE(env.alertCentre().alertSettings()->enabled, second.enabled);
        QCOMPARE(env.alertCentre().alertSettings()->quietFromMinute, std::optional<qint64>(60));
        // The failure of a save that a later one has replaced is not reported either, as the later
        // one went through.
        QCOMPARE(env.alertCentre().alertsProblem(), std::nullopt);
    }

    void definitionsOfAConnectionComeFromItsProvider()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        AlertDefinition failed;
        failed.id = u"payment_failed"_s;
        AlertDefinition refund;
        refund.id = u"refund_issued"_s;
        // The lookup has two steps, from connection to provider and from provider to its types.
        // The fixture data leaves a gap at each: "polar" has no types, and "int_unseen" has no
        // provider. Both give an empty list.
        CoordinatorTestAccess::setAlertDefinitions(env, { { u"stripe"_s, { failed, refund } } });
        CoordinatorTestAccess::setProviderByIntegration(
            env, { { u"int_s"_s, u"stripe"_s }, { u"int_p"_s, u"polar"_s } });

        QCOMPARE(
            env.alertCentre().alertDefinitionsForIntegration(u"int_s"_s), (QList<AlertDefinition> { failed, refund }));
        QVERIFY(env.alertCentre().alertDefinitionsForIntegration(u"int_p"_s).isEmpty()); // provider without types
        QVERIFY(env.alertCentre().alertDefinitionsForIntegration(u"int_unseen"_s).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAlerts)
#include "tst_alerts.moc"
