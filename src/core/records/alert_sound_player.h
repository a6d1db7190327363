#pragma once

#include "core/records/alert_sound.h"

namespace bl {

// Plays alert sounds, one at a time: a new sound cuts off the one still playing. An interface so
// the coordinator and the panes can be tested without a sound device.
class AlertSoundPlayer {
public:
    virtual ~AlertSoundPlayer() = default;

    // Plays `sound`; none plays nothing. Never fails: no device or theme means silence.
    virtual void play(AlertSound sound) = 0;
};

} // namespace bl
