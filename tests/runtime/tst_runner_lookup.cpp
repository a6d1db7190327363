#include "runner_fixture.h"
#include "runtime/confinement/runner_sandbox.h"
#include "runtime/runs/node_permissions.h"
#include "runtime/runs/runner_process.h"
#include "support/coro.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

using test::nodePath;

namespace {

// Sets an environment variable for one test and restores it afterwards.
class EnvironmentVariable {
public:
    // Reads the old value in the initialiser list, before the body overwrites it. A `value` of
    // nullopt removes the variable, which differs from setting it to an empty string.
    EnvironmentVariable(const char* name, const std::optional<QString>& value)
        : m_name(name)
        , m_saved(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }
    // Guards on the same name unwind in reverse order of construction. With two nested ones, the
    // inner puts back what the outer had set, then the outer puts back what was there before the
    // test.
    ~EnvironmentVariable()
    {
        if (m_saved)
            qputenv(m_name, *m_saved);
        else
            qunsetenv(m_name);
    }

private:
    // The pointer is kept, not the text, so the name must outlive the guard; string literals do.
    const char* m_name;
    // nullopt when the variable was not set at all, so that it is removed again rather than left
    // behind empty.
    std::optional<QByteArray> m_saved;
};

} // namespace

// Before a run: finding Node.js and the runner script, reading what a run printed, and the
// permission options each Node.js version takes.
class TestRunnerLookup : public QObject, private test::RunnerFixture {
    Q_OBJECT

private slots:
    void initTestCase() { checkTools(); }

    // Without a key the result is the first line that is not empty; with one it is the text from
    // behind the key to the end of that line. An expected nullopt means the output holds no
    // result.
    void resultLines_data()
    {
        QTest::addColumn<QByteArray>("stdout");
        QTest::addColumn<std::optional<QString>>("line");
        QTest::addColumn<QByteArray>("key"); // the run's result key; none when empty
        QTest::newRow("blank lines, result, log line")
            << QByteArray("\n\n{\"ok\":true}\nlog line\n") << std::optional(u"{\"ok\":true}"_s) << QByteArray();
        QTest::newRow("no final line feed") << QByteArray("{}") << std::optional(u"{}"_s) << QByteArray();
        QTest::newRow("not trimmed") << QByteArray("  {} \n") << std::optional(u"  {} "_s) << QByteArray();
        // The pair counts as one character that is not a line feed, so the line runs on to the
        // next lone line feed and takes in `log`.
        QTest::newRow("carriage return and line feed do not split")
            << QByteArray("{}\r\nlog\n") << std::optional(u"{}\r\nlog"_s) << QByteArray();
        QTest::newRow("empty") << QByteArray() << std::optional<QString>() << QByteArray();
        QTest::newRow("line feeds only") << QByteArray("\n\n\n") << std::optional<QString>() << QByteArray();
        // One invalid byte voids the whole output, even though the second line would be a valid
        // result by itself.
        QTest::newRow("not UTF-8") << QByteArray("\xff\n{}\n") << std::optional<QString>() << QByteArray();
        QTest::newRow("cut UTF-8 sequence") << QByteArray("{}\n\xc3") << std::optional<QString>() << QByteArray();
        const QByteArray key = "4f1c";
        QTest::newRow("key: what follows it on its line")
            << QByteArray("{\"forged\":1}\n4f1c{\"ok\":true}\nlog\n") << std::optional(u"{\"ok\":true}"_s) << key;
        // The key need not open its line: a program may have written text without ending the line
        // before the result came.
        QTest::newRow("key: after text left on the same line")
            << QByteArray("no line feed4f1c{}") << std::optional(u"{}"_s) << key;
        QTest::newRow("key: lines without it are not taken")
            << QByteArray("{}\n{}\n") << std::optional<QString>() << key;
        // A key with nothing behind it gives no result, and the following line is not taken in its
        // place.
        QTest::newRow("key: alone") << QByteArray("4f1c\n{}\n") << std::optional<QString>() << key;
        QTest::newRow("key: carriage return and line feed do not split")
            << QByteArray("4f1c{}\r\nlog\n") << std::optional(u"{}\r\nlog"_s) << key;
        QTest::newRow("key: the line not UTF-8") << QByteArray("4f1c\xff{}\n") << std::optional<QString>() << key;
    }
    void resultLines()
    {
        QFETCH(QByteArray, stdout);
        QFETCH(std::optional<QString>, line);
        QFETCH(QByteArray, key);
        RunnerOutput output;
        output.stdout = stdout;
        output.resultKey = key;
        QCOMPARE(output.resultLine(), line);
    }

    // The summary is the end of the output, at most 500 characters as a reader counts them, with
    // line feeds kept.
    void stderrSummaries_data()
    {
        QTest::addColumn<QByteArray>("stderr");
        QTest::addColumn<QString>("summary");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("short") << QByteArray("boom\n") << u"boom\n"_s;
        // 100 + 500 characters: the last 500 stay, so no `a` is left.
        QTest::newRow("600 characters") << (QByteArray(100, 'a') + QByteArray(500, 'b')) << QString(500, u'b');
        // 501 user-perceived characters; the last is a thumb with a skin-tone modifier.
        QTest::newRow("characters, not code units")
            << (QByteArray("e") + QByteArray(499, 'x') + u"\U0001F44D\U0001F3FD"_s.toUtf8())
            << (QString(499, u'x') + u"\U0001F44D\U0001F3FD"_s);
        // 2 + 1 + 499 = 502 characters, so `ab` is dropped. Counting code units instead would keep
        // the accent and the 499 `z`, and lose the `e` the accent belongs to.
        QTest::newRow("combining mark stays with its letter")
            << (QByteArray("ab") + QByteArray("e\xcc\x81") + QByteArray(499, 'z'))
            << (u"e\u0301"_s + QString(499, u'z'));
        // Output that cannot be decoded yields a fixed text, whereas empty output yields an empty
        // summary.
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

    // Both are missing here: no script can be found and the probe turns down each candidate for
    // Node.js. The error that comes out therefore tells which of the two is looked for first.
    void missingScriptIsReportedBeforeMissingNode()
    {
        test::TempHome home;
        QTemporaryDir emptyData;
        EnvironmentVariable runnerPath("NOTCH_RUNNER_PATH", std::nullopt);
        // An empty folder in place of the system's data folders, so that a runner installed on
        // this machine cannot be found.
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
        // The script stays empty: the lookup has to find it, not run it.
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.close();
        EnvironmentVariable runnerPath("NOTCH_RUNNER_PATH", std::nullopt);
        EnvironmentVariable dataDirs("XDG_DATA_DIRS", data.path());
        const RunnerTools tools = locateRunnerTools(u"/bin/true"_s);
        QCOMPARE(tools.script, script.fileName());

        // The variable wins, and is taken as it is.
        EnvironmentVariable overridden("NOTCH_RUNNER_PATH", u"/elsewhere/runner.cjs"_s);
        // The script in the data folder is still there, so this shows which source takes
        // precedence. The test creates nothing at this path, so the lookup does not insist that
        // the file exists.
        QCOMPARE(locateRunnerTools(u"/bin/true"_s).script, u"/elsewhere/runner.cjs"_s);
    }

    void missingNodeListsEveryCandidateInProbeOrder()
    {
        test::TempHome home;
        // One version folder without a binary in it gives two candidates, one for each layout that
        // is tried below it.
        QVERIFY(QDir(home.path()).mkpath(u".nvm/versions/node/v20.1.0"_s));
        EnvironmentVariable nodeOverride("NOTCH_NODE_PATH", u"/nowhere/node"_s);
        QStringList probed;
        try {
            // Refusing each path drives the search through to its last candidate while the list
            // records the order.
            locateRunnerTools(std::nullopt, u"/any/runner.cjs"_s, [&probed](const QString& path) {
                probed.append(path);
                return false;
            });
            QFAIL("expected nodeMissing");
        } catch (const PluginRunnerError& error) {
            const QString nvm = home.path() + u"/.nvm/versions/node/v20.1.0"_s;
            const QStringList expected { u"/nowhere/node"_s, u"/opt/homebrew/bin/node"_s, u"/usr/local/bin/node"_s,
                u"/usr/bin/node"_s, nvm + u"/bin/node"_s, nvm + u"/installation/bin/node"_s };
            QCOMPARE(error, PluginRunnerError::nodeMissing(expected));
            // The error's list alone could name paths that were not tried; the probe's own record
            // shows that each was, once and in this order.
            QCOMPARE(probed, expected);
        }
    }

    void firstCandidateThatPassesIsTaken()
    {
        test::TempHome home;
        EnvironmentVariable nodeOverride("NOTCH_NODE_PATH", u"/nowhere/node"_s);
        QStringList probed;
        const RunnerTools tools = locateRunnerTools(std::nullopt, u"/any/runner.cjs"_s, [&probed](const QString& path) {
            probed.append(path);
            // Passes `/usr/local/bin/node` and would also pass `/usr/bin/node`, which comes later
            // in the order and must not be reached.
            return path.startsWith(u"/usr/"_s);
        });
        QCOMPARE(tools.node, u"/usr/local/bin/node"_s);
        QCOMPARE(tools.script, u"/any/runner.cjs"_s);
        QCOMPARE(tools.reaper, bundledReaper());
        QCOMPARE(probed, (QStringList { u"/nowhere/node"_s, u"/opt/homebrew/bin/node"_s, u"/usr/local/bin/node"_s }));

        // A given Node.js is used without the probe.
        const RunnerTools given
            = locateRunnerTools(u"/given/node"_s, u"/any/runner.cjs"_s, [](const QString&) { return false; });
        QCOMPARE(given.node, u"/given/node"_s);
    }

    void sandboxIsFoundAndTried_data()
    {
        QTest::addColumn<QByteArray>("bwrap"); // a stand-in's script; empty: none there
        QTest::addColumn<QString>("problem"); // empty: the sandbox is used
        QTest::newRow("not installed") << QByteArray() << u"bubblewrap is not installed"_s;
        QTest::newRow("cannot set up namespaces")
            << QByteArray("#!/bin/sh\necho 'bwrap: No permissions to create a new namespace' >&2\nexit 1\n")
            << u"bwrap: No permissions to create a new namespace"_s;
        QTest::newRow("fails without a word")
            << QByteArray("#!/bin/sh\nexit 3\n") << u"bubblewrap ended with status 3"_s;
        // Succeeds only if the first argument is `--unshare-all`; started in another way it ends
        // with status 9, which would show up as a problem.
        QTest::newRow("works") << QByteArray("#!/bin/sh\n[ \"$1\" = --unshare-all ] && exit 0\nexit 9\n") << QString();
    }
    void sandboxIsFoundAndTried()
    {
        QFETCH(QByteArray, bwrap);
        QFETCH(QString, problem);
        const QString path
            = m_dir.filePath(u"bwrap-%1"_s.arg(QString::fromLatin1(QTest::currentDataTag())).replace(u' ', u'-'));
        if (!bwrap.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bwrap) == bwrap.size());
            // Closed before it is started: Linux refuses to execute a file that is still open for
            // writing.
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        }
        EnvironmentVariable sandbox("NOTCH_BWRAP_PATH", path);
        const RunnerTools located = locateRunnerTools(u"/bin/true"_s, u"/any/runner.cjs"_s);
        RunnerSandbox::ProbeCache cache;
        const RunnerTools tools = test::run(withSandboxChecked(located, &cache));
        QCOMPARE(tools.sandboxProblem, problem);
        // An empty path stands for a run without the sandbox, so a failed try must clear the path
        // that was located.
        QCOMPARE(tools.sandbox, problem.isEmpty() ? path : QString());
        QCOMPARE(tools.sandboxNotice().has_value(), !problem.isEmpty());
        if (!problem.isEmpty())
            QVERIFY(tools.sandboxNotice()->contains(problem));
        // Asked once: the answer is kept, whatever bubblewrap says later.
        if (!bwrap.isEmpty()) {
            QVERIFY(QFile::remove(path));
            QCOMPARE(test::run(withSandboxChecked(located, &cache)), tools);
        }
    }

    void defaultProbeWantsAnExecutableFile()
    {
        QVERIFY(isExecutableFile(nodePath()));
        // Folders carry execute bits as well, so the check has to ask for a regular file besides
        // the permission.
        QVERIFY(!isExecutableFile(u"/usr/bin"_s));
        QVERIFY(!isExecutableFile(m_dir.filePath(u"nothing-here"_s)));
        const RunnerTools script = child(u"plain"_s, u""_s);
        QVERIFY(!isExecutableFile(script.script));
    }

    // Empty `flags` means no options at all, not even the readable paths.
    void permissionArgumentsFollowTheVersion_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QString>("flags"); // the options before the readable paths
        QTest::newRow("18") << QByteArray("v18.19.0\n") << QString();
        QTest::newRow("20 before add-ons were held") << QByteArray("v20.11.1\n") << QString();
        QTest::newRow("20.12") << QByteArray("v20.12.0\n")
                               << u"--experimental-permission --disable-warning=ExperimentalWarning"_s;
        // Higher than 20.12 and still without options: support is decided within each major
        // version, not by one lowest version.
        QTest::newRow("21.5") << QByteArray("v21.5.0") << QString();
        QTest::newRow("22.12") << QByteArray("v22.12.0\n")
                               << u"--experimental-permission --disable-warning=ExperimentalWarning"_s;
        QTest::newRow("22.13") << QByteArray("v22.13.0\n") << u"--permission --disable-warning=ExperimentalWarning"_s;
        // Higher than 22.13 and still on the experimental name, for the same reason.
        QTest::newRow("23.4") << QByteArray("v23.4.0\n")
                              << u"--experimental-permission --disable-warning=ExperimentalWarning"_s;
        QTest::newRow("24") << QByteArray("v24.1.0\n") << u"--permission"_s;
        // Without the leading `v` it does not parse; read as 20.12.0 it would have got options.
        QTest::newRow("not a version") << QByteArray("20.12.0\n") << QString();
        QTest::newRow("garbage") << QByteArray("v20.x") << QString();
    }
    void permissionArgumentsFollowTheVersion()
    {
        QFETCH(QByteArray, version);
        QFETCH(QString, flags);
        const QStringList readable { u"/apps/one"_s, u"/share/runner.cjs"_s };
        const QStringList got = NodePermissions::arguments(NodePermissions::parseVersion(version), readable);
        // Returns before the nested case below, where `last()` needs a list that is not empty.
        if (flags.isEmpty()) {
            QCOMPARE(got, QStringList());
            return;
        }
        const QStringList expected = flags.split(u' ')
            + QStringList { u"--allow-fs-read=/apps/one"_s, u"--allow-fs-read=/share/runner.cjs"_s };
        QCOMPARE(got, expected);
        // A runner script inside the app's folder is covered by the folder.
        const QStringList nested = NodePermissions::arguments(
            NodePermissions::parseVersion(version), { u"/apps/one"_s, u"/apps/one/runner.cjs"_s });
        // An option for the script would come after the folder's, so finding the folder last shows
        // that none was added.
        QCOMPARE(nested.last(), u"--allow-fs-read=/apps/one"_s);
    }

    void nodeVersionIsAskedOncePerOwnerAndFile()
    {
        // A stand-in that notes each time it is asked.
        const QString node = m_dir.filePath(u"counting-node"_s);
        const QString notes = m_dir.filePath(u"asked"_s);
        // Writes a shell script that adds a line to the notes and then prints `version`, as
        // Node.js does when asked for it. The modification time is set by hand, so that two
        // scripts written within the same instant still differ in it.
        const auto writeNode = [&](const char* version, const QDateTime& modified) {
            QFile file(node);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("#!/bin/sh\necho asked >> '" + QFile::encodeName(notes) + "'\necho " + version + "\n");
            QVERIFY(file.flush()); // before the time is set: a later write would move it
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        };
        const auto asked = [&notes] {
            QFile file(notes);
            return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
        };
        using NodePermissions::NodeVersion;
        const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-1);
        writeNode("v22.13.0", first);

        NodePermissions::VersionCache mine;
        NodePermissions::VersionCache another;
        QCOMPARE(test::run(NodePermissions::versionOf(node, &mine)), std::optional(NodeVersion { 22, 13, 0 }));
        QCOMPARE(test::run(NodePermissions::versionOf(node, &mine)), std::optional(NodeVersion { 22, 13, 0 }));
        QCOMPARE(asked(), 1);
        // Another owner's cache knows nothing of it.
        QCOMPARE(test::run(NodePermissions::versionOf(node, &another)), std::optional(NodeVersion { 22, 13, 0 }));
        QCOMPARE(asked(), 2);
        // Replaced by another version: asked again.
        writeNode("v20.11.1", first.addSecs(60));
        QCOMPARE(test::run(NodePermissions::versionOf(node, &mine)), std::optional(NodeVersion { 20, 11, 1 }));
        QCOMPARE(asked(), 3);
    }
};

QTEST_GUILESS_MAIN(TestRunnerLookup)
#include "tst_runner_lookup.moc"
