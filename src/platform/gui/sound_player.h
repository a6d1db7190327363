#pragma once

#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace bl {

// The event's file in the installed freedesktop theme (the data folders' "sounds/freedesktop/stereo"),
// or nothing when no folder has it.
std::optional<QString> soundThemeFile(const QString& event);

// Where the sounds go: one stream that can be cut off. The real one is libcanberra.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;

    // False when there is no sound device; asked once, before the first sound.
    virtual bool open() = 0;
    // Starts the event playing and returns at once; the error text when it could not start.
    virtual std::optional<QString> play(const QString& event) = 0;
    // Stops what play started, if it still plays.
    virtual void stop() = 0;
};

// libcanberra on the desktop's sound server.
std::unique_ptr<SoundOutput> makeCanberraOutput();

// Plays freedesktop sound-theme events (such as "bell"), one at a time: a new sound cuts off the
// one still playing. No device or no theme file means silence and one log line. Main thread only.
class SoundThemePlayer final {
public:
    explicit SoundThemePlayer(std::unique_ptr<SoundOutput> output = makeCanberraOutput());
    ~SoundThemePlayer();

    void play(const QString& event);

private:
    // Logs a kind of problem (no device, no theme file, a failed play) the first time it is met.
    void logOnce(const QString& key, const QString& message);

    std::unique_ptr<SoundOutput> m_output;
    std::optional<bool> m_opened;
    bool m_holdsSound = false;
    QSet<QString> m_logged;
};

} // namespace bl
