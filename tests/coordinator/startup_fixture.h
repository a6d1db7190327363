#pragma once

#include "environment_fixture.h"
#include "support/coro.h"
#include "support/recording_sound_player.h"
#include "support/recording_url_opener.h"
#include "support/scoped_variable.h"

#include <QByteArray>
#include <QtTest>

namespace bl::test {

// The coordinator fixture with a recording browser and sound player, for start-up, sign-in and
// the alerts.
class StartupFixture : public EnvironmentFixture {
protected:
    AppEnvironment& makeRecordingEnvironment(QJsonObject info, ActivitySources activity = {})
    {
        m_env.reset();
        m_opener.opened.clear();
        m_opener.accepts = true;
        m_sounds.played.clear();
        AppEnvironment::Dependencies made = dependencies(std::move(info));
        made.urlOpener = &m_opener;
        made.sounds = &m_sounds;
        made.activity = std::move(activity);
        m_env = std::make_unique<AppEnvironment>(std::move(made));
        return *m_env;
    }
    AppEnvironment& makeRecordingEnvironment() { return makeRecordingEnvironment(serverInfo()); }

    // Signed in against the server, with the feed's first page and the alert settings loaded; the
    // requests so far are forgotten.
    AppEnvironment& startSignedInWithAlerts()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        run(env.auth().saveToken(m_server->issueToken()));
        m_clock.setNow(m_server->backend().now());
        run(env.start());
        // Wait for the first page: a later one would clear a problem line a test looks for.
        [&] { QTRY_VERIFY(!env.alertCentre().alertSnapshot().alerts.isEmpty()); }();
        [&] { QTRY_VERIFY(env.alertCentre().alertSettings().has_value()); }();
        m_server->clearRequests();
        return env;
    }

    RecordingUrlOpener m_opener;
    RecordingSoundPlayer m_sounds;
};

} // namespace bl::test
