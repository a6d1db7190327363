#include "base/clock.h"
#include "base/task.h"
#include "runner_fixture.h"
#include "runtime/confinement/kernel_confinement.h"
#include "runtime/confinement/runner_sandbox.h"
#include "runtime/reaper/landlock_abi.h"

#include "support/coro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>
#include <csignal>

#include <unistd.h>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QCoro::Task<void> capture(QCoro::Task<RunnerOutput> task, std::optional<RunnerOutput>* out)
{
    *out = co_await std::move(task);
}

// The live processes of `program`: every process the helper forks runs it, whatever session or
// group it moved to, so none is missed for want of its pid.
QList<pid_t> processesOf(const QString& program)
{
    QList<pid_t> found;
    const QString target = QFileInfo(program).canonicalFilePath();
    for (const QString& name : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = name.toInt(&number);
        if (!number || pid == ::getpid())
            continue;
        // A zombie has no executable left: it is over, whoever is yet to reap it.
        if (QFileInfo(u"/proc/%1/exe"_s.arg(pid)).symLinkTarget() == target)
            found << pid;
    }
    return found;
}

} // namespace

// Whatever a run leaves behind, however it tries to outlive the run, is gone within a second of the
// run's end, in each mode: a native program in Node's place, as code past the in-process fence runs.
class TestRunnerLifetime : public QObject, private test::RunnerFixture {
    Q_OBJECT

    QString m_helper;

    QString leftovers() const
    {
        QStringList pids;
        for (const pid_t pid : processesOf(m_helper))
            pids << QString::number(pid);
        return pids.join(u' ');
    }

private slots:
    void initTestCase()
    {
        checkTools();
        m_helper = qEnvironmentVariable("BL_LIFETIME_HELPER");
        QVERIFY(QFileInfo(m_helper).isExecutable());
        QVERIFY2(processesOf(m_helper).isEmpty(), "the helper is already running");
    }

    void cleanup()
    {
        // Should a row fail, what it left must not run on into the next.
        for (const pid_t pid : processesOf(m_helper))
            ::kill(pid, SIGKILL);
        qunsetenv("NOTCH_BWRAP_PATH");
        qunsetenv("NOTCH_LANDLOCK");
    }

    void nothingOutlivesTheRun_data()
    {
        QTest::addColumn<QString>("mode"); // "sandbox", "kernel" or "fence"
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<double>("deadline"); // seconds, from when it has set up
        QTest::addColumn<QByteArray>("said"); // a line the helper writes once it has set up
        QTest::addColumn<qsizetype>("least"); // of its processes alive once it has set up

        // A helper holding thousands of children unreaped and a deep chain, each in a session of its
        // own, at the deadline: the reaper's clean-up must outpace the application's patience.
        const QStringList swarm { u"swarm"_s, u"12000"_s, u"400"_s };
        for (const QString& mode : { u"sandbox"_s, u"kernel"_s, u"fence"_s })
            QTest::addRow("a swarm at the deadline, %s", qPrintable(mode))
                << mode << swarm << 1.0 << QByteArray("ready\n") << qsizetype(402);
        // A child in a session of its own kills the reaper: the run would then go on without it.
        for (const QString& mode : { u"kernel"_s, u"fence"_s }) {
            QTest::addRow("a child killing the reaper, %s", qPrintable(mode))
                << mode << QStringList { u"kill-reaper"_s } << 1.5 << QByteArray("kill ") << qsizetype(2);
        }
    }
    void nothingOutlivesTheRun()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, arguments);
        QFETCH(double, deadline);
        QFETCH(QByteArray, said);
        QFETCH(qsizetype, least);
        if (mode != u"sandbox"_s)
            qputenv("NOTCH_BWRAP_PATH", m_dir.filePath(u"no-bwrap"_s).toUtf8());
        if (mode == u"fence"_s)
            qputenv("NOTCH_LANDLOCK", "off");
        RunnerTools tools = child(u"helper"_s, QString());
        tools.node = m_helper;
        tools.sandbox = RunnerSandbox::locate();
        tools = test::run(withSandboxChecked(tools, nullptr));
        if (mode == u"sandbox"_s && tools.sandbox.isEmpty())
            QSKIP(qPrintable(u"no sandbox here: "_s + tools.sandboxProblem));
        if (mode == u"kernel"_s && !tools.kernelConfined)
            QSKIP(qPrintable(u"no kernel confinement here: "_s + tools.kernelProblem));
        QCOMPARE(tools.kernelConfined, mode == u"kernel"_s);

        // The clock stands still until the run has set itself up, however slowly this machine forks,
        // and then keeps to real time: the deadline, the grace and the application's patience as in use.
        ManualClock clock;
        std::optional<RunnerOutput> output;
        spawn(capture(RunnerProcess::run(tools, arguments, m_dir.path(), QByteArray(), deadline, &clock), &output),
            u"lifetime run"_s);
        qsizetype seen = 0;
        QElapsedTimer setUp;
        setUp.start();
        while (!output && seen < least && setUp.elapsed() < 300'000) {
            QTest::qWait(500);
            seen = std::max(seen, processesOf(m_helper).size());
        }
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&clock] { clock.advance(50ms); });
        tick.start(50);
        QTRY_VERIFY_WITH_TIMEOUT(output, 120'000);
        tick.stop();
        QTRY_VERIFY2_WITH_TIMEOUT(leftovers().isEmpty(), qPrintable(u"left: "_s + leftovers()), 1000);
        // Only a run that got as far as it meant to shows anything.
        const QString saw = u"seen %1, said: "_s.arg(seen) + QString::fromUtf8(output->stdout);
        QVERIFY2(output->stdout.contains(said) && seen >= least, qPrintable(saw));
    }
};

QTEST_GUILESS_MAIN(TestRunnerLifetime)
#include "tst_runner_lifetime.moc"
