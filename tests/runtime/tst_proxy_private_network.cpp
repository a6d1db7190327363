// The run's proxy on a network the test owns: the test runs itself again in a network namespace of
// its own (bubblewrap), root there, with addresses of the machine's that no refused range holds, a
// hosts file of its own and a name server that never answers.
#include "runtime/confinement/network_proxy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QLocalSocket>
#include <QNetworkDatagram>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <memory>
#include <vector>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

constexpr const char* kInside = "BL_PRIVATE_NETWORK";

// Names the test's hosts file gives; everything else goes to the silent name server.
constexpr QByteArrayView kHosts = "127.0.0.1 localhost\n"
                                  "::1 localhost\n"
                                  "198.51.100.7 own.test\n"
                                  "::ffff:198.51.100.7 mapped.test\n"
                                  "2001:db8::7 own6.test\n"
                                  "0.0.0.0 zero.test\n"
                                  ":: zero6.test\n"
                                  "198.51.100.8 late.test\n";
// A look-up the server never answers fails after 3 s.
constexpr QByteArrayView kResolvConf = "nameserver 127.0.0.1\noptions timeout:3 attempts:1\n";
constexpr int kGlibcGivesUpMs = 3000;

// Adds `address` to the namespace's loopback, as a new interface address of the machine.
bool addAddress(const QString& address)
{
    const QString ip
        = QStandardPaths::findExecutable(u"ip"_s, { u"/usr/sbin"_s, u"/sbin"_s, u"/usr/bin"_s, u"/bin"_s });
    if (ip.isEmpty())
        return false;
    return QProcess::execute(ip, { u"addr"_s, u"add"_s, address, u"dev"_s, u"lo"_s }) == 0;
}

// The first label of the name a DNS query asks for: "n7" of n7.test.
QString queriedLabel(const QByteArray& datagram)
{
    if (datagram.size() < 13)
        return {};
    const int length = quint8(datagram[12]);
    return QString::fromLatin1(datagram.mid(13, length));
}

// Reads until `socket` holds a whole line, or it closes.
QByteArray readLine(QLocalSocket& socket, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!socket.canReadLine() && socket.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired())
        QTest::qWait(10);
    return socket.readLine();
}

// Outside the namespace: runs this program again inside one, and passes on how it ended. A run
// that does not end in time (a look-up holding the process) fails.
int runInPrivateNetwork(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString bwrap = QStandardPaths::findExecutable(u"bwrap"_s, { u"/usr/bin"_s, u"/bin"_s });
    if (bwrap.isEmpty()) {
        qCritical("bubblewrap (bwrap) is needed for a private network namespace");
        return 1;
    }
    QTemporaryDir dir;
    QFile hosts(dir.filePath(u"hosts"_s));
    QFile resolvConf(dir.filePath(u"resolv.conf"_s));
    if (!hosts.open(QIODevice::WriteOnly) || !resolvConf.open(QIODevice::WriteOnly))
        return 1;
    hosts.write(kHosts.data(), kHosts.size());
    resolvConf.write(kResolvConf.data(), kResolvConf.size());
    hosts.close();
    resolvConf.close();
    const auto over = [](const QString& path) {
        const QString real = QFileInfo(path).canonicalFilePath();
        return real.isEmpty() ? path : real;
    };
    QStringList arguments { u"--unshare-user"_s, u"--uid"_s, u"0"_s, u"--gid"_s, u"0"_s, u"--unshare-net"_s,
        u"--unshare-uts"_s, u"--hostname"_s, u"private"_s, u"--dev-bind"_s, u"/"_s, u"/"_s, u"--ro-bind"_s,
        hosts.fileName(), over(u"/etc/hosts"_s), u"--ro-bind"_s, resolvConf.fileName(), over(u"/etc/resolv.conf"_s),
        u"--die-with-parent"_s, u"--"_s, QCoreApplication::applicationFilePath() };
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInside), u"1"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(bwrap, arguments);
    if (!child.waitForFinished(180000)) {
        qCritical("the test in its private network did not end within 3 minutes");
        child.kill();
        child.waitForFinished();
        return 1;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

} // namespace

class TestProxyPrivateNetwork : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    SystemClock m_clock;
    QUdpSocket m_nameServer; // takes every query and answers none
    QList<std::pair<QString, qint64>> m_asked; // the name's first label, and when, by m_sinceStart
    QElapsedTimer m_sinceStart;
    QTcpServer m_everywhere; // a service of the user's, on every interface
    int m_hits = 0;

    QString socketPath() const { return m_dir.filePath(u"network.sock"_s); }

    std::unique_ptr<QLocalSocket> ask(const QString& path, const QByteArray& request)
    {
        auto client = std::make_unique<QLocalSocket>();
        client->connectToServer(path);
        if (!client->waitForConnected(5000))
            qFatal("the proxy does not listen");
        client->write(request);
        client->flush();
        return client;
    }

    QStringList askedSince(qint64 from, qint64 until = std::numeric_limits<qint64>::max()) const
    {
        QStringList names;
        for (const auto& [name, at] : m_asked) {
            if (at >= from && at <= until && !names.contains(name))
                names << name;
        }
        return names;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_sinceStart.start();
        QVERIFY2(m_nameServer.bind(QHostAddress::LocalHost, 53), qPrintable(m_nameServer.errorString()));
        connect(&m_nameServer, &QUdpSocket::readyRead, this, [this] {
            while (m_nameServer.hasPendingDatagrams())
                m_asked.append({ queriedLabel(m_nameServer.receiveDatagram().data()), m_sinceStart.elapsed() });
        });
        QVERIFY2(addAddress(u"198.51.100.7/32"_s), "cannot add an address (iproute2's ip is needed)");
        QVERIFY(addAddress(u"2001:db8::7/128"_s));
        QVERIFY(m_everywhere.listen(QHostAddress::Any));
        connect(&m_everywhere, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_everywhere.nextPendingConnection()) {
                ++m_hits;
                socket->deleteLater();
            }
        });
    }

    void init() { m_hits = 0; }

    void theMachinesOwnAddressesOnlyWhenNamed_data()
    {
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("reached");
        QTest::newRow("a name leading to the machine's own address")
            << u"own.test"_s << QByteArray("own.test") << false;
        QTest::newRow("the same in its IPv4-mapped form") << u"mapped.test"_s << QByteArray("mapped.test") << false;
        QTest::newRow("a name leading to the machine's own IPv6 address")
            << u"own6.test"_s << QByteArray("own6.test") << false;
        QTest::newRow("a name leading to 0.0.0.0") << u"zero.test"_s << QByteArray("zero.test") << false;
        QTest::newRow("a name leading to ::") << u"zero6.test"_s << QByteArray("zero6.test") << false;
        QTest::newRow("the own address, named") << u"198.51.100.7"_s << QByteArray("198.51.100.7") << true;
        QTest::newRow("the own IPv6 address, named") << u"[2001:db8::7]"_s << QByteArray("2001:db8::7") << true;
        QTest::newRow("0.0.0.0, named: loopback") << u"0.0.0.0"_s << QByteArray("0.0.0.0") << true;
        QTest::newRow(":: named: loopback") << u"::"_s << QByteArray("::") << true;
    }
    void theMachinesOwnAddressesOnlyWhenNamed()
    {
        QFETCH(QString, allowed);
        QFETCH(QByteArray, host);
        QFETCH(bool, reached);
        NetworkProxy proxy({ allowed }, m_clock);
        QVERIFY(proxy.listen(socketPath()));
        const auto client = ask(socketPath(), host + ' ' + QByteArray::number(m_everywhere.serverPort()) + '\n');
        const QByteArray answer = readLine(*client);
        if (reached) {
            QCOMPARE(answer, QByteArray("ok\n"));
            QTRY_COMPARE(m_hits, 1);
            return;
        }
        QVERIFY2(answer.startsWith("error local " + host + " leads to the local address"), answer.constData());
        QTest::qWait(100);
        QCOMPARE(m_hits, 0);
        QCOMPARE(proxy.calls().constFirst().logLine(),
            u"%1:%2 refused"_s.arg(QString::fromLatin1(host)).arg(m_everywhere.serverPort()));
    }

    void anAddressTheMachineGainsDuringARunCounts()
    {
        NetworkProxy proxy({ u"late.test"_s }, m_clock);
        QVERIFY(proxy.listen(socketPath()));
        const QByteArray request = "late.test " + QByteArray::number(m_everywhere.serverPort()) + '\n';
        const QByteArray before = readLine(*ask(socketPath(), request));
        QVERIFY2(before.startsWith("error ") && !before.startsWith("error local"), before.constData()); // no route yet
        QVERIFY(addAddress(u"198.51.100.8/32"_s));
        const QByteArray after = readLine(*ask(socketPath(), request));
        QVERIFY2(after.startsWith("error local late.test leads to the local address 198.51.100.8"), after.constData());
        QTest::qWait(100);
        QCOMPARE(m_hits, 0);
    }
};

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet(kInside))
        return runInPrivateNetwork(argc, argv);
    QCoreApplication app(argc, argv);
    TestProxyPrivateNetwork test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_proxy_private_network.moc"
