/*
 * Exercises what the alert centre does on request, against a test server that records each call. A
 * test signs in, asks for an action and then compares three places: the alert snapshot, the inputs
 * last pushed to the recording notch, and the requests the server received. Scripted answers stand
 * in for refusals and slow replies. Some tests plant a snapshot or a problem through the test
 * access class, to start from a state that a normal run would not give them directly.
 */
#include "alert_fixture.h"
#include "backend/api_error.h"
#include "backend/auth_store.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString readPath = u"v1/notifications/read"_s;

} // namespace

Q_DECLARE_METATYPE(std::exception_ptr)

// What the alert centre does when asked: marking read, earlier pages, problems and refreshes.
class TestAlertActions : public QObject, AlertFixture {
    Q_OBJECT

private slots:
    // Runs before each test and each table row, so no alerts, scripts or recorded requests carry
    // over.
    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    void markingReadChangesTheInboxFirstAndTellsTheServer()
    {
        startSignedIn(false);
        AppEnvironment& env = *m_env;
        // A copy from before the action, as the expected counts are worked out from it. The
        // iterator below points into this copy and stays valid when the centre publishes a new
        // snapshot.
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

    // The local mark is not rolled back when the server refuses: both calls reach the server, both
    // log a warning, and the inbox still shows nothing unread.
    void aRefusedReadMarkStaysLocalAndIsLogged()
    {
        startSignedIn(false);
        AppEnvironment& env = *m_env;
        // Sticky, because two requests follow and both must be refused.
        m_server->script(u"POST"_s, readPath, dev::ScriptedAnswer::problem(500, u"x"_s, u"x"_s).sticky());

        // Has to be announced before the call that logs it. The test also fails if the announced
        // warning does not come, so this doubles as the check that the refusal was logged.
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
        // The connection needs an integration id as well as unread alerts, because the optional id
        // is dereferenced below.
        const auto withUnread = std::find_if(before.connections.cbegin(), before.connections.cend(),
            [](const AlertConnectionSummary& c) { return c.unread > 0 && c.integrationId; });
        QVERIFY(withUnread != before.connections.cend());
        const QString integration = *withUnread->integrationId;
        QJsonArray expected;
        // Collected in snapshot order, since comparing JSON arrays takes the order of the ids into
        // account.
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
        // The planted problem is the evidence here. Its disappearance shows that the inbox was
        // published again, while the request count staying at 1 shows that the server was left
        // alone.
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
        // A pointer, because the two cases create the environment in different ways.
        AppEnvironment* env = nullptr;
        if (polled) {
            startSignedIn(false);
            env = m_env.get();
        } else {
            // Signed in, never polled: the cursor is 0.
            env = &makeRecordingEnvironment();
            signIn();
        }
        // Read before the call, so that the value sent is compared with the position the inbox had
        // when the user asked.
        const qint64 cursor = env->alerts().cursor();

        run(env->alertCentre().markAllRead(std::nullopt));

        QCOMPARE(env->alertCentre().alertSnapshot().unread, 0);
        QCOMPARE(m_port->inputs.constLast().unreadAlertCount, 0);
        const QList<dev::RecordedRequest> sent = m_server->requests(u"POST"_s, readPath);
        QCOMPARE(sent.size(), 1);
        // The fallback of -1 tells a missing field from a cursor of 0, which is a valid value in
        // the row without a poll.
        QCOMPARE(sent.constFirst().json()[u"upToSeq"_s].toInteger(-1), cursor);
        // Checked only after a poll: a cursor of 0 does not cover the server's alerts, so nothing
        // is claimed about them in the other row.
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
        // The lowest number is in the middle on purpose. Asking before 398 shows that the oldest
        // alert is found by its number; taking the last item would give 405.
        shown.items = { sampleAlert(u"a"_s, 412, earlier), sampleAlert(u"b"_s, 398, earlier),
            sampleAlert(u"c"_s, 405, earlier) };
        shown.hasMore = true;
        // Merging feeds the page to the alert store, and the snapshot that comes out is planted as
        // the one on show. The two must agree before an earlier page is added.
        CoordinatorTestAccess::setAlertSnapshot(env, env.alerts().merge(shown).snapshot);

        run(env.alertCentre().loadEarlierAlerts());

        const QList<dev::RecordedRequest> asked = m_server->requests(u"GET"_s, u"v1/notifications"_s);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.constFirst().queryValue(u"before"_s), std::optional(u"398"_s));
        QCOMPARE(asked.constFirst().queryValue(u"limit"_s), std::optional(u"50"_s));
        // An earlier page is bounded from above only, so the request must not carry the "since"
        // parameter too.
        QCOMPARE(asked.constFirst().queryValue(u"since"_s), std::nullopt);
        // The server's alerts all come before 398, 50 of them at most.
        const qsizetype older = std::min<qsizetype>(m_server->backend().alerts().size(), 50);
        QCOMPARE(env.alertCentre().alertSnapshot().alerts.size(), 3 + older);
        // Older alerts must not pull the cursor back, or the next poll would fetch again what is
        // already here.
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
        // Both statuses carry the same retry header, so the sentence expected in each row depends
        // on the status alone.
        m_server->script(
            u"GET"_s, u"v1/notifications"_s, dev::ScriptedAnswer::problem(status, u"x"_s, u"x"_s).withRetryAfter("5"));

        run(env.alertCentre().loadEarlierAlerts());

        QCOMPARE(env.alertCentre().alertsProblem(), std::optional(problem));
        // The whole snapshot must be as before, including hasMore, so the same page can be asked
        // for again.
        QCOMPARE(env.alertCentre().alertSnapshot(), before);
    }

    void problemSentences_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("sentence");
        // The generic parameter keeps the concrete type of each error. Taken as a base class, it
        // would be sliced when copied into the exception pointer, and the message would be chosen
        // for the wrong type.
        const auto row = [](const char* name, const auto& error, const QString& sentence) {
            QTest::newRow(name) << std::make_exception_ptr(error) << sentence;
        };
        row("rate limited", APIError::rateLimited(0), u"Too many requests. Try again shortly."_s);
        row("unauthorized", APIError::unauthorized(), u"Sign in to see notifications."_s);
        row("offline", APIError::offline(), u"You're offline."_s);
        row("server", APIError::server(500), u"Couldn't load notifications."_s);
        row("transport", APIError::transport(u"reset"_s), u"Couldn't load notifications."_s);
        row("decoding", APIError::decoding(u"bad"_s), u"Couldn't load notifications."_s);
        // An exception of a foreign type gets the general sentence and must not escape from the
        // function.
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
        // One change to loading and one back, even though there was nothing to fetch.
        QCOMPARE(loading.count(), 2);
        QVERIFY(!idle.alertCentre().alertsLoading());

        startSignedIn(true);
        AppEnvironment& env = *m_env;
        m_clock.advance(3s); // past the feed's 2-second guard
        // The delay keeps the first refresh open long enough for the second to arrive while it is
        // running.
        m_server->script(u"GET"_s, u"v1/notifications/cursor"_s, dev::ScriptedAnswer::delayed(100ms));
        // A QCoro task runs at once up to its first suspension, so the loading flag is already set
        // on the next line although nobody has awaited the task.
        QCoro::Task<void> first = env.alertCentre().refreshAlerts();
        QVERIFY(env.alertCentre().alertsLoading());
        run(env.alertCentre().refreshAlerts()); // returns at once while the first runs
        // The second call must not clear the flag on its way out, as it belongs to the refresh
        // still in progress.
        QVERIFY(env.alertCentre().alertsLoading());
        run(std::move(first));
        QVERIFY(!env.alertCentre().alertsLoading());
        // One request for two calls: the second refresh joined no queue and started no poll of its
        // own.
        QCOMPARE(m_server->requests(u"GET"_s, u"v1/notifications/cursor"_s).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAlertActions)
#include "tst_alert_actions.moc"
