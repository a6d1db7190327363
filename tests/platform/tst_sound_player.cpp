/*
 * Checks which calls SoundThemePlayer makes on its sound output and how often it warns. A
 * RecordingSoundOutput appends each call as text to a list owned by the test, which is then
 * compared whole, so order and surplus calls count too. Warnings are gathered by a message handler
 * that is installed before each test and removed after it. The last test runs the player with its
 * default output instead.
 */
#include "platform/gui/sound_player.h"
#include "support/recording_sound_output.h"
#include "support/scoped_variable.h"

#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace bl;
using test::RecordingSoundOutput;

namespace {

QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Messages of other types or categories are dropped here, not passed on to the previous
    // handler.
    if (type == QtWarningMsg && QByteArray(context.category) == "brightledger.sound")
        g_warnings.append(message);
}

} // namespace

class TestSoundPlayer : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The list is global and init runs before every data row, so one row's warnings can't
        // count in the next.
        g_warnings.clear();
        qInstallMessageHandler(collectWarnings);
    }
    void cleanup() { qInstallMessageHandler(nullptr); }

    void playsOneSoundAtATime_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("two different sounds: the first is cut off") << QStringList { u"dialog-information"_s,
            u"bell"_s } << QStringList { u"open"_s, u"play dialog-information"_s, u"stop"_s, u"play bell"_s };
        // Even an identical sound is stopped first, while open appears once however many sounds
        // follow.
        QTest::newRow("the same sound twice restarts it") << QStringList { u"complete"_s,
            u"complete"_s } << QStringList { u"open"_s, u"play complete"_s, u"stop"_s, u"play complete"_s };
    }
    void playsOneSoundAtATime()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, calls);
        QStringList made;
        SoundThemePlayer player(std::make_unique<RecordingSoundOutput>(&made));
        for (const QString& event : events)
            player.play(event);
        QCOMPARE(made, calls);
        QVERIFY(g_warnings.isEmpty());
    }

    void noDeviceIsSilenceAndOneLogLine()
    {
        QStringList made;
        SoundThemePlayer player(std::make_unique<RecordingSoundOutput>(&made, false));
        player.play(u"dialog-information"_s);
        player.play(u"message-new-instant"_s);
        // The second play neither tries open again nor logs again: two requests leave one call and
        // one warning.
        QCOMPARE(made, QStringList { u"open"_s });
        QCOMPARE(g_warnings.size(), 1);
        QVERIFY(g_warnings.first().contains(u"no sound device"_s));
    }

    void aSoundThatFailedIsNotStoppedLater()
    {
        QStringList made;
        SoundThemePlayer player(std::make_unique<RecordingSoundOutput>(&made, true, QSet { u"bell"_s }));
        player.play(u"bell"_s);
        player.play(u"bell"_s);
        player.play(u"message-new-instant"_s);
        // No stop stands between the entries, because a failed play leaves nothing to stop. The
        // second bell is still attempted, but its failure adds no second warning.
        QCOMPARE(made, (QStringList { u"open"_s, u"play bell"_s, u"play bell"_s, u"play message-new-instant"_s }));
        QCOMPARE(g_warnings.size(), 1);
        QVERIFY(g_warnings.first().contains(u"\"bell\""_s));
    }

    void aMissingThemeFileLeavesThePlayingSoundAlone()
    {
        QStringList made;
        SoundThemePlayer player(std::make_unique<RecordingSoundOutput>(&made));
        player.play(u"dialog-information"_s);

        QTemporaryDir empty;
        {
            // Both XDG data paths point to an empty directory, so the lookup of bell finds no
            // file. The recorded calls then hold no stop, which shows that a failed lookup leaves
            // the current sound running.
            const test::ScopedVariable dirs("XDG_DATA_DIRS", empty.path().toUtf8());
            const test::ScopedVariable home("XDG_DATA_HOME", empty.path().toUtf8());
            player.play(u"bell"_s);
            player.play(u"bell"_s);
        }

        QCOMPARE(made, (QStringList { u"open"_s, u"play dialog-information"_s }));
        QCOMPARE(g_warnings.size(), 1);
        QVERIFY(g_warnings.first().contains(u"\"bell\""_s));
    }

    void theDesktopPlayerNeverFails()
    {
        // Whatever this machine has (a sound server or none), playing returns and the next sound cuts in.
        SoundThemePlayer player;
        player.play(u"dialog-information"_s);
        player.play(u"bell"_s);
        // One warning is allowed because a machine without a sound device logs a single line for
        // both plays.
        QVERIFY(g_warnings.size() <= 1);
    }
};

QTEST_GUILESS_MAIN(TestSoundPlayer)
#include "tst_sound_player.moc"
