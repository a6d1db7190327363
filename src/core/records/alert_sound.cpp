/*
 * Keeps what is known about each alert sound in one constant table, from which the stored text,
 * system name, title, description and list of sounds are all looked up. A sound finds its row
 * through rowOf, and stored text finds its sound by searching the same rows.
 */
#include "core/records/alert_sound.h"

#include "base/enum_table.h"

#include <array>

namespace bl {

namespace {
    // A null `systemName` marks a sound with nothing to play; the other texts are set in every
    // row.
    struct Row {
        AlertSound sound;
        const char16_t* raw;
        const char16_t* systemName;
        const char16_t* title;
        const char16_t* detail;
    };

    // Rows follow the enum's order, because allAlertSounds copies it. A new sound needs a row and
    // a larger array size; a size beyond the rows given would add blank rows with null texts.
    constexpr std::array<Row, 9> kSounds { {
        { AlertSound::none, u"none", nullptr, u"None", u"Silent" },
        { AlertSound::tink, u"tink", u"Tink", u"Tink", u"A short tick. The least you can hear." },
        { AlertSound::pop, u"pop", u"Pop", u"Pop", u"A soft bubble. Quiet but present." },
        { AlertSound::bottle, u"bottle", u"Bottle", u"Bottle", u"A rounded blip, a little warmer than Pop." },
        { AlertSound::glass, u"glass", u"Glass", u"Glass", u"The classic chime. Noticeable." },
        { AlertSound::ping, u"ping", u"Ping", u"Ping", u"A clear bell. Carries across a room." },
        { AlertSound::purr, u"purr", u"Purr", u"Purr", u"A low ripple. Easy to miss on purpose." },
        { AlertSound::submarine, u"submarine", u"Submarine", u"Submarine", u"A deep sonar note. The most dramatic." },
        { AlertSound::hero, u"hero", u"Hero", u"Hero", u"A rising flourish. Celebratory, and a lot." },
    } };

    // A value without a row gets the first one, so `none` must stay at the top for the fallback to
    // be silent.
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

QString alertSoundTitle(AlertSound sound) { return QString::fromUtf16(rowOf(sound).title); }
QString alertSoundDetail(AlertSound sound) { return QString::fromUtf16(rowOf(sound).detail); }

} // namespace bl
