/*
 * Checks which sound theme event stands for each alert sound, and which calls a player makes on
 * its sound output. The first test asks for a theme file for each event; the second runs the
 * player on an output that records its calls as text.
 */
#include "app/alert_sounds.h"
#include "platform/gui/sound_player.h"
#include "support/recording_sound_output.h"

#include <QSet>
#include <QStringList>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace bl;

class TestAlertSounds : public QObject {
    Q_OBJECT

private slots:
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
        // The set keeps one copy of a repeated event, so two sounds sharing an event would leave
        // fewer than eight.
        QCOMPARE(events.size(), 8);
    }

    void playsEachSoundAsItsEvent_data()
    {
        QTest::addColumn<QList<AlertSound>>("sounds");
        QTest::addColumn<QStringList>("calls");
        // The output is opened once, ahead of the first sound, and the stop falls between the two
        // plays.
        QTest::newRow("two different sounds: the first is cut off") << QList { AlertSound::glass,
            AlertSound::ping } << QStringList { u"open"_s, u"play dialog-information"_s, u"stop"_s, u"play bell"_s };
        QTest::newRow("silence neither plays nor stops")
            << QList { AlertSound::tink, AlertSound::none } << QStringList { u"open"_s, u"play audio-volume-change"_s };
        QTest::newRow("silence first opens nothing") << QList { AlertSound::none } << QStringList {};
    }
    void playsEachSoundAsItsEvent()
    {
        QFETCH(QList<AlertSound>, sounds);
        QFETCH(QStringList, calls);
        QStringList made;
        // The output writes through this pointer; the list is declared before the player, so it
        // outlives it.
        SoundThemePlayer theme(std::make_unique<test::RecordingSoundOutput>(&made));
        ThemeAlertSoundPlayer player(theme);
        for (AlertSound sound : sounds)
            player.play(sound);
        QCOMPARE(made, calls);
    }
};

QTEST_GUILESS_MAIN(TestAlertSounds)
#include "tst_alert_sounds.moc"
