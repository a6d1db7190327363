/*
 * Runs small child scripts, mostly in real Node.js, through RunnerProcess::run and checks the
 * RunnerOutput that comes back: exit status, killed flag and the kept ends of both output streams.
 * Tests that need a result at once go through runOrThrow; those that must act while a child runs
 * spawn capture, wait for a marker file the child writes, then move a ManualClock past the
 * deadline. The other tests check what surrounds a run: parsing of kept output, the search for
 * Node.js and the runner script, and the permission options chosen for a Node.js version. Scripts,
 * markers and the Node.js wrapper share one temporary folder.
 */
#include "base/clock.h"
#include "base/task.h"
#include "runtime/node_permissions.h"
#include "runtime/runner_process.h"
#include "support/coro.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Sets an environment variable for one test and restores it afterwards.
class EnvironmentVariable {
public:
    // The old value is saved in the initialiser list, before the body changes the variable. A
    // missing value unsets the variable for the scope, which differs from setting it to an empty
    // string.
    EnvironmentVariable(const char* name, const std::optional<QString>& value)
        : m_name(name)
        , m_saved(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }
    // Objects end in reverse order of declaration, so two for the same variable nest: the inner
    // one puts back what the outer one set, then the outer one the original.
    ~EnvironmentVariable()
    {
        if (m_saved)
            qputenv(m_name, *m_saved);
        else
            qunsetenv(m_name);
    }

private:
    // The pointer is kept, not the text, so the name must outlive the object; the string literals
    // used here do.
    const char* m_name;
    std::optional<QByteArray> m_saved;
};

// Empty when the search path has no Node.js; initTestCase fails on that before a child is started.
QString nodePath() { return QStandardPaths::findExecutable(u"node"_s); }

// The pids a child printed as its first line, space-separated.
QList<qint64> pidsOf(const RunnerOutput& output)
{
    // Without a result line the list is empty. A word that is no number becomes 0, which the
    // caller's `pid > 1` check catches.
    QList<qint64> pids;
    for (const QString& word : output.resultLine().value_or(QString()).split(u' ', Qt::SkipEmptyParts))
        pids << word.toLongLong();
    return pids;
}

// BL_SOURCE_DIR must name the source tree's root; when it is unset, the path is relative to the
// working directory.
QString sourcePath(const QString& relative) { return QDir(qEnvironmentVariable("BL_SOURCE_DIR")).filePath(relative); }

// Gone, or a zombie nobody has reaped yet: either way it runs no more.
bool hasEnded(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The state letter follows the command name, which stands in parentheses and may itself hold
    // spaces or parentheses, hence the search from the end. In `412 (sleep) Z 1` the last
    // parenthesis is at 10 and the state at 12.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.size() > close + 2 && text[close + 2] == 'Z';
}

// Lets a test go on while the run is under way: `out` stays empty until the run has its result, so
// an empty optional reads as "still running". It must outlive the spawned task, which writes
// through the pointer.
QCoro::Task<void> capture(QCoro::Task<RunnerOutput> task, std::optional<RunnerOutput>* out)
{
    *out = co_await std::move(task);
}

// test::run would wait forever for a task that throws: the error is caught inside and thrown again.
QCoro::Task<std::variant<RunnerOutput, PluginRunnerError>> attempt(QCoro::Task<RunnerOutput> task)
{
    try {
        const RunnerOutput output = co_await std::move(task);
        co_return output;
    } catch (const PluginRunnerError& error) {
        // Copied into the variant, because the caught reference does not outlast the handler.
        co_return error;
    }
}

// Blocks until the run ends, then gives its output or throws its error in the test's own stack,
// where an ordinary catch can take it.
RunnerOutput runOrThrow(QCoro::Task<RunnerOutput> task)
{
    auto result = test::run(attempt(std::move(task)));
    if (const auto* error = std::get_if<PluginRunnerError>(&result))
        throw *error;
    return std::get<RunnerOutput>(std::move(result));
}

} // namespace

// The folder lives as long as the test object, so files stay from one test to the next. Each test
// therefore uses script and marker names of its own, and a test run once per row must remove its
// old marker first.
class TestRunnerProcess : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A child script for Node.js; the "runner script" of a run. Under the reaper, standard output is
    // descriptor 3 (descriptor 1 is standard error): `out(text)` writes there.
    RunnerTools child(const QString& name, const QString& source)
    {
        // The .mjs ending makes Node.js read the script as a module, which `import` and top-level
        // `await` need. The prelude has no line feed, so rows in a Node.js error match those of
        // `source`.
        const QString path = m_dir.filePath(name + u".mjs"_s);
        QFile file(path);
        const QString prelude
            = u"import { writeSync as writeOut } from 'node:fs'; const out = (t) => writeOut(3, t);"_s;
        // Truncated, since data rows may write the same name again. The text is flushed when the
        // QFile goes out of scope, before the caller can start a run.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write((prelude + source).toUtf8()) < 0)
            qFatal("cannot write %s", qPrintable(path));
        return RunnerTools { unconfinedNode(), path, bundledReaper() };
    }

    // Node.js that does not tell its version, so it runs without the permission model and the
    // children here can leave their markers.
    QString unconfinedNode()
    {
        // A shell wrapper that fails when asked for `--version` and otherwise becomes Node.js.
        // `exec` keeps the process id, so signals and the exit status pass straight through. PWD
        // is dropped because a shell may add it, and
        // childGetsItsCommandLineFolderEnvironmentAndInput compares the complete environment.
        const QString path = m_dir.filePath(u"unconfined-node"_s);
        QFile file(path);
        // Written by the first test that needs it and reused by the later ones.
        if (!file.exists()) {
            if (!file.open(QIODevice::WriteOnly)
                || file.write(
                       u"#!/bin/sh\n[ \"$1\" = --version ] && exit 1\nexec env -u PWD '%1' \"$@\"\n"_s.arg(nodePath())
                           .toUtf8())
                    < 0)
                qFatal("cannot write %s", qPrintable(path));
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        return path;
    }

    // A child creates this file to tell the test how far it has got. The scripts build the same
    // path from their folder argument, so the names must agree on both sides.
    QString marker(const QString& name) const { return m_dir.filePath(name + u".marker"_s); }

    // In a Node.js child process.argv is the executable, the script and then these three, so the
    // folder is process.argv[4]; the scripts below rely on that index. Adding an argument before
    // it would send their markers elsewhere.
    QStringList arguments() const { return { u"fetch"_s, u"--dir"_s, m_dir.path() }; }

private slots:
    void initTestCase()
    {
        // A failure here keeps Qt Test from running the other tests.
        QVERIFY(m_dir.isValid());
        QVERIFY2(!nodePath().isEmpty(), "these tests run real Node.js");
    }

    void resultLines_data()
    {
        // The result is the first line that is not empty, with its spaces kept, and an output
        // without one gives no value rather than an empty string.
        QTest::addColumn<QByteArray>("stdout");
        QTest::addColumn<std::optional<QString>>("line");
        QTest::newRow("blank lines, result, log line")
            << QByteArray("\n\n{\"ok\":true}\nlog line\n") << std::optional(u"{\"ok\":true}"_s);
        QTest::newRow("no final line feed") << QByteArray("{}") << std::optional(u"{}"_s);
        QTest::newRow("not trimmed") << QByteArray("  {} \n") << std::optional(u"  {} "_s);
        // A line feed after a carriage return does not end the line. Here the first break stays
        // inside the result and the lone line feed after `log` ends it.
        QTest::newRow("carriage return and line feed do not split")
            << QByteArray("{}\r\nlog\n") << std::optional(u"{}\r\nlog"_s);
        QTest::newRow("empty") << QByteArray() << std::optional<QString>();
        QTest::newRow("line feeds only") << QByteArray("\n\n\n") << std::optional<QString>();
        // The output is judged as a whole: a bad byte before or after a good `{}` line leaves no
        // result at all.
        QTest::newRow("not UTF-8") << QByteArray("\xff\n{}\n") << std::optional<QString>();
        QTest::newRow("cut UTF-8 sequence") << QByteArray("{}\n\xc3") << std::optional<QString>();
    }
    void resultLines()
    {
        QFETCH(QByteArray, stdout);
        QFETCH(std::optional<QString>, line);
        RunnerOutput output;
        output.stdout = stdout;
        QCOMPARE(output.resultLine(), line);
    }

    void stderrSummaries_data()
    {
        // The summary is the last 500 user-perceived characters. Cutting by UTF-16 units instead
        // would go wrong in the thumb row: the thumb and its modifier take 4 units, so just 496 of
        // the 499 `x` would remain.
        QTest::addColumn<QByteArray>("stderr");
        QTest::addColumn<QString>("summary");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("short") << QByteArray("boom\n") << u"boom\n"_s;
        // 100 + 500 letters: the first 100 are dropped, so the end of the output survives, not its
        // start.
        QTest::newRow("600 characters") << (QByteArray(100, 'a') + QByteArray(500, 'b')) << QString(500, u'b');
        // 501 user-perceived characters; the last is a thumb with a skin-tone modifier.
        QTest::newRow("characters, not code units")
            << (QByteArray("e") + QByteArray(499, 'x') + QString(u"\U0001F44D\U0001F3FD"_s).toUtf8())
            << (QString(499, u'x') + u"\U0001F44D\U0001F3FD"_s);
        // `ab`, the accented letter and 499 `z` are 502 characters. Dropping two leaves the letter
        // with its mark in front; a cut by code points would begin at the bare mark.
        QTest::newRow("combining mark stays with its letter")
            << (QByteArray("ab") + QByteArray("e\xcc\x81") + QByteArray(499, 'z'))
            << (u"e\u0301"_s + QString(499, u'z'));
        // Bytes that are not UTF-8 give a fixed text, while empty output gives an empty summary.
        QTest::newRow("not UTF-8") << QByteArray("bad \xfe bytes") << u"no output"_s;
    }
    void stderrSummaries()
    {
        QFETCH(QByteArray, stderr);
        QFETCH(QString, summary);
        RunnerOutput output;
        output.stderr = stderr;
        QCOMPARE(output.stderrSummary(), summary);
    }

    void missingScriptIsReportedBeforeMissingNode()
    {
        // Both parts are missing here: the probe refuses each path, and a fresh home, an empty
        // data folder and an unset NOTCH_RUNNER_PATH leave no script to find. The error caught
        // tells which of the two is looked for first.
        test::TempHome home;
        QTemporaryDir emptyData;
        EnvironmentVariable runnerPath("NOTCH_RUNNER_PATH", std::nullopt);
        EnvironmentVariable dataDirs("XDG_DATA_DIRS", emptyData.path());
        try {
            locateRunnerTools(std::nullopt, std::nullopt, [](const QString&) { return false; });
            QFAIL("expected runnerMissing");
        } catch (const PluginRunnerError& error) {
            QCOMPARE(error, PluginRunnerError::runnerMissing());
        }
    }

    void installedScriptIsFoundInTheDataFolders()
    {
        test::TempHome home;
        QTemporaryDir data;
        QVERIFY(QDir(data.path()).mkpath(u"brightledger"_s));
        QFile script(data.filePath(u"brightledger/runner.cjs"_s));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // An empty file will do, since the script is located here and not run.
        script.close();
        EnvironmentVariable runnerPath("NOTCH_RUNNER_PATH", std::nullopt);
        EnvironmentVariable dataDirs("XDG_DATA_DIRS", data.path());
        // Node.js is given, so the search for it plays no part and an error could come from the
        // script alone.
        const RunnerTools tools = locateRunnerTools(u"/bin/true"_s);
        QCOMPARE(tools.script, script.fileName());

        // The variable wins, and is taken as it is.
        EnvironmentVariable overridden("NOTCH_RUNNER_PATH", u"/elsewhere/runner.cjs"_s);
        // Nothing exists at this path, and the data folder still holds a script, so this shows
        // both that the variable goes first and that its file is not checked.
        QCOMPARE(locateRunnerTools(u"/bin/true"_s).script, u"/elsewhere/runner.cjs"_s);
    }

    void missingNodeListsEveryCandidateInProbeOrder()
    {
        test::TempHome home;
        // Only the version's folder is made, with no Node.js in it: its candidates come from
        // listing the folder, and whether they exist is left to the probe.
        QVERIFY(QDir(home.path()).mkpath(u".nvm/versions/node/v20.1.0"_s));
        EnvironmentVariable nodeOverride("NOTCH_NODE_PATH", u"/nowhere/node"_s);
        QStringList probed;
        try {
            // Refusing each path makes the search walk its complete list while the paths are
            // recorded in order.
            locateRunnerTools(std::nullopt, u"/any/runner.cjs"_s, [&probed](const QString& path) {
                probed.append(path);
                return false;
            });
            QFAIL("expected nodeMissing");
        } catch (const PluginRunnerError& error) {
            const QString nvm = home.path() + u"/.nvm/versions/node/v20.1.0"_s;
            // The variable's path comes first, then the three fixed places, then two layouts for
            // the one nvm version: 1 + 3 + 2 = 6 candidates.
            const QStringList expected { u"/nowhere/node"_s, u"/opt/homebrew/bin/node"_s, u"/usr/local/bin/node"_s,
                u"/usr/bin/node"_s, nvm + u"/bin/node"_s, nvm + u"/installation/bin/node"_s };
            QCOMPARE(error, PluginRunnerError::nodeMissing(expected));
            QCOMPARE(probed, expected);
        }
    }

    void firstCandidateThatPassesIsTaken()
    {
        test::TempHome home;
        EnvironmentVariable nodeOverride("NOTCH_NODE_PATH", u"/nowhere/node"_s);
        QStringList probed;
        // This probe would accept both /usr/local/bin/node and /usr/bin/node, so the order decides
        // between them.
        const RunnerTools tools = locateRunnerTools(std::nullopt, u"/any/runner.cjs"_s, [&probed](const QString& path) {
            probed.append(path);
            return path.startsWith(u"/usr/"_s);
        });
        QCOMPARE(tools, (RunnerTools { u"/usr/local/bin/node"_s, u"/any/runner.cjs"_s, bundledReaper() }));
        // Three paths asked: the search stops at the first that passes, and /usr/bin/node is not
        // probed.
        QCOMPARE(probed, (QStringList { u"/nowhere/node"_s, u"/opt/homebrew/bin/node"_s, u"/usr/local/bin/node"_s }));

        // A given Node.js is used without the probe.
        const RunnerTools given
            = locateRunnerTools(u"/given/node"_s, u"/any/runner.cjs"_s, [](const QString&) { return false; });
        // The probe refuses everything, so the given path can be returned only if it was not
        // asked.
        QCOMPARE(given.node, u"/given/node"_s);
    }

    void defaultProbeWantsAnExecutableFile()
    {
        QVERIFY(isExecutableFile(nodePath()));
        // A folder usually has its execute bit set too, so the bit alone is not enough.
        QVERIFY(!isExecutableFile(u"/usr/bin"_s));
        QVERIFY(!isExecutableFile(m_dir.filePath(u"nothing-here"_s)));
        const RunnerTools script = child(u"plain"_s, u""_s);
        // The script exists, but `child` writes it without an execute bit.
        QVERIFY(!isExecutableFile(script.script));
    }

    void childGetsItsCommandLineFolderEnvironmentAndInput()
    {
        // The script reads its input to the end before it prints, so it also needs the run to
        // close the pipe after the request; otherwise it would wait until the 5-second deadline.
        // The blank line it prints first must be skipped by resultLine.
        const RunnerTools tools = child(u"echo"_s, uR"(
            const chunks = [];
            for await (const chunk of process.stdin) chunks.push(chunk);
            out('\n');
            out(JSON.stringify({ env: process.env, argv: process.argv.slice(1), cwd: process.cwd(),
                                 input: Buffer.concat(chunks).toString() }) + '\n');
            console.error('done');
        )"_s);
        const RunnerOutput output
            = runOrThrow(RunnerProcess::run(tools, arguments(), m_dir.path(), QByteArray(R"({"requests":[]})"), 5.0));
        QCOMPARE(output.status, 0);
        QVERIFY(!output.killed);
        QCOMPARE(output.stderrSummary(), u"done\n"_s);
        const QJsonObject seen = QJsonDocument::fromJson(output.resultLine().value_or(QString()).toUtf8()).object();
        const QJsonObject env = seen[u"env"_s].toObject();
        // keys() is sorted, so this compares the complete set: a variable that leaked in from the
        // test's own environment would fail it.
        QCOMPARE(env.keys(), (QStringList { u"HOME"_s, u"PATH"_s, u"TZ"_s }));
        QCOMPARE(env[u"PATH"_s].toString(), u"/usr/bin:/bin"_s);
        QCOMPARE(env[u"HOME"_s].toString(), QDir::homePath());
        QVERIFY(!env[u"TZ"_s].toString().isEmpty());
        // The script left out argv[0], the path of Node.js itself.
        QCOMPARE(seen[u"argv"_s].toArray().toVariantList(),
            (QVariantList { tools.script, u"fetch"_s, u"--dir"_s, m_dir.path() }));
        // Node.js reports the folder with symbolic links resolved, while the temporary folder's
        // path may go through one, so both are made canonical.
        QCOMPARE(QDir(seen[u"cwd"_s].toString()).canonicalPath(), QDir(m_dir.path()).canonicalPath());
        QCOMPARE(seen[u"input"_s].toString(), uR"({"requests":[]})"_s);
    }

    void ownExitStatusIsKept()
    {
        // `out` writes synchronously, so the line is in the pipe before process.exit ends the
        // child.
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
        // The two rows fail for different reasons, the program and then its working folder, and
        // must give the same kind of error.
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
            // `as` gives null for another kind of error, so it is checked before the description
            // is read.
            const auto* failed = error.as<PluginRunnerError::SpawnFailed>();
            QVERIFY(failed);
            QVERIFY(!failed->description.isEmpty());
        }
    }

    void missingScriptRunsAndPrintsNoResult()
    {
        // Not a launch failure: Node.js starts and then cannot load the script. The run ends
        // normally with a non-zero status, and the reason is found in Node.js's own message.
        const RunnerTools tools { nodePath(), m_dir.filePath(u"absent-runner.cjs"_s), bundledReaper() };
        const RunnerOutput output = runOrThrow(RunnerProcess::run(tools, arguments(), m_dir.path(), "{}", 5.0));
        QVERIFY(output.status != 0);
        QCOMPARE(output.resultLine(), std::nullopt);
        QVERIFY(output.stderrSummary().contains(u"absent-runner.cjs"_s));
    }

    void hungChildIsTerminatedExactlyAtTheDeadline()
    {
        // Time on this clock moves only by advance(), so the deadline can be tested to the
        // millisecond however slow the machine is.
        ManualClock clock;
        const RunnerTools tools = child(u"hang"_s, uR"(
            import fs from 'node:fs';
            out('partial\n');
            fs.writeFileSync(process.argv[4] + '/hang.marker', '');
            setInterval(() => {}, 1000);
        )"_s);
        std::optional<RunnerOutput> output;
        spawn(capture(RunnerProcess::run(tools, arguments(), m_dir.path(), {}, 0.5, &clock), &output));
        // The child writes its partial line before the marker, so that line is already sent when
        // the clock moves.
        QTRY_VERIFY(QFile::exists(marker(u"hang"_s)));
        // The one sleeper is the deadline's.
        QCOMPARE(clock.sleeperCount(), 1);

        clock.advance(499ms);
        // Real time, for the event loop to show a stop that came too early: at 499 ms of 500 the
        // child must still run.
        QTest::qWait(100);
        QVERIFY(!output);
        clock.advance(1ms);
        QTRY_VERIFY(output);
        QVERIFY(output->killed);
        // For a child ended by a signal, status holds the signal's number.
        QCOMPARE(output->status, SIGTERM);
        QCOMPARE(output->stdout, QByteArray("partial\n"));
        QCOMPARE(clock.sleeperCount(), 0); // the grace sleep ended with the run
    }

    void childIgnoringTerminateIsKilledAfterTheGrace()
    {
        ManualClock clock;
        // The handler is installed before the marker is written; the other way round SIGTERM could
        // arrive first and end the child. Having a handler that does not exit is what keeps it
        // alive.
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
        // This marker proves SIGTERM reached the child before the clock moves through the grace.
        QTRY_VERIFY(QFile::exists(marker(u"term"_s)));
        // One millisecond short of the grace the child must still be alive; the next advance
        // completes it and SIGKILL follows.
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
        // No clock is passed, so 0.3 seconds go by for real; this covers the default clock, which
        // the ManualClock tests do not touch.
        const RunnerOutput output = runOrThrow(RunnerProcess::run(tools, arguments(), m_dir.path(), {}, 0.3));
        QVERIFY(output.killed);
        QCOMPARE(output.status, SIGTERM);
    }

    void grandchildHoldingTheOutputDoesNotHoldTheRun()
    {
        // The deadline never fires on this clock: only the child's own exit can end the run.
        ManualClock clock;
        // The helper inherits the child's output and holds it open for 30 seconds. A run that
        // waited for the end of the stream, not for the child's exit, would last as long.
        const RunnerTools tools = child(u"orphan"_s, uR"(
            import { spawn } from 'node:child_process';
            const helper = spawn('sleep', ['30'], { stdio: ['ignore', 'inherit', 'inherit'] });
            out(String(helper.pid) + '\n');
            helper.unref();
            process.exit(0);
        )"_s);
        std::optional<RunnerOutput> output;
        spawn(capture(RunnerProcess::run(tools, arguments(), m_dir.path(), {}, 5.0, &clock), &output));
        // 10 seconds is well below the helper's 30, so passing means the run did not wait for it.
        QTRY_VERIFY_WITH_TIMEOUT(output, 10000);
        QVERIFY(!output->killed);
        QCOMPARE(output->status, 0);
        const qint64 helper = output->resultLine().value_or(QString()).toLongLong();
        // Text that is no number parses as 0, and 1 is the system's first process; neither can be
        // the helper.
        QVERIFY(helper > 1);
        QTRY_VERIFY(hasEnded(helper)); // nothing of the run outlives it
    }

    void deadlineStopsTheWholeGroup()
    {
        ManualClock clock;
        // The helper is not detached, so it stays in the child's process group. Its pid is printed
        // before the marker is written, so the test can rely on having it.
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
        // From here the helper exists, so the deadline meets a group of at least two processes.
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
        // The request is 8 << 20 = 8,388,608 bytes and the child does not read it, so the write
        // cannot complete. Were the deadline started after the write, it would not begin.
        const RunnerTools tools = child(u"deaf"_s, uR"(
            import fs from 'node:fs';
            fs.writeFileSync(process.argv[4] + '/deaf.marker', '');
            setInterval(() => {}, 1000);
        )"_s);
        std::optional<RunnerOutput> output;
        spawn(capture(
            RunnerProcess::run(tools, arguments(), m_dir.path(), QByteArray(8 << 20, 'x'), 0.5, &clock), &output));
        QTRY_VERIFY(QFile::exists(marker(u"deaf"_s)));
        // Polled, because the marker shows how far the child is, not whether the run is already
        // asleep on its deadline.
        QTRY_COMPARE(clock.sleeperCount(), 1);
        clock.advance(500ms);
        QTRY_VERIFY(output);
        QVERIFY(output->killed);
    }

    void childThatExitsUnreadDoesNotHurtUs()
    {
        // The child leaves with most of 8 MiB unsent. Writing to a pipe without a reader raises
        // SIGPIPE, whose default action would end this test process; the run must also still
        // report the child's own status and line.
        const RunnerTools tools = child(u"quick"_s, u"out('{\"ok\":true}\\n'); process.exit(0);"_s);
        const RunnerOutput output
            = runOrThrow(RunnerProcess::run(tools, arguments(), m_dir.path(), QByteArray(8 << 20, 'x'), 5.0));
        QCOMPARE(output.status, 0);
        QVERIFY(!output.killed);
        QCOMPARE(output.resultLine(), std::optional(u"{\"ok\":true}"_s));
    }

    void outputsUpToTheBoundAreKeptWhole()
    {
        // 16 chunks of 64 KiB make 1 MiB on each stream. The streams are filled in turn, so a run
        // that read one to its end before the other would leave the child blocked on a full pipe.
        const RunnerTools tools = child(u"loud"_s, uR"(
            const chunk = 'y'.repeat(64 * 1024);
            for (let i = 0; i < 16; i += 1) { process.stderr.write(chunk); out(chunk); }
        )"_s);
        const RunnerOutput output = runOrThrow(RunnerProcess::run(tools, arguments(), m_dir.path(), {}, 10.0));
        QCOMPARE(output.stdout.size(), RunnerOutput::keptBytes);
        QCOMPARE(output.stderr.size(), RunnerOutput::keptBytes);
        QCOMPARE(output.stderrSummary(), QString(500, u'y'));
    }

    void permissionArgumentsFollowTheVersion_data()
    {
        // An empty `flags` means no options at all, not even the readable paths. The rows sit on
        // both sides of each change: 20.11 and 20.12, 22.12 and 22.13, and 23.4, which is newer
        // than 22.13 yet still takes the experimental name.
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QString>("flags"); // the options before the readable paths
        QTest::newRow("18") << QByteArray("v18.19.0\n") << QString();
        QTest::newRow("20 before add-ons were held") << QByteArray("v20.11.1\n") << QString();
        QTest::newRow("20.12") << QByteArray("v20.12.0\n")
                               << u"--experimental-permission --disable-warning=ExperimentalWarning"_s;
        QTest::newRow("21.5") << QByteArray("v21.5.0") << QString();
        QTest::newRow("22.12") << QByteArray("v22.12.0\n")
                               << u"--experimental-permission --disable-warning=ExperimentalWarning"_s;
        QTest::newRow("22.13") << QByteArray("v22.13.0\n") << u"--permission --disable-warning=ExperimentalWarning"_s;
        QTest::newRow("23.4") << QByteArray("v23.4.0\n")
                              << u"--experimental-permission --disable-warning=ExperimentalWarning"_s;
        QTest::newRow("24") << QByteArray("v24.1.0\n") << u"--permission"_s;
        // Without the leading `v` the text is not taken as a version, and an unknown version gets
        // no options.
        QTest::newRow("not a version") << QByteArray("20.12.0\n") << QString();
        QTest::newRow("garbage") << QByteArray("v20.x") << QString();
    }
    void permissionArgumentsFollowTheVersion()
    {
        QFETCH(QByteArray, version);
        QFETCH(QString, flags);
        const QStringList readable { u"/apps/one"_s, u"/share/runner.cjs"_s };
        const QStringList got = NodePermissions::arguments(NodePermissions::parseVersion(version), readable);
        if (flags.isEmpty()) {
            QCOMPARE(got, QStringList());
            return;
        }
        // Each readable path becomes an option of its own, after the version's options and in the
        // order given.
        const QStringList expected = flags.split(u' ')
            + QStringList { u"--allow-fs-read=/apps/one"_s, u"--allow-fs-read=/share/runner.cjs"_s };
        QCOMPARE(got, expected);
        // A runner script inside the app's folder is covered by the folder.
        const QStringList nested = NodePermissions::arguments(
            NodePermissions::parseVersion(version), { u"/apps/one"_s, u"/apps/one/runner.cjs"_s });
        // Had the script got its own option, that would be the last one.
        QCOMPARE(nested.last(), u"--allow-fs-read=/apps/one"_s);
    }

    void nodeRunsUnderItsPermissionModel()
    {
        const auto version = test::run(NodePermissions::versionOf(nodePath()));
        // Without options for this version the child would run unconfined and each attempt below
        // would be allowed, so there is nothing to test.
        if (NodePermissions::arguments(version, {}).isEmpty())
            QSKIP("this Node.js has no permission model we use");
        // Each attempt is caught on its own and its error code recorded, so one refusal does not
        // hide the next.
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
        // `child` chose the wrapper that hides its version; the real Node.js must take its place,
        // or the run would go without the permission model.
        tools.node = nodePath();
        const RunnerOutput output = runOrThrow(RunnerProcess::run(tools, arguments(), m_dir.path(), {}, 10.0));
        QCOMPARE(output.status, 0);
        const QJsonObject seen = QJsonDocument::fromJson(output.resultLine().value_or(QString()).toUtf8()).object();
        QCOMPARE(seen[u"ownFolder"_s].toString(), u"allowed"_s);
        for (const QString& denied : { u"otherFile"_s, u"write"_s, u"child"_s, u"worker"_s, u"binding"_s })
            QCOMPARE(seen[denied].toString(), u"ERR_ACCESS_DENIED"_s);
        // Add-ons are refused with a code of their own. The file does not exist, but the refusal
        // comes before loading, so the code is not that of a failed load.
        QCOMPARE(seen[u"addon"_s].toString(), u"ERR_DLOPEN_DISABLED"_s);
        // Checks the effect as well as the reported code.
        QVERIFY(!QFile::exists(m_dir.filePath(u"written.txt"_s)));
        // Shows that the option which silences the warning took effect, where the version needs
        // one.
        QVERIFY2(!output.stderr.contains("ExperimentalWarning"), output.stderr.constData());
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
        // The first helper gets a new session, the second is orphaned when its shell exits, the
        // third is both. Their streams go to /dev/null so that `$(...)` returns at once. The
        // arguments are the verb as $1, the folder as $2 and `hang` or `exit` as $3; pids go to
        // descriptor 3, the run's standard output.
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
        // The first row leaves its marker behind; with it in place the second row would move the
        // clock before its child had written the pids.
        QFile::remove(marker(u"family-sh"_s));
        std::optional<RunnerOutput> output;
        spawn(capture(RunnerProcess::run(tools, { u"fetch"_s, m_dir.path(), hangs ? u"hang"_s : u"exit"_s },
                          m_dir.path(), {}, 0.5, &clock),
            &output));
        QTRY_VERIFY(QFile::exists(marker(u"family-sh"_s)));
        // In the other row the clock stands still, so that run can end only by the child's exit.
        if (hangs)
            clock.advance(500ms);
        QTRY_VERIFY(output);
        QCOMPARE(output->killed, hangs);
        const QList<qint64> helpers = pidsOf(*output);
        QCOMPARE(helpers.size(), 3);
        for (const qint64 pid : helpers) {
            QVERIFY(pid > 1);
            // Not polled: the helpers must have ended by the time the run hands over its output.
            QVERIFY2(hasEnded(pid), qPrintable(u"helper %1 outlived the run"_s.arg(pid)));
        }
    }

    void forgedResultLineDoesNotComeFirst()
    {
        QTemporaryDir app;
        QFile manifest(app.filePath(u"manifest.json"_s));
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        // The list of hosts is empty, so the app's one request is blocked and leaves a record that
        // the forged line does not have.
        manifest.write(R"({"entry":"index.mjs","allowedHosts":[],"timeoutMs":5000,"metrics":[{"id":"m"}]})");
        manifest.close();
        QFile entry(app.filePath(u"index.mjs"_s));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        // One forged line is written while the module loads, before the runner could print a
        // result, and another during the fetch. Both go to descriptor 1, which is standard error
        // under the reaper.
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
        const RunnerOutput output = runOrThrow(RunnerProcess::run(tools, { u"fetch"_s, u"--dir"_s, app.path() },
            app.path(), R"({"credentials":{},"requests":[{"id":"w","metric":"m"}]})", 7.0));
        const QJsonObject result = QJsonDocument::fromJson(output.resultLine().value_or(QString()).toUtf8()).object();
        // The default is true, so a result without `ok`, or no result at all, fails here instead
        // of passing as false.
        QCOMPARE(result[u"ok"_s].toBool(true), false);
        // The forged line claims no calls; one call shows this is the runner's own result.
        QCOMPARE(result[u"httpCalls"_s].toArray().size(), 1);
        QCOMPARE(result[u"httpCalls"_s][0][u"blocked"_s].toBool(), true);
        QVERIFY(output.stderr.contains("forged again"));
        // The forged text must appear in standard error and be absent from the stream that results
        // are read from.
        QVERIFY(!output.stdout.contains("forged"));
    }

    void floodingOutputIsBoundedAndStoppedOnTime()
    {
        // Standard output gets a short line and then 3 MiB without a line feed; standard error is
        // written without end, so only the deadline stops the child.
        const RunnerTools tools = child(u"flood"_s, uR"(
            out('first line\n' + 'o'.repeat(3 << 20));
            const chunk = 'é'.repeat(20000) + '\n'; // two bytes a letter, so cuts land inside one
            let n = 0;
            const flood = () => { while (process.stderr.write(`${n++} ${chunk}`)); process.stderr.once('drain', flood); };
            flood();
        )"_s);
        const RunnerOutput output = runOrThrow(RunnerProcess::run(tools, arguments(), m_dir.path(), {}, 1.0));
        QVERIFY(output.killed);
        QCOMPARE(output.resultLine(), std::optional(u"first line"_s));
        QVERIFY(output.stdout.size() <= RunnerOutput::keptBytes);
        // Standard output keeps its start, cut back to a complete line: of `first line` and the
        // unfinished run of `o`, the first alone remains.
        QVERIFY(output.stdout.endsWith('\n'));
        QVERIFY(output.stderr.size() <= RunnerOutput::keptBytes);
        // Standard error keeps its end. A UTF-8 character has at most 3 continuation bytes, so
        // trimming a split one from the front costs no more than 3 bytes.
        QVERIFY(output.stderr.size() > RunnerOutput::keptBytes - 4);
        // Continuation bytes have the form 10xxxxxx: the letter used here is C3 A9, and A9 & C0 is
        // 80, so starting at its second byte would fail.
        QVERIFY((quint8(output.stderr.front()) & 0xC0) != 0x80); // starts on a whole character
    }

    void exitWaitReturnsAtOnceForAnEndedProcess()
    {
        QProcess process;
        process.start(nodePath(), { u"-e"_s, u""_s });
        // The process has already reported its end here, so a wait for that signal alone would not
        // return.
        QVERIFY(process.waitForFinished(10000));
        test::run(RunnerProcess::waitForExit(&process));
        // No signal will come from a process that was not started; its state has to be looked at
        // first.
        QProcess neverStarted;
        test::run(RunnerProcess::waitForExit(&neverStarted));
    }

    void fixtureAppsRunThroughTheRunnerScript_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected"); // the result line without its timing
        // The expected lines depend on the input, such as the range `7d` in the log and `abc`
        // answered as a key of 3 letters, so a request lost on the way would show.
        QTest::newRow("fetch") << u"hello-app"_s << u"fetch"_s
                               << QByteArray(R"({"credentials":{"apiKey":"0123456789"},"requests":[)"
                                             R"({"id":"w1","metric":"greetings","params":{},"range":"7d",)"
                                             R"("granularity":"day","from":"2025-01-01T00:00:00.000Z",)"
                                             R"("to":"2025-01-08T00:00:00.000Z","comparePrevious":true}]})")
                               << QByteArray(R"({"ok":true,"outcomes":[{"id":"w1","metric":"greetings","ok":true,)"
                                             R"("result":{"value":10,"points":[{"t":"2025-01-01T00:00:00.000Z","v":1},)"
                                             R"({"t":"2025-01-08T00:00:00.000Z","v":2}]}}],"httpCalls":[],)"
                                             R"("logs":["computing greetings for 7d"]})");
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
        const QString dir = sourcePath(u"tests/runtime/fixtures/"_s + folder);
        // 5000 / 1000.0 + 2 gives 7 seconds; the `.0` makes the division a floating-point one.
        const RunnerOutput output
            = runOrThrow(RunnerProcess::run(tools, { verb, u"--dir"_s, dir }, dir, input, 5000 / 1000.0 + 2));
        QVERIFY2(!output.killed, output.stderr.constData());
        QCOMPARE(output.status, 0);
        QJsonObject result = QJsonDocument::fromJson(output.resultLine().value_or(QString()).toUtf8()).object();
        // `connect` may come without a duration. An empty result is let through here and fails at
        // the comparison below, which shows more.
        QVERIFY2(result.isEmpty() || verb == u"connect" || result[u"durationMs"_s].isDouble(), "durationMs");
        // The duration changes from run to run, so it is checked for its type and removed before
        // the comparison.
        result.remove(u"durationMs"_s);
        // Compared as objects, so the order of keys in the printed line does not matter.
        QCOMPARE(result, QJsonDocument::fromJson(expected).object());
    }
};

// No display is needed, but the core application is: processes, timers and the polling checks
// depend on its event loop.
QTEST_GUILESS_MAIN(TestRunnerProcess)
#include "tst_runner_process.moc"
