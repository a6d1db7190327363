#include "runner_fixture.h"
#include "runtime/confinement/runner_sandbox.h"
#include "runtime/reaper/landlock_abi.h"

#include "runtime/custom_app_fixture.h"
#include "support/coro.h"
#include "support/temp_home.h"

#include <QHostInfo>
#include <QJsonArray>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// How libraries look names up, replayed: each body ends in the value it found.
const QString kPrelude = uR"(import dns from 'node:dns';
import http2 from 'node:http2';
import util from 'node:util';
// An HTTP/2 request to `authority`, answered with a number.
const ask = (authority) => new Promise((ok, fail) => {
  const client = http2.connect(`http://${authority}`);
  client.on('error', fail);
  const request = client.request({ ':path': '/count' });
  let body = '';
  request.setEncoding('utf8').on('data', (chunk) => { body += chunk; }).on('error', fail);
  request.on('end', () => { client.close(); ok(Number(body)); });
});
const bracketed = (entry) => (entry.family === 6 ? `[${entry.address}]` : entry.address);
export async function fetchMetric() {
)"_s;

// A DNS cache's start: a resolver queried with TTLs, and the system's look-up where no server answers.
const QString kCacheFirst = uR"(
  const resolver = new dns.promises.Resolver({ timeout: 2000, tries: 1 });
  const fallBack = ['ENOTFOUND', 'ECONNREFUSED', 'ETIMEOUT', 'ENODATA', 'ESERVFAIL', 'ECONNRESET'];
  let entries = [];
  for (const query of ['resolve4', 'resolve6']) {
    try {
      entries.push(...(await resolver[query]('localhost', { ttl: true })));
    } catch (error) {
      if (!fallBack.includes(error.code)) throw error;
    }
  }
  if (entries.length === 0) entries = await dns.promises.lookup('localhost', { all: true });
  const callbackForm = await new Promise((ok) => new dns.Resolver({ timeout: 2000, tries: 1 }).resolve4('localhost', () => ok(1)));
  return { value: entries.length > 0 ? callbackForm : 0 };
)"_s;

// gRPC's resolver: made for every target, TXT asked and its failure ignored, the name looked up and
// the connection made to the address.
const QString kGrpcByName = uR"(
  const resolver = new dns.promises.Resolver();
  resolver.resolveTxt('localhost').catch(() => []); // not waited for: the connection needs no TXT record
  const [first] = await dns.promises.lookup('localhost', { all: true });
  return { value: await ask(`${bracketed(first)}:PORT`) };
)"_s;

const QString kGrpcByAddress = uR"(
  new dns.promises.Resolver();
  return { value: await ask('127.0.0.1:PORT') };
)"_s;

const QString kPromisified = uR"(
  const { address, family } = await util.promisify(dns.lookup)('localhost', { family: 4 });
  const all = await util.promisify(dns.lookup)('localhost', { all: true });
  if (address !== '127.0.0.1' || !Array.isArray(all) || !all.every((entry) => entry.address && entry.family))
    throw new Error(`got ${JSON.stringify([address, family, all])}`);
  return { value: family };
)"_s;

// A name that leads to this machine alone, looked up as a library would before connecting.
const QString kLocalName = uR"(
  await dns.promises.lookup('HOST', { all: true });
  return { value: 1 };
)"_s;

const QString kOffTheList = uR"(
  await new dns.promises.Resolver().resolve4('evil.test');
  return { value: 1 };
)"_s;

} // namespace

// Honest apps look names up and make resolvers as they would in plain Node.js, in each mode.
class TestRunnerNames : public QObject, private test::RunnerFixture, private test::AppHomeFixture {
    Q_OBJECT

    QProcess m_server; // an HTTP/2 server on every interface, answering 7
    quint16 m_port = 0;
    int m_abi = 0;
    QString m_localName; // this machine's name, when its addresses are all local
    std::optional<QString> m_noSandbox;

private slots:
    void initTestCase()
    {
        checkTools();
        m_abi = landlock::abiVersion();
        const QList<QHostAddress> own = QNetworkInterface::allAddresses();
        const QList<QHostAddress> named = QHostInfo::fromName(QHostInfo::localHostName()).addresses();
        if (!named.isEmpty() && std::ranges::all_of(named, [&own](const QHostAddress& address) {
                return address.isLoopback() || own.contains(address);
            }))
            m_localName = QHostInfo::localHostName();
        m_noSandbox = test::run(RunnerSandbox::probe(RunnerSandbox::locate()));
        m_server.start(test::nodePath(), { u"-e"_s, uR"(const server = require('node:http2').createServer();
                server.on('stream', (stream) => { stream.respond({ ':status': 200 }); stream.end('7'); });
                server.listen(0, () => console.log(server.address().port));)"_s });
        QVERIFY(m_server.waitForStarted());
        QTRY_VERIFY(m_server.canReadLine());
        m_port = quint16(m_server.readLine().trimmed().toUInt());
        QVERIFY(m_port != 0);
    }

    void cleanupTestCase()
    {
        m_server.kill();
        m_server.waitForFinished();
    }

    void init() { makeHome(); }

    void namesAreLookedUpInEachMode_data()
    {
        QTest::addColumn<QString>("mode"); // "sandbox", "kernel" or "fence"
        QTest::addColumn<QString>("host"); // the manifest's one host
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("outcome"); // a pattern for the outcome's log line
        QTest::addColumn<QString>("logged"); // in the run log

        for (const QString& mode : { u"sandbox"_s, u"kernel"_s, u"fence"_s }) {
            // Names are looked up and connections made by the run's proxy in the sandbox, and where the
            // kernel lets the run reach the proxy's loopback port alone.
            const bool viaProxy = mode == u"sandbox"_s || (mode == u"kernel"_s && m_abi >= 4);
            // `proxied`: the proxy's line, logged only where it is used.
            const auto row = [&mode, viaProxy](const char* name, const QString& host, const QString& body,
                                 const QString& outcome, const QString& proxied = {}, const QString& logged = {}) {
                QTest::addRow("%s, %s", qPrintable(mode), name)
                    << mode << host << body << outcome << (viaProxy && logged.isEmpty() ? proxied : logged);
            };
            row("a resolver made and queried", u"localhost"_s, kCacheFirst, u"^ok mrr value=1\\.0$"_s);
            row("the promisified look-up", u"localhost"_s, kPromisified, u"^ok mrr value=4\\.0$"_s);
            row("gRPC by name", u"localhost"_s, kGrpcByName, u"^ok mrr value=7\\.0$"_s,
                u"  net localhost:PORT connected"_s);
            row("gRPC by address", u"127.0.0.1"_s, kGrpcByAddress, u"^ok mrr value=7\\.0$"_s,
                u"  net 127.0.0.1:PORT connected"_s);
            row("a resolver asked for a name off the list", u"localhost"_s, kOffTheList,
                u"^failed mrr \\[policy\\] blocked: evil\\.test is not in the allowedHosts"_s, QString(),
                u"  http DNS evil.test blocked"_s);
            // The proxy answers only the addresses a connection may reach; the system's look-up any.
            const QString refusedLocal = u"^failed mrr \\[policy\\] blocked: "_s
                + QRegularExpression::escape(m_localName) + u"'s local address is not allowed"_s;
            row("a name that leads to this machine", m_localName, kLocalName,
                viaProxy ? refusedLocal : u"^ok mrr value=1\\.0$"_s, QString(),
                viaProxy ? u"  http DNS "_s + m_localName + u" blocked"_s : QString());
        }
    }
    void namesAreLookedUpInEachMode()
    {
        QFETCH(QString, mode);
        QFETCH(QString, host);
        QFETCH(QString, body);
        QFETCH(QString, outcome);
        QFETCH(QString, logged);
        if (mode == u"sandbox"_s && m_noSandbox)
            QSKIP(qPrintable(u"no sandbox here: "_s + *m_noSandbox));
        if (mode == u"kernel"_s && m_abi < 1)
            QSKIP("this kernel has no Landlock");
        QJsonObject manifest = test::appManifest(u"acme"_s);
        manifest[u"allowedHosts"_s] = QJsonArray { host };
        manifest[u"timeoutMs"_s] = 20000;
        const QString port = QString::number(m_port);
        QString source = kPrelude + body + u"}\n"_s;
        const LoadedConnector app
            = install(manifest, source.replace(u"PORT"_s, port).replace(u"HOST"_s, host).toUtf8());

        if (mode != u"sandbox"_s)
            qputenv("NOTCH_BWRAP_PATH", m_home->file(u"no-bwrap"_s).toUtf8());
        if (mode == u"fence"_s)
            qputenv("NOTCH_LANDLOCK", "off");
        const QString summary = fetchOnce(app);
        qunsetenv("NOTCH_BWRAP_PATH");
        qunsetenv("NOTCH_LANDLOCK");
        const QString log = test::fileText(ConnectorLog::logURL(u"acme"_s));
        QVERIFY2(QRegularExpression(outcome).match(summary).hasMatch(), qPrintable(summary + u'\n' + log));
        QVERIFY2(log.contains(logged.replace(u"PORT"_s, port)), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TestRunnerNames)
#include "tst_runner_names.moc"
