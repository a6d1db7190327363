#include "core/records/alert_sound.h"

#include <array>

namespace bl {

namespace {
    struct Row {
        AlertSound sound;
        const char16_t* raw;
        const char16_t* systemName;
    };

    constexpr std::array<Row, 9> kSounds { {
        { AlertSound::none, u"none", nullptr },
        { AlertSound::tink, u"tink", u"Tink" },
        { AlertSound::pop, u"pop", u"Pop" },
        { AlertSound::bottle, u"bottle", u"Bottle" },
        { AlertSound::glass, u"glass", u"Glass" },
        { AlertSound::ping, u"ping", u"Ping" },
        { AlertSound::purr, u"purr", u"Purr" },
        { AlertSound::submarine, u"submarine", u"Submarine" },
        { AlertSound::hero, u"hero", u"Hero" },
    } };

    const Row& rowOf(AlertSound sound)
    {
        for (const Row& row : kSounds)
            if (row.sound == sound)
                return row;
        return kSounds[0];
    }
} // namespace

QString rawValue(AlertSound sound) { return QString::fromUtf16(rowOf(sound).raw); }

template <> std::optional<AlertSound> fromRawValue<AlertSound>(QStringView raw)
{
    for (const Row& row : kSounds)
        if (raw == QStringView(row.raw))
            return row.sound;
    return std::nullopt;
}

const QList<AlertSound>& allAlertSounds()
{
    static const QList<AlertSound> all = [] {
        QList<AlertSound> out;
        for (const Row& row : kSounds)
            out.append(row.sound);
        return out;
    }();
    return all;
}

std::optional<QString> systemSoundName(AlertSound sound)
{
    const Row& row = rowOf(sound);
    if (!row.systemName)
        return std::nullopt;
    return QString::fromUtf16(row.systemName);
}

} // namespace bl
