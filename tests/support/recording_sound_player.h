#pragma once

#include "core/records/alert_sound_player.h"

#include <QList>

namespace bl::test {

// Records the sounds it was asked to play, in order, and plays nothing.
class RecordingSoundPlayer final : public AlertSoundPlayer {
public:
    QList<AlertSound> played;

    void play(AlertSound sound) override { played.append(sound); }
};

} // namespace bl::test
