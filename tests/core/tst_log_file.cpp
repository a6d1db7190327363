/*
 * Exercises a log file that is named after the UTC day and written one line per call, together
 * with the Qt logging categories that can be forwarded to it. The first write of a day opens the
 * file, and that is also when old files are pruned and an oversized one is emptied; later lines
 * just append. Secrets are masked on the way in, and a failed write ends in a critical message. A
 * hand-driven clock sets the day and the time stamps, and files get chosen modification times so
 * that age limits can be tested to the second.
 */
#include "core/stores/log.h"
#include "core/stores/log_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QDateTime morning(QDate(2025, 3, 4), QTime(10, 20, 30, 45), Qt::UTC);

QByteArray contents(const QString& path)
{
    QFile f(path);
    // A missing file gives a marker instead of empty bytes, so a comparison can tell it from a
    // file that was emptied.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Returns void because QVERIFY leaves the function with a bare return. That ends just this helper,
// so after a failure the calling test runs on, already marked as failed.
void makeFile(const QString& path, const QByteArray& bytes, const QDateTime& modified)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // The bytes must be written out before the time is set; a buffered write at close would move
    // the modification time to the present.
    f.flush();
    QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

int mode(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

class TestLogFile : public QObject {
    Q_OBJECT
private slots:
    void writesOneLinePerCallToTheDaysFile()
    {
        QTemporaryDir dir;
        const QString logs = dir.filePath(u"logs"_s);
        ManualClock clock(morning);
        LogFile log(logs, clock);
        QVERIFY(!QFileInfo::exists(logs)); // nothing is opened before the first write

        log.write(u"app"_s, u"started 1.0 (1) — api http://127.0.0.1"_s);
        // 30.045 s plus 1.234 s gives the 31.279 of the second line.
        clock.advance(1'234ms);
        log.write(u"api"_s, u"GET v1/me 200"_s);

        const QString path = logs + u"/app-2025-03-04.log"_s;
        QCOMPARE(log.currentURL(), path);
        QCOMPARE(QString::fromUtf8(contents(path)),
            u"2025-03-04 10:20:30.045  [app] started 1.0 (1) — api http://127.0.0.1\n"
            "2025-03-04 10:20:31.279  [api] GET v1/me 200\n"_s);
        QCOMPARE(mode(path), 0600);
        QCOMPARE(mode(logs), 0700);
    }

    void dayChangesAtUtcMidnightAndPrunesAgain()
    {
        QTemporaryDir dir;
        // Half a second before midnight, so the 500 ms step below lands on exactly 00:00:00.000,
        // which already belongs to the new day.
        ManualClock clock(QDateTime(QDate(2025, 3, 4), QTime(23, 59, 59, 500), Qt::UTC));
        LogFile log(dir.path(), clock);
        log.write(u"app"_s, u"before"_s);

        // An old file left in the folder meanwhile goes at the next open, not on a later line.
        const QString stale = dir.filePath(u"app-2025-02-01.log"_s);
        // Ten days is past the age limit, but the day's file is already open, so the next line
        // does not prune.
        makeFile(stale, "old\n", clock.now().addDays(-10));
        log.write(u"app"_s, u"same day"_s);
        QVERIFY(QFile::exists(stale));

        clock.advance(500ms);
        log.write(u"app"_s, u"after"_s);
        QCOMPARE(log.currentURL(), dir.filePath(u"app-2025-03-05.log"_s));
        QCOMPARE(contents(dir.filePath(u"app-2025-03-04.log"_s)),
            "2025-03-04 23:59:59.500  [app] before\n2025-03-04 23:59:59.500  [app] same day\n");
        QCOMPARE(contents(dir.filePath(u"app-2025-03-05.log"_s)), "2025-03-05 00:00:00.000  [app] after\n");
        QVERIFY(!QFile::exists(stale));
    }

    void pruneDeletesOnlyOldAppFiles()
    {
        QTemporaryDir dir;
        ManualClock clock(morning);
        // Age is judged by modification time, not by the date in the name. With the limit of five
        // days the cutoff is 27 February 10:20:30.045: one second earlier is deleted, the cutoff
        // itself and one second later are kept.
        const QDateTime cutoff = morning.addSecs(-LogFile::maximumAgeSeconds);
        makeFile(dir.filePath(u"app-2025-02-20.log"_s), "x", cutoff.addSecs(-1));
        makeFile(dir.filePath(u"app-notes.txt"_s), "x", cutoff.addDays(-3)); // only the prefix counts
        makeFile(dir.filePath(u"app-2025-02-27.log"_s), "x", cutoff); // exactly five days: kept
        makeFile(dir.filePath(u"app-2025-03-01.log"_s), "x", cutoff.addSecs(1));
        makeFile(dir.filePath(u"other.log"_s), "x", cutoff.addDays(-30));
        makeFile(dir.filePath(u"plugins.log"_s), "x", cutoff.addDays(-30));

        LogFile log(dir.path(), clock);
        log.write(u"app"_s, u"hello"_s);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
            (QStringList { u"app-2025-02-27.log"_s, u"app-2025-03-01.log"_s, u"app-2025-03-04.log"_s, u"other.log"_s,
                u"plugins.log"_s }));
    }

    void oversizedDayFileIsEmptiedAtOpen_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("emptied");
        // The limit itself is still allowed; one byte more empties the file.
        QTest::newRow("one byte over") << LogFile::maximumSize + 1 << true;
        QTest::newRow("exactly 2 MiB") << LogFile::maximumSize << false;
    }

    void oversizedDayFileIsEmptiedAtOpen()
    {
        QFETCH(qint64, size);
        QFETCH(bool, emptied);
        QTemporaryDir dir;
        ManualClock clock(morning);
        const QString path = dir.filePath(u"app-2025-03-04.log"_s);
        makeFile(path, QByteArray(size, 'x'), morning);

        LogFile log(dir.path(), clock);
        log.write(u"app"_s, u"first"_s);
        const QByteArray line = "2025-03-04 10:20:30.045  [app] first\n";
        const QByteArray after = contents(path);
        if (emptied)
            QCOMPARE(after, line);
        else
            QCOMPARE(after.size(), size + line.size());

        // Later lines of the same day only append, however large the file gets.
        log.write(u"app"_s, u"second"_s);
        // The word is one character longer than before, hence the extra 1. In the kept case the
        // file was already 37 bytes over the limit before this write and is still not emptied.
        QCOMPARE(contents(path).size(), after.size() + line.size() + 1);
    }

    void failedWriteIsReportedAndSwallowed()
    {
        QTemporaryDir dir;
        // A plain file stands where a parent folder is needed, so the log folder cannot be
        // created, whatever rights the test runs with.
        makeFile(dir.filePath(u"blocker"_s), "", morning);
        ManualClock clock(morning);
        LogFile log(dir.filePath(u"blocker/logs"_s), clock);
        const QRegularExpression report(u"^log file write failed: .+"_s);
        // An ignoreMessage call covers one message and fails the test if it does not arrive, so
        // two calls demand a report for both writes.
        QTest::ignoreMessage(QtCriticalMsg, report);
        QTest::ignoreMessage(QtCriticalMsg, report);
        log.write(u"app"_s, u"one"_s);
        log.write(u"app"_s, u"two"_s);
    }

    void redact_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bearer header") << u"Authorization: Bearer abc.DEF-12_3"_s << u"Authorization: «redacted»"_s;
        QTest::newRow("bearer is case-sensitive")
            << u"authorization: bearer abc123"_s << u"authorization: bearer abc123"_s;
        // The gap after Bearer may be a no-break space, not just an ASCII one.
        QTest::newRow("bearer across unicode space") << u"Bearer\u00A0tok"_s << u"«redacted»"_s;
        QTest::newRow("bearer without token") << u"Bearer "_s << u"Bearer "_s;
        QTest::newRow("sk with 7") << u"key sk-abcdefg end"_s << u"key sk-abcdefg end"_s;
        // Eight characters after sk- are the fewest that are masked; the seven above stay.
        QTest::newRow("sk with 8") << u"key sk-abcdefgh end"_s << u"key «redacted» end"_s;
        QTest::newRow("api_key") << u"?api_key=123&x=1"_s << u"?«redacted»&x=1"_s;
        QTest::newRow("apikey any case") << u"?APIKEY=123&x=1"_s << u"?«redacted»&x=1"_s;
        QTest::newRow("api-key") << u"a=1&api-key=s3cr3t"_s << u"a=1&«redacted»"_s;
        QTest::newRow("token") << u"?Token=abc def"_s << u"?«redacted» def"_s;
        QTest::newRow("secret") << u"secret=xyz&secret=q"_s << u"«redacted»&«redacted»"_s;
        // Names are matched without a word boundary, so token is found inside access_token and the
        // part before it stays readable.
        QTest::newRow("access_token keeps its start") << u"?access_token=abc&b=2"_s << u"?access_«redacted»&b=2"_s;
        QTest::newRow("empty value") << u"?token=&b=2"_s << u"?token=&b=2"_s;
        QTest::newRow("value ends at unicode space") << u"token=abc\u2003rest"_s << u"«redacted»\u2003rest"_s;
        // Both rules fit the first token, but it must be masked once, not twice.
        QTest::newRow("bearer then sk in one text")
            << u"Bearer sk-1234567890 and sk-abcdefghij"_s << u"«redacted» and «redacted»"_s;
        QTest::newRow("nothing to mask") << u"GET v1/me → 200 in 12 ms"_s << u"GET v1/me → 200 in 12 ms"_s;
    }

    void redact()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(LogFile::redact(input), expected);
    }

    void nothingReachesTheFileUnmasked()
    {
        QTemporaryDir dir;
        ManualClock clock(morning);
        LogFile log(dir.path(), clock);
        log.write(u"api"_s, u"sent Authorization: Bearer eyJhbGciOi.x-y and ?token=t0k"_s);
        QCOMPARE(contents(dir.filePath(u"app-2025-03-04.log"_s)),
            u"2025-03-04 10:20:30.045  [api] sent Authorization: «redacted» and ?«redacted»\n"_s.toUtf8());
    }

    void categoriesAreForwardedToTheFile()
    {
        QTemporaryDir dir;
        ManualClock clock(morning);
        const QString path = dir.filePath(u"app-2025-03-04.log"_s);
        {
            // The inner scope destroys the file while it is still the forwarding target, which the
            // last lines depend on.
            LogFile log(dir.path(), clock);
            Log::forwardToFile(&log);
            QCOMPARE(Log::notch().categoryName(), "brightledger.notch");
            QCOMPARE(Log::updater().categoryName(), "brightledger.updater");

            // Masking also applies to the message that reaches the ordinary output, so the
            // expected text is the masked one.
            QTest::ignoreMessage(QtWarningMsg, "placed on screen 1 with «redacted»");
            qCWarning(Log::notch()).noquote() << "placed on screen 1 with token=abc";
            QTest::ignoreMessage(QtDebugMsg, "debug lines stay out of the file");
            qCDebug(Log::updater()).noquote() << "debug lines stay out of the file";
            QTest::ignoreMessage(QtInfoMsg, "from a worker");
            QThread* worker = QThread::create([] { qCInfo(Log::plugins()).noquote() << "from a worker"; });
            worker->start();
            QVERIFY(worker->wait(5'000));
            delete worker;
            // The worker's line is written later from this thread's event loop, which QTRY_VERIFY
            // keeps running while it waits.
            QTRY_VERIFY(contents(path).contains("from a worker"));
            QCOMPARE(contents(path),
                u"2025-03-04 10:20:30.045  [notch] placed on screen 1 with «redacted»\n"
                "2025-03-04 10:20:30.045  [plugins] from a worker\n"_s.toUtf8());
        }
        // The destroyed file is no longer a target.
        QTest::ignoreMessage(QtWarningMsg, "after the file went away");
        qCWarning(Log::notch()).noquote() << "after the file went away";
        QVERIFY(!contents(path).contains("went away"));
    }

    void forwardingToABrokenFileReportsEachFailure()
    {
        QTemporaryDir dir;
        makeFile(dir.filePath(u"blocker"_s), "", morning);
        ManualClock clock(morning);
        LogFile log(dir.filePath(u"blocker/logs"_s), clock);
        Log::forwardToFile(&log);
        // Were the report forwarded, each failure would write, fail and report again. A worker's
        // line is written from the event loop, outside any message handler.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^log file write failed"_s));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^log file write failed"_s));
        QTest::ignoreMessage(QtWarningMsg, "lost line");
        QThread* worker = QThread::create([] { qCWarning(Log::api()).noquote() << "lost line"; });
        worker->start();
        QVERIFY(worker->wait(5'000));
        delete worker;
        // Runs the worker's queued line, which fails and gives the first report; the direct write
        // gives the second.
        QCoreApplication::processEvents();
        log.write(u"app"_s, u"direct"_s);
        QCoreApplication::processEvents();
        Log::forwardToFile(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_log_file.moc"
