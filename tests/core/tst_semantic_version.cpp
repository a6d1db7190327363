/*
 * Checks how version text is read, ordered and compared. Parsing is lenient about the number of
 * pieces but strict about their content, and a prerelease is kept as text. Ordering goes by the
 * three numbers first, then puts a prerelease before its release and compares two prereleases by
 * code point, treating canonically equivalent text as equal.
 */
#include "core/records/semantic_version.h"

#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

class TestSemanticVersion : public QObject {
    Q_OBJECT
private slots:
    void parsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed"); // description, or empty when the text does not parse
        QTest::newRow("plain") << u"1.2.3"_s << u"1.2.3"_s;
        QTest::newRow("two numbers") << u"1.2"_s << u"1.2.0"_s;
        QTest::newRow("lower-case v") << u"v1.2"_s << u"1.2.0"_s;
        QTest::newRow("upper-case V") << u"V1.2"_s << QString();
        QTest::newRow("only one v dropped") << u"vv1.2"_s << QString();
        QTest::newRow("one number") << u"1"_s << QString();
        QTest::newRow("empty") << QString() << QString();
        // Empty pieces between dots are dropped before counting, so this has two numbers and the
        // missing third becomes 0.
        QTest::newRow("empty piece") << u"1..2"_s << u"1.2.0"_s;
        QTest::newRow("trailing dot") << u"1.2."_s << u"1.2.0"_s;
        QTest::newRow("leading blank") << u" 1.2"_s << QString();
        QTest::newRow("trailing blank") << u"1.2 "_s << QString();
        // One plus sign is taken as part of the number. In "+.2" below it stands alone and is no
        // number.
        QTest::newRow("leading plus") << u"+1.2"_s << u"1.2.0"_s;
        QTest::newRow("double plus") << u"++1.2"_s << QString();
        QTest::newRow("lone plus") << u"+.2"_s << QString();
        // A fourth piece is left out of the result but still has to be a number, as the next row
        // shows.
        QTest::newRow("four numbers") << u"1.2.3.4"_s << u"1.2.3"_s;
        QTest::newRow("letter after third") << u"1.2.3.x"_s << QString();
        // Without a dash there is no prerelease, so "3+build" is read as a number and fails.
        QTest::newRow("build metadata") << u"1.2.3+build.5"_s << QString();
        QTest::newRow("prerelease with plus") << u"1.2.3-beta+exp"_s << u"1.2.3-beta+exp"_s;
        // Only the first dash separates; later ones belong to the prerelease.
        QTest::newRow("prerelease with dashes") << u"1.2.3-rc-1-x"_s << u"1.2.3-rc-1-x"_s;
        QTest::newRow("empty prerelease") << u"1.2.3-"_s << u"1.2.3-"_s;
        QTest::newRow("leading zeros") << u"01.002"_s << u"1.2.0"_s;
        QTest::newRow("largest 64-bit") << u"9223372036854775807.0"_s << u"9223372036854775807.0.0"_s;
        // One more than the largest signed 64-bit value fails instead of wrapping round.
        QTest::newRow("overflow") << u"9223372036854775808.0"_s << QString();
        QTest::newRow("non-ASCII digit") << u"1.\u0662"_s << QString();
        QTest::newRow("dash before core") << u"-1.2"_s << QString();
    }
    void parsing()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        const auto version = SemanticVersion::parse(text);
        if (parsed.isEmpty()) {
            QVERIFY2(!version, qPrintable(version ? version->description() : QString()));
        } else {
            QVERIFY(version);
            QCOMPARE(version->description(), parsed);
        }
    }

    void prereleaseIsKeptApartFromNone()
    {
        const auto release = SemanticVersion::parse(u"1.2.3");
        const auto empty = SemanticVersion::parse(u"1.2.3-");
        // No dash gives no prerelease, while a dash with nothing after it gives an empty one. The
        // two differ in equality and in order.
        QCOMPARE(release->prerelease, std::nullopt);
        QCOMPARE(empty->prerelease, std::optional(QString()));
        QVERIFY(release != empty);
        QCOMPARE(SemanticVersion::parse(u"01.002"), SemanticVersion::parse(u"1.2"));
    }

    void ordering_data()
    {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        QTest::newRow("prerelease before release") << u"1.2.3-rc.1"_s << u"1.2.3"_s;
        QTest::newRow("alpha before beta") << u"1.2.3-alpha"_s << u"1.2.3-beta"_s;
        // Compared as text, "rc.10" and "rc.2" first differ at 1 against 2, so 10 comes first.
        QTest::newRow("rc.10 before rc.2 (text order)") << u"1.2.3-rc.10"_s << u"1.2.3-rc.2"_s;
        QTest::newRow("empty prerelease before release") << u"1.2.3-"_s << u"1.2.3"_s;
        QTest::newRow("empty prerelease before a") << u"1.2.3-"_s << u"1.2.3-a"_s;
        QTest::newRow("major beats prerelease") << u"1.9.9"_s << u"2.0.0-alpha"_s;
        QTest::newRow("numbers, not text") << u"1.9.0"_s << u"1.10.0"_s;
        QTest::newRow("patch") << u"1.2.3"_s << u"1.2.4-alpha"_s;
        QTest::newRow("upper case before lower case") << u"1.0.0-Beta"_s << u"1.0.0-alpha"_s;
        // U+FF21 is the smaller code point, but U+1F600 starts with the UTF-16 unit D83D, so
        // comparing units would reverse the two.
        QTest::newRow("code points, not UTF-16 units") << u"1.0.0-\uFF21"_s << u"1.0.0-\U0001F600"_s;
    }
    void ordering()
    {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        // Dereferenced without a check, so every row in the table has to parse.
        const auto a = *SemanticVersion::parse(lower);
        const auto b = *SemanticVersion::parse(higher);
        QVERIFY(a < b);
        QVERIFY(a <= b);
        QVERIFY(!(b < a));
        QVERIFY(b > a);
        QVERIFY(a != b);
    }

    void canonicallyEquivalentPrereleasesAreEqual()
    {
        // The first spells the last letter as one code point, the second as e plus a combining
        // accent. Equality and order both have to see them as the same.
        const auto composed = *SemanticVersion::parse(u"1.0.0-caf\u00E9");
        const auto decomposed = *SemanticVersion::parse(u"1.0.0-cafe\u0301");
        QVERIFY(composed == decomposed);
        QVERIFY(!(composed < decomposed) && !(decomposed < composed));
        QVERIFY(*SemanticVersion::parse(u"1.0.0-cafe") < composed);
    }
};

QTEST_GUILESS_MAIN(TestSemanticVersion)
#include "tst_semantic_version.moc"
