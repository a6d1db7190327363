#include "base/task.h"
#include "runner_fixture.h"
#include "runtime/confinement/runner_sandbox.h"
#include "runtime/runs/node_permissions.h"
#include "runtime/runs/runner_process.h"
#include "support/coro.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace bl;
using namespace Qt::StringLiterals;

using test::nodePath;
using test::runOrThrow;

namespace {

// Without BL_SOURCE_DIR the QDir is built from an empty string, which means the current directory,
// so the path is then taken relative to wherever the test was started.
QString sourcePath(const QString& relative) { return QDir(qEnvironmentVariable("BL_SOURCE_DIR")).filePath(relative); }

// An executable stand-in: only the owner may read and run it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    // A short write counts as failure, and the QFile destructor closes the file on that early
    // return.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    // Closing comes before anyone runs the file: it flushes the buffered bytes, and Linux refuses
    // to execute a file that is still open for writing.
    file.close();
    // The owner gets no write permission, so an ordinary user must remove the file before the same
    // path can be written again.
    return file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
}

// Lets a test start a run without waiting for it. The task is taken by value so that the coroutine
// owns it while suspended, and `out` must stay valid until then. `out` remains empty while the run
// is pending, so it doubles as the sign of completion.
QCoro::Task<void> capture(QCoro::Task<RunnerOutput> task, std::optional<RunnerOutput>* out)
{
    *out = co_await std::move(task);
}

} // namespace

// Runs of real children: what they get and what comes back, bounds on output, Node's permission
// model and the runner script with the fixture apps.
class TestRunnerRuns : public QObject, private test::RunnerFixture {
    Q_OBJECT

private slots:
    void initTestCase() { checkTools(); }

    void childGetsItsCommandLineFolderEnvironmentAndInput()
    {
        // The child reads its whole input, prints the result key it found there and then one JSON
        // line describing what it saw. resultLine() has to find that line for the comparisons
        // below to work.
        const RunnerTools tools = child(u"echo"_s, uR"(
            const chunks = [];
            for await (const chunk of process.stdin) chunks.push(chunk);
            const input = Buffer.concat(chunks).toString();
            out(JSON.parse(input).resultKey);
            out(JSON.stringify({ env: process.env, argv: process.argv.slice(1), cwd: process.cwd(), input }) + '\n');
            console.error('done');
        )"_s);
        const RunnerOutput output
            = runOrThrow(RunnerProcess::run(tools, arguments(), m_dir.path(), QByteArray(R"({"requests":[]})"), 5.0));
        QCOMPARE(output.status, 0);
        QVERIFY(!output.killed);
        QCOMPARE(output.stderrSummary(), u"done\n"_s);
        // A missing result line becomes an empty object, so the comparisons below fail with a
        // readable message.
        const QJsonObject seen = QJsonDocument::fromJson(output.resultLine().value_or(QString()).toUtf8()).object();
        const QJsonObject env = seen[u"env"_s].toObject();
        // QJsonObject returns its keys sorted, and the list must match exactly: one more variable
        // leaking in from the test's own environment fails here.
        QCOMPARE(env.keys(), (QStringList { u"HOME"_s, u"PATH"_s, u"TZ"_s }));
        QCOMPARE(env[u"PATH"_s].toString(), u"/usr/bin:/bin"_s);
        QCOMPARE(env[u"HOME"_s].toString(), QDir::homePath());
        QVERIFY(!env[u"TZ"_s].toString().isEmpty());
        // slice(1) dropped the Node.js executable, leaving the script and its arguments. In the
        // full process.argv the folder is therefore index 4, which other scripts here rely on.
        QCOMPARE(seen[u"argv"_s].toArray().toVariantList(),
            (QVariantList { tools.script, u"fetch"_s, u"--dir"_s, m_dir.path() }));
        // Both sides are resolved because the temporary folder may be reached through a symbolic
        // link, while process.cwd() reports the real path.
        QCOMPARE(QDir(seen[u"cwd"_s].toString()).canonicalPath(), QDir(m_dir.path()).canonicalPath());
        // The request as sent, with the run's own result key.
        QJsonObject request = QJsonDocument::fromJson(seen[u"input"_s].toString().toUtf8()).object();
        // take() also removes the entry. Once resultKey and user are gone, what is left must equal
        // the request the test passed in.
        QCOMPARE(request.take(u"resultKey"_s).toString().toUtf8(), output.resultKey);
        QCOMPARE(output.resultKey.size(), 32);
        // And the user's own entry, which os.userInfo() answers from.
        const QJsonObject user = request.take(u"user"_s).toObject();
        QCOMPARE(user[u"uid"_s].toInteger(), qint64(::getuid()));
        QCOMPARE(user[u"homedir"_s].toString(), QDir::homePath());
        QCOMPARE(request, (QJsonObject { { u"requests"_s, QJsonArray() } }));
    }

    void ownExitStatusIsKept()
    {
        // A non-zero exit is a normal outcome, not an exception: the status is passed on and the
        // line printed before the exit is still available.
        const RunnerTools tools = child(u"exit3"_s, u"out('{}\\n'); process.exit(3);"_s);
        const RunnerOutput output = runOrThrow(RunnerProcess::run(tools, arguments(), m_dir.path(), {}, 5.0));
        QCOMPARE(output.status, 3);
        QVERIFY(!output.killed);
        QCOMPARE(output.resultLine(), std::optional(u"{}"_s));
    }

    void launchFailureIsSpawnFailed_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("folder");
        // Each row breaks one thing only: the first has a valid folder and no executable, the
        // second a valid Node.js and no folder to start in. The script exists in both.
        QTest::newRow("no such executable") << m_dir.filePath(u"no-node"_s) << m_dir.path();
        QTest::newRow("no such folder") << nodePath() << m_dir.filePath(u"no-folder"_s);
    }
    void launchFailureIsSpawnFailed()
    {
        QFETCH(QString, node);
        QFETCH(QString, folder);
        try {
            runOrThrow(RunnerProcess::run(RunnerTools { node, child(u"any"_s, u""_s).script, bundledReaper() },
                arguments(), folder, QByteArray("{}"), 5.0));
            QFAIL("expected spawnFailed");
        } catch (const PluginRunnerError& error) {
            const auto* failed = error.as<PluginRunnerError::SpawnFailed>();
            QVERIFY(failed);
            QVERIFY(!failed->description.isEmpty());
        }
    }

    // In the sandbox too a start that did fail is spawnFailed, as the reaper reports it: bubblewrap
    // that cannot be started, a sandbox it cannot set up, and a Node.js that cannot start in it.
    void sandboxStartFailuresAreSpawnFailed_data()
    {
        QTest::addColumn<QByteArray>("bwrap"); // a stand-in's script, or "real"; empty: none there
        QTest::addColumn<QByteArray>("node"); // a stand-in's script; empty: the real one
        QTest::addColumn<QString>("description");
        QTest::newRow("no bubblewrap") << QByteArray() << QByteArray() << u"bwrap: No such file or directory"_s;
        QTest::newRow("no namespaces") << QByteArray(
            "#!/bin/sh\necho 'bwrap: Creating new namespace failed: nope' >&2\nexit 1\n")
                                       << QByteArray() << u"bwrap: Creating new namespace failed: nope"_s;
        // The node file exists and is executable, but its interpreter line names a missing
        // program. The system then reports "No such file or directory" for the start itself,
        // inside a sandbox that did come up.
        QTest::newRow("Node.js that cannot start")
            << QByteArray("real") << QByteArray("#!/nowhere/interpreter\n") << u"No such file or directory"_s;
    }
    void sandboxStartFailuresAreSpawnFailed()
    {
        QFETCH(QByteArray, bwrap);
        QFETCH(QByteArray, node);
        QFETCH(QString, description);
        RunnerTools tools = child(u"started"_s, u"out('{}\\n');"_s);
        tools.sandbox = m_dir.filePath(u"bwrap"_s);
        if (bwrap == "real") {
            tools.sandbox = RunnerSandbox::locate();
            // The probe yields a description of the problem, or nothing if the sandbox works.
            // Machines that cannot set one up skip this row, since it would fail before reaching
            // Node.js.
            if (const std::optional<QString> problem = test::run(RunnerSandbox::probe(tools.sandbox)))
                QSKIP(qPrintable(u"no sandbox here: "_s + *problem));
        } else {
            QFile::remove(tools.sandbox);
            if (!bwrap.isEmpty())
                QVERIFY(writeFile(tools.sandbox, bwrap));
        }
        if (!node.isEmpty()) {
            tools.node = m_dir.filePath(u"node"_s);
            QVERIFY(writeFile(tools.node, node));
        }
        try {
            runOrThrow(RunnerProcess::run(tools, arguments(), m_dir.path(), "{}", 10.0));
            QFAIL("expected spawnFailed");
        } catch (const PluginRunnerError& error) {
            const auto* failed = error.as<PluginRunnerError::SpawnFailed>();
            QVERIFY2(failed, error.what());
            QVERIFY2(failed->description.contains(description), qPrintable(failed->description));
        }
    }

    // A sandbox that never gets to start Node.js ends at the deadline like any run.
    void aSandboxStuckSettingUpEndsAtTheDeadline()
    {
        RunnerTools tools = child(u"never"_s, u"out('{}\\n');"_s);
        tools.sandbox = m_dir.filePath(u"stuck-bwrap"_s);
        // exec replaces the shell with sleep, so the stuck program is the very process that was
        // started. It would last 30 seconds against a deadline of 0.3, and the outcome is a killed
        // run rather than SpawnFailed.
        QVERIFY(writeFile(tools.sandbox, "#!/bin/sh\nexec sleep 30\n"));
        const RunnerOutput output = runOrThrow(RunnerProcess::run(tools, arguments(), m_dir.path(), "{}", 0.3));
        QVERIFY(output.killed);
    }

    void missingScriptRunsAndPrintsNoResult()
    {
        // Node.js itself starts properly and then fails to find the script, so this is an ordinary
        // run with a non-zero status, no result line and Node's own message on standard error.
        const RunnerTools tools { nodePath(), m_dir.filePath(u"absent-runner.cjs"_s), bundledReaper() };
        const RunnerOutput output = runOrThrow(RunnerProcess::run(tools, arguments(), m_dir.path(), "{}", 5.0));
        QVERIFY(output.status != 0);
        QCOMPARE(output.resultLine(), std::nullopt);
        QVERIFY(output.stderrSummary().contains(u"absent-runner.cjs"_s));
    }

    void childThatExitsUnreadDoesNotHurtUs()
    {
        // The input is 8 << 20 = 8,388,608 bytes, far more than a pipe holds, so a child that
        // exits without draining it leaves the write unfinished. The broken pipe must neither end
        // the test process nor hide the child's status and result.
        const RunnerTools tools = child(u"quick"_s, u"out('{\"ok\":true}\\n'); process.exit(0);"_s);
        const RunnerOutput output
            = runOrThrow(RunnerProcess::run(tools, arguments(), m_dir.path(), QByteArray(8 << 20, 'x'), 5.0));
        QCOMPARE(output.status, 0);
        QVERIFY(!output.killed);
        QCOMPARE(output.resultLine(), std::optional(u"{\"ok\":true}"_s));
    }

    void outputsUpToTheBoundAreKeptWhole()
    {
        // Sixteen chunks of 65,536 letters put 1,048,576 bytes on each stream, and both must be
        // kept up to exactly keptBytes. Raising that constant means lengthening this loop. The
        // summary is cut much shorter, to 500 characters.
        const RunnerTools tools = child(u"loud"_s, uR"(
            const chunk = 'y'.repeat(64 * 1024);
            for (let i = 0; i < 16; i += 1) { process.stderr.write(chunk); out(chunk); }
        )"_s);
        const RunnerOutput output = runOrThrow(RunnerProcess::run(tools, arguments(), m_dir.path(), {}, 10.0));
        QCOMPARE(output.stdout.size(), RunnerOutput::keptBytes);
        QCOMPARE(output.stderr.size(), RunnerOutput::keptBytes);
        QCOMPARE(output.stderrSummary(), QString(500, u'y'));
    }

    void nodeRunsUnderItsPermissionModel()
    {
        // No arguments for this version means there is no permission model to switch on, and every
        // attempt below would then be allowed.
        const auto version = test::run(NodePermissions::versionOf(nodePath(), nullptr));
        if (NodePermissions::arguments(version, {}).isEmpty())
            QSKIP("this Node.js has no permission model we use");
        // Each attempt is caught separately, so one refusal does not stop the rest. Recording the
        // error code distinguishes a refusal by the permission model from an unrelated failure,
        // and 'allowed' means nothing was thrown.
        RunnerTools tools = child(u"confined"_s, uR"(
            import fs from 'node:fs';
            import { spawnSync } from 'node:child_process';
            import { Worker } from 'node:worker_threads';
            const tries = {
              ownFolder: () => fs.readdirSync(process.argv[4]),
              otherFile: () => fs.readFileSync('/etc/passwd'),
              write: () => fs.writeFileSync(process.argv[4] + '/written.txt', 'x'),
              child: () => spawnSync('/bin/true'),
              worker: () => new Worker('1', { eval: true }),
              binding: () => process.binding('tcp_wrap'),
              addon: () => process.dlopen({ exports: {} }, '/nonexistent/addon.node'),
            };
            const seen = {};
            for (const [name, attempt] of Object.entries(tries)) {
              try { attempt(); seen[name] = 'allowed'; } catch (error) { seen[name] = error.code ?? String(error); }
            }
            out(JSON.stringify(seen) + '\n');
        )"_s);
        // The run must use the same executable whose version was checked above.
        tools.node = nodePath();
        const RunnerOutput output = runOrThrow(RunnerProcess::run(tools, arguments(), m_dir.path(), {}, 10.0));
        QCOMPARE(output.status, 0);
        const QJsonObject seen = QJsonDocument::fromJson(output.resultLine().value_or(QString()).toUtf8()).object();
        QCOMPARE(seen[u"ownFolder"_s].toString(), u"allowed"_s);
        for (const QString& denied : { u"otherFile"_s, u"write"_s, u"child"_s, u"worker"_s, u"binding"_s })
            QCOMPARE(seen[denied].toString(), u"ERR_ACCESS_DENIED"_s);
        // The addon path does not exist, so if loading were permitted the attempt would fail with
        // a different code. This one shows that loading is switched off altogether.
        QCOMPARE(seen[u"addon"_s].toString(), u"ERR_DLOPEN_DISABLED"_s);
        // Looks at the disk as well, independently of what the child reported.
        QVERIFY(!QFile::exists(m_dir.filePath(u"written.txt"_s)));
        QVERIFY2(!output.stderr.contains("ExperimentalWarning"), output.stderr.constData());
    }

    void forgedResultLineDoesNotComeFirst()
    {
        // The app writes straight to file descriptor 1, once while being imported and once during
        // the fetch, going around process.stdout. Its forged line claims success with no HTTP
        // calls. The genuine result must report failure and one blocked call, because allowedHosts
        // is empty, so the two cannot be confused.
        QTemporaryDir app;
        QFile manifest(app.filePath(u"manifest.json"_s));
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        manifest.write(R"({"entry":"index.mjs","allowedHosts":[],"timeoutMs":5000,"metrics":[{"id":"m"}]})");
        // Closing flushes the manifest to disk before the child reads it.
        manifest.close();
        QFile entry(app.filePath(u"index.mjs"_s));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write(R"(
            import fs from 'node:fs';
            fs.writeSync(1, '{"ok":true,"outcomes":[],"httpCalls":[],"logs":[]}\n');
            export async function fetchMetric() {
              fs.writeSync(1, 'forged again\n');
              await fetch('http://blocked.invalid/');
              return { value: 1 };
            }
        )");
        entry.close();
        const RunnerTools tools = locateRunnerTools(std::nullopt, sourcePath(u"resources/runner/runner.cjs"_s));
        // 7.0 seconds is the manifest's timeoutMs of 5000 plus two more, which lets the runner
        // script's own time limit come before the deadline that kills it.
        const RunnerOutput output = runOrThrow(RunnerProcess::run(tools, { u"fetch"_s, u"--dir"_s, app.path() },
            app.path(), R"({"credentials":{},"requests":[{"id":"w","metric":"m"}]})", 7.0));
        const QJsonObject result = QJsonDocument::fromJson(output.resultLine().value_or(QString()).toUtf8()).object();
        // The default of true makes a missing "ok" fail too, as would the forged line.
        QCOMPARE(result[u"ok"_s].toBool(true), false);
        QCOMPARE(result[u"httpCalls"_s].toArray().size(), 1);
        QCOMPARE(result[u"httpCalls"_s][0][u"blocked"_s].toBool(), true);
        QVERIFY(output.stderr.contains("forged again"));
        QVERIFY(!output.stdout.contains("forged"));
    }

    void floodingOutputIsBoundedAndStoppedOnTime()
    {
        // The deadline fires once the child has flooded standard error well past the bound, however
        // long a busy machine takes to start it.
        ManualClock clock;
        // Standard output gets one complete line and then 3 << 20 = 3,145,728 letters with no
        // newline. Standard error gets lines of a little over 40,001 bytes, and the marker appears
        // after more than 100 of them, about 4 MB. Waiting for 'drain' lets the child go on
        // flooding for as long as somebody reads.
        const RunnerTools tools = child(u"flood"_s, uR"(
            import fs from 'node:fs';
            out('first line\n' + 'o'.repeat(3 << 20));
            const chunk = 'é'.repeat(20000) + '\n'; // two bytes a letter, so cuts land inside one
            let n = 0;
            const flood = () => {
              while (process.stderr.write(`${n++} ${chunk}`));
              if (n > 100) fs.writeFileSync(process.argv[4] + '/flood.marker', '');
              process.stderr.once('drain', flood);
            };
            flood();
        )"_s);
        std::optional<RunnerOutput> output;
        // Started without waiting, because the test has to move the clock while the run is
        // pending. The run holds pointers to both `clock` and `output`.
        spawn(capture(RunnerProcess::run(tools, arguments(), m_dir.path(), {}, 1.0, &clock), &output));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker(u"flood"_s)), 20000);
        // Exactly the run's limit of 1.0 second. Advancing before the marker exists could stop the
        // child before it had written enough to test the bound.
        clock.advance(std::chrono::seconds(1));
        QTRY_VERIFY_WITH_TIMEOUT(output, 10000);
        QVERIFY(output->killed);
        // Standard output keeps its beginning, and the unfinished line of letters is dropped,
        // which is why the kept bytes end in a newline.
        QCOMPARE(output->resultLine(), std::optional(u"first line"_s));
        QVERIFY(output->stdout.size() <= RunnerOutput::keptBytes);
        QVERIFY(output->stdout.endsWith('\n'));
        QVERIFY(output->stderr.size() <= RunnerOutput::keptBytes);
        // Standard error keeps its end instead. Up to three bytes may be missing at the front, the
        // most continuation bytes a UTF-8 character can have.
        QVERIFY(output->stderr.size() > RunnerOutput::keptBytes - 4);
        // UTF-8 continuation bytes have the top bits 10. The letter é is C3 A9: A9 & C0 gives 80,
        // a cut inside the letter, while C3 & C0 gives C0, a proper start.
        QVERIFY((quint8(output->stderr.front()) & 0xC0) != 0x80); // starts on a whole character
    }

    void exitWaitReturnsAtOnceForAnEndedProcess()
    {
        // waitForFinished() has already seen the process end, so no further finished signal will
        // come, and the second process never had one to send. A wait that relied on the signal
        // alone would hang in either case.
        QProcess process;
        process.start(nodePath(), { u"-e"_s, u""_s });
        QVERIFY(process.waitForFinished(10000));
        test::run(RunnerProcess::waitForExit(&process));
        QProcess neverStarted;
        test::run(RunnerProcess::waitForExit(&neverStarted));
    }

    void fixtureAppsRunThroughTheRunnerScript_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected"); // the result line without its timing
        QTest::newRow("fetch") << u"hello-app"_s << u"fetch"_s
                               << QByteArray(R"({"credentials":{"apiKey":"0123456789"},"requests":[)"
                                             R"({"id":"w1","metric":"greetings","params":{},"range":"7d",)"
                                             R"("granularity":"day","from":"2025-01-01T00:00:00.000Z",)"
                                             R"("to":"2025-01-08T00:00:00.000Z","comparePrevious":true}]})")
                               << QByteArray(R"({"ok":true,"outcomes":[{"id":"w1","metric":"greetings","ok":true,)"
                                             R"("result":{"value":10,"points":[{"t":"2025-01-01T00:00:00.000Z","v":1},)"
                                             R"({"t":"2025-01-08T00:00:00.000Z","v":2}]}}],"httpCalls":[],)"
                                             R"("logs":["computing greetings for 7d"]})");
        // The label reports the length of the key, 3 for "abc", which shows that the credentials
        // reached the app.
        QTest::newRow("connect") << u"hello-app"_s << u"connect"_s
                                 << QByteArray(R"({"credentials":{"apiKey":"abc"},"requests":[]})")
                                 << QByteArray(R"({"ok":true,"result":{"accountLabel":"key of 3 letters"}})");
        QTest::newRow("run") << u"hello-plugin"_s << u"run"_s << QByteArray(R"({"secrets":{"token":"abcd"}})")
                             << QByteArray(R"({"ok":true,"result":{"value":40,"asOf":"2025-01-01T00:00:00.000Z"},)"
                                           R"("httpCalls":[],"logs":[]})");
    }
    void fixtureAppsRunThroughTheRunnerScript()
    {
        QFETCH(QString, folder);
        QFETCH(QString, verb);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        const RunnerTools tools = locateRunnerTools(std::nullopt, sourcePath(u"resources/runner/runner.cjs"_s));
        // The folder serves both as the --dir argument and as the working directory.
        const QString dir = sourcePath(u"tests/runtime/fixtures/"_s + folder);
        const RunnerOutput output
            = runOrThrow(RunnerProcess::run(tools, { verb, u"--dir"_s, dir }, dir, input, 5000 / 1000.0 + 2));
        QVERIFY2(!output.killed, output.stderr.constData());
        QCOMPARE(output.status, 0);
        QJsonObject result = QJsonDocument::fromJson(output.resultLine().value_or(QString()).toUtf8()).object();
        // Timing is required for every verb but connect. An empty result is let through so that
        // the full comparison below reports it.
        QVERIFY2(result.isEmpty() || verb == u"connect" || result[u"durationMs"_s].isDouble(), "durationMs");
        // The duration differs from run to run, so it is checked for type only and removed before
        // comparing. Comparing parsed objects also makes the order of keys irrelevant.
        result.remove(u"durationMs"_s);
        QCOMPARE(result, QJsonDocument::fromJson(expected).object());
    }
};

// Provides an application object without needing a display, which is enough for QProcess and the
// event loop.
QTEST_GUILESS_MAIN(TestRunnerRuns)
#include "tst_runner_runs.moc"
