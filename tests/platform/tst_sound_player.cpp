#include "platform/gui/sound_player.h"
#include "support/scoped_variable.h"

#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace bl;

namespace {

// Records what the player asks of the sound server.
class RecordingOutput final : public SoundOutput {
public:
    explicit RecordingOutput(QStringList* calls, bool hasDevice = true, QSet<QString> failing = {})
        : m_calls(calls)
        , m_hasDevice(hasDevice)
        , m_failing(std::move(failing))
    {
    }

    bool open() override
    {
        m_calls->append(u"open"_s);
        return m_hasDevice;
    }
    std::optional<QString> play(const QString& event) override
    {
        m_calls->append(u"play "_s + event);
        if (m_failing.contains(event))
            return u"Not found"_s;
        return std::nullopt;
    }
    void stop() override { m_calls->append(u"stop"_s); }

private:
    QStringList* m_calls;
    bool m_hasDevice;
    QSet<QString> m_failing;
};

QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && QByteArray(context.category) == "brightledger.sound")
        g_warnings.append(message);
}

} // namespace

class TestSoundPlayer : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        g_warnings.clear();
        qInstallMessageHandler(collectWarnings);
    }
    void cleanup() { qInstallMessageHandler(nullptr); }

    void everySoundHasItsOwnInstalledEvent()
    {
        QVERIFY(!soundThemeEvent(AlertSound::none));
        QSet<QString> events;
        for (AlertSound sound : allAlertSounds()) {
            if (sound == AlertSound::none)
                continue;
            const std::optional<QString> event = soundThemeEvent(sound);
            QVERIFY2(event, qPrintable(rawValue(sound)));
            QVERIFY2(soundThemeFile(*event), qPrintable(*event));
            events.insert(*event);
        }
        QCOMPARE(events.size(), 8);
    }

    void playsOneSoundAtATime_data()
    {
        QTest::addColumn<QList<AlertSound>>("sounds");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("two different sounds: the first is cut off") << QList { AlertSound::glass,
            AlertSound::ping } << QStringList { u"open"_s, u"play dialog-information"_s, u"stop"_s, u"play bell"_s };
        QTest::newRow("the same sound twice restarts it") << QList { AlertSound::hero,
            AlertSound::hero } << QStringList { u"open"_s, u"play complete"_s, u"stop"_s, u"play complete"_s };
        QTest::newRow("silence neither plays nor stops")
            << QList { AlertSound::tink, AlertSound::none } << QStringList { u"open"_s, u"play audio-volume-change"_s };
        QTest::newRow("silence first opens nothing") << QList { AlertSound::none } << QStringList {};
    }
    void playsOneSoundAtATime()
    {
        QFETCH(QList<AlertSound>, sounds);
        QFETCH(QStringList, calls);
        QStringList made;
        SoundThemePlayer player(std::make_unique<RecordingOutput>(&made));
        for (AlertSound sound : sounds)
            player.play(sound);
        QCOMPARE(made, calls);
        QVERIFY(g_warnings.isEmpty());
    }

    void noDeviceIsSilenceAndOneLogLine()
    {
        QStringList made;
        SoundThemePlayer player(std::make_unique<RecordingOutput>(&made, false));
        player.play(AlertSound::glass);
        player.play(AlertSound::pop);
        QCOMPARE(made, QStringList { u"open"_s });
        QCOMPARE(g_warnings.size(), 1);
        QVERIFY(g_warnings.first().contains(u"no sound device"_s));
    }

    void aSoundThatFailedIsNotStoppedLater()
    {
        QStringList made;
        SoundThemePlayer player(std::make_unique<RecordingOutput>(&made, true, QSet { u"bell"_s }));
        player.play(AlertSound::ping);
        player.play(AlertSound::ping);
        player.play(AlertSound::pop);
        QCOMPARE(made, (QStringList { u"open"_s, u"play bell"_s, u"play bell"_s, u"play message-new-instant"_s }));
        QCOMPARE(g_warnings.size(), 1);
        QVERIFY(g_warnings.first().contains(u"\"bell\""_s));
    }

    void aMissingThemeFileLeavesThePlayingSoundAlone()
    {
        QStringList made;
        SoundThemePlayer player(std::make_unique<RecordingOutput>(&made));
        player.play(AlertSound::glass);

        QTemporaryDir empty;
        {
            const test::ScopedVariable dirs("XDG_DATA_DIRS", empty.path().toUtf8());
            const test::ScopedVariable home("XDG_DATA_HOME", empty.path().toUtf8());
            player.play(AlertSound::ping);
            player.play(AlertSound::ping);
        }

        QCOMPARE(made, (QStringList { u"open"_s, u"play dialog-information"_s }));
        QCOMPARE(g_warnings.size(), 1);
        QVERIFY(g_warnings.first().contains(u"\"bell\""_s));
    }

    void theDesktopPlayerNeverFails()
    {
        // Whatever this machine has (a sound server or none), playing returns and the next sound cuts in.
        SoundThemePlayer player;
        player.play(AlertSound::glass);
        player.play(AlertSound::none);
        player.play(AlertSound::ping);
        QVERIFY(g_warnings.size() <= 1);
    }
};

QTEST_GUILESS_MAIN(TestSoundPlayer)
#include "tst_sound_player.moc"
