#include "core/records/alert_sound.h"

#include "base/enum_table.h"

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

    const Row& rowOf(AlertSound sound) { return rowWhere(kSounds, &Row::sound, sound, kSounds[0]); }
} // namespace

QString rawValue(AlertSound sound) { return QString::fromUtf16(rowOf(sound).raw); }

template <> std::optional<AlertSound> fromRawValue<AlertSound>(QStringView raw)
{
    return caseWhere(kSounds, &Row::raw, &Row::sound, raw);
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
