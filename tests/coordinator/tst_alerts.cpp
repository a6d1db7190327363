#include "backend/alert_feed.h"
#include "backend/api_error.h"
#include "backend/auth_store.h"
#include "core/logic/iso8601.h"
#include "core/stores/app_paths.h"
#include "startup_fixture.h"
#include "support/coordinator_test_access.h"
#include "support/coro.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>
#include <chrono>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString readPath = u"v1/notifications/read"_s;

// A Stripe alert that occurred at `when`.
NotchAlert sampleAlert(const QString& id, qint64 seq, const QDateTime& when)
{
    NotchAlert alert;
    alert.id = id;
    alert.seq = seq;
    alert.integrationId = u"int_a"_s;
    alert.provider = u"stripe"_s;
    alert.title = u"Payment received"_s;
    alert.occurredAt = ISO8601::format(when);
    alert.createdAt = alert.occurredAt;
    alert.alert = true;
    return alert;
}

qint64 serverUnread(const dev::DevServer& server)
{
    const QList<dev::Alert>& all = server.backend().alerts();
    return std::count_if(all.cbegin(), all.cend(), [](const dev::Alert& a) { return !a.read; });
}

QStringList bannerTitles(const RecordingNotchPort& port)
{
    QStringList titles;
    for (const RecordingNotchPort::Banner& banner : port.banners)
        titles.append(banner.alert.title);
    return titles;
}

} // namespace

Q_DECLARE_METATYPE(std::exception_ptr)

class TestAlerts : public QObject, StartupFixture {
    Q_OBJECT

    // Signed in and started against the server, the feed's first poll answered. Caught up: the
    // inbox already holds everything the server has, so that poll brings no page.
    void startSignedIn(bool caughtUp)
    {
        if (caughtUp) {
            AlertInbox::File file;
            file.cursor = m_server->backend().alerts().constLast().seq;
            QVERIFY(QDir().mkpath(QFileInfo(AppPaths::alertsFile()).path()));
            AlertInbox::write(file, AppPaths::alertsFile());
        }
        AppEnvironment& env = makeRecordingEnvironment();
        run(env.auth().saveToken(m_server->issueToken()));
        m_clock.setNow(m_server->backend().now());
        run(env.start());
        QTRY_VERIFY(env.alertCentre().alertFeed() != nullptr);
        const auto* feed = dynamic_cast<PollingAlertFeed*>(env.alertCentre().alertFeed());
        QVERIFY(feed);
        // The cursor's answer carries the server's floor.
        QTRY_COMPARE(feed->serverFloor(), std::chrono::seconds(120));
        if (!caughtUp)
            QTRY_VERIFY(!env.alertCentre().alertSnapshot().alerts.isEmpty());
        QTRY_VERIFY(env.alertCentre().alertSettings().has_value());
        AppSettings settings = env.preferences().settings();
        settings.alertSound = AlertSound::pop;
        CoordinatorTestAccess::setSettings(env, settings);
        m_port->banners.clear();
        m_port->calls.clear();
        m_sounds.played.clear();
        m_server->clearRequests();
    }

    // Lets the feed poll once more.
    void nextPoll() { m_clock.advance(400s); }

private slots:
    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    // ----- The feed and the pump

    void threeFreshAlertsAreAnnouncedOneByOne()
    {
        startSignedIn(true);
        AppEnvironment& env = *m_env;
        QStringList added;
        for (int k = 0; k < 3; ++k) {
            m_server->backend().addAlert();
            added.append(m_server->backend().alerts().constLast().id);
        }

        nextPoll();

        QTRY_COMPARE(m_port->banners.size(), 3);
        QStringList shown;
        for (const RecordingNotchPort::Banner& banner : std::as_const(m_port->banners)) {
            shown.append(banner.alert.id);
            QCOMPARE(banner.seconds, 4.0);
        }
        // In the page's order, newest first.
        std::reverse(added.begin(), added.end());
        QCOMPARE(shown, added);
        QCOMPARE(m_sounds.played, (QList<AlertSound> { AlertSound::pop, AlertSound::pop, AlertSound::pop }));
        QCOMPARE(env.alertCentre().alertSnapshot().alerts.size(), 3);
        QCOMPARE(env.alertCentre().alertSnapshot().unread, 3);
        QCOMPARE(m_port->inputs.constLast().unreadAlertCount, 3);
    }

    void manyOrTruncatedArrivalsGiveOneSummary_data()
    {
        QTest::addColumn<int>("fresh");
        QTest::addColumn<std::optional<qint64>>("truncatedUnread"); // a truncated page saying so
        QTest::newRow("four fresh alerts") << 4 << std::optional<qint64>();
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
        const qint64 unread = truncatedUnread.value_or(serverUnread(*m_server));

        nextPoll();

        QTRY_VERIFY(!env.alertCentre().alertSnapshot().alerts.isEmpty());
        QTest::qWait(50);
        if (unread == 0) {
            QVERIFY(m_port->banners.isEmpty());
            QVERIFY(m_sounds.played.isEmpty());
            return;
        }
        QCOMPARE(bannerTitles(*m_port), QStringList { u"%1 notifications while you were away"_s.arg(unread) });
        const NotchAlert& summary = m_port->banners.constFirst().alert;
        QCOMPARE(summary.id, u"summary"_s);
        QCOMPARE(summary.body, std::optional(u"Open the notch to catch up."_s));
        QCOMPARE(summary.provider, u"unknown"_s);
        QCOMPARE(summary.integrationId, std::nullopt);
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
        QTest::newRow("silent") << true << qint64(1) << AlertSound::none << 2 << 0;
        QTest::newRow("banners off") << false << qint64(7) << AlertSound::glass << 0 << 0;
        QTest::newRow("no time to show") << true << qint64(0) << AlertSound::glass << 0 << 0;
    }

    void bannerSettingsDecideWhatIsAnnounced()
    {
        QFETCH(bool, enabled);
        QFETCH(qint64, seconds);
        QFETCH(AlertSound, sound);
        QFETCH(int, banners);
        QFETCH(int, sounds);
        AppEnvironment& env = makeRecordingEnvironment();
        AppSettings settings = env.preferences().settings();
        settings.alertBannersEnabled = enabled;
        settings.alertBannerSeconds = seconds;
        settings.alertSound = sound;
        CoordinatorTestAccess::setSettings(env, settings);
        CoordinatorTestAccess::setAlertsProblem(env, u"Couldn't check for notifications."_s);
        AlertMergeOutcome outcome;
        outcome.arrived = { sampleAlert(u"x"_s, 2, m_clock.now()), sampleAlert(u"y"_s, 1, m_clock.now()) };
        outcome.snapshot.alerts = outcome.arrived;
        outcome.snapshot.unread = 7;

        env.alertCentre().presentNewAlerts(outcome, AlertFeedPage());

        // Published whatever the settings.
        QCOMPARE(env.alertCentre().alertSnapshot(), outcome.snapshot);
        QCOMPARE(env.alertCentre().alertsProblem(), std::nullopt);
        QCOMPARE(m_port->inputs.constLast().unreadAlertCount, 7);
        QCOMPARE(m_port->banners.size(), banners);
        for (const RecordingNotchPort::Banner& banner : std::as_const(m_port->banners))
            QCOMPARE(banner.seconds, double(seconds));
        QCOMPARE(m_sounds.played.size(), sounds);
    }

    void aProblemShowsUntilThePageAfterIt()
    {
        startSignedIn(true);
        AppEnvironment& env = *m_env;
        m_server->script(
            u"GET"_s, u"v1/notifications/cursor"_s, dev::ScriptedAnswer::problem(503, u"down"_s, u"Down"_s));

        nextPoll();

        QTRY_COMPARE(env.alertCentre().alertsProblem(), std::optional(u"Couldn't check for notifications."_s));
        m_server->backend().addAlert();
        nextPoll();
        QTRY_COMPARE(env.alertCentre().alertSnapshot().alerts.size(), 1);
        QCOMPARE(env.alertCentre().alertsProblem(), std::nullopt);
    }

    void aTokenRefusedForGoodSignsOutLocally()
    {
        const dev::Integration& connection = onlyConnection();
        writeLayout({ metricWidget(u"a"_s, connection.provider, connection.id, connection.availableMetrics.first()) });
        startSignedIn(false);
        AppEnvironment& env = *m_env;
        QVERIFY(m_port->inputs.constLast().unreadAlertCount > 0);
        m_server->backend().revokeAllTokens();

        nextPoll();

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
        auto* feed = dynamic_cast<PollingAlertFeed*>(env.alertCentre().alertFeed());
        QVERIFY(feed);
        // The server's floor of 120 s came with the cursor and replaced the coordinator's 300 s.
        QCOMPARE(feed->cadence(), Cadence::every(std::chrono::seconds(120)));

        // The gate's reports go through the coordinator's own floor.
        EnergyConditions locked = env.gate().conditions();
        locked.screenLocked = true;
        env.gate().onChange()(locked);
        QCOMPARE(feed->cadence(), Cadence::suspended());
        env.gate().onChange()(EnergyConditions());
        QCOMPARE(feed->cadence(), Cadence::every(std::chrono::seconds(300)));
    }

    void startAlertsSignedOutStartsNothing()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        QSignalSpy feedChanges(&env.alertCentre(), &AlertCentre::alertFeedChanged);

        env.alertCentre().startAlerts();

        QVERIFY(!env.alertCentre().alertFeed());
        QVERIFY(!env.alertCentre().isAlertPumpRunning());
        QCOMPARE(feedChanges.count(), 0);
        QTest::qWait(50);
        QVERIFY(m_server->requests().isEmpty());
    }

    // ----- Alert-centre actions

    void markingReadChangesTheInboxFirstAndTellsTheServer()
    {
        startSignedIn(false);
        AppEnvironment& env = *m_env;
        const AlertSnapshot before = env.alertCentre().alertSnapshot();
        const auto unread
            = std::find_if(before.alerts.cbegin(), before.alerts.cend(), [](const NotchAlert& a) { return !a.read; });
        QVERIFY(unread != before.alerts.cend());

        run(env.alertCentre().markRead({ unread->id }));

        QCOMPARE(env.alertCentre().alertSnapshot().unread, before.unread - 1);
        QCOMPARE(m_port->inputs.constLast().unreadAlertCount, before.unread - 1);
        QList<dev::RecordedRequest> sent = m_server->requests(u"POST"_s, readPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.constFirst().json()[u"ids"_s].toArray(), QJsonArray { unread->id });

        // An empty list is sent all the same.
        run(env.alertCentre().markRead({}));
        sent = m_server->requests(u"POST"_s, readPath);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.constLast().json()[u"ids"_s].toArray(), QJsonArray());
    }

    void aRefusedReadMarkStaysLocalAndIsLogged()
    {
        startSignedIn(false);
        AppEnvironment& env = *m_env;
        m_server->script(u"POST"_s, readPath, dev::ScriptedAnswer::problem(500, u"x"_s, u"x"_s).sticky());

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^could not mark alerts read: server\\(status: 500"_s));
        run(env.alertCentre().markRead({}));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(u"^could not mark all alerts read: server\\(status: 500"_s));
        run(env.alertCentre().markAllRead(std::nullopt));

        QCOMPARE(env.alertCentre().alertSnapshot().unread, 0);
        QCOMPARE(m_server->requests(u"POST"_s, readPath).size(), 2);
    }

    void markingOneConnectionReadSendsItsUnreadOnly()
    {
        startSignedIn(false);
        AppEnvironment& env = *m_env;
        const AlertSnapshot before = env.alertCentre().alertSnapshot();
        const auto withUnread = std::find_if(before.connections.cbegin(), before.connections.cend(),
            [](const AlertConnectionSummary& c) { return c.unread > 0 && c.integrationId; });
        QVERIFY(withUnread != before.connections.cend());
        const QString integration = *withUnread->integrationId;
        QJsonArray expected;
        for (const NotchAlert& alert : before.alerts) {
            if (alert.integrationId == integration && !alert.read)
                expected.append(alert.id);
        }

        run(env.alertCentre().markAllRead(integration));

        QCOMPARE(env.alertCentre().alertSnapshot().unread, before.unread - withUnread->unread);
        QCOMPARE(m_port->inputs.constLast().unreadAlertCount, env.alertCentre().alertSnapshot().unread);
        QList<dev::RecordedRequest> sent = m_server->requests(u"POST"_s, readPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.constFirst().json()[u"ids"_s].toArray(), expected);

        // Nothing unread left there: the inbox is published again, the server hears nothing.
        CoordinatorTestAccess::setAlertsProblem(env, u"stale"_s);
        run(env.alertCentre().markAllRead(integration));
        QCOMPARE(env.alertCentre().alertsProblem(), std::nullopt);
        QCOMPARE(m_server->requests(u"POST"_s, readPath).size(), 1);
    }

    void markingAllReadSendsTheCursor_data()
    {
        QTest::addColumn<bool>("polled");
        QTest::newRow("inbox holds the server's alerts") << true;
        QTest::newRow("nothing fetched yet") << false;
    }

    void markingAllReadSendsTheCursor()
    {
        QFETCH(bool, polled);
        AppEnvironment* env = nullptr;
        if (polled) {
            startSignedIn(false);
            env = m_env.get();
        } else {
            // Signed in, never polled: the cursor is 0.
            env = &makeRecordingEnvironment();
            signIn();
        }
        const qint64 cursor = env->alerts().cursor();

        run(env->alertCentre().markAllRead(std::nullopt));

        QCOMPARE(env->alertCentre().alertSnapshot().unread, 0);
        QCOMPARE(m_port->inputs.constLast().unreadAlertCount, 0);
        const QList<dev::RecordedRequest> sent = m_server->requests(u"POST"_s, readPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.constFirst().json()[u"upToSeq"_s].toInteger(-1), cursor);
        if (polled)
            QCOMPARE(serverUnread(*m_server), 0);
    }

    void loadingEarlierAlertsAsksBeforeTheOldest()
    {
        m_clock.setNow(m_server->backend().now());
        AppEnvironment& env = makeRecordingEnvironment();
        signIn();
        AlertFeedPage shown;
        shown.seq = 412;
        const QDateTime earlier = m_clock.now().addSecs(-3600);
        shown.items = { sampleAlert(u"a"_s, 412, earlier), sampleAlert(u"b"_s, 398, earlier),
            sampleAlert(u"c"_s, 405, earlier) };
        shown.hasMore = true;
        CoordinatorTestAccess::setAlertSnapshot(env, env.alerts().merge(shown).snapshot);

        run(env.alertCentre().loadEarlierAlerts());

        const QList<dev::RecordedRequest> asked = m_server->requests(u"GET"_s, u"v1/notifications"_s);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.constFirst().queryValue(u"before"_s), std::optional(u"398"_s));
        QCOMPARE(asked.constFirst().queryValue(u"limit"_s), std::optional(u"50"_s));
        QCOMPARE(asked.constFirst().queryValue(u"since"_s), std::nullopt);
        // The server's alerts all come before 398, 50 of them at most.
        const qsizetype older = std::min<qsizetype>(m_server->backend().alerts().size(), 50);
        QCOMPARE(env.alertCentre().alertSnapshot().alerts.size(), 3 + older);
        QCOMPARE(env.alertCentre().alertSnapshot().cursor, 412);

        // Nothing more to fetch: nothing is asked.
        AlertSnapshot done = env.alertCentre().alertSnapshot();
        done.hasMore = false;
        CoordinatorTestAccess::setAlertSnapshot(env, done);
        run(env.alertCentre().loadEarlierAlerts());
        QCOMPARE(m_server->requests(u"GET"_s, u"v1/notifications"_s).size(), 1);
    }

    void aFailedEarlierPageSaysWhy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("problem");
        QTest::newRow("server") << 503 << u"Couldn't load notifications."_s;
        QTest::newRow("rate limited") << 429 << u"Too many requests. Try again shortly."_s;
    }

    void aFailedEarlierPageSaysWhy()
    {
        QFETCH(int, status);
        QFETCH(QString, problem);
        AppEnvironment& env = makeRecordingEnvironment();
        signIn();
        AlertFeedPage shown;
        shown.seq = 5;
        shown.items = { sampleAlert(u"a"_s, 5, m_clock.now().addSecs(-3600)) };
        shown.hasMore = true;
        const AlertSnapshot before = env.alerts().merge(shown).snapshot;
        CoordinatorTestAccess::setAlertSnapshot(env, before);
        m_server->script(
            u"GET"_s, u"v1/notifications"_s, dev::ScriptedAnswer::problem(status, u"x"_s, u"x"_s).withRetryAfter("5"));

        run(env.alertCentre().loadEarlierAlerts());

        QCOMPARE(env.alertCentre().alertsProblem(), std::optional(problem));
        QCOMPARE(env.alertCentre().alertSnapshot(), before);
    }

    void problemSentences_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("sentence");
        const auto row = [](const char* name, const auto& error, const QString& sentence) {
            QTest::newRow(name) << std::make_exception_ptr(error) << sentence;
        };
        row("rate limited", APIError::rateLimited(0), u"Too many requests. Try again shortly."_s);
        row("unauthorized", APIError::unauthorized(), u"Sign in to see notifications."_s);
        row("offline", APIError::offline(), u"You're offline."_s);
        row("server", APIError::server(500), u"Couldn't load notifications."_s);
        row("transport", APIError::transport(u"reset"_s), u"Couldn't load notifications."_s);
        row("decoding", APIError::decoding(u"bad"_s), u"Couldn't load notifications."_s);
        row("not a backend error", std::runtime_error("x"), u"Couldn't load notifications."_s);
    }

    void problemSentences()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, sentence);
        QCOMPARE(AlertCentre::alertsProblemMessage(error), sentence);
    }

    void refreshingPollsAtOnceAndNeverTwice()
    {
        // No feed (signed out): loading goes on and off without waiting.
        AppEnvironment& idle = makeRecordingEnvironment();
        QSignalSpy loading(&idle.alertCentre(), &AlertCentre::alertsLoadingChanged);
        run(idle.alertCentre().refreshAlerts());
        QCOMPARE(loading.count(), 2);
        QVERIFY(!idle.alertCentre().alertsLoading());

        startSignedIn(true);
        AppEnvironment& env = *m_env;
        m_clock.advance(3s); // past the feed's 2-second guard
        m_server->script(u"GET"_s, u"v1/notifications/cursor"_s, dev::ScriptedAnswer::delayed(100ms));
        QCoro::Task<void> first = env.alertCentre().refreshAlerts();
        QVERIFY(env.alertCentre().alertsLoading());
        run(env.alertCentre().refreshAlerts()); // returns at once while the first runs
        QVERIFY(env.alertCentre().alertsLoading());
        run(std::move(first));
        QVERIFY(!env.alertCentre().alertsLoading());
        QCOMPARE(m_server->requests(u"GET"_s, u"v1/notifications/cursor"_s).size(), 1);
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
        QCOMPARE(env.alertCentre().subscription(target.integrationId, target.typeId), std::optional(target));

        // Saved: the server's answer, with its new revision, wins.
        run(env.alertCentre().setSubscriptionEnabled(!target.enabled, target.integrationId, target.typeId));
        QCOMPARE(env.alertCentre().subscription(target.integrationId, target.typeId)->enabled, !target.enabled);
        QCOMPARE(env.alertCentre().alertSettings()->revision, loaded.revision + 1);

        // Not saved: the toggle moves, then moves back, and the problem line says so.
        const AlertSettings saved = *env.alertCentre().alertSettings();
        m_server->script(u"PUT"_s, u"v1/notifications/settings"_s, dev::ScriptedAnswer::problem(500, u"x"_s, u"x"_s));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(u"^could not save the notification settings: server\\(status: 500"_s));
        QList<bool> seen;
        const QObject watching;
        connect(&env.alertCentre(), &AlertCentre::alertSettingsChanged, &watching, [&env, &seen, &target] {
            seen.append(env.alertCentre().subscription(target.integrationId, target.typeId)->enabled);
        });
        run(env.alertCentre().setSubscriptionEnabled(target.enabled, target.integrationId, target.typeId));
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
        expected.revision = loaded.revision + 1;
        QCOMPARE(env.alertCentre().alertSettings(), std::optional(expected));
        QCOMPARE(env.alertCentre().alertsProblem(), std::nullopt);

        AlertSettings off = expected;
        off.enabled = false;
        m_server->script(u"PUT"_s, u"v1/notifications/settings"_s, dev::ScriptedAnswer::dropConnection());
        QList<std::optional<AlertSettings>> seen;
        const QObject watching;
        connect(&env.alertCentre(), &AlertCentre::alertSettingsChanged, &watching,
            [&env, &seen] { seen.append(env.alertCentre().alertSettings()); });
        run(env.alertCentre().updateAlertSettings(off));
        QCOMPARE(seen, (QList<std::optional<AlertSettings>> { off, expected }));
        QCOMPARE(env.alertCentre().alertsProblem(), std::optional(u"Couldn't save that. Try again."_s));

        // A failed load keeps the settings and says why.
        m_server->script(u"GET"_s, u"v1/notifications/settings"_s, dev::ScriptedAnswer::problem(503, u"x"_s, u"x"_s));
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
        m_server->script(u"GET"_s, path, dev::ScriptedAnswer::reply(200, loaded.toJson()).withDelay(300ms));
        QCoro::Task<void> load = env.alertCentre().loadAlertSettings();
        QTRY_COMPARE(m_server->requests(u"GET"_s, path).size(), 1);
        run(env.alertCentre().updateAlertSettings(flipped));
        run(std::move(load));
        QCOMPARE(env.alertCentre().alertSettings()->enabled, flipped.enabled);
        QCOMPARE(env.alertCentre().alertSettings()->revision, loaded.revision + 1);

        // An earlier save failing after a later one went through.
        const AlertSettings saved = *env.alertCentre().alertSettings();
        AlertSettings first = saved;
        first.quietFromMinute = 60;
        first.quietToMinute = 120;
        AlertSettings second = first;
        second.enabled = !first.enabled;
        m_server->clearRequests();
        m_server->script(u"PUT"_s, path, dev::ScriptedAnswer::reply(500).withDelay(300ms));
        QCoro::Task<void> failing = env.alertCentre().updateAlertSettings(first);
        QTRY_COMPARE(m_server->requests(u"PUT"_s, path).size(), 1);
        run(env.alertCentre().updateAlertSettings(second));
        run(std::move(failing));
        QCOMPARE(env.alertCentre().alertSettings()->enabled, second.enabled);
        QCOMPARE(env.alertCentre().alertSettings()->quietFromMinute, std::optional<qint64>(60));
        QCOMPARE(env.alertCentre().alertsProblem(), std::nullopt);
    }

    void definitionsOfAConnectionComeFromItsProvider()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        AlertDefinition failed;
        failed.id = u"payment_failed"_s;
        AlertDefinition refund;
        refund.id = u"refund_issued"_s;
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
