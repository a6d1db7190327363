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

const QDateTime kNow(QDate(2026, 1, 31), QTime(9, 5, 7, 250), Qt::UTC);

QString fileText(const QString& path) { return QString::fromUtf8(test::readBack(path).value_or(QByteArray())); }

} // namespace

class TestRunLogs : public QObject {
    Q_OBJECT

private slots:
    void blockLines_data()
    {
        QTest::addColumn<ConnectorLog::Run>("run");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("header alone") << ConnectorLog::Run { u"fetch"_s, {}, {}, {}, {}, {}, u" \n\t\n"_s, {} }
                                      << QStringList { u"=== 2026-01-31 09:05:07  fetch"_s };
        QTest::newRow("connect without duration") << ConnectorLog::Run { u"connect"_s, {}, {}, { u"ok Acme Ltd"_s }, {},
            {}, {}, {} } << QStringList { u"=== 2026-01-31 09:05:07  connect"_s, u"  ok Acme Ltd"_s };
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
        QTest::newRow("duration under a millisecond, entry with a line feed, CRLF kept whole")
            << ConnectorLog::Run { u"fetch"_s, { u"m"_s }, 0.4, { u"two\nlines"_s }, {}, {}, u"a\r\nb"_s, {} }
            << QStringList { u"=== 2026-01-31 09:05:07  fetch  m  0ms"_s, u"  two\nlines"_s, u"  stderr a\r\nb"_s };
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
        const auto inode = [](const QString& path) {
            struct stat info { };
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
        };
        ConnectorLog::Run run { u"fetch"_s, {}, {}, {}, {}, {}, huge, {} };
        logs.appendRunLog(u"acme"_s, run, kNow);
        logs.appendRunnerLog(u"acme"_s, huge.toUtf8() + "\n");
        const QString cut = QString(maxLogLineLength - 9, u'y')
            + u"… [%1 more characters cut]"_s.arg((1 << 20) + 9 - maxLogLineLength);
        QVERIFY(fileText(ConnectorLog::logURL(u"acme"_s)).endsWith(u"\n  stderr "_s + cut));
        QVERIFY(fileText(RunnerLog::logURL(u"acme"_s))
                    .startsWith(QString(maxLogLineLength, u'y') + u"… [%1 more"_s.arg((1 << 20) - 2000)));

        // An append below the caps adds to the file in place; runs of long lines never take more than the caps.
        const ino_t runLog = inode(ConnectorLog::logURL(u"acme"_s));
        const ino_t runnerLog = inode(RunnerLog::logURL(u"acme"_s));
        logs.appendRunLog(u"acme"_s, run, kNow);
        logs.appendRunnerLog(u"acme"_s, huge.toUtf8() + "\n");
        QCOMPARE(inode(ConnectorLog::logURL(u"acme"_s)), runLog);
        QCOMPARE(inode(RunnerLog::logURL(u"acme"_s)), runnerLog);
        const QString longLine(3000, u'z');
        run.stderr = longLine;
        for (int i = 0; i < 600; ++i) {
            logs.appendRunLog(u"acme"_s, run, kNow);
            logs.appendRunnerLog(u"acme"_s, longLine.toUtf8() + "\n");
            QVERIFY(QFileInfo(ConnectorLog::logURL(u"acme"_s)).size() <= ConnectorLog::maxBytes);
            QVERIFY(QFileInfo(RunnerLog::logURL(u"acme"_s)).size() <= RunnerLog::maxBytes);
        }
        QVERIFY(QFileInfo(ConnectorLog::logURL(u"acme"_s)).size() > ConnectorLog::maxBytes / 2);
    }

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

        logs.appendRunnerLog(u"stars"_s, {});
        QVERIFY(!QFileInfo::exists(path));
        logs.appendRunnerLog(u"stars"_s, QByteArray("\xff\xfe"));
        QVERIFY(!QFileInfo::exists(path));

        logs.appendRunnerLog(u"stars"_s, "one\ntwo\n");
        QCOMPARE(fileText(path), u"one\ntwo\n"_s);
        logs.appendRunnerLog(u"stars"_s, "three");
        logs.appendRunnerLog(u"stars"_s, " continued\n");
        QCOMPARE(fileText(path), u"one\ntwo\nthree continued\n"_s);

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
};

QTEST_GUILESS_MAIN(TestRunLogs)
#include "tst_run_logs.moc"
