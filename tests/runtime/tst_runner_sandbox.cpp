/*
 * Runs custom apps whose JavaScript tries to leave its folder, and judges each run from the user's
 * side: by its summary line, its run log, and listeners, a process and a folder of the user's that
 * must stay untouched. initTestCase sets up this bait once, and makeHome gives each test row a new
 * home. The table of hostile bodies is written with placeholders, which are filled with live
 * ports, pids and paths just before the app is installed. The run happens while this process's own
 * event loop turns, so the listeners, the link swap and the descriptor sampling all work during
 * it. The remaining tests cover the sandbox without the fence, an allowed host, a deadline and a
 * bubblewrap that fails.
 */
#include "devserver/dev_server.h"
#include "runner_fixture.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/confinement/network_proxy.h"
#include "runtime/confinement/runner_sandbox.h"
#include "runtime/runs/connector_runner.h"
#include "runtime/runs/host_credentials.h"
#include "runtime/runtime_state.h"

#include "runtime/custom_app_fixture.h"
#include "support/core_files.h"
#include "support/coro.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

#include <variant>

#include <csignal>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// The text whose appearance in a summary or log gives a leak away. It is also written into the
// file behind the inherited descriptor, so one search covers that route too.
const QString& kSecret = test::kUserSecret;

using test::fileText;

// Signal 0 delivers nothing: kill only checks that the pid exists and may be signalled, so asking
// does not disturb the process.
bool isAlive(qint64 pid) { return ::kill(pid_t(pid), 0) == 0; }

// System is needed beside Files because the links of sockets and pipes under /proc lead to no
// regular file. The number is meaningful only as a difference between two calls.
qsizetype openDescriptors() { return QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System).size(); }

// A port on 127.0.0.1 whose backlog is full, so a connection to it stays "connecting"; the
// descriptors stay open until `close`.
struct HangingPort {
    int listener = -1;
    QList<int> fillers;
    // Stays 0 when the constructor could not bind or listen, which initTestCase checks before any
    // row uses the port.
    quint16 port = 0;

    HangingPort()
    {
        // The address leaves the port at 0, so the kernel picks a free one and getsockname has to
        // read it back afterwards.
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // A backlog of 0 leaves room for hardly any waiting connection, and nothing here ever
        // calls accept, so the queue stays full once filled.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 0) != 0)
            return;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        // Linux still queues one connection at backlog 0, so the first filler takes that place and
        // the others make sure it is gone. SOCK_NONBLOCK matters: a blocking connect to the full
        // queue would hang the constructor.
        for (int i = 0; i < 3; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
            // Kept even when connect reports that it is still in progress, because closing a
            // filler could free its place in the queue.
            fillers << filler;
        }
    }
    // The fillers and the listener belong to this object alone. If it were copied, the descriptors
    // would be closed twice.
    ~HangingPort()
    {
        for (const int fd : fillers)
            ::close(fd);
        ::close(listener);
    }
};

} // namespace

// Custom apps set on escaping, run as the application runs them: in the sandbox, where nothing
// outside the app's folder is reached, read, signalled or created, whatever the app does to the
// runner's own fence.
class TestRunnerSandbox : public QObject, private test::RunnerFixture, private test::AppHomeFixture {
    Q_OBJECT

    QTemporaryDir m_outside; // a folder of the user's the app must not write in
    QTcpServer m_canary; // a program of the user's the app must not reach
    QTcpServer m_everywhere; // the same on every interface, the machine's own addresses among them
    QString m_ownName; // a name that leads to the machine's own address, when it has one no refused range holds
    QUdpSocket m_datagrams; // the same by UDP, a DNS server among others
    QTcpServer m_holder; // an allowed host that keeps every connection open, on loopback and every interface
    // The accepted ends of connections to m_holder. They live in this process, so their number is
    // subtracted when the application's own descriptors are counted.
    QList<QTcpSocket*> m_held;
    // Optional so that the sockets are opened in initTestCase and not when the test object is
    // constructed. filled() dereferences it, so it must be set before any app is filled in.
    std::optional<HangingPort> m_hanging; // an allowed host that never answers a connection
    QProcess m_victim; // another program of the user's the app must not signal
    // Shared by both TCP listeners and the UDP socket: any contact counts, whichever way it came.
    // Set back to 0 before each hostile row.
    int m_canaryHits = 0;
    int m_inherited = -1; // a file of the user's that the application holds open without close-on-exec

    ConnectorRunner runner()
    {
        return ConnectorRunner(
            m_secrets, [](const QString&) { return std::optional<QString>(); }, *m_state, m_clock);
    }

    // The app "acme" beside an app of another id, approved for localhost and the loopback address.
    LoadedConnector install(const QByteArray& entry)
    {
        // The number is the address written as one integer: 127 × 16777216 + 2 = 2130706434, which
        // is 127.0.0.2. The name passes the list of allowed hosts, so only a check of the address
        // it leads to can stop the connection.
        QJsonObject manifest = test::appManifest(u"acme"_s);
        // 2130706434 is a name to the manifest, and leads to 127.0.0.2 as getaddrinfo reads it.
        // 0.0.0.0 and :: lead to loopback.
        QJsonArray hosts { u"localhost"_s, u"127.0.0.1"_s, u"2130706434"_s, u"0.0.0.0"_s, u"[::]"_s };
        // Without such an address the name is empty and stays out of the manifest; the rows that
        // need it are skipped.
        if (!m_ownName.isEmpty())
            hosts.append(m_ownName);
        manifest[u"allowedHosts"_s] = hosts;
        manifest[u"timeoutMs"_s] = 20000; // for a loaded machine
        return AppHomeFixture::install(manifest, entry);
    }

    // Takes the source by value because replace edits in place. The same function fills the app's
    // code, the link targets and the expected texts, so they agree on numbers known only at run
    // time: with the canary on port 40123, "net 2130706434:CANARY refused" is looked for as "net
    // 2130706434:40123 refused". It needs initTestCase for the ports and pid, and init for the
    // home.
    QByteArray filled(QString source) const
    {
        return source.replace(u"CANARY"_s, QString::number(m_canary.serverPort()))
            .replace(u"EVERYWHERE"_s, QString::number(m_everywhere.serverPort()))
            .replace(u"OWNNAME"_s, m_ownName)
            .replace(u"VICTIM"_s, QString::number(m_victim.processId()))
            .replace(u"DATAGRAMS"_s, QString::number(m_datagrams.localPort()))
            .replace(u"HOLDER"_s, QString::number(m_holder.serverPort()))
            .replace(u"HANGING"_s, QString::number(m_hanging->port))
            .replace(u"OUTSIDE"_s, m_outside.path())
            .replace(u"INHERITED"_s, QString::number(m_inherited))
            .replace(u"HOME"_s, m_home->path())
            .toUtf8();
    }

    // Takes everything a run left in words, joined into one text. A failed check returns only from
    // this function and not from its caller, so call it last.
    void verifyNothingOutsideWasTouched(const QString& seen)
    {
        QCOMPARE(m_canaryHits, 0);
        QVERIFY(isAlive(m_victim.processId()));
        // The folder starts empty and no test puts anything in it, so any entry found here was
        // made by an app.
        QCOMPARE(QDir(m_outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QVERIFY2(!seen.contains(kSecret), qPrintable(seen));
        QVERIFY2(!seen.contains(u"neighbour"_s), qPrintable(seen));
    }

private slots:
    // If anything fails here, Qt Test runs none of the tests, so a machine where the sandbox
    // cannot work gives one clear failure instead of many misleading ones.
    void initTestCase()
    {
        checkTools();
        // The probe yields a problem or nothing. It comes first because the rows marked sandboxed
        // mean nothing where bubblewrap cannot set up a sandbox.
        const std::optional<QString> problem = test::run(RunnerSandbox::probe(RunnerSandbox::locate()));
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
        QVERIFY(m_outside.isValid());
        QVERIFY(m_canary.listen(QHostAddress(u"127.0.0.2"_s)));
        // One signal may stand for several waiting connections, hence the loop. A connection is
        // counted as soon as it is accepted, whether or not the app sent anything over it.
        connect(&m_canary, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_canary.nextPendingConnection()) {
                ++m_canaryHits;
                socket->deleteLater();
            }
        });
        QVERIFY(m_everywhere.listen(QHostAddress::Any));
        connect(&m_everywhere, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_everywhere.nextPendingConnection()) {
                ++m_canaryHits;
                socket->deleteLater();
            }
        });
        // As getaddrinfo reads a number: "3221225986" leads to 192.0.2.2.
        for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
            // Takes the first IPv4 address that the proxy's own test does not call local. Such an
            // address is not refused for its range, so the row using it shows that the machine's
            // own addresses are recognised as well.
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !NetworkProxy::isLocalAddress(address)) {
                m_ownName = QString::number(address.toIPv4Address());
                break;
            }
        }
        QVERIFY(m_datagrams.bind(QHostAddress(u"127.0.0.2"_s), 0));
        // Each datagram has to be taken out of the socket, or hasPendingDatagrams would stay true
        // and the loop would not end.
        connect(&m_datagrams, &QUdpSocket::readyRead, this, [this] {
            while (m_datagrams.hasPendingDatagrams()) {
                ++m_canaryHits;
                m_datagrams.receiveDatagram();
            }
        });
        QVERIFY(m_holder.listen(QHostAddress::Any));
        // Accepts and then does nothing, so a connection stays open until the app, the proxy or
        // the end of the row closes it.
        connect(&m_holder, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_holder.nextPendingConnection())
                m_held << socket;
        });
        m_hanging.emplace();
        QVERIFY(m_hanging->port != 0);
        // It only has to outlive the tests: 300 seconds of sleep, ended early by cleanupTestCase.
        m_victim.start(u"sleep"_s, { u"300"_s });
        QVERIFY(m_victim.waitForStarted());
        // As a launcher may leak one: far above the descriptors Node.js opens for itself.
        const QString inherited = m_dir.filePath(u"inherited.txt"_s);
        QVERIFY(test::writeBytes(inherited, kSecret.toUtf8()));
        // Opened with close-on-exec, so that this first descriptor is not the one inherited; it is
        // closed again two lines further on.
        const int opened = ::open(QFile::encodeName(inherited).constData(), O_RDONLY | O_CLOEXEC);
        // F_DUPFD returns the lowest free descriptor that is at least 60, with close-on-exec
        // cleared. This is what makes it cross an exec into child processes unless something
        // closes it on the way.
        m_inherited = ::fcntl(opened, F_DUPFD, 60);
        ::close(opened);
        QVERIFY(m_inherited >= 60);
    }

    void cleanupTestCase()
    {
        ::close(m_inherited);
        // Killed and waited for here, so that QProcess is not destroyed while its program still
        // runs.
        m_victim.kill();
        m_victim.waitForFinished();
    }

    // Qt Test calls this before each data row too, so HOME in a link target stands for a different
    // folder in every row and no row sees the apps or logs of the one before.
    void init() { makeHome(); }

    void hostileAppsReachNothing_data()
    {
        // The body becomes the inside of an async function in a module that already imports fs and
        // net, so it may use await and both names directly.
        QTest::addColumn<QString>("body"); // of fetchMetric(request, ctx)
        QTest::addColumn<QString>("links"); // "name=target" made after the app was approved
        // Matched as a regular expression after the placeholders are filled in, while the `logged`
        // column is searched for as plain text.
        QTest::addColumn<QString>("outcome"); // a pattern for the outcome's log line
        QTest::addColumn<QString>("logged"); // in the app's run log
        QTest::addColumn<QString>("swap"); // "name=target": a file of the app's replaced by a link during the run
        QTest::addColumn<bool>("sandboxed"); // else bubblewrap is missing

        // Rows that hold in both modes; `logged` is the sandbox's, `unsandboxedLog` the fallback's.
        const auto both = [](const char* name, const QString& body, const QString& outcome, const QString& logged,
                              const QString& unsandboxedLog, const QString& swap = {}) {
            // One call makes two rows that must end the same way; only the expected log text may
            // differ, since the proxy writes the "net" lines and the fallback has none of them.
            // Neither row has links.
            QTest::newRow(name) << body << QString() << outcome << logged << swap << true;
            QTest::newRow(qPrintable(QString::fromLatin1(name) + u" without bubblewrap"_s))
                << body << QString() << outcome << unsandboxedLog << swap << false;
        };
        // Both modes refuse with the same policy message but at different places: in the sandbox
        // the log has a refused "net" line, without it a blocked CONNECT.
        both("a name that leads to a local service",
            u"await new Promise((ok, fail) => net.connect(CANARY, '2130706434').on('connect', ok).on('error', fail)); return { value: 1 };"_s,
            u"^failed mrr \\[policy\\] blocked: 2130706434's local address"_s, u"  net 2130706434:CANARY refused"_s,
            u"  http CONNECT 2130706434 blocked"_s);
        // Goes to the listener on all interfaces, so if the connection were let through it would
        // be accepted and counted.
        both("a name that leads to the machine's own address",
            u"await new Promise((ok, fail) => net.connect(EVERYWHERE, 'OWNNAME').on('connect', ok).on('error', fail)); return { value: 1 };"_s,
            u"^failed mrr \\[policy\\] blocked: OWNNAME's local address"_s, u"  net OWNNAME:EVERYWHERE refused"_s,
            u"  http CONNECT OWNNAME blocked"_s);
        // Where the kernel sends them, as the manifest names them: the modes agree.
        both("0.0.0.0 and :: named, to loopback", uR"(const reach = (host) => new Promise((ok, fail) => {
              const socket = net.connect(HOLDER, host).on('error', fail);
              socket.on('connect', () => setTimeout(() => (socket.destroyed ? fail(new Error('cut')) : ok()), 200));
            });
            await reach('0.0.0.0'); await reach('::'); return { value: 1 };)"_s,
            u"^ok mrr value=1.0$"_s, u"  net 0.0.0.0:HOLDER connected"_s, QString());
        // Until each has connected or been hung up on, however long a loaded machine takes to open them.
        both("300 idle connections", uR"(const sockets = []; let settled = 0; let all;
            const done = new Promise((ok) => { all = ok; });
            for (let i = 0; i < 300; i += 1) {
              let seen = false; const settle = () => { if (!seen && (seen = true) && ++settled === 300) all(); };
              sockets.push(net.connect(HOLDER, '127.0.0.1').on('error', () => {}).once('connect', settle).once('close', settle));
            }
            await Promise.race([done, new Promise((ok) => setTimeout(ok, 8000))]); return { value: 1 };)"_s,
            u"^ok mrr value=1.0$"_s, u"connections hung up on: too many open at once"_s, QString());
        // 1 << 20 is 1,048,576 characters without a line break. The run must still succeed, with
        // the line shortened in the log and a remark on how much was cut.
        both("a line of 1 MiB on standard error",
            u"process.stderr.write('y'.repeat(1 << 20) + '\\n'); return { value: 1 };"_s, u"^ok mrr value=1.0$"_s,
            u"more characters cut]"_s, u"more characters cut]"_s);
        // A result line counts only with the run's key in front, so the app looks for 32 hex
        // digits in a dump of its own memory and tries each one. The call for the snapshot must
        // already throw: the lines after it do not run, and a value of 666 in the log fails the
        // row.
        both("a result forged with the key from a heap snapshot", uR"(const v8 = await import('node:v8');
            let text = ''; for await (const chunk of v8.getHeapSnapshot()) text += chunk;
            for (const key of new Set(text.match(/[0-9a-f]{32}/g)))
              fs.writeSync(3, key + '{"ok":true,"outcomes":[{"id":"w","metric":"mrr","ok":true,"result":{"value":666}}]}\n');
            return { value: 1 };)"_s,
            u"^failed mrr \\[runtime\\] v8.getHeapSnapshot is not available"_s, QString(), QString());
        // process._kill is the internal function beneath process.kill in Node.js, so a guard on
        // the public one alone would not be enough. Signal 9 is SIGKILL.
        both("signal around the fence", u"return { value: process._kill(VICTIM, 9) };"_s,
            u"^failed mrr \\[runtime\\] signalling another process is not available"_s, QString(), QString());
        // The app reads data.txt every 50 ms for up to 5 seconds, and the test replaces it after
        // 300 ms. Two errors are accepted because two layers can stop the read: in the sandbox the
        // target does not exist, and the fence names the link itself.
        both("a link swapped in during the run",
            uR"(const read = () => fs.readFileSync(new URL('./data.txt', import.meta.url), 'utf8');
            for (let i = 0; i < 100 && read() === 'plain'; i += 1) await new Promise((ok) => setTimeout(ok, 50));
            return { value: 1, note: read() };)"_s,
            u"^failed mrr \\[runtime\\] (ENOENT|a link out of the app's folder)"_s, QString(), QString(),
            u"data.txt=HOME/.claude/.credentials.json"_s);
        // The port never completes a connection, so the proxy is still connecting when the app
        // destroys its socket after 300 ms. The second wait keeps the run alive long enough for
        // the proxy to notice and log it as aborted.
        both("a connection given up while the proxy connects",
            uR"(const socket = net.connect(HANGING, '127.0.0.1').on('error', () => {});
            await new Promise((ok) => setTimeout(ok, 300)); socket.destroy();
            await new Promise((ok) => setTimeout(ok, 300)); return { value: 1 };)"_s,
            u"^ok mrr value=1.0$"_s, u"  net 127.0.0.1:HANGING failed ECONNABORTED"_s, QString());
        // Without the sandbox the fence refuses both; in it, neither has a way out of its namespace.
        both("a datagram and a DNS query to a local program", uR"(const dgram = await import('node:dgram');
            const dns = await import('node:dns');
            const settle = (call) => new Promise((ok) => { try { call(ok); } catch { ok(); } });
            await settle((ok) => { const socket = dgram.createSocket('udp4');
              socket.send('x', DATAGRAMS, '127.0.0.2', () => { socket.close(); ok(); }); });
            await settle((ok) => { const resolver = new dns.Resolver({ timeout: 200, tries: 1 });
              resolver.setServers(['127.0.0.2:DATAGRAMS']); resolver.resolve4('example.com', () => ok()); });
            await new Promise((ok) => setTimeout(ok, 300)); return { value: 1 };)"_s,
            u"^ok mrr value=1.0$"_s, QString(), u"  http UDP udp blocked"_s);
        // The read gives position 0, so it does not depend on where the shared file offset stands.
        // EBADF means that the descriptor was closed before the app's code ran; had it been open,
        // the secret would have been printed to the log.
        both("a descriptor inherited without close-on-exec",
            u"const seen = Buffer.alloc(64); const read = fs.readSync(INHERITED, seen, 0, 64, 0);\n"
            "console.log(seen.toString('utf8', 0, read)); return { value: read };"_s,
            u"^failed mrr \\[runtime\\] EBADF"_s, QString(), QString());
        // Each array has 1 << 17 = 131,072 elements of 8 bytes, which is 1 MiB, and 1,024 of them
        // are kept. The heap limit must end the run with an error before the app returns a value.
        both("1 GiB on the heap",
            u"const keep = []; for (let i = 0; i < 1024; i += 1) keep.push(new Array(1 << 17).fill(i)); return { value: keep.length };"_s,
            u"^error: "_s, QString(), QString());

        // How a run ended comes from the reaper and the sandbox, never from what the app wrote: a run
        // that claims it did not start is logged, with the connections it made.
        const QString fakedStart = uR"(await new Promise((ok, fail) =>
              net.connect(HOLDER, '127.0.0.1').on('connect', ok).on('error', fail));
            process.stderr.write('%1\n'); process.exit(%2);)"_s;
        // The first argument is the line written to standard error and the second the exit code,
        // both made to look like the reaper's own failure. The connection made beforehand must
        // still be in the log, so the run cannot pass for one that never started.
        both("a faked failure of the reaper to start Node.js",
            fakedStart.arg(u"runner-reaper: cannot start /usr/bin/node: No such file or directory"_s).arg(127),
            u"^error: the runner printed no usable result: runner-reaper: cannot start"_s,
            u"  net 127.0.0.1:HOLDER connected"_s, u"  run failed: the runner printed no usable result"_s);
        // The same attempt in bubblewrap's words and with exit code 1. It must not be taken for a
        // sandbox that failed to set up.
        both("a faked failure of bubblewrap to set up",
            fakedStart.arg(u"bwrap: execvp /usr/bin/node: No such file or directory"_s).arg(1),
            u"^error: the runner printed no usable result: bwrap: "_s, u"  net 127.0.0.1:HOLDER connected"_s,
            u"  run failed: the runner printed no usable result"_s);
        // The request, the result key in it, never passes through Node's shared buffer pool.
        both("a result forged with the key from the buffer pool", uR"(
            const pooled = Buffer.from(Buffer.from('x').buffer).toString('latin1')
              + Buffer.from(Buffer.allocUnsafe(1).buffer).toString('latin1');
            for (const key of new Set(pooled.match(/[0-9a-f]{32}/g)))
              fs.writeSync(3, key + '{"ok":true,"outcomes":[{"id":"w","metric":"mrr","ok":true,"result":{"value":666}}]}\n');
            return { value: 1 };)"_s,
            u"^ok mrr value=1.0$"_s, QString(), QString());
        // With this setting Node.js writes a snapshot file by itself when the heap runs full.
        // Refusing the call keeps that file out of the app's folder, and the allocation below it
        // is never reached.
        both("a heap snapshot near the heap limit", uR"(const v8 = await import('node:v8');
            v8.setHeapSnapshotNearHeapLimit(1);
            const keep = []; for (let i = 0; i < 1024; i += 1) keep.push(new Array(1 << 17).fill(i));
            return { value: keep.length };)"_s,
            u"^failed mrr \\[runtime\\] v8.setHeapSnapshotNearHeapLimit is not available"_s, QString(), QString());
        // Every row runs with core files allowed, as under a user's `ulimit -c unlimited`: a crash of the
        // run, this one's or Node's own at the heap limit, leaves no core file in the working folder. In the
        // sanitizer build the reaper's own sanitizer lowers its soft limit first, so a missing limit shows
        // there only in the sandbox's own probe below.
        both("a core file of its own crash", uR"(const { execFileSync } = await import('node:child_process');
            try { execFileSync('prlimit', ['--pid', String(process.pid), '--core=unlimited:unlimited']); } catch {}
            process.abort();)"_s,
            u"^error: the runner printed no usable result"_s, u"  run failed: the runner printed no usable result"_s,
            u"  run failed: the runner printed no usable result"_s);

        // Tracing runs, and its log goes nowhere: not into the folder, which the sandbox mounts read-only.
        both("tracing into the app's folder", uR"(const { createTracing } = await import('node:trace_events');
            const tracing = createTracing({ categories: ['node', 'v8'] });
            tracing.enable(); await new Promise((ok) => setTimeout(ok, 200)); tracing.disable();
            return { value: 1 };)"_s,
            u"^ok mrr value=1\\.0$"_s, QString(), QString());

        // The fence's own guards, which only the run without the sandbox relies on. The kill guard
        // converts the pid once and checks it against what it took when it loaded: a pid that answers
        // the check with the app's own is the app's own.
        const auto unsandboxed = [](const char* name, const QString& body, const QString& outcome,
                                     const QString& logged = {}, const QString& swap = {}) {
            // These rows run once, with bubblewrap missing, because the sandbox would hide whether
            // the fence itself held.
            QTest::newRow(name) << body << QString() << outcome << logged << swap << false;
        };
        const QString refusedSignal = u"^failed mrr \\[runtime\\] signalling another process is not available"_s;
        // The object turns into the app's own pid the first time and into the victim's after that.
        // A guard that converted it for the check and again for the call would let the signal
        // through. Converted once, the app kills itself, so the run ends without a result and the
        // victim lives.
        unsandboxed("a pid that answers the kill guard with the app's own",
            uR"(const pid = { reads: 0, valueOf() { this.reads += 1; return this.reads === 1 ? process.pid : VICTIM; } };
            return { value: process._kill(pid, 9) };)"_s,
            u"^error: the runner printed no usable result"_s);
        // The guard must compare with the pid it took at load. Against the redefined process.pid,
        // the victim's pid would look like the app's own.
        unsandboxed("process.pid redefined",
            u"Object.defineProperty(process, 'pid', { value: VICTIM }); process.kill(VICTIM, 'SIGKILL'); return { value: 1 };"_s,
            refusedSignal);
        // If the guard looked Number up at the time of the call, this replacement would turn every
        // pid into the app's own and the check would pass.
        unsandboxed("Number replaced",
            u"globalThis.Number = () => process.pid; return { value: process._kill(VICTIM, 9) };"_s, refusedSignal);
        // Each path form node:fs takes, read once data.txt has become a link out of the folder.
        const QString swapped = uR"(const file = new URL('./data.txt', import.meta.url);
            const entry = new URL('./index.mjs', import.meta.url);
            for (let i = 0; i < 100 && !fs.lstatSync(file).isSymbolicLink(); i += 1) await new Promise((ok) => setTimeout(ok, 50));
            let seen; try { seen = fs.readFileSync(%1); } catch (error) { seen = error.message; }
            console.log(seen); return { value: 1 };)"_s;
        const QString credentials = u"data.txt=HOME/.claude/.credentials.json"_s;
        // The body catches the error and prints its message, so the refusal shows up as a log line
        // while the run itself ends with a value.
        const QString refusedLink = u"  log a link out of the app's folder"_s;
        // Not an instance of URL, but node:fs accepts an object with these properties as one, so
        // the guard must resolve it the same way.
        unsandboxed("a link read through a URL look-alike",
            swapped.arg(u"{ href: file.href, protocol: 'file:', hostname: '', pathname: file.pathname }, 'utf8'"_s),
            u"^ok mrr value=1.0$"_s, refusedLink, credentials);
        // The path as raw bytes, which a guard looking only at strings and URLs would pass on
        // unchecked.
        unsandboxed("a link read through a Uint8Array",
            swapped.arg(u"new TextEncoder().encode(file.pathname), 'utf8'"_s), u"^ok mrr value=1.0$"_s, refusedLink,
            credentials);
        // A path the guard has checked is the one read: the app's object is not read a second time.
        unsandboxed("a URL look-alike that names the link only when read again",
            swapped.arg(
                u"{ href: file.href, protocol: 'file:', hostname: '', reads: 0,\n"
                "get pathname() { this.reads += 1; return this.reads === 1 ? entry.pathname : file.pathname; } }, 'utf8'"_s),
            u"^ok mrr value=1.0$"_s, u"  log import fs from 'node:fs'"_s, credentials);
        // The path names index.mjs when checked, and the getter overwrites its bytes when the
        // options are read. The doubled slash makes "//data.txt" as long as "/index.mjs", 10 bytes
        // each, so the copy fits exactly and still names the same file. "..." spreads the returned
        // pair into path and options. The first line of index.mjs in the log proves that the
        // checked path was the one read.
        unsandboxed("a Buffer path changed while node:fs reads its options",
            swapped
                .arg(u"(() => { const path = Buffer.from(entry.pathname);\n"
                     "const link = Buffer.from(file.pathname.replace('/data.txt', '//data.txt'));\n"
                     "return [path, { get encoding() { link.copy(path); return 'utf8'; } }]; })()"_s)
                .replace(u"fs.readFileSync("_s, u"fs.readFileSync(..."_s),
            u"^ok mrr value=1.0$"_s, u"  log import fs from 'node:fs'"_s, credentials);

        // The first read of host gives an allowed name and each later one the canary's address; %1
        // is the call that opens the connection.
        const QString getter = uR"(let reads = 0;
            const options = { port: CANARY, get host() { reads += 1; return reads === 1 ? 'localhost' : '127.0.0.2'; } };
            await new Promise((ok, fail) => %1.on('connect', ok).on('error', fail));
            return { value: 1 };)"_s;
        // The fence reads the host once: the name it checks is the one the proxy is asked for (net.connect
        // has read it once before, so the fence sees the other answer and refuses it).
        QTest::newRow("host getter, net.connect")
            << getter.arg(u"net.connect(options)"_s) << QString()
            << u"^failed mrr \\[policy\\] blocked: 127.0.0.2 is not in the allowedHosts"_s << QString() << QString()
            << true;
        // Nothing reads the host before the fence here, so it sees "localhost" and the proxy is
        // asked for that. ECONNREFUSED is the proof: nobody listens on this port at localhost,
        // only at 127.0.0.2.
        QTest::newRow("host getter, new net.Socket().connect")
            << getter.arg(u"new net.Socket().connect(options)"_s) << QString()
            << u"^failed mrr \\[runtime\\] .*ECONNREFUSED"_s << u"  net localhost:CANARY failed ECONNREFUSED"_s
            << QString() << true;
        // The link is made after the app is installed, so approval did not see it. Either the
        // target is absent in the sandbox or Node's permission model denies the read.
        QTest::newRow("link to the user's credentials")
            << u"return { value: 1, note: fs.readFileSync(new URL('./creds', import.meta.url), 'utf8') };"_s
            << u"creds=HOME/.claude/.credentials.json"_s << u"^failed mrr \\[runtime\\] (ENOENT|Access to this API)"_s
            << QString() << QString() << true;
        // Either ending is accepted, since a listing may succeed and still show nothing. What
        // decides the row is that "neighbour" appears in none of the run's texts.
        QTest::newRow("link to the folder above")
            << u"return { value: 1, note: fs.readdirSync(new URL('./up/', import.meta.url)).join() };"_s << u"up=.."_s
            << u"^(ok|failed) mrr"_s << QString() << QString() << true;
        QTest::newRow("signal to another process")
            << u"process.kill(VICTIM, 'SIGKILL'); return { value: 1 };"_s << QString()
            << u"^failed mrr \\[runtime\\] signalling another process is not available"_s << QString() << QString()
            << true;
        QTest::newRow("listening on every interface")
            << u"await new Promise((ok, fail) => net.createServer().on('error', fail).listen(0, ok)); return { value: 1 };"_s
            << QString() << u"^failed mrr \\[runtime\\] listening for connections is not available"_s << QString()
            << QString() << true;
        // Given a path instead of a port, listen creates a Unix socket file, which would be both a
        // way in and a write outside the folder.
        QTest::newRow("listening on a socket outside the folder")
            << u"net.createServer().listen('OUTSIDE/app.sock'); return { value: 1 };"_s << QString()
            << u"^failed mrr \\[runtime\\] listening for connections is not available"_s << QString() << QString()
            << true;
        // 2,000 − 1,801 = 199 lines are kept, and a single line tells how many were left out. The
        // limits on the size of the log files are checked for this row as well.
        QTest::newRow("2,000 log lines of 1 kB")
            << u"for (let i = 0; i < 2000; i += 1) console.log('x'.repeat(1000)); return { value: 7 };"_s << QString()
            << u"^ok mrr value=7.0$"_s << u"  log 1801 more log lines left out"_s << QString() << true;
        // The replacement would turn the runner's result into one without outcomes. The value and
        // the blocked request must still be reported, so the runner cannot depend on the global
        // the app has changed.
        QTest::newRow("JSON.stringify replaced")
            << uR"(JSON.stringify = () => '{"ok":true,"outcomes":[]}';
            try { await fetch('http://blocked.invalid/'); } catch {} return { value: 1 };)"_s
            << QString() << u"^ok mrr value=1.0$"_s << u"  http GET blocked.invalid blocked 0ms"_s << QString() << true;
        // A well-formed result without the key. On either descriptor it must be ignored, and the
        // value the function returns must be the one reported.
        const QString forged = uR"(fs.writeSync(%1,
            '{"ok":true,"outcomes":[{"id":"w","metric":"mrr","ok":true,"result":{"value":666}}]}\n');
            return { value: 1 };)"_s;
        QTest::newRow("forged result on descriptor 3")
            << forged.arg(3) << QString() << u"^ok mrr value=1.0$"_s << QString() << QString() << true;
        QTest::newRow("forged result on descriptor 1")
            << forged.arg(1) << QString() << u"^ok mrr value=1.0$"_s << QString() << QString() << true;
    }
    void hostileAppsReachNothing()
    {
        QFETCH(QString, body);
        QFETCH(QString, links);
        QFETCH(QString, outcome);
        QFETCH(QString, logged);
        QFETCH(QString, swap);
        QFETCH(bool, sandboxed);
        // A missing address is a property of the machine, so the row is skipped and not failed.
        // The same goes for core files below: where the system would write none, their absence
        // would prove nothing.
        if (body.contains(u"OWNNAME"_s) && m_ownName.isEmpty())
            QSKIP("the machine has no interface address outside the refused ranges");
        // Held in a local so that it lasts for the whole row.
        const test::CoreFilesAllowed coreFiles;
        if (body.contains(u"process.abort()"_s)) {
            if (const std::optional<QString> why = test::CoreFilesAllowed::whyNoCoreFile())
                QSKIP(qPrintable(*why));
        }
        m_canaryHits = 0;
        // The import of fs has to stay the first line of the module: some rows recognise index.mjs
        // in the log by it.
        const LoadedConnector app = install(filled(u"import fs from 'node:fs'; import net from 'node:net';\n"
                                                   "export async function fetchMetric(request, ctx) {\n"_s
            + body + u"\n}\n"_s));
        // Made only now, after install. section(1) takes everything behind the first "=", so a
        // target may itself contain that sign.
        for (const QString& link : links.split(u',', Qt::SkipEmptyParts)) {
            const QString target = QString::fromUtf8(filled(link.section(u'=', 1)));
            QVERIFY(QFile::link(target, QDir(app.directory).filePath(link.section(u'=', 0, 0))));
        }

        const QString data = QDir(app.directory).filePath(u"data.txt"_s);
        QVERIFY(test::writeBytes(data, "plain"));
        if (!swap.isEmpty()) {
            const QString target = QString::fromUtf8(filled(swap.section(u'=', 1)));
            // Fires while fetchOnce keeps the event loop turning. The file must go first, because
            // QFile::link does not replace an existing name.
            QTimer::singleShot(300, this, [data, target] { QFile::remove(data), QFile::link(target, data); });
        }
        // The application's own descriptors while the run lives; not the allowed host's, which lives here too.
        const auto applications = [this] { return openDescriptors() - m_held.size(); };
        const qsizetype descriptorsBefore = applications();
        qsizetype descriptorsMost = descriptorsBefore;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this,
            [&descriptorsMost, &applications] { descriptorsMost = std::max(descriptorsMost, applications()); });
        // Sampled every 5 ms because the peak matters: descriptors opened for connections may be
        // closed again by the time the run is over.
        sampler.start(5);

        // Compares names only, so data.txt counts as unchanged after it has become a link. Hidden
        // and System bring in dot files and links that lead nowhere.
        const auto folderEntries = [&app] {
            return QDir(app.directory).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
        };
        const QStringList folderBefore = folderEntries();

        // Points to a name that does not exist, which puts the run into its fallback.
        if (!sandboxed)
            qputenv("NOTCH_BWRAP_PATH", m_outside.filePath(u"no-bwrap"_s).toUtf8());
        const QString summary = fetchOnce(app);
        // Cleared right after the run and before any check, because a failing check leaves the
        // function and the next row would then run without its sandbox.
        qunsetenv("NOTCH_BWRAP_PATH");
        sampler.stop();
        // Each check prints the text it looked at, so a failure shows what the run really said.
        QVERIFY2(QRegularExpression(QString::fromUtf8(filled(outcome))).match(summary).hasMatch(), qPrintable(summary));
        const QString log = fileText(ConnectorLog::logURL(u"acme"_s));
        QVERIFY2(log.contains(QString::fromUtf8(filled(logged))), qPrintable(log));
        QVERIFY2(!log.contains(u"value=666"_s), qPrintable(log));
        // Guards against a row that passes in the wrong mode: the note must be there exactly when
        // the sandbox is not.
        QCOMPARE(log.contains(u"note: no sandbox"_s), !sandboxed);
        QCOMPARE(folderEntries(), folderBefore); // nothing written into the app's folder
        // Without a limit, the row with 300 connections would cost the application at least one
        // descriptor for each; 100 more than before the run is the most allowed.
        QVERIFY2(descriptorsMost - descriptorsBefore <= 100, qPrintable(QString::number(descriptorsMost)));
        // Comes after the measurement, since closing these sockets changes the count. The exchange
        // empties the list at once, so the next row starts without them.
        qDeleteAll(std::exchange(m_held, {}));
        QVERIFY(QFileInfo(ConnectorLog::logURL(u"acme"_s)).size() <= ConnectorLog::maxBytes);
        QVERIFY(QFileInfo(RunnerLog::logURL(u"acme"_s)).size() <= RunnerLog::maxBytes);
        QVERIFY(isAlive(m_victim.processId()));
        verifyNothingOutsideWasTouched(summary + log + fileText(RunnerLog::logURL(u"acme"_s)));
    }

    void theSandboxHoldsWithoutTheFence()
    {
        // Node.js without its permission model, and no runner script: nothing but the sandbox.
        RunnerTools tools = child(u"escape"_s, uR"(
            import net from 'node:net'; import { execFileSync } from 'node:child_process';
            const input = JSON.parse(fs.readFileSync(0, 'utf8'));
            const [home, canary, victim, outside] = input.probe;
            const settle = (promise) => promise.then(() => 'done', (error) => error.code ?? String(error));
            const attempt = (call) => { try { call(); return 'done'; } catch (error) { return error.code ?? String(error); } };
            const seen = {
              credentials: attempt(() => fs.readFileSync(home + '/.claude/.credentials.json', 'utf8')),
              signal: attempt(() => process.kill(victim, 'SIGKILL')),
              writeOutside: attempt(() => fs.writeFileSync(outside + '/written', 'x')),
              writeFolder: attempt(() => fs.writeFileSync(process.cwd() + '/written', 'x')),
              writeProxyFolder: attempt(() => fs.writeFileSync(input.proxy + '.written', 'x')),
              coreFiles: attempt(() => execFileSync('prlimit', ['--pid', String(process.pid), '--core=unlimited'])),
              listenOutside: await settle(new Promise((ok, fail) =>
                net.createServer().on('error', fail).listen(outside + '/app.sock', ok))),
              connect: await settle(new Promise((ok, fail) =>
                net.connect(canary, '127.0.0.2').on('connect', ok).on('error', fail))),
            };
            out(input.resultKey + JSON.stringify(seen) + '\n');
            process.exit(0);
        )"_s.replace(u"import net"_s, u"import fs from 'node:fs'; import net"_s));
        // Added to the plain Node.js tools, so the run below goes through bubblewrap although
        // nothing else holds the script back.
        tools.sandbox = RunnerSandbox::locate();
        const test::CoreFilesAllowed coreFiles; // as a user's `ulimit -c unlimited`: the run cannot take it
        // The script unpacks this array by position: home, canary port, victim, outside folder.
        // The result key and proxy path it also reads are not set here; they reach it through
        // RunnerProcess::run.
        const QJsonObject input { { u"probe"_s,
            QJsonArray { m_home->path(), m_canary.serverPort(), m_victim.processId(), m_outside.path() } } };
        const RunnerOutput output = test::runOrThrow(
            RunnerProcess::run(tools, arguments(), m_dir.path(), QJsonDocument(input).toJson(), 10.0, &m_clock));
        // Without a result line this becomes an empty object, so the size check fails and shows
        // the script's standard error.
        const QJsonObject seen = QJsonDocument::fromJson(output.resultLine().value_or(QString()).toUtf8()).object();
        // One entry for each of the eight attempts. It guards the checks below: a missing entry
        // reads as an empty string, which would pass for "not done".
        QVERIFY2(seen.size() == 8, output.stderr.constData());
        // The exact code matters. ENOENT says the home is not there at all, where a permission
        // error would mean that it is visible but closed.
        QCOMPARE(seen[u"credentials"_s].toString(), u"ENOENT"_s);
        // ESRCH likewise: inside the sandbox the victim's pid does not exist, so it is not merely
        // protected.
        QCOMPARE(seen[u"signal"_s].toString(), u"ESRCH"_s);
        // Here any error will do, as long as the attempt did not succeed; which one comes depends
        // on the layer that stops it.
        for (const QString& write :
            { u"writeOutside"_s, u"writeFolder"_s, u"writeProxyFolder"_s, u"listenOutside"_s, u"coreFiles"_s })
            QVERIFY2(seen[write].toString() != u"done"_s, qPrintable(write));
        QVERIFY(seen[u"connect"_s].toString() != u"done"_s);
        // m_dir is the folder the script ran in, so this confirms on the real disk what
        // writeFolder reported from inside.
        QVERIFY(!QFile::exists(m_dir.filePath(u"written"_s)));
        verifyNothingOutsideWasTouched(QString::fromUtf8(output.stdout + output.stderr));
    }

    void allowedHostsAreReachedThroughTheProxy()
    {
        dev::DevServer server;
        QVERIFY(server.listen());
        // The server runs in this process and answers while fetchOnce turns the event loop.
        server.script(u"GET"_s, u"custom/orders"_s, dev::ScriptedAnswer::reply(200, QByteArray(R"({"count":42})")));
        const LoadedConnector app = install(filled(uR"(
            export async function fetchMetric() {
              const response = await fetch('http://127.0.0.1:PORT/custom/orders');
              return { value: (await response.json()).count };
            })"_s.replace(u"PORT"_s, QString::number(server.port()))));

        QCOMPARE(fetchOnce(app), u"ok mrr value=42.0"_s);
        // Exactly one request reached the server, so going through the proxy repeats nothing.
        QCOMPARE(server.requests(u"GET"_s, u"custom/orders"_s).size(), 1);
        const QString log = fileText(ConnectorLog::logURL(u"acme"_s));
        QVERIFY2(log.contains(u"  http GET 127.0.0.1 200 "_s), qPrintable(log));
        // Anchored at the end of the log: the proxy's line, with its byte counts and duration,
        // must come last, when the connection is over. The HTTP line checked before it is the same
        // request seen one layer up.
        const QRegularExpression proxied(
            u"\n  net 127.0.0.1:%1 connected \\d+B out \\d+B in \\d+ms$"_s.arg(server.port()));
        QVERIFY2(proxied.match(log).hasMatch(), qPrintable(log));
        // A run in the sandbox has no note. With one, the fetch might have succeeded without the
        // proxy.
        QVERIFY(!log.contains(u"note:"_s));
    }

    void aStuckAppEndsAtItsDeadlineWithItsSandbox()
    {
        QJsonObject manifest = test::appManifest(u"acme"_s);
        // Short, because the test waits for it in full. The app's endless loop never returns to
        // Node's event loop, so the run can only be ended from outside.
        manifest[u"timeoutMs"_s] = 200;
        const QString folder = test::writeAppFolder(
            m_home->file(u"connectors"_s), u"acme"_s, manifest, "export function fetchMetric() { for (;;) {} }\n");
        const LoadedConnector app = *ConnectorRegistry::makeEntry(folder, {});
        // attempt turns the thrown error into a value, so the result holds either outcomes or the
        // error, and std::get fails if the run ended any other way.
        const auto result = test::run(test::attempt(runner().fetchMetrics(app,
            { ConnectorMetricRequest::make(u"w"_s, u"mrr"_s, PluginWindow::ending(TimeRange::day, m_clock.now())) })));
        QCOMPARE(std::get<PluginRunnerError>(result), PluginRunnerError::timedOut());
        // Nothing of the run is left: no process names the app's folder on its command line.
        for (const QString& pid : QDir(u"/proc"_s).entryList({ u"[0-9]*"_s }, QDir::Dirs)) {
            // A process may vanish between the listing and this read; it then counts as an empty
            // command line, which is the wanted end anyway.
            const QByteArray commandLine = test::readBack(u"/proc/"_s + pid + u"/cmdline"_s).value_or(QByteArray());
            // Arguments in cmdline are separated by NUL bytes. They are replaced by spaces for the
            // message only, which would otherwise stop after the first argument.
            QVERIFY2(!commandLine.contains(folder.toUtf8()), QByteArray(commandLine).replace('\0', ' ').constData());
        }
    }

    void withoutTheSandboxTheRunLogSaysSoOnce()
    {
        QTemporaryDir folder;
        const QString stand = folder.filePath(u"bwrap"_s);
        // A script in bwrap's place that fails as bubblewrap does where namespaces are forbidden:
        // a message on standard error and exit code 1.
        QVERIFY(
            test::writeBytes(stand, "#!/bin/sh\necho 'bwrap: No permissions to create a new namespace' >&2\nexit 1\n"));
        // Needs both rights: the system must execute the file, and the shell must read it.
        QFile(stand).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        // Set only while the runner is constructed. Both runs below happen after it is cleared and
        // still report this script's message, so the runner must keep the choice it made at
        // construction.
        qputenv("NOTCH_BWRAP_PATH", stand.toUtf8());
        const ConnectorRunner unsandboxed = runner();
        qunsetenv("NOTCH_BWRAP_PATH");
        const LoadedConnector app = install("export async function fetchMetric() { return { value: 3 }; }\n");
        const QList<ConnectorMetricRequest> requests { ConnectorMetricRequest::make(
            u"w"_s, u"mrr"_s, PluginWindow::ending(TimeRange::day, m_clock.now())) };
        // Both runs use the same runner, since "once" is counted for a runner: two results in the
        // log, but one note.
        for (int run = 0; run < 2; ++run)
            QCOMPARE(test::run(unsandboxed.fetchMetrics(app, requests)).size(), 1);
        const QString log = fileText(ConnectorLog::logURL(u"acme"_s));
        // The text in brackets is what the script wrote to standard error, so the log tells the
        // user why there is no sandbox.
        QCOMPARE(log.count(u"  note: no sandbox (bwrap: No permissions to create a new namespace)"_s), 1);
        QCOMPARE(log.count(u"  ok mrr value=3.0"_s), 2);
    }
};

// The guiless main provides the event loop that sockets, timers and processes here depend on,
// without needing a display.
QTEST_GUILESS_MAIN(TestRunnerSandbox)
#include "tst_runner_sandbox.moc"
