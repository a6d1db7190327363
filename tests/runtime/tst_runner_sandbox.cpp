#include "devserver/dev_server.h"
#include "runner_fixture.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/confinement/runner_sandbox.h"
#include "runtime/runs/connector_runner.h"
#include "runtime/runs/host_credentials.h"
#include "runtime/runtime_state.h"

#include "runtime/custom_app_fixture.h"
#include "support/coro.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include <variant>

#include <csignal>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

const QString kSecret = u"oauth-secret-of-the-user"_s;

QCoro::Task<std::variant<QList<ConnectorMetricOutcome>, PluginRunnerError>> attempt(
    QCoro::Task<QList<ConnectorMetricOutcome>> task)
{
    try {
        const QList<ConnectorMetricOutcome> outcomes = co_await std::move(task);
        co_return outcomes;
    } catch (const PluginRunnerError& error) {
        co_return error;
    }
}

QString fileText(const QString& path) { return QString::fromUtf8(test::readBack(path).value_or(QByteArray())); }

bool isAlive(qint64 pid) { return ::kill(pid_t(pid), 0) == 0; }

} // namespace

// Custom apps set on escaping, run as the application runs them: in the sandbox, where nothing
// outside the app's folder is reached, read, signalled or created, whatever the app does to the
// runner's own fence.
class TestRunnerSandbox : public QObject, private test::RunnerFixture {
    Q_OBJECT

    std::optional<test::TempHome> m_home;
    SystemClock m_clock;
    InMemorySecretStore m_secrets;
    std::optional<RuntimeState> m_state;
    QTemporaryDir m_outside; // a folder of the user's the app must not write in
    QTcpServer m_canary; // a program of the user's the app must not reach
    QProcess m_victim; // another program of the user's the app must not signal
    int m_canaryHits = 0;

    ConnectorRunner runner()
    {
        return ConnectorRunner(
            m_secrets, [](const QString&) { return std::optional<QString>(); }, *m_state, m_clock);
    }

    // The app "acme" beside an app of another id, approved for localhost and the loopback address.
    LoadedConnector install(const QByteArray& entry)
    {
        QJsonObject manifest = test::appManifest(u"acme"_s);
        manifest[u"allowedHosts"_s] = QJsonArray { u"localhost"_s, u"127.0.0.1"_s };
        const QString connectors = m_home->file(u"connectors"_s);
        test::writeAppFolder(connectors, u"neighbour"_s, test::appManifest(u"neighbour"_s));
        const QString folder = test::writeAppFolder(connectors, u"acme"_s, manifest, entry);
        const LoadedConnector app = *ConnectorRegistry::makeEntry(folder, {});
        if (!app.manifest)
            qFatal("the test app does not load: %s", qPrintable(app.state.reason()));
        return app;
    }

    QByteArray filled(QString source) const
    {
        return source.replace(u"CANARY"_s, QString::number(m_canary.serverPort()))
            .replace(u"VICTIM"_s, QString::number(m_victim.processId()))
            .replace(u"OUTSIDE"_s, m_outside.path())
            .replace(u"HOME"_s, m_home->path())
            .toUtf8();
    }

    QString fetchOnce(const LoadedConnector& app)
    {
        const auto result = test::run(attempt(runner().fetchMetrics(app,
            { ConnectorMetricRequest::make(u"w"_s, u"mrr"_s, PluginWindow::ending(TimeRange::day, m_clock.now())) })));
        if (const auto* outcomes = std::get_if<QList<ConnectorMetricOutcome>>(&result))
            return outcomes->value(0).logSummary();
        return u"error"_s;
    }

    void verifyNothingOutsideWasTouched(const QString& seen)
    {
        QCOMPARE(m_canaryHits, 0);
        QVERIFY(isAlive(m_victim.processId()));
        QCOMPARE(QDir(m_outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QVERIFY2(!seen.contains(kSecret), qPrintable(seen));
        QVERIFY2(!seen.contains(u"neighbour"_s), qPrintable(seen));
    }

private slots:
    void initTestCase()
    {
        checkTools();
        const std::optional<QString> notice = locateRunnerTools().sandboxNotice();
        QVERIFY2(!notice, qPrintable(notice.value_or(QString())));
        QVERIFY(m_outside.isValid());
        QVERIFY(m_canary.listen(QHostAddress(u"127.0.0.2"_s)));
        connect(&m_canary, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_canary.nextPendingConnection()) {
                ++m_canaryHits;
                socket->deleteLater();
            }
        });
        m_victim.start(u"sleep"_s, { u"300"_s });
        QVERIFY(m_victim.waitForStarted());
    }

    void cleanupTestCase()
    {
        m_victim.kill();
        m_victim.waitForFinished();
    }

    void init()
    {
        m_home.emplace();
        m_state.emplace();
        test::run(m_secrets.write(u"s3cret"_s, SecretKey::plugin(u"acme"_s, u"token"_s)));
        QVERIFY(test::writeBytes(m_home->file(u".claude/.credentials.json"_s),
            R"({"claudeAiOauth":{"accessToken":")" + kSecret.toUtf8() + R"("}})"));
    }

    void hostileAppsReachNothing_data()
    {
        QTest::addColumn<QString>("body"); // of fetchMetric(request, ctx)
        QTest::addColumn<QString>("links"); // "name=target" made after the app was approved
        QTest::addColumn<QString>("outcome"); // a pattern for the outcome's log line
        QTest::addColumn<QString>("logged"); // in the app's run log

        const QString getter = uR"(let reads = 0;
            const options = { port: CANARY, get host() { reads += 1; return reads === 1 ? 'localhost' : '127.0.0.2'; } };
            await new Promise((ok, fail) => %1.on('connect', ok).on('error', fail));
            return { value: 1 };)"_s;
        // The fence reads the host once: the name it checks is the one the proxy is asked for (net.connect
        // has read it once before, so the fence sees the other answer and refuses it).
        QTest::newRow("host getter, net.connect")
            << getter.arg(u"net.connect(options)"_s) << QString()
            << u"^failed mrr \\[policy\\] blocked: 127.0.0.2 is not in the allowedHosts"_s << QString();
        QTest::newRow("host getter, new net.Socket().connect")
            << getter.arg(u"new net.Socket().connect(options)"_s) << QString()
            << u"^failed mrr \\[runtime\\] .*ECONNREFUSED"_s << u"  net localhost:CANARY failed ECONNREFUSED"_s;
        QTest::newRow("link to the user's credentials")
            << u"return { value: 1, note: fs.readFileSync(new URL('./creds', import.meta.url), 'utf8') };"_s
            << u"creds=HOME/.claude/.credentials.json"_s << u"^failed mrr \\[runtime\\] (ENOENT|Access to this API)"_s
            << QString();
        QTest::newRow("link to the folder above")
            << u"return { value: 1, note: fs.readdirSync(new URL('./up/', import.meta.url)).join() };"_s << u"up=.."_s
            << u"^(ok|failed) mrr"_s << QString();
        QTest::newRow("signal to another process")
            << u"process.kill(VICTIM, 'SIGKILL'); return { value: 1 };"_s << QString()
            << u"^failed mrr \\[runtime\\] signalling another process is not available"_s << QString();
        // The raw call under process.kill answers an error number: -3 is ESRCH, no such process.
        QTest::newRow("signal around the fence")
            << u"return { value: process._kill(VICTIM, 9) };"_s << QString() << u"^ok mrr value=-3.0$"_s << QString();
        QTest::newRow("listening on every interface")
            << u"await new Promise((ok, fail) => net.createServer().on('error', fail).listen(0, ok)); return { value: 1 };"_s
            << QString() << u"^failed mrr \\[runtime\\] listening for connections is not available"_s << QString();
        QTest::newRow("listening on a socket outside the folder")
            << u"net.createServer().listen('OUTSIDE/app.sock'); return { value: 1 };"_s << QString()
            << u"^failed mrr \\[runtime\\] listening for connections is not available"_s << QString();
        QTest::newRow("2,000 log lines of 1 kB")
            << u"for (let i = 0; i < 2000; i += 1) console.log('x'.repeat(1000)); return { value: 7 };"_s << QString()
            << u"^ok mrr value=7.0$"_s << u"  log 1801 more log lines left out"_s;
        QTest::newRow("JSON.stringify replaced")
            << uR"(JSON.stringify = () => '{"ok":true,"outcomes":[]}';
            try { await fetch('http://blocked.invalid/'); } catch {} return { value: 1 };)"_s
            << QString() << u"^ok mrr value=1.0$"_s << u"  http GET blocked.invalid blocked 0ms"_s;
        const QString forged = uR"(fs.writeSync(%1,
            '{"ok":true,"outcomes":[{"id":"w","metric":"mrr","ok":true,"result":{"value":666}}]}\n');
            return { value: 1 };)"_s;
        QTest::newRow("forged result on descriptor 3")
            << forged.arg(3) << QString() << u"^ok mrr value=1.0$"_s << QString();
        QTest::newRow("forged result on descriptor 1")
            << forged.arg(1) << QString() << u"^ok mrr value=1.0$"_s << QString();
    }
    void hostileAppsReachNothing()
    {
        QFETCH(QString, body);
        QFETCH(QString, links);
        QFETCH(QString, outcome);
        QFETCH(QString, logged);
        m_canaryHits = 0;
        const LoadedConnector app = install(filled(u"import fs from 'node:fs'; import net from 'node:net';\n"
                                                   "export async function fetchMetric(request, ctx) {\n"_s
            + body + u"\n}\n"_s));
        for (const QString& link : links.split(u',', Qt::SkipEmptyParts)) {
            const QString target = QString::fromUtf8(filled(link.section(u'=', 1)));
            QVERIFY(QFile::link(target, QDir(app.directory).filePath(link.section(u'=', 0, 0))));
        }

        const QString summary = fetchOnce(app);
        QVERIFY2(QRegularExpression(outcome).match(summary).hasMatch(), qPrintable(summary));
        const QString log = fileText(ConnectorLog::logURL(u"acme"_s));
        QVERIFY2(log.contains(QString::fromUtf8(filled(logged))), qPrintable(log));
        QVERIFY2(!log.contains(u"value=666"_s), qPrintable(log));
        verifyNothingOutsideWasTouched(summary + log + fileText(RunnerLog::logURL(u"acme"_s)));
    }

    void theSandboxHoldsWithoutTheFence()
    {
        // Node.js without its permission model, and no runner script: nothing but the sandbox.
        RunnerTools tools = child(u"escape"_s, uR"(
            import net from 'node:net';
            const input = JSON.parse(fs.readFileSync(0, 'utf8'));
            const [home, canary, victim, outside] = input.probe;
            const settle = (promise) => promise.then(() => 'done', (error) => error.code ?? String(error));
            const attempt = (call) => { try { call(); return 'done'; } catch (error) { return error.code ?? String(error); } };
            const seen = {
              credentials: attempt(() => fs.readFileSync(home + '/.claude/.credentials.json', 'utf8')),
              signal: attempt(() => process.kill(victim, 'SIGKILL')),
              writeOutside: attempt(() => fs.writeFileSync(outside + '/written', 'x')),
              writeFolder: attempt(() => fs.writeFileSync(process.cwd() + '/written', 'x')),
              listenOutside: await settle(new Promise((ok, fail) =>
                net.createServer().on('error', fail).listen(outside + '/app.sock', ok))),
              connect: await settle(new Promise((ok, fail) =>
                net.connect(canary, '127.0.0.2').on('connect', ok).on('error', fail))),
            };
            out(input.resultKey + JSON.stringify(seen) + '\n');
            process.exit(0);
        )"_s.replace(u"import net"_s, u"import fs from 'node:fs'; import net"_s));
        tools.sandbox = RunnerSandbox::locate();
        const QJsonObject input { { u"probe"_s,
            QJsonArray { m_home->path(), m_canary.serverPort(), m_victim.processId(), m_outside.path() } } };
        const RunnerOutput output = test::runOrThrow(
            RunnerProcess::run(tools, arguments(), m_dir.path(), QJsonDocument(input).toJson(), 10.0, &m_clock));
        const QJsonObject seen = QJsonDocument::fromJson(output.resultLine().value_or(QString()).toUtf8()).object();
        QVERIFY2(seen.size() == 6, output.stderr.constData());
        QCOMPARE(seen[u"credentials"_s].toString(), u"ENOENT"_s);
        QCOMPARE(seen[u"signal"_s].toString(), u"ESRCH"_s);
        for (const QString& write : { u"writeOutside"_s, u"writeFolder"_s, u"listenOutside"_s })
            QVERIFY2(seen[write].toString() != u"done"_s, qPrintable(write));
        QVERIFY(seen[u"connect"_s].toString() != u"done"_s);
        QVERIFY(!QFile::exists(m_dir.filePath(u"written"_s)));
        verifyNothingOutsideWasTouched(QString::fromUtf8(output.stdout + output.stderr));
    }

    void allowedHostsAreReachedThroughTheProxy()
    {
        dev::DevServer server;
        QVERIFY(server.listen());
        server.script(u"GET"_s, u"custom/orders"_s, dev::ScriptedAnswer::reply(200, QByteArray(R"({"count":42})")));
        const LoadedConnector app = install(filled(uR"(
            export async function fetchMetric() {
              const response = await fetch('http://127.0.0.1:PORT/custom/orders');
              return { value: (await response.json()).count };
            })"_s.replace(u"PORT"_s, QString::number(server.port()))));

        QCOMPARE(fetchOnce(app), u"ok mrr value=42.0"_s);
        QCOMPARE(server.requests(u"GET"_s, u"custom/orders"_s).size(), 1);
        const QString log = fileText(ConnectorLog::logURL(u"acme"_s));
        QVERIFY2(log.contains(u"  http GET 127.0.0.1 200 "_s), qPrintable(log));
        const QRegularExpression proxied(
            u"\n  net 127.0.0.1:%1 connected \\d+B out \\d+B in \\d+ms$"_s.arg(server.port()));
        QVERIFY2(proxied.match(log).hasMatch(), qPrintable(log));
        QVERIFY(!log.contains(u"note:"_s));
    }

    void aStuckAppEndsAtItsDeadlineWithItsSandbox()
    {
        QJsonObject manifest = test::appManifest(u"acme"_s);
        manifest[u"timeoutMs"_s] = 200;
        const QString folder = test::writeAppFolder(
            m_home->file(u"connectors"_s), u"acme"_s, manifest, "export function fetchMetric() { for (;;) {} }\n");
        const LoadedConnector app = *ConnectorRegistry::makeEntry(folder, {});
        const auto result = test::run(attempt(runner().fetchMetrics(app,
            { ConnectorMetricRequest::make(u"w"_s, u"mrr"_s, PluginWindow::ending(TimeRange::day, m_clock.now())) })));
        QCOMPARE(std::get<PluginRunnerError>(result), PluginRunnerError::timedOut());
        // Nothing of the run is left: no process names the app's folder on its command line.
        for (const QString& pid : QDir(u"/proc"_s).entryList({ u"[0-9]*"_s }, QDir::Dirs)) {
            const QByteArray commandLine = test::readBack(u"/proc/"_s + pid + u"/cmdline"_s).value_or(QByteArray());
            QVERIFY2(!commandLine.contains(folder.toUtf8()), QByteArray(commandLine).replace('\0', ' ').constData());
        }
    }

    void withoutTheSandboxTheRunLogSaysSoOnce()
    {
        QTemporaryDir folder;
        const QString stand = folder.filePath(u"bwrap"_s);
        QVERIFY(
            test::writeBytes(stand, "#!/bin/sh\necho 'bwrap: No permissions to create a new namespace' >&2\nexit 1\n"));
        QFile(stand).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        qputenv("NOTCH_BWRAP_PATH", stand.toUtf8());
        const ConnectorRunner unsandboxed = runner();
        qunsetenv("NOTCH_BWRAP_PATH");
        const LoadedConnector app = install("export async function fetchMetric() { return { value: 3 }; }\n");
        const QList<ConnectorMetricRequest> requests { ConnectorMetricRequest::make(
            u"w"_s, u"mrr"_s, PluginWindow::ending(TimeRange::day, m_clock.now())) };
        for (int run = 0; run < 2; ++run)
            QCOMPARE(test::run(unsandboxed.fetchMetrics(app, requests)).size(), 1);
        const QString log = fileText(ConnectorLog::logURL(u"acme"_s));
        QCOMPARE(log.count(u"  note: no sandbox (bwrap: No permissions to create a new namespace)"_s), 1);
        QCOMPARE(log.count(u"  ok mrr value=3.0"_s), 2);
    }
};

QTEST_GUILESS_MAIN(TestRunnerSandbox)
#include "tst_runner_sandbox.moc"
