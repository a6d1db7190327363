/*
 * These tests pin down how connector run logs and plugin runner logs are written, trimmed and cut.
 * They follow one path: a run becomes a block of lines, the writer appends it to a file under a
 * temporary home, and the stored text is read back and compared. The helpers that cut long lines
 * and drop old ones are also called directly, on plain strings without files. Slots ending in
 * _data fill the table for the slot of the same name, which QtTest then runs once for each row.
 */
#include "runtime/runs/run_log.h"

#include "runtime/custom_app_fixture.h"
#include "support/temp_home.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <QTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// A fixed UTC time keeps the expected headers the same on every machine. Its one-digit hour and
// minute show the zero padding, and its 250 ms show that fractions are dropped: the header reads
// 09:05:07.
const QDateTime kNow(QDate(2026, 1, 31), QTime(9, 5, 7, 250), Qt::UTC);

// A file that cannot be read gives empty text, so comparing it with real content fails as an
// ordinary mismatch.
QString fileText(const QString& path) { return QString::fromUtf8(test::readBack(path).value_or(QByteArray())); }

} // namespace

class TestRunLogs : public QObject {
    Q_OBJECT

private slots:
    // The braces fill Run by position: kind, names, duration, result lines, http calls, log lines,
    // error output, failure text, then net lines and notes. Rows that stop after eight values
    // leave the last two empty. A new field anywhere but at the end would shift these rows.
    void blockLines_data()
    {
        QTest::addColumn<ConnectorLog::Run>("run");
        QTest::addColumn<QStringList>("expected");

        // Error output made only of white space adds no line, so the header stands alone.
        QTest::newRow("header alone") << ConnectorLog::Run { u"fetch"_s, {}, {}, {}, {}, {}, u" \n\t\n"_s, {} }
                                      << QStringList { u"=== 2026-01-31 09:05:07  fetch"_s };
        QTest::newRow("connect without duration") << ConnectorLog::Run { u"connect"_s, {}, {}, { u"ok Acme Ltd"_s }, {},
            {}, {}, {} } << QStringList { u"=== 2026-01-31 09:05:07  connect"_s, u"  ok Acme Ltd"_s };
        // The failure comes right under the header although it is the eighth value. 1234.9 is cut
        // to 1234, not rounded. The error output is trimmed as a whole and its blank line dropped,
        // but the inner indent of "  second" stays, which gives three spaces after "stderr".
        QTest::newRow("every part, in order")
            << ConnectorLog::Run { u"fetch"_s, { u"mrr"_s, u"churn"_s }, 1234.9, { u"ok mrr value=1.0"_s },
                   { u"GET api.example.com 200 143ms"_s }, { u"computing"_s }, u"  first\n\n  second  \n"_s, u"boom"_s }
            << QStringList { u"=== 2026-01-31 09:05:07  fetch  mrr, churn  1234ms"_s, u"  run failed: boom"_s,
                   u"  ok mrr value=1.0"_s, u"  http GET api.example.com 200 143ms"_s, u"  log computing"_s,
                   u"  stderr first"_s, u"  stderr   second"_s };
        QTest::newRow("a note first, the proxy's calls after the runner's")
            << ConnectorLog::Run { u"fetch"_s, {}, {}, { u"ok m value=1.0"_s }, { u"GET a.test 200 1ms"_s }, { u"x"_s },
                   {}, {}, { u"a.test:443 connected 1B out 2B in 3ms"_s }, { u"no sandbox"_s } }
            << QStringList { u"=== 2026-01-31 09:05:07  fetch"_s, u"  note: no sandbox"_s, u"  ok m value=1.0"_s,
                   u"  http GET a.test 200 1ms"_s, u"  net a.test:443 connected 1B out 2B in 3ms"_s, u"  log x"_s };
        // A duration of 0.4 still prints as 0ms, while an absent one prints nothing. The line feed
        // inside an entry is neither split nor indented again, and error output is not split at a
        // carriage return and line feed pair.
        QTest::newRow("duration under a millisecond, entry with a line feed, CRLF kept whole")
            << ConnectorLog::Run { u"fetch"_s, { u"m"_s }, 0.4, { u"two\nlines"_s }, {}, {}, u"a\r\nb"_s, {} }
            << QStringList { u"=== 2026-01-31 09:05:07  fetch  m  0ms"_s, u"  two\nlines"_s, u"  stderr a\r\nb"_s };
        // 1e300 does not fit a 64-bit integer, and converting it would be undefined behaviour in
        // C++, so the expected text is the floating-point form.
        QTest::newRow("duration beyond 64 bits does not stop the program") << ConnectorLog::Run { u"fetch"_s, {}, 1e300,
            {}, {}, {}, {}, {} } << QStringList { u"=== 2026-01-31 09:05:07  fetch  1e+300ms"_s };
    }
    void blockLines()
    {
        QFETCH(ConnectorLog::Run, run);
        QFETCH(QStringList, expected);
        QCOMPARE(ConnectorLog::blockLines(run, kNow), expected);
    }

    void appendingKeepsTheLastLinesWithoutTrailingLineFeed()
    {
        // Locals are destroyed in reverse order, so the temporary home outlives the writer that
        // puts files into it.
        test::TempHome home;
        RunLogWriter logs;
        const QString path = ConnectorLog::logURL(u"acme"_s);
        QCOMPARE(path, home.supportDir() + u"/logs/custom-apps/acme.log"_s);
        QVERIFY(!ConnectorLog::hasLog(u"acme"_s));

        const ConnectorLog::Run run { u"connect"_s, {}, {}, { u"ok A"_s }, {}, {}, {}, {} };
        logs.appendRunLog(u"acme"_s, run, kNow);
        QVERIFY(ConnectorLog::hasLog(u"acme"_s));
        // The missing file read as one empty line.
        QCOMPARE(fileText(path), u"\n=== 2026-01-31 09:05:07  connect\n  ok A"_s);
        // The stored text does not end in a line feed. The next block is joined on with exactly
        // one, so no blank line appears between the two.
        logs.appendRunLog(u"acme"_s, run, kNow);
        QCOMPARE(
            fileText(path), u"\n=== 2026-01-31 09:05:07  connect\n  ok A\n=== 2026-01-31 09:05:07  connect\n  ok A"_s);

        // Cut back to the last 2000 lines once a quarter more are there.
        QStringList old;
        for (int i = 0; i < 2499; ++i)
            old << u"line %1"_s.arg(i);
        QVERIFY(test::writeBytes(path, old.join(u'\n').toUtf8()));
        logs.appendRunLog(u"acme"_s, { u"fetch"_s, {}, {}, { u"x"_s, u"y"_s }, {}, {}, {}, {} }, kNow);
        const QStringList lines = fileText(path).split(u'\n');
        QCOMPARE(lines.size(), 2000);
        QCOMPARE(lines.first(), u"line 502"_s);
        QCOMPARE(lines.last(), u"  y"_s);
    }

    void longLinesAreCutAndFilesKeptSmall()
    {
        test::TempHome home;
        RunLogWriter logs;
        const QString huge(1 << 20, u'y');
        // Writing in place keeps a file's inode, while replacing it with a new file normally
        // changes it. Comparing the number before and after an append therefore tells the two
        // apart.
        const auto inode = [](const QString& path) {
            struct stat info { };
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
        };
        ConnectorLog::Run run { u"fetch"_s, {}, {}, {}, {}, {}, huge, {} };
        logs.appendRunLog(u"acme"_s, run, kNow);
        logs.appendRunnerLog(u"acme"_s, huge.toUtf8() + "\n");
        // The limit counts the whole log line, including the nine characters of "  stderr ". That
        // leaves 1991 of the y's, and the count is taken from 1048576 + 9 characters: 1046585 are
        // cut.
        const QString cut = QString(maxLogLineLength - 9, u'y')
            + u"… [%1 more characters cut]"_s.arg((1 << 20) + 9 - maxLogLineLength);
        QVERIFY(fileText(ConnectorLog::logURL(u"acme"_s)).endsWith(u"\n  stderr "_s + cut));
        // Runner output has no prefix, so all 2000 kept characters are y's and 1046576 are cut.
        // The literal 2000 also ties this check to the present value of maxLogLineLength.
        QVERIFY(fileText(RunnerLog::logURL(u"acme"_s))
                    .startsWith(QString(maxLogLineLength, u'y') + u"… [%1 more"_s.arg((1 << 20) - 2000)));

        // An append below the caps adds to the file in place; runs of long lines never take more than the caps.
        const ino_t runLog = inode(ConnectorLog::logURL(u"acme"_s));
        const ino_t runnerLog = inode(RunnerLog::logURL(u"acme"_s));
        logs.appendRunLog(u"acme"_s, run, kNow);
        logs.appendRunnerLog(u"acme"_s, huge.toUtf8() + "\n");
        QCOMPARE(inode(ConnectorLog::logURL(u"acme"_s)), runLog);
        QCOMPARE(inode(RunnerLog::logURL(u"acme"_s)), runnerLog);
        // Each line is over the 2000 limit and is stored cut. 600 of them come to about 1.2 MB, so
        // sizes are checked after each append, not just at the end.
        const QString longLine(3000, u'z');
        run.stderr = longLine;
        for (int i = 0; i < 600; ++i) {
            logs.appendRunLog(u"acme"_s, run, kNow);
            logs.appendRunnerLog(u"acme"_s, longLine.toUtf8() + "\n");
            QVERIFY(QFileInfo(ConnectorLog::logURL(u"acme"_s)).size() <= ConnectorLog::maxBytes);
            QVERIFY(QFileInfo(RunnerLog::logURL(u"acme"_s)).size() <= RunnerLog::maxBytes);
        }
        // The upper bound alone would also pass if a trim threw nearly everything away. This lower
        // bound shows that a good part of the log survives.
        QVERIFY(QFileInfo(ConnectorLog::logURL(u"acme"_s)).size() > ConnectorLog::maxBytes / 2);
    }

    // The bytes ff and fe never occur in valid UTF-8. The old content is dropped as a whole, and
    // the result is the same as for a missing file, with its leading empty line.
    void notUtf8OldLogCountsAsEmpty()
    {
        test::TempHome home;
        RunLogWriter logs;
        QVERIFY(test::writeBytes(ConnectorLog::logURL(u"a"_s), QByteArray("\xff\xfe old")));
        logs.appendRunLog(u"a"_s, { u"connect"_s, {}, {}, {}, {}, {}, {}, {} }, kNow);
        QCOMPARE(fileText(ConnectorLog::logURL(u"a"_s)), u"\n=== 2026-01-31 09:05:07  connect"_s);
    }

    void runnerLogConcatenatesRawErrorOutput()
    {
        test::TempHome home;
        RunLogWriter logs;
        const QString path = RunnerLog::logURL(u"stars"_s);
        QCOMPARE(path, home.supportDir() + u"/logs/plugins/stars.log"_s);

        // Neither empty output nor output that is not UTF-8 creates a file.
        logs.appendRunnerLog(u"stars"_s, {});
        QVERIFY(!QFileInfo::exists(path));
        logs.appendRunnerLog(u"stars"_s, QByteArray("\xff\xfe"));
        QVERIFY(!QFileInfo::exists(path));

        logs.appendRunnerLog(u"stars"_s, "one\ntwo\n");
        QCOMPARE(fileText(path), u"one\ntwo\n"_s);
        // Runner output is joined as it comes, with no separator, so a line may be begun by one
        // append and finished by a later one.
        logs.appendRunnerLog(u"stars"_s, "three");
        logs.appendRunnerLog(u"stars"_s, " continued\n");
        QCOMPARE(fileText(path), u"one\ntwo\nthree continued\n"_s);

        // With the three lines already stored there are 303 full lines and one empty piece after
        // the last line feed. The last 200 pieces are kept: that empty piece and l101 to l299.
        QByteArray many;
        for (int i = 0; i < 300; ++i)
            many += "l" + QByteArray::number(i) + "\n";
        logs.appendRunnerLog(u"stars"_s, many);
        const QString text = fileText(path);
        QVERIFY(text.endsWith(u"l299\n"_s));
        QCOMPARE(text.count(u'\n'), 199); // 199 full lines and the empty piece after the last line feed
        QVERIFY(text.startsWith(u"l101\n"_s));

        QVERIFY(test::writeBytes(path, QByteArray("\xff broken")));
        logs.appendRunnerLog(u"stars"_s, "fresh");
        QCOMPARE(fileText(path), u"fresh"_s);
    }

    // The repeats keep each run's text below 2000 UTF-16 units, with its "run 149:" label too: 8 +
    // 1990 is 1998. A longer text could not survive whole, and the check that the file ends with
    // it would fail.
    void runnerLogKeepsItsNewestTextAcrossRuns_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("unit"); // each run writes "run <n>:" and then this, repeated
        QTest::addColumn<int>("repeats");

        QTest::newRow("one line past the byte cap") << QByteArray() << u"a"_s << 1990;
        QTest::newRow("after whole lines") << QByteArray("first\nsecond\n") << u"b"_s << 1985;
        QTest::newRow("three bytes a character") << QByteArray() << u"€"_s << 660;
        QTest::newRow("characters of two halves") << QByteArray() << u"😀x"_s << 661;
        // A carriage return and the next run's line feed make one character: the line goes on.
        QTest::newRow("CRLF across runs") << QByteArray() << u"c\r\n"_s << 663;
    }
    void runnerLogKeepsItsNewestTextAcrossRuns()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, unit);
        QFETCH(int, repeats);
        test::TempHome home;
        RunLogWriter logs;
        const QString path = RunnerLog::logURL(u"dots"_s);
        if (!before.isEmpty())
            logs.appendRunnerLog(u"dots"_s, before);
        const bool crlf = unit.endsWith(u"\r\n"_s);
        qint64 written = 0;
        // Far past the 256 KiB cap, none of it ending in a line feed of its own.
        for (int run = 0; run < 150; ++run) {
            // Taking off up to six repeats makes the lengths differ, so the cuts fall at changing
            // places within a character or a line ending pair. In the CRLF row each run ends on
            // the carriage return, and the next one starts with the line feed that belongs to it.
            QString text = u"run %1:"_s.arg(run) + unit.repeated(repeats - run % 7);
            if (crlf)
                text = (run > 0 ? u"\n"_s : QString()) + text.chopped(1);
            logs.appendRunnerLog(u"dots"_s, text.toUtf8());
            // This counts UTF-16 units, not bytes, because the count in the stored line is in the
            // same unit.
            written += text.size();
            const QString stored = fileText(path);
            QVERIFY2(stored.endsWith(text), qPrintable(u"run %1 lost: %2"_s.arg(run).arg(stored.right(60))));
            QVERIFY(QFileInfo(path).size() <= RunnerLog::maxBytes);
            QVERIFY(stored.startsWith(QString::fromUtf8(before)));
            // Text stored beforehand ends in a line feed, so all runs together add exactly one
            // line: 1 in an empty log, 3 after "first" and "second". A split at a carriage return
            // and line feed pair would give more.
            const QStringList lines = splitLogLines(stored);
            QCOMPARE(lines.size(), before.count('\n') + 1);
            // The 40 leaves room for the cut notice, which stands outside the limit. With a
            // six-digit count it takes 33 characters.
            QVERIFY2(lines.last().size() <= maxLogLineLength + 40, qPrintable(QString::number(lines.last().size())));
        }
        // The line says how much of it went, halves of characters and line feeds cut with their pair.
        const QString last = splitLogLines(fileText(path)).last();
        // The three characters "] …" end the notice, so marker is where the kept text begins. The
        // count in the notice plus the kept text must add up to all that the runs wrote.
        const qsizetype marker = last.indexOf(u"] …"_s) + 3;
        QCOMPARE(last.left(marker), u"[%1 earlier characters cut] …"_s.arg(written - (last.size() - marker)));
        QVERIFY(!last.at(marker).isLowSurrogate() && last.at(marker) != u'\n');
    }

    // A line one run cut by its start (its head kept) and the next run goes on with: the text cut lies
    // between the two, so the line says in one place, at its start, how much of it went.
    void aLineCutByItsStartGoesOn_data()
    {
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<QStringList>("lines");

        const QString head(maxLogLineLength, u'a');
        const QString storedHead = head + u"… [3000 more characters cut]"_s;
        // The first run stores 2000 characters and a notice of 3000 more. Once the line goes on,
        // the head is given up too, so the notice at the start says 5000 and only "bcd" follows.
        QTest::newRow("a few characters more") << QStringList { QString(5000, u'a'), u"bcd\nnext"_s }
                                               << QStringList { u"[5000 earlier characters cut] …bcd"_s, u"next"_s };
        // 5000 + 3000 characters with the last 2000 kept leaves 6000 cut.
        QTest::newRow("more than a line") << QStringList { QString(5000, u'a'), QString(3000, u'b') }
                                          << QStringList { u"[6000 earlier characters cut] …"_s + QString(2000, u'b') };
        // After the second run the line holds a count of 5000 and "b". The third brings that to
        // 2501 characters, of which 501 go, so the counts add up to 5501.
        QTest::newRow("cut again by the next run") << QStringList { QString(5000, u'a'), u"b"_s,
            QString(2500, u'c') } << QStringList { u"[5501 earlier characters cut] …"_s + QString(2000, u'c') };
        // A leading line feed ends the cut line instead of going on with it, so its head and its
        // notice stay as they were.
        QTest::newRow("ended by the next run")
            << QStringList { QString(5000, u'a'), u"\nnext"_s } << QStringList { storedHead, u"next"_s };
        // 1500 characters fit, so no head was cut. With 1000 more the line is 2500 long and loses
        // its first 500.
        QTest::newRow("a line within the limit")
            << QStringList { QString(1500, u'a'), QString(1000, u'b') }
            << QStringList { u"[500 earlier characters cut] …"_s + QString(1000, u'a') + QString(1000, u'b') };
        // The app's own text that looks like a cut, after fewer characters than a cut keeps: text.
        QTest::newRow("a cut the app wrote itself") << QStringList { u"x… [99 more characters cut]"_s, u"y"_s }
                                                    << QStringList { u"x… [99 more characters cut]y"_s };
    }
    void aLineCutByItsStartGoesOn()
    {
        QFETCH(QStringList, runs);
        QFETCH(QStringList, lines);
        test::TempHome home;
        RunLogWriter logs;
        for (const QString& text : runs)
            logs.appendRunnerLog(u"dots"_s, text.toUtf8());
        QCOMPARE(splitLogLines(fileText(RunnerLog::logURL(u"dots"_s))), lines);
    }

    void continuedLinesSayWhatTheyLost_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("stored");

        const QString full(maxLogLineLength, u'x');
        QTest::newRow("within the limit") << full << full;
        QTest::newRow("one character over") << u"a"_s + full << u"[1 earlier characters cut] …"_s + full;
        // The notice does not count towards the limit. The 2002 characters after it lose two, and
        // the new count is 5 + 2, with one notice instead of two.
        QTest::newRow("adds to an earlier cut")
            << u"[5 earlier characters cut] …ab"_s + full << u"[7 earlier characters cut] …"_s + full;
        QTest::newRow("an earlier cut within the limit")
            << u"[5 earlier characters cut] …"_s + full << u"[5 earlier characters cut] …"_s + full;
        // Of 2002 units, a plain cut to 2000 would begin at the second half of the emoji. That
        // half goes as well: 3 units are cut and 1999 kept.
        QTest::newRow("never half a character")
            << u"a😀"_s + full.chopped(1) << u"[3 earlier characters cut] …"_s + full.chopped(1);
        QTest::newRow("never a line feed without its carriage return")
            << u"a\r\n"_s + full.chopped(1) << u"[3 earlier characters cut] …"_s + full.chopped(1);
        // Text made to look like a cut, with a count that would overflow: cut as it stands.
        const QString forged = u"[9223372036854775807 earlier characters cut] …"_s;
        // The 19-digit count is not read as a number. The notice is plain text of 46 characters,
        // and with the "y" 47 are cut.
        QTest::newRow("a forged count past 15 digits")
            << forged + u"y"_s + full << u"[%1 earlier characters cut] …"_s.arg(forged.size() + 1) + full;
        // Fifteen digits are still read as a count, and the one "y" cut here raises it to
        // 1000000000000000.
        QTest::newRow("a forged count of 15 digits") << u"[999999999999999 earlier characters cut] …y"_s + full
                                                     << u"[1000000000000000 earlier characters cut] …"_s + full;
    }
    void continuedLinesSayWhatTheyLost()
    {
        QFETCH(QString, line);
        QFETCH(QString, stored);
        QCOMPARE(continuedLogLine(line), stored);
    }

    // Lines are dropped from the front until both limits hold, and the byte limit aims at three
    // quarters of maxBytes. For 12 that is 9: adding "a" and its line feed would make 11, so "a"
    // goes although 11 is below 12.
    void cutsKeepTheNewestText_data()
    {
        QTest::addColumn<QStringList>("lines");
        // Table cells are checked against the column type at run time. The rows need qsizetype(2)
        // and qint64(100), since a plain 2 is an int and would not match.
        QTest::addColumn<qsizetype>("maxLines");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QStringList>("kept");

        QTest::newRow("the last lines") << QStringList { u"1"_s, u"2"_s, u"3"_s, u"4"_s } << qsizetype(2) << qint64(100)
                                        << QStringList { u"3"_s, u"4"_s };
        // "bb", "ccc", "d" and their line feeds take the 9 bytes.
        QTest::newRow("within three quarters of the bytes") << QStringList { u"a"_s, u"bb"_s, u"ccc"_s,
            u"d"_s } << qsizetype(10) << qint64(12) << QStringList { u"bb"_s, u"ccc"_s, u"d"_s };
        // The newest line stays even when it alone is over the limit, so a trim does not leave the
        // log empty.
        QTest::newRow("a last line past the bytes stays") << QStringList { u"a"_s, QString(50, u'x') } << qsizetype(10)
                                                          << qint64(20) << QStringList { QString(50, u'x') };
        // Empty pieces at the end stand for line feeds. The last line with text is kept together
        // with them; otherwise only blank lines would remain.
        QTest::newRow("and the line feeds after it") << QStringList { u"a"_s, QString(50, u'x'), {},
            {} } << qsizetype(10) << qint64(20) << QStringList { QString(50, u'x'), {}, {} };
    }
    void cutsKeepTheNewestText()
    {
        QFETCH(QStringList, lines);
        QFETCH(qsizetype, maxLines);
        QFETCH(qint64, maxBytes);
        QFETCH(QStringList, kept);
        QCOMPARE(keptLogLines(lines, maxLines, maxBytes), kept);
    }
};

// The Q_OBJECT class is defined in a source file, so the moc output has to be included after it,
// or its meta-object code would be missing at link time.
QTEST_GUILESS_MAIN(TestRunLogs)
#include "tst_run_logs.moc"
