/*
 * Plays one named theme sound at a time through libcanberra, and stays silent with a logged
 * warning when it cannot. SoundThemePlayer::play() looks for the theme file, opens the output on
 * first need, cuts off the sound it holds and starts the new one. The output has to be opened
 * before it can play.
 */
#include "platform/gui/sound_player.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <canberra.h>

using namespace Qt::StringLiterals;

namespace bl {

namespace {
    Q_LOGGING_CATEGORY(lcSound, "brightledger.sound")

    class CanberraOutput final : public SoundOutput {
    public:
        ~CanberraOutput() override
        {
            if (m_context)
                ca_context_destroy(m_context);
        }

        bool open() override
        {
            if (ca_context_create(&m_context) != CA_SUCCESS) {
                // A null context is the mark of a closed output, which play(), stop() and the
                // destructor test for.
                m_context = nullptr;
                return false;
            }
            // The property list is variadic and ends at the null pointer. It is set before opening
            // so that the sound server gets the application's name from the start.
            ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Bright Ledger", CA_PROP_APPLICATION_ID,
                "com.brightledger.app", nullptr);
            if (ca_context_open(m_context) != CA_SUCCESS) {
                ca_context_destroy(m_context);
                m_context = nullptr;
                return false;
            }
            return true;
        }

        std::optional<QString> play(const QString& event) override
        {
            if (!m_context)
                return u"no sound context"_s;
            // Named so that the bytes behind constData() live through the call below.
            const QByteArray id = event.toUtf8();
            const int result = ca_context_play(m_context, streamID, CA_PROP_EVENT_ID, id.constData(),
                CA_PROP_CANBERRA_CACHE_CONTROL, "volatile", nullptr);
            if (result != CA_SUCCESS)
                return QString::fromUtf8(ca_strerror(result));
            return std::nullopt;
        }

        void stop() override
        {
            if (m_context)
                ca_context_cancel(m_context, streamID);
        }

    private:
        // Every sound shares one id, so cancelling it stops whichever plays.
        static constexpr uint32_t streamID = 1;
        ca_context* m_context = nullptr;
    };
} // namespace

std::optional<QString> soundThemeFile(const QString& event)
{
    // The order is a preference: with both bell.oga and bell.wav installed, the .oga file is
    // returned.
    for (const QString& suffix : { u".oga"_s, u".ogg"_s, u".wav"_s }) {
        const QString found = QStandardPaths::locate(
            QStandardPaths::GenericDataLocation, u"sounds/freedesktop/stereo/"_s + event + suffix);
        if (!found.isEmpty())
            return found;
    }
    return std::nullopt;
}

std::unique_ptr<SoundOutput> makeCanberraOutput() { return std::make_unique<CanberraOutput>(); }

SoundThemePlayer::SoundThemePlayer(std::unique_ptr<SoundOutput> output)
    : m_output(std::move(output))
{
}

SoundThemePlayer::~SoundThemePlayer() = default;

void SoundThemePlayer::play(const QString& event)
{
    // A sound the theme lacks leaves the one still playing alone.
    if (!soundThemeFile(event)) {
        logOnce(u"theme"_s, u"no sound-theme file for \"%1\"; playing nothing"_s.arg(event));
        return;
    }
    // Empty means not tried yet. A failed open is remembered as false, so the device is not tried
    // again for later sounds.
    if (!m_opened)
        m_opened = m_output->open();
    if (!*m_opened) {
        logOnce(u"device"_s, u"no sound device; alert sounds stay silent"_s);
        return;
    }
    // Stays true after a sound has ended by itself, so stop() may find nothing left to cancel.
    if (m_holdsSound)
        m_output->stop();
    const std::optional<QString> failure = m_output->play(event);
    m_holdsSound = !failure;
    if (failure)
        logOnce(u"play"_s, u"could not play \"%1\": %2"_s.arg(event, *failure));
}

void SoundThemePlayer::logOnce(const QString& key, const QString& message)
{
    // The key is the kind of problem, not the event: once "bell" is reported as missing, another
    // missing event logs nothing.
    if (m_logged.contains(key))
        return;
    m_logged.insert(key);
    qCWarning(lcSound).noquote() << message;
}

} // namespace bl
