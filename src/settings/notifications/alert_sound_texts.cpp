/*
 * Looks up the display name and description line of an alert sound from one fixed table, which the
 * notifications pane uses to fill its sound picker and caption.
 */
#include "settings/notifications/alert_sound_texts.h"

#include "base/enum_table.h"

#include <array>

namespace bl {

namespace {
    struct Row {
        AlertSound sound;
        const char16_t* title;
        const char16_t* detail;
    };

    // Each row names its own sound, so lookups don't depend on the row order, except that the
    // first row is also what rowOf passes as its fallback; keep None there.
    constexpr std::array<Row, 9> kTexts { {
        { AlertSound::none, u"None", u"Silent" },
        { AlertSound::tink, u"Tink", u"A short tick. The least you can hear." },
        { AlertSound::pop, u"Pop", u"A soft bubble. Quiet but present." },
        { AlertSound::bottle, u"Bottle", u"A rounded blip, a little warmer than Pop." },
        { AlertSound::glass, u"Glass", u"The classic chime. Noticeable." },
        { AlertSound::ping, u"Ping", u"A clear bell. Carries across a room." },
        { AlertSound::purr, u"Purr", u"A low ripple. Easy to miss on purpose." },
        { AlertSound::submarine, u"Submarine", u"A deep sonar note. The most dramatic." },
        { AlertSound::hero, u"Hero", u"A rising flourish. Celebratory, and a lot." },
    } };

    // The reference stays valid after the call because the table has static storage.
    const Row& rowOf(AlertSound sound) { return rowWhere(kTexts, &Row::sound, sound, kTexts[0]); }
} // namespace

QString alertSoundTitle(AlertSound sound) { return QString::fromUtf16(rowOf(sound).title); }
QString alertSoundDetail(AlertSound sound) { return QString::fromUtf16(rowOf(sound).detail); }

} // namespace bl
