#pragma once

#include "backend/alert_feed.h"
#include "backend/auth_store.h"
#include "core/logic/iso8601.h"
#include "core/stores/app_paths.h"
#include "startup_fixture.h"
#include "support/coordinator_test_access.h"
#include "support/coro.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>
#include <chrono>

namespace bl::test {

// A Stripe alert that occurred at `when`.
inline NotchAlert sampleAlert(const QString& id, qint64 seq, const QDateTime& when)
{
    using namespace Qt::StringLiterals;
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

inline qint64 serverUnread(const dev::DevServer& server)
{
    const QList<dev::Alert>& all = server.backend().alerts();
    return std::count_if(all.cbegin(), all.cend(), [](const dev::Alert& a) { return !a.read; });
}

// The start-up fixture signed in with the alert feed running.
class AlertFixture : public StartupFixture {
protected:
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
    void nextPoll()
    {
        using namespace std::chrono_literals;
        m_clock.advance(400s);
    }
};

} // namespace bl::test
