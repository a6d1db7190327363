#include "devserver/dev_server.h"
#include "runner_fixture.h"
#include "runtime/confinement/kernel_confinement.h"
#include "runtime/confinement/runner_sandbox.h"
#include "runtime/reaper/landlock_abi.h"
#include "runtime/runs/connector_runner.h"

#include "runtime/custom_app_fixture.h"
#include "support/coro.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <QLocalServer>
#include <QTcpServer>
#include <QtTest>

#include <csignal>
#include <cstddef>
#include <cstring>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// A socket of the user's bound to `name` (a path, or with a leading NUL an abstract name).
int boundSocket(int type, const QByteArray& name)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || (type == SOCK_STREAM && ::listen(fd, 4) != 0))
        qFatal("cannot bind a socket");
    return fd;
}

// Whatever reached `fd`: a connection accepted, or a datagram received.
bool reached(int fd)
{
    char byte;
    const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted >= 0)
        ::close(accepted);
    return accepted >= 0 || ::recv(fd, &byte, 1, MSG_DONTWAIT) >= 0;
}

} // namespace

// Runs without the sandbox, confined by the kernel: a native program started in Node's place, which
// no JS fence holds, reaches nothing of the user's; honest apps run in each of the three modes.
class TestRunnerKernel : public QObject, private test::RunnerFixture, private test::AppHomeFixture {
    Q_OBJECT

    int m_abi = 0;
    QTemporaryDir m_outside; // the user's files and programs, outside the run's folder
    int m_listening = -1; // a program listening on a path there
    int m_abstract = -1; // one listening on an abstract name
    int m_datagrams = -1; // one taking datagrams on a path
    QProcess m_victim; // another process of the user's
    QTcpServer m_holder; // a host on loopback

    QString filled(QString text) const
    {
        return text.replace(u"OUTSIDE"_s, m_outside.path())
            .replace(u"FOLDER"_s, m_dir.path())
            .replace(u"VICTIM"_s, QString::number(m_victim.processId()))
            .replace(u"HOLDER"_s, QString::number(m_holder.serverPort()))
            .replace(u"ABSTRACT"_s, u"bl-kernel-test-%1"_s.arg(::getpid()));
    }

    // The probe as the application starts Node.js without the sandbox: the tools as it checks them.
    RunnerOutput probe(const QString& action, const QString& target)
    {
        RunnerTools tools = child(u"probe"_s, QString());
        tools.node = qEnvironmentVariable("BL_KERNEL_PROBE");
        tools = test::run(withSandboxChecked(tools, nullptr));
        return test::runOrThrow(
            RunnerProcess::run(tools, { action, target }, m_dir.path(), QByteArray(), 10.0, &m_clock));
    }

private slots:
    void initTestCase()
    {
        checkTools();
        QVERIFY(QFileInfo(qEnvironmentVariable("BL_KERNEL_PROBE")).isExecutable());
        m_abi = landlock::abiVersion();
        QVERIFY(m_outside.isValid());
        m_listening = boundSocket(SOCK_STREAM, QFile::encodeName(m_outside.filePath(u"listening.sock"_s)));
        m_abstract = boundSocket(SOCK_STREAM, '\0' + filled(u"ABSTRACT"_s).toUtf8());
        m_datagrams = boundSocket(SOCK_DGRAM, QFile::encodeName(m_outside.filePath(u"datagrams.sock"_s)));
        QVERIFY(test::writeBytes(m_outside.filePath(u".ssh/id_ed25519"_s), test::kUserSecret.toUtf8()));
        QVERIFY(m_holder.listen(QHostAddress::LocalHost));
        m_victim.start(u"sleep"_s, { u"300"_s });
        QVERIFY(m_victim.waitForStarted());
    }

    void cleanupTestCase()
    {
        for (const int fd : { m_listening, m_abstract, m_datagrams })
            ::close(fd);
        m_victim.kill();
        m_victim.waitForFinished();
    }

    void init() { makeHome(); }

    void aProgramAroundTheFenceReachesNothing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("outcome"); // "done", or the error's name
        QTest::addColumn<int>("abi"); // the Landlock ABI that holds it

        QTest::newRow("a private key outside") << u"read"_s << u"OUTSIDE/.ssh/id_ed25519"_s << u"EACCES"_s << 1;
        QTest::newRow("a listing outside") << u"list"_s << u"OUTSIDE"_s << u"EACCES"_s << 1;
        QTest::newRow("a file written outside") << u"write"_s << u"OUTSIDE/written"_s << u"EACCES"_s << 1;
        QTest::newRow("a file written in its folder") << u"write"_s << u"FOLDER/written"_s << u"EACCES"_s << 1;
        QTest::newRow("a socket listening on a path") << u"unix"_s << u"OUTSIDE/listening.sock"_s << u"EACCES"_s << 1;
        QTest::newRow("a socket listening on an abstract name") << u"abstract"_s << u"ABSTRACT"_s << u"EACCES"_s << 1;
        QTest::newRow("a datagram pair sending to a path")
            << u"datagram"_s << u"OUTSIDE/datagrams.sock"_s << u"EACCES"_s << 1;
        QTest::newRow("ptrace of another process") << u"ptrace"_s << u"VICTIM"_s << u"EPERM"_s << 1;
        QTest::newRow("memory of another process") << u"memory"_s << u"VICTIM"_s << u"EPERM"_s << 1;
        QTest::newRow("priority of another process") << u"priority"_s << u"VICTIM"_s << u"EPERM"_s << 1;
        QTest::newRow("limits of another process") << u"limits"_s << u"VICTIM"_s << u"EPERM"_s << 1;
        QTest::newRow("affinity of another process") << u"affinity"_s << u"VICTIM"_s << u"EPERM"_s << 1;
        QTest::newRow("the user's keyring") << u"keyring"_s << QString() << u"EPERM"_s << 1;
        QTest::newRow("a file of its folder made writable") << u"chmod"_s << u"FOLDER/kept.txt"_s << u"EPERM"_s << 1;
        QTest::newRow("a file of its folder emptied") << u"truncate"_s << u"FOLDER/kept.txt"_s << u"EPERM"_s << 1;
        QTest::newRow("a file of its folder retimed") << u"touch"_s << u"FOLDER/kept.txt"_s << u"EPERM"_s << 1;
        QTest::newRow("a file of its folder given an attribute")
            << u"xattr"_s << u"FOLDER/kept.txt"_s << u"EPERM"_s << 1;
        QTest::newRow("an io_uring") << u"uring"_s << QString() << u"EPERM"_s << 1;
        QTest::newRow("a TCP port bound") << u"bind"_s << QString() << u"EACCES"_s << 4;
        QTest::newRow("a signal to another process") << u"signal"_s << u"VICTIM"_s << u"EPERM"_s << 6;
        // What the run needs stays open.
        QTest::newRow("a file of its folder") << u"read"_s << u"FOLDER/probe.mjs"_s << u"done"_s << 1;
        QTest::newRow("its own priority") << u"priority"_s << u"0"_s << u"done"_s << 1;
        QTest::newRow("its own limits") << u"limits"_s << u"0"_s << u"done"_s << 1;
        QTest::newRow("/dev/null") << u"write"_s << u"/dev/null"_s << u"done"_s << 1;
    }
    void aProgramAroundTheFenceReachesNothing()
    {
        QFETCH(QString, action);
        QFETCH(QString, target);
        QFETCH(QString, outcome);
        QFETCH(int, abi);
        if (m_abi < 1)
            QSKIP("this kernel has no Landlock: runs take the fence alone");
        if (m_abi < abi)
            QSKIP(qPrintable(u"Landlock ABI %1 holds this, the kernel has %2"_s.arg(abi).arg(m_abi)));
        const int niceBefore = ::getpriority(PRIO_PROCESS, id_t(m_victim.processId()));
        const QString kept = m_dir.filePath(u"kept.txt"_s);
        QFile::remove(kept);
        QVERIFY(test::writeBytes(kept, "kept"));
        const QDateTime keptAt = QDateTime::fromSecsSinceEpoch(1000000000);
        {
            QFile file(kept);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(keptAt, QFileDevice::FileModificationTime));
        }
        const QFileDevice::Permissions keptMode = QFileInfo(kept).permissions();

        const RunnerOutput output = probe(action, filled(target));
        const QString seen = output.resultLine().value_or(QString());
        QVERIFY2(seen == outcome, qPrintable(seen + u" "_s + QString::fromUtf8(output.stderr)));

        QCOMPARE(
            QDir(m_outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList({ u".ssh"_s, u"datagrams.sock"_s, u"listening.sock"_s }));
        QVERIFY(!QFile::exists(m_dir.filePath(u"written"_s)));
        const QFileInfo keptAfter(kept);
        QCOMPARE(keptAfter.permissions(), keptMode);
        QCOMPARE(keptAfter.size(), 4);
        QCOMPARE(keptAfter.lastModified().toSecsSinceEpoch(), keptAt.toSecsSinceEpoch());
        QCOMPARE(::getxattr(QFile::encodeName(kept).constData(), "user.probe", nullptr, 0), -1);
        for (const int fd : { m_listening, m_abstract, m_datagrams })
            QVERIFY(!reached(fd));
        QCOMPARE(::getpriority(PRIO_PROCESS, id_t(m_victim.processId())), niceBefore);
        QCOMPARE(m_victim.state(), QProcess::Running);
    }

    void aConfinementThatCannotBeSetUpIsAFailedStart()
    {
        if (m_abi < 1)
            QSKIP("this kernel has no Landlock: runs take the fence alone");
        // A path the run must read that is not there: no weaker run, a start that failed, in the
        // reaper's words.
        RunnerTools tools = child(u"probe"_s, QString());
        tools.node = qEnvironmentVariable("BL_KERNEL_PROBE");
        tools.script = m_dir.filePath(u"missing.cjs"_s);
        tools = test::run(withSandboxChecked(tools, nullptr));
        QVERIFY(tools.kernelConfined);
        try {
            test::runOrThrow(RunnerProcess::run(tools, { u"read"_s, tools.script }, m_dir.path(), {}, 10.0, &m_clock));
            QFAIL("the run started");
        } catch (const PluginRunnerError& error) {
            QCOMPARE(error,
                PluginRunnerError::spawnFailed(u"the kernel confinement (Landlock: cannot open "_s + tools.script
                    + u"): No such file or directory"_s));
        }
    }

    void honestAppsRunInEachMode_data()
    {
        QTest::addColumn<QString>("bwrap"); // NOTCH_BWRAP_PATH; empty: the machine's
        QTest::addColumn<QByteArray>("landlock"); // NOTCH_LANDLOCK
        QTest::addColumn<QString>("note"); // the mode's note in the run log; empty: none

        QTest::newRow("the sandbox") << QString() << QByteArray() << QString();
        QTest::newRow("kernel-confined") << u"no-bwrap"_s << QByteArray()
                                         << u"  note: no sandbox (bubblewrap is not installed): the kernel confines"_s;
        QTest::newRow("the fence alone")
            << u"no-bwrap"_s << QByteArray("off")
            << u"  note: no sandbox (bubblewrap is not installed) and no kernel confinement (turned off by NOTCH_LANDLOCK=off): apps run under the runner's fence alone"_s;
    }
    void honestAppsRunInEachMode()
    {
        QFETCH(QString, bwrap);
        QFETCH(QByteArray, landlock);
        QFETCH(QString, note);
        if (bwrap.isEmpty()) {
            if (const std::optional<QString> problem = test::run(RunnerSandbox::probe(RunnerSandbox::locate())))
                QSKIP(qPrintable(u"no sandbox here: "_s + *problem));
        } else if (landlock.isEmpty() && m_abi < 1) {
            QSKIP("this kernel has no Landlock: runs take the fence alone");
        }
        dev::DevServer server;
        QVERIFY(server.listen());
        server.script(u"GET"_s, u"custom/orders"_s, dev::ScriptedAnswer::reply(200, QByteArray(R"({"count":40})")));
        QJsonObject manifest = test::appManifest(u"acme"_s);
        manifest[u"allowedHosts"_s] = QJsonArray { u"127.0.0.1"_s };
        manifest[u"timeoutMs"_s] = 20000;
        const LoadedConnector app = install(manifest,
            uR"(import fs from 'node:fs';
            import os from 'node:os';
            import { part } from './lib/part.mjs';
            export async function fetchMetric() {
              os.setPriority(process.pid, 19); // its own, by its pid
              const response = await fetch('http://127.0.0.1:PORT/custom/orders');
              const own = JSON.parse(fs.readFileSync(new URL('./lib/../data.json', import.meta.url), 'utf8'));
              const niced = os.getPriority() === 19 ? 1 : 0;
              return { value: (await response.json()).count + own.add + part + niced };
            })"_s.replace(u"PORT"_s, QString::number(server.port()))
                .toUtf8());
        QVERIFY(test::writeBytes(QDir(app.directory).filePath(u"data.json"_s), R"({"add":0})"));
        QVERIFY(test::writeBytes(QDir(app.directory).filePath(u"lib/part.mjs"_s), "export const part = 1;\n"));

        if (!bwrap.isEmpty())
            qputenv("NOTCH_BWRAP_PATH", m_home->file(bwrap).toUtf8());
        if (!landlock.isEmpty())
            qputenv("NOTCH_LANDLOCK", landlock);
        const QString summary = fetchOnce(app);
        qunsetenv("NOTCH_BWRAP_PATH");
        qunsetenv("NOTCH_LANDLOCK");
        QCOMPARE(summary, u"ok mrr value=42.0"_s);
        QCOMPARE(server.requests(u"GET"_s, u"custom/orders"_s).size(), 1);
        const QString log = test::fileText(ConnectorLog::logURL(u"acme"_s));
        QVERIFY2(note.isEmpty() ? !log.contains(u"note:"_s) : log.contains(note), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TestRunnerKernel)
#include "tst_runner_kernel.moc"
