/*
 * Fakes a sound output: calls are logged as text in the caller's list, while construction fixes
 * which ones fail.
 */
#pragma once

#include "platform/gui/sound_player.h"

#include <QSet>
#include <QStringList>

namespace bl::test {

// Records what the sound player asks of the sound server.
class RecordingSoundOutput final : public SoundOutput {
public:
    explicit RecordingSoundOutput(QStringList* calls, bool hasDevice = true, QSet<QString> failing = {})
        : m_calls(calls)
        , m_hasDevice(hasDevice)
        , m_failing(std::move(failing))
    {
    }

    bool open() override
    {
        m_calls->append(QStringLiteral("open"));
        return m_hasDevice;
    }
    std::optional<QString> play(const QString& event) override
    {
        // Logged before the failure check, so a refused event still shows: with "bell" in the
        // failing set, the list gains "play bell" and the caller gets "Not found".
        m_calls->append(QStringLiteral("play ") + event);
        if (m_failing.contains(event))
            return QStringLiteral("Not found");
        return std::nullopt;
    }
    void stop() override { m_calls->append(QStringLiteral("stop")); }

private:
    // Not owned and never checked for null; must outlive the calls made here.
    QStringList* m_calls;
    bool m_hasDevice;
    QSet<QString> m_failing;
};

} // namespace bl::test
