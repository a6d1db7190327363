#pragma once

#include "core/records/alert_sound_player.h"

#include <QString>

#include <optional>

namespace bl {

class SoundThemePlayer;

// The freedesktop sound-theme event that stands for each alert sound; nothing for none. Every sound
// has an event of its own.
std::optional<QString> soundThemeEvent(AlertSound sound);

// Alert sounds played as their sound-theme events on the desktop's player.
class ThemeAlertSoundPlayer final : public AlertSoundPlayer {
public:
    // `player` must outlive this object.
    explicit ThemeAlertSoundPlayer(SoundThemePlayer& player)
        : m_player(player)
    {
    }

    void play(AlertSound sound) override;

private:
    SoundThemePlayer& m_player;
};

} // namespace bl
