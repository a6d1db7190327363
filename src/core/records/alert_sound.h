#pragma once

#include "base/json.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace bl {

// The sound played when an alert banner drops out of the notch. JSON: the stored text; a text
// outside the list reads as none (JsonReader::enumeration with AlertSound::none).
enum class AlertSound { none, tink, pop, bottle, glass, ping, purr, submarine, hero };

QString rawValue(AlertSound sound);
template <> std::optional<AlertSound> fromRawValue<AlertSound>(QStringView raw);

// Every case in declaration order, none first.
const QList<AlertSound>& allAlertSounds();

// The name of the system sound to play ("Tink"), or nothing for none.
std::optional<QString> systemSoundName(AlertSound sound);

// The name of a sound in the picker ("Glass") and the line that describes it.
QString alertSoundTitle(AlertSound sound);
QString alertSoundDetail(AlertSound sound);

inline size_t qHash(AlertSound sound, size_t seed = 0) noexcept { return ::qHash(int(sound), seed); }

} // namespace bl
