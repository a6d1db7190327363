// The alert centre across restarts and sign-ins: what the stored inbox shows before the feed has
// polled, and that a new sign-in never shows the inbox of the one before.
#include "backend/alert_feed.h"
#include "backend/auth_store.h"
#include "startup_fixture.h"
#include "support/coro.h"

#include <QJsonObject>
#include <QtTest>

#include <algorithm>
#include <optional>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

class TestAlertInboxSessions : public QObject, StartupFixture {
    Q_OBJECT

    // A snapshot the coordinator published, and whether the feed had asked the server anything
    // by then.
    struct Published {
        AlertSnapshot snapshot;
        bool polled = false;
    };

    // Records every snapshot the coordinator publishes from now on.
    void recordPublished(AppEnvironment& env, QList<Published>& into)
    {
        connect(&env.alertCentre(), &AlertCentre::alertSnapshotChanged, &env, [this, &env, &into] {
            into.append({ env.alertCentre().alertSnapshot(),
                !m_server->requests(u"GET"_s, u"v1/notifications/cursor"_s).isEmpty() });
        });
    }

    // A new coordinator over the same home (a restart), with `token` in its keyring.
    AppEnvironment& restartWith(const QString& token)
    {
        AppEnvironment& env = makeRecordingEnvironment();
        run(env.auth().saveToken(token));
        m_clock.setNow(m_server->backend().now());
        m_server->clearRequests();
        return env;
    }

    void waitForFirstPoll(AppEnvironment& env)
    {
        QTRY_VERIFY(env.alertCentre().alertFeed() != nullptr);
        QTRY_VERIFY(!m_server->requests(u"GET"_s, u"v1/notifications/cursor"_s).isEmpty());
        // Its answer, and a page if one were due.
        QTest::qWait(200);
    }

private slots:
    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    // The inbox is kept on disk so that the history survives a restart: with nothing newer on
    // the server it is all there is to show, and it shows at once, without announcing anything.
    void aRestartShowsTheStoredInbox()
    {
        const QString token = m_server->issueToken();
        AppEnvironment& first = startSignedInWithAlerts();
        const AlertSnapshot seen = first.alertCentre().alertSnapshot();
        QVERIFY(seen.unread > 1);
        // A read mark is part of what is kept.
        const auto unread = std::find_if(
            seen.alerts.cbegin(), seen.alerts.cend(), [](const NotchAlert& alert) { return !alert.read; });
        run(first.alertCentre().markRead({ unread->id }));
        const AlertSnapshot before = first.alertCentre().alertSnapshot();
        QCOMPARE(before.unread, seen.unread - 1);
        // As quitting does.
        first.alerts().flush();

        AppEnvironment& env = restartWith(token);
        QList<Published> published;
        recordPublished(env, published);
        run(env.start());
        waitForFirstPoll(env);

        QVERIFY(!published.isEmpty());
        QCOMPARE(published.constFirst().snapshot, before);
        QVERIFY2(!published.constFirst().polled, "the stored inbox shows before the feed polls");
        QCOMPARE(env.alertCentre().alertSnapshot(), before);
        QCOMPARE(m_port->inputs.constLast().unreadAlertCount, before.unread);
        // Nothing newer: no page was fetched, nothing arrived, nothing is announced.
        QVERIFY(m_server->requests(u"GET"_s, u"v1/notifications"_s).isEmpty());
        QVERIFY(m_port->banners.isEmpty());
        QVERIFY(m_sounds.played.isEmpty());
        QCOMPARE(env.alerts().cursor(), before.cursor);
    }

    // Sign-out empties the inbox and leaves the alert centre's last view as it was; the next
    // sign-in shows the emptied inbox before its feed polls, so an account that has nothing yet
    // never shows the alerts of the one before it.
    void aNewSignInShowsNoneOfTheFormerInbox_data()
    {
        QTest::addColumn<bool>("sameAccount");
        QTest::newRow("another account, nothing yet") << false;
        QTest::newRow("the same account again") << true;
    }

    void aNewSignInShowsNoneOfTheFormerInbox()
    {
        QFETCH(bool, sameAccount);
        AppEnvironment& env = startSignedInWithAlerts();
        const AlertSnapshot former = env.alertCentre().alertSnapshot();
        QVERIFY(!former.alerts.isEmpty());
        run(env.signInSession().signOut());
        QVERIFY(!env.signInSession().isSignedIn());
        QCOMPARE(m_port->inputs.constLast().unreadAlertCount, 0);
        if (!sameAccount) {
            m_server->script(u"GET"_s, u"v1/notifications/cursor"_s,
                dev::ScriptedAnswer::reply(
                    200, QJsonObject { { u"seq"_s, 0 }, { u"unread"_s, 0 }, { u"pollAfterSeconds"_s, 120 } })
                    .sticky());
        }
        m_server->clearRequests();
        m_port->banners.clear();
        m_sounds.played.clear();
        QList<Published> published;
        recordPublished(env, published);

        // The browser sign-in completed: the token is stored and start-up runs again.
        run(env.auth().saveToken(m_server->issueToken()));
        run(env.start());
        waitForFirstPoll(env);

        QVERIFY(!published.isEmpty());
        QCOMPARE(published.constFirst().snapshot, AlertSnapshot());
        QVERIFY(!published.constFirst().polled);
        if (sameAccount) {
            // Its alerts come back with the first page, from the start.
            QTRY_COMPARE(env.alertCentre().alertSnapshot().alerts.size(), former.alerts.size());
            QCOMPARE(m_port->inputs.constLast().unreadAlertCount, env.alertCentre().alertSnapshot().unread);
            return;
        }
        QCOMPARE(env.alertCentre().alertSnapshot(), AlertSnapshot());
        QCOMPARE(m_port->inputs.constLast().unreadAlertCount, 0);
        QVERIFY(m_server->requests(u"GET"_s, u"v1/notifications"_s).isEmpty());
        QVERIFY(m_port->banners.isEmpty());
        QVERIFY(m_sounds.played.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAlertInboxSessions)
#include "tst_alert_inbox_sessions.moc"
