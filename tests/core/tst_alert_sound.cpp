/*
 * Pins the fixed list of alert sounds, their stored texts and the system sound names derived from
 * them. It also separates two ways of reading: fromRawValue() gives nothing for text it does not
 * know, while the JSON reader replaces such text with a fallback and throws only when the value is
 * not text.
 */
#include "core/records/alert_sound.h"

#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

class TestAlertSound : public QObject {
    Q_OBJECT
private slots:
    void cases()
    {
        const QList<AlertSound> all = allAlertSounds();
        QCOMPARE(all.size(), 9);
        QCOMPARE(all.first(), AlertSound::none);
        QCOMPARE(all.last(), AlertSound::hero);
        // Matched to the list by index, so the order is checked along with the spelling.
        const QStringList raws { u"none"_s, u"tink"_s, u"pop"_s, u"bottle"_s, u"glass"_s, u"ping"_s, u"purr"_s,
            u"submarine"_s, u"hero"_s };
        for (qsizetype i = 0; i < all.size(); ++i) {
            QCOMPARE(rawValue(all[i]), raws[i]);
            QCOMPARE(fromRawValue<AlertSound>(raws[i]), all[i]);
        }
        QVERIFY(!systemSoundName(AlertSound::none));
        // Skips none, which has no system name. For the others the name is the stored text with
        // its first letter raised, so "tink" gives "Tink".
        for (const AlertSound sound : all.mid(1)) {
            const QString raw = rawValue(sound);
            QCOMPARE(systemSoundName(sound), raw.first(1).toUpper() + raw.mid(1));
        }
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<AlertSound>("sound");
        QTest::newRow("hero") << QByteArray(R"({"s":"hero"})") << true << AlertSound::hero;
        QTest::newRow("purr") << QByteArray(R"({"s":"purr"})") << true << AlertSound::purr;
        // Matching is case-sensitive, so "Hero" counts as unknown and becomes the fallback.
        QTest::newRow("capitalised") << QByteArray(R"({"s":"Hero"})") << true << AlertSound::none;
        QTest::newRow("empty") << QByteArray(R"({"s":""})") << true << AlertSound::none;
        QTest::newRow("unknown") << QByteArray(R"({"s":"gong"})") << true << AlertSound::none;
        // The sound column is unused in rows that must throw; it only fills the row.
        QTest::newRow("number") << QByteArray(R"({"s":3})") << false << AlertSound::none;
        QTest::newRow("null") << QByteArray(R"({"s":null})") << false << AlertSound::none;
    }
    void reading()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(AlertSound, sound);
        const auto r = JsonReader::parse(json);
        if (ok)
            QCOMPARE(r.enumeration<AlertSound>(u"s", AlertSound::none), sound);
        else
            QVERIFY_THROWS_EXCEPTION(DecodingError, r.enumeration<AlertSound>(u"s", AlertSound::none));
    }

    void constructionFromTextIsExact()
    {
        QVERIFY(!fromRawValue<AlertSound>(u"Hero"));
        QVERIFY(!fromRawValue<AlertSound>(u""));
        QVERIFY(!fromRawValue<AlertSound>(u"gong"));
    }
};

QTEST_GUILESS_MAIN(TestAlertSound)
#include "tst_alert_sound.moc"
