#include "app/alert_sounds.h"

#include "platform/gui/sound_player.h"

#include <array>

namespace bl {

namespace {

    struct Row {
        AlertSound sound;
        const char16_t* event;
    };

    // The closest event of the freedesktop theme to each sound's description.
    constexpr std::array<Row, 8> kEvents { {
        { AlertSound::tink, u"audio-volume-change" }, // a short tick
        { AlertSound::pop, u"message-new-instant" }, // a soft bubble
        { AlertSound::bottle, u"message" }, // a rounded blip
        { AlertSound::glass, u"dialog-information" }, // a chime
        { AlertSound::ping, u"bell" }, // a clear bell
        { AlertSound::purr, u"window-attention" }, // low and easy to miss
        { AlertSound::submarine, u"dialog-warning" }, // deep and dramatic
        { AlertSound::hero, u"complete" }, // a rising flourish
    } };

} // namespace

std::optional<QString> soundThemeEvent(AlertSound sound)
{
    for (const Row& row : kEvents)
        if (row.sound == sound)
            return QString::fromUtf16(row.event);
    return std::nullopt;
}

void ThemeAlertSoundPlayer::play(AlertSound sound)
{
    // Silence neither plays nor cuts off what plays.
    if (const std::optional<QString> event = soundThemeEvent(sound))
        m_player.play(*event);
}

} // namespace bl
