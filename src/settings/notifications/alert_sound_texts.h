#pragma once

#include "core/records/alert_sound.h"

#include <QString>

namespace bl {

// The name of a sound in the picker ("Glass") and the line that describes it.
QString alertSoundTitle(AlertSound sound);
QString alertSoundDetail(AlertSound sound);

} // namespace bl
