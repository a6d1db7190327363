/*
 * Checks that trimmedBlanks strips spaces and tabs from both ends of a text and leaves everything
 * else in the table's rows as it was.
 */
#include "base/text.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace bl;

class TestText : public QObject {
    Q_OBJECT

private slots:
    void trimmedBlanks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("spaces and tabs at both ends") << u" \t name\t "_s << u"name"_s;
        QTest::newRow("blanks inside stay") << u"  two  words "_s << u"two  words"_s;
        QTest::newRow("only blanks") << u" \t \t"_s << QString();
        // QString::trimmed would strip these line breaks, and the no-break spaces of the next row,
        // because it removes all Unicode white space.
        QTest::newRow("a line break stays") << u"\nname \n"_s << u"\nname \n"_s;
        QTest::newRow("a no-break space stays") << u"\u00a0name\u00a0"_s << u"\u00a0name\u00a0"_s;
    }
    void trimmedBlanks()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(bl::trimmedBlanks(text), trimmed);
    }
};

QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
