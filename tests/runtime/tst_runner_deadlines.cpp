#include "base/clock.h"
#include "base/task.h"
#include "runner_fixture.h"
#include "runtime/runs/runner_process.h"

#include <QFile>
#include <QtTest>

#include <csignal>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using test::runOrThrow;

namespace {

// The pids a child printed as its first line, space-separated.
QList<qint64> pidsOf(const RunnerOutput& output)
{
    QList<qint64> pids;
    for (const QString& word : output.resultLine().value_or(QString()).split(u' ', Qt::SkipEmptyParts))
        pids << word.toLongLong();
    return pids;
}

// Gone, or a zombie nobody has reaped yet: either way it runs no more.
bool hasEnded(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.size() > close + 2 && text[close + 2] == 'Z';
}

QCoro::Task<void> capture(QCoro::Task<RunnerOutput> task, std::optional<RunnerOutput>* out)
{
    *out = co_await std::move(task);
}

} // namespace

// How runs end: deadlines, the grace before a kill, and every descendant ending with the run.
class TestRunnerDeadlines : public QObject, private test::RunnerFixture {
    Q_OBJECT

private slots:
    void initTestCase() { checkTools(); }

    void hungChildIsTerminatedExactlyAtTheDeadline()
    {
        ManualClock clock;
        const RunnerTools tools = child(u"hang"_s, uR"(
            import fs from 'node:fs';
            out('partial\n');
            fs.writeFileSync(process.argv[4] + '/hang.marker', '');
            setInterval(() => {}, 1000);
        )"_s);
        std::optional<RunnerOutput> output;
        spawn(capture(RunnerProcess::run(tools, arguments(), m_dir.path(), {}, 0.5, &clock), &output));
        QTRY_VERIFY(QFile::exists(marker(u"hang"_s)));
        QCOMPARE(clock.sleeperCount(), 1);

        clock.advance(499ms);
        QTest::qWait(100);
        QVERIFY(!output);
        clock.advance(1ms);
        QTRY_VERIFY(output);
        QVERIFY(output->killed);
        QCOMPARE(output->status, SIGTERM);
        QCOMPARE(output->stdout, QByteArray("partial\n"));
        QCOMPARE(clock.sleeperCount(), 0); // the grace sleep ended with the run
    }

    void childIgnoringTerminateIsKilledAfterTheGrace()
    {
        ManualClock clock;
        const RunnerTools tools = child(u"stubborn"_s, uR"(
            import fs from 'node:fs';
            const folder = process.argv[4];
            process.on('SIGTERM', () => fs.writeFileSync(folder + '/term.marker', ''));
            fs.writeFileSync(folder + '/stubborn.marker', '');
            setInterval(() => {}, 1000);
        )"_s);
        std::optional<RunnerOutput> output;
        spawn(capture(RunnerProcess::run(tools, arguments(), m_dir.path(), {}, 1.0, &clock), &output));
        QTRY_VERIFY(QFile::exists(marker(u"stubborn"_s)));

        clock.advance(1s);
        QTRY_VERIFY(QFile::exists(marker(u"term"_s)));
        clock.advance(RunnerProcess::killGrace - 1ms);
        QTest::qWait(100);
        QVERIFY(!output);
        clock.advance(1ms);
        QTRY_VERIFY(output);
        QVERIFY(output->killed);
        QCOMPARE(output->status, SIGKILL);
    }

    void hungChildIsStoppedOnRealTime()
    {
        const RunnerTools tools = child(u"hang-real"_s, u"setInterval(() => {}, 1000);"_s);
        const RunnerOutput output = runOrThrow(RunnerProcess::run(tools, arguments(), m_dir.path(), {}, 0.3));
        QVERIFY(output.killed);
        QCOMPARE(output.status, SIGTERM);
    }

    void grandchildHoldingTheOutputDoesNotHoldTheRun()
    {
        // The deadline never fires on this clock: only the child's own exit can end the run.
        ManualClock clock;
        const RunnerTools tools = child(u"orphan"_s, uR"(
            import { spawn } from 'node:child_process';
            const helper = spawn('sleep', ['30'], { stdio: ['ignore', 'inherit', 'inherit'] });
            out(String(helper.pid) + '\n');
            helper.unref();
            process.exit(0);
        )"_s);
        std::optional<RunnerOutput> output;
        spawn(capture(RunnerProcess::run(tools, arguments(), m_dir.path(), {}, 5.0, &clock), &output));
        QTRY_VERIFY_WITH_TIMEOUT(output, 10000);
        QVERIFY(!output->killed);
        QCOMPARE(output->status, 0);
        const qint64 helper = output->resultLine().value_or(QString()).toLongLong();
        QVERIFY(helper > 1);
        QTRY_VERIFY(hasEnded(helper)); // nothing of the run outlives it
    }

    void deadlineStopsTheWholeGroup()
    {
        ManualClock clock;
        const RunnerTools tools = child(u"family"_s, uR"(
            import fs from 'node:fs';
            import { spawn } from 'node:child_process';
            const helper = spawn('sleep', ['30'], { stdio: ['ignore', 'inherit', 'inherit'] });
            out(String(helper.pid) + '\n');
            fs.writeFileSync(process.argv[4] + '/family.marker', '');
            setInterval(() => {}, 1000);
        )"_s);
        std::optional<RunnerOutput> output;
        spawn(capture(RunnerProcess::run(tools, arguments(), m_dir.path(), {}, 0.5, &clock), &output));
        QTRY_VERIFY(QFile::exists(marker(u"family"_s)));
        clock.advance(500ms);
        QTRY_VERIFY(output);
        QVERIFY(output->killed);
        const qint64 helper = output->resultLine().value_or(QString()).toLongLong();
        QVERIFY(helper > 1);
        QTRY_VERIFY(hasEnded(helper));
    }

    void childThatNeverReadsItsRequestIsStillStopped()
    {
        // Far more than a pipe holds: the deadline must be running while the request waits.
        ManualClock clock;
        const RunnerTools tools = child(u"deaf"_s, uR"(
            import fs from 'node:fs';
            fs.writeFileSync(process.argv[4] + '/deaf.marker', '');
            setInterval(() => {}, 1000);
        )"_s);
        std::optional<RunnerOutput> output;
        spawn(capture(
            RunnerProcess::run(tools, arguments(), m_dir.path(), QByteArray(8 << 20, 'x'), 0.5, &clock), &output));
        QTRY_VERIFY(QFile::exists(marker(u"deaf"_s)));
        QTRY_COMPARE(clock.sleeperCount(), 1);
        clock.advance(500ms);
        QTRY_VERIFY(output);
        QVERIFY(output->killed);
    }

    void everyDescendantEndsWithTheRun_data()
    {
        QTest::addColumn<bool>("hangs");
        QTest::newRow("the child exits") << false;
        QTest::newRow("the deadline ends the child") << true;
    }
    void everyDescendantEndsWithTheRun()
    {
        // A shell in Node's place, since the permission model would stop Node.js starting any of
        // these. Each helper leaves the child's process group: a new session, or an orphan.
        QFETCH(bool, hangs);
        ManualClock clock;
        const QString script = m_dir.filePath(u"family.sh"_s);
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"(
            setsid sleep 30 </dev/null >/dev/null 2>&1 &
            a=$!
            b=$(sh -c 'sleep 31 </dev/null >/dev/null 2>&1 & echo $!')
            c=$(setsid sh -c 'sleep 32 </dev/null >/dev/null 2>&1 & echo $!')
            echo "$a $b $c" >&3
            touch "$2/family-sh.marker"
            [ "$3" = hang ] && exec sleep 60
            exit 0
        )");
        file.close();
        const RunnerTools tools { u"/bin/sh"_s, script, bundledReaper() };
        QFile::remove(marker(u"family-sh"_s));
        std::optional<RunnerOutput> output;
        spawn(capture(RunnerProcess::run(tools, { u"fetch"_s, m_dir.path(), hangs ? u"hang"_s : u"exit"_s },
                          m_dir.path(), {}, 0.5, &clock),
            &output));
        QTRY_VERIFY(QFile::exists(marker(u"family-sh"_s)));
        if (hangs)
            clock.advance(500ms);
        QTRY_VERIFY(output);
        QCOMPARE(output->killed, hangs);
        const QList<qint64> helpers = pidsOf(*output);
        QCOMPARE(helpers.size(), 3);
        for (const qint64 pid : helpers) {
            QVERIFY(pid > 1);
            QVERIFY2(hasEnded(pid), qPrintable(u"helper %1 outlived the run"_s.arg(pid)));
        }
    }
};

QTEST_GUILESS_MAIN(TestRunnerDeadlines)
#include "tst_runner_deadlines.moc"
