#pragma once

#include "environment_fixture.h"
#include "support/recording_sound_player.h"
#include "support/recording_url_opener.h"

#include <QByteArray>

namespace bl::test {

// The coordinator fixture with a recording browser and sound player, for start-up, sign-in and
// the alerts.
class StartupFixture : public EnvironmentFixture {
protected:
    AppEnvironment& makeRecordingEnvironment(QJsonObject info)
    {
        m_env.reset();
        m_opener.opened.clear();
        m_sounds.played.clear();
        AppEnvironment::Dependencies made = dependencies(std::move(info));
        made.urlOpener = &m_opener;
        made.sounds = &m_sounds;
        m_env = std::make_unique<AppEnvironment>(std::move(made));
        return *m_env;
    }
    AppEnvironment& makeRecordingEnvironment() { return makeRecordingEnvironment(serverInfo()); }

    RecordingUrlOpener m_opener;
    RecordingSoundPlayer m_sounds;
};

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : m_name(name)
    {
        qputenv(name, value);
    }
    ~ScopedVariable() { qunsetenv(m_name); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
};

} // namespace bl::test
