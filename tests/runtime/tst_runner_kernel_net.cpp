#include "devserver/dev_server.h"
#include "runner_fixture.h"
#include "runtime/confinement/runner_sandbox.h"
#include "runtime/reaper/landlock_abi.h"
#include "runtime/runs/connector_runner.h"

#include "runtime/custom_app_fixture.h"
#include "support/coro.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

// The network of a run confined by the kernel without the sandbox: where Landlock holds TCP
// connections, the run reaches hosts only through its proxy, whatever it does in its own process.
class TestRunnerKernelNet : public QObject, private test::RunnerFixture, private test::AppHomeFixture {
    Q_OBJECT

    int m_abi = 0;
    QTcpServer m_service; // the user's own service on loopback: echoes what it gets
    int m_reached = 0; // connections it accepted

    QString filled(QString text) const { return text.replace(u"SERVICE"_s, QString::number(m_service.serverPort())); }

    void needTcpRules() const
    {
        if (m_abi < 4)
            QSKIP(qPrintable(u"Landlock holds TCP connections from ABI 4, the kernel has %1"_s.arg(m_abi)));
    }

    // `tools` as the application starts them without the sandbox, run on a request for the app.
    RunnerOutput runUnsandboxed(RunnerTools tools, const QStringList& arguments)
    {
        tools = test::run(withSandboxChecked(tools, nullptr));
        if (!tools.kernelConfined)
            qFatal("the run is not confined by the kernel");
        return test::runOrThrow(RunnerProcess::run(
            tools, arguments, m_dir.path(), QByteArray("{}"), 10.0, &m_clock, nullptr, { u"127.0.0.1"_s }));
    }

    // What the program printed on descriptor 3: it knows no result key.
    static QString said(const RunnerOutput& output) { return QString::fromUtf8(output.stdout).section(u'\n', 0, 0); }

    static QStringList logLines(const QList<NetworkCall>& calls)
    {
        QStringList lines;
        for (const NetworkCall& call : calls)
            lines << call.logLine().section(u' ', 0, 1);
        return lines;
    }

private slots:
    void initTestCase()
    {
        checkTools();
        QVERIFY(QFileInfo(qEnvironmentVariable("BL_KERNEL_PROBE")).isExecutable());
        m_abi = landlock::abiVersion();
        QVERIFY(m_service.listen(QHostAddress::LocalHost));
        connect(&m_service, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_service.nextPendingConnection()) {
                ++m_reached;
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void init()
    {
        makeHome();
        m_reached = 0;
    }

    void aProgramAroundTheFenceReachesOnlyTheProxy_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("outcome"); // "done", the error's name, or the proxy's answer
        QTest::addColumn<QStringList>("calls"); // the proxy's record: "<host>:<port> <outcome>"

        QTest::newRow("a local service, directly") << u"connect"_s << u"SERVICE"_s << u"EACCES"_s << QStringList();
        QTest::newRow("the proxy, without the secret")
            << u"ask"_s << u"127.0.0.1 SERVICE"_s << u"nothing"_s << QStringList();
        QTest::newRow("the proxy, with a wrong secret")
            << u"ask"_s << QString(64, u'0') + u"\n127.0.0.1 SERVICE"_s << u"nothing"_s << QStringList();
        // The secret read from the runner's memory, as code past the fence would: the proxy's rules
        // hold all the same.
        QTest::newRow("the proxy, with the secret, a host off the list")
            << u"ask"_s << u"SECRET\nevil.test 443"_s
            << u"error blocked evil.test is not in the allowedHosts of manifest.json"_s
            << QStringList { u"evil.test:443 refused"_s };
        QTest::newRow("the proxy, with the secret, an allowed host")
            << u"ask"_s << u"SECRET\n127.0.0.1 SERVICE"_s << u"ok"_s
            << QStringList { u"127.0.0.1:SERVICE connected"_s };
    }
    void aProgramAroundTheFenceReachesOnlyTheProxy()
    {
        QFETCH(QString, action);
        QFETCH(QString, target);
        QFETCH(QString, outcome);
        QFETCH(QStringList, calls);
        needTcpRules();
        // A native program in Node's place: no fence at all.
        RunnerTools tools = child(u"probe"_s, QString());
        tools.node = qEnvironmentVariable("BL_KERNEL_PROBE");
        const RunnerOutput output = runUnsandboxed(tools, { action, filled(target) });
        const QString seen = said(output);
        QVERIFY2(seen == outcome, qPrintable(seen + u" "_s + QString::fromUtf8(output.stderr)));
        QCOMPARE(logLines(output.networkCalls), filled(calls.join(u'\n')).split(u'\n', Qt::SkipEmptyParts));
        QTRY_COMPARE(m_reached, outcome == u"ok"_s ? 1 : 0);
    }

    void nodeWithoutItsPermissionModelReachesNoLocalService()
    {
        needTcpRules();
        // A script of its own in the runner's place, on a Node.js without the permission model: no
        // fence either.
        const RunnerTools tools = child(u"direct"_s, uR"(import net from 'node:net';
            const socket = net.connect({ host: '127.0.0.1', port: SERVICE });
            socket.on('connect', () => { out('done\n'); socket.destroy(); });
            socket.on('error', (error) => out(`${error.code}\n`));)"_s.replace(u"SERVICE"_s, filled(u"SERVICE"_s)));
        const RunnerOutput output = runUnsandboxed(tools, {});
        QCOMPARE(said(output), u"EACCES"_s);
        QCOMPARE(m_reached, 0);
    }

    void honestAppsReachAllowedHostsThroughTheProxy_data()
    {
        QTest::addColumn<bool>("sandboxed");
        QTest::newRow("the sandbox") << true;
        QTest::newRow("kernel-confined") << false;
    }
    void honestAppsReachAllowedHostsThroughTheProxy()
    {
        QFETCH(bool, sandboxed);
        if (sandboxed) {
            if (const std::optional<QString> problem = test::run(RunnerSandbox::probe(RunnerSandbox::locate())))
                QSKIP(qPrintable(u"no sandbox here: "_s + *problem));
        } else {
            needTcpRules();
        }
        dev::DevServer server;
        QVERIFY(server.listen());
        server.script(u"GET"_s, u"custom/orders"_s, dev::ScriptedAnswer::reply(200, QByteArray(R"({"count":40})")));
        QJsonObject manifest = test::appManifest(u"acme"_s);
        manifest[u"allowedHosts"_s] = QJsonArray { u"127.0.0.1"_s };
        manifest[u"timeoutMs"_s] = 20000;
        // fetch, a TCP echo, TLS (whose hello the echo sends back: it fails as TLS, having gone
        // both ways), and a host off the list refused as the fence refuses it everywhere.
        const LoadedConnector app = install(manifest,
            uR"(import net from 'node:net';
            import tls from 'node:tls';
            const hello = () => new Promise((resolve) => {
              const socket = tls.connect({ host: '127.0.0.1', port: SERVICE, servername: 'example.test' });
              socket.on('secureConnect', () => resolve('secure'));
              socket.on('error', (error) => resolve(error.code));
            });
            const echo = () => new Promise((resolve, reject) => {
              const socket = net.connect({ host: '127.0.0.1', port: SERVICE }, () => socket.write('ping'));
              socket.on('data', (data) => { socket.destroy(); resolve(String(data)); });
              socket.on('error', reject);
            });
            export async function fetchMetric() {
              const response = await fetch('http://127.0.0.1:PORT/custom/orders');
              const heard = await echo();
              const answered = await hello();
              if (!/^ERR_SSL/.test(answered)) throw new Error(`TLS: ${answered}`);
              const refused = await fetch('http://evil.test/').then(() => 'reached', (error) => error.code);
              if (heard !== 'ping' || refused !== 'ERR_HOST_BLOCKED') throw new Error(`${heard} ${refused}`);
              return { value: (await response.json()).count + 2 };
            })"_s.replace(u"PORT"_s, QString::number(server.port()))
                .replace(u"SERVICE"_s, filled(u"SERVICE"_s))
                .toUtf8());
        QCOMPARE(fetchOnce(app, sandboxed), u"ok mrr value=42.0"_s);
        QCOMPARE(server.requests(u"GET"_s, u"custom/orders"_s).size(), 1);
        QTRY_COMPARE(m_reached, 2);
        const QString log = test::fileText(ConnectorLog::logURL(u"acme"_s));
        for (const QString& line : { u"  net 127.0.0.1:%1 connected "_s.arg(server.port()),
                 u"  net 127.0.0.1:%1 connected 4B out 4B in "_s.arg(m_service.serverPort()) })
            QVERIFY2(log.contains(line), qPrintable(log));
        const QRegularExpression echoedHello(
            u"  net 127.0.0.1:%1 connected [1-9]\\d+B out [1-9]\\d*B in "_s.arg(m_service.serverPort()));
        QVERIFY2(log.contains(echoedHello), qPrintable(log));
        QVERIFY2(log.contains(u"evil.test"_s) && !log.contains(u"net evil.test"_s), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TestRunnerKernelNet)
#include "tst_runner_kernel_net.moc"
