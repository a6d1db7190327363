// The run's proxy on a network the test owns: the test runs itself again in a network namespace of
// its own (bubblewrap), root there, with addresses of the machine's that no refused range holds, a
// hosts file of its own and a name server that never answers.
#include "runtime/confinement/host_lookups.h"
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

// Set by the outer process for its child and checked in main(). Without it the child would start
// yet another namespace instead of running the tests.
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
// Follows from the options in kResolvConf: one attempt of 3 s makes 3000 ms. The time limits of
// the tests are derived from it, so change both together.
constexpr int kGlibcGivesUpMs = 3000;

// Adds `address` to the namespace's loopback, as a new interface address of the machine.
bool addAddress(const QString& address)
{
    // The sbin folders are named because a normal user's PATH often lacks them.
    const QString ip
        = QStandardPaths::findExecutable(u"ip"_s, { u"/usr/sbin"_s, u"/sbin"_s, u"/usr/bin"_s, u"/bin"_s });
    if (ip.isEmpty())
        return false;
    // Needs the root rights the process has inside its namespace. Zero means success; a command
    // that fails or cannot be started gives another value.
    return QProcess::execute(ip, { u"addr"_s, u"add"_s, address, u"dev"_s, u"lo"_s }) == 0;
}

// The first label of the name a DNS query asks for: "n7" of n7.test.
QString queriedLabel(const QByteArray& datagram)
{
    // A DNS header takes 12 bytes and the length of the first label follows it, so a shorter
    // datagram holds no name.
    if (datagram.size() < 13)
        return {};
    // For n7.test byte 12 is 2 and the next two bytes are "n7". A length beyond the end of the
    // datagram is cut off by mid().
    const int length = quint8(datagram[12]);
    return QString::fromLatin1(datagram.mid(13, length));
}

// Reads until `socket` holds a whole line, or it closes.
QByteArray readLine(QLocalSocket& socket, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    // qWait() keeps this thread's event loop running, which the name server and the listening
    // sockets need to make progress. On a time-out the caller gets whatever has arrived, possibly
    // nothing.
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
    // A missing bwrap is a failure, not a skip, so the tests cannot silently go unrun.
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
    // Closing writes out the buffered text before the child opens the files. `dir` must live until
    // the child has ended, since its destructor deletes them.
    hosts.close();
    resolvConf.close();
    // /etc/resolv.conf is often a symbolic link, so the mount goes over the file it leads to. A
    // link without a target gives an empty path, and then the given path is used.
    const auto over = [](const QString& path) {
        const QString real = QFileInfo(path).canonicalFilePath();
        return real.isEmpty() ? path : real;
    };
    // Being uid 0 in its own user namespace lets the child add addresses and bind port 53. The new
    // network namespace holds nothing but its own loopback. bwrap applies mounts in the order
    // given, so the two files must follow the bind of `/`, which would otherwise cover them.
    QStringList arguments { u"--unshare-user"_s, u"--uid"_s, u"0"_s, u"--gid"_s, u"0"_s, u"--unshare-net"_s,
        u"--unshare-uts"_s, u"--hostname"_s, u"private"_s, u"--dev-bind"_s, u"/"_s, u"/"_s, u"--ro-bind"_s,
        hosts.fileName(), over(u"/etc/hosts"_s), u"--ro-bind"_s, resolvConf.fileName(), over(u"/etc/resolv.conf"_s),
        u"--die-with-parent"_s, u"--"_s, QCoreApplication::applicationFilePath() };
    // Passes on test names and options from the command line; argv[0] is replaced by the path of
    // the program.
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
        // Waiting again after the kill lets the process end before its QProcess is destroyed.
        child.kill();
        child.waitForFinished();
        return 1;
    }
    // exitCode() says nothing useful after a crash, so that case is reported as 1.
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
    // Counts connections that got through to m_everywhere; 0 shows that a refused request did not
    // touch the service.
    int m_hits = 0;

    QString socketPath() const { return m_dir.filePath(u"network.sock"_s); }

    // The caller has to keep the returned socket for as long as it wants an answer, because
    // destroying it closes the connection and the proxy then drops the request. qFatal() is used
    // since QVERIFY needs a function without a return value.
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

    // Counts distinct names, not queries: the resolver may ask for one name twice, for its IPv4
    // and its IPv6 addresses. Both limits are inclusive.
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
        // Has to run before the first query arrives, because each query is stamped with its
        // elapsed time.
        m_sinceStart.start();
        QVERIFY2(m_nameServer.bind(QHostAddress::LocalHost, 53), qPrintable(m_nameServer.errorString()));
        connect(&m_nameServer, &QUdpSocket::readyRead, this, [this] {
            // One readyRead can stand for several datagrams, so the queue is emptied each time.
            // Nothing is sent back, which keeps a look-up waiting until it times out.
            while (m_nameServer.hasPendingDatagrams())
                m_asked.append({ queriedLabel(m_nameServer.receiveDatagram().data()), m_sinceStart.elapsed() });
        });
        QVERIFY2(addAddress(u"198.51.100.7/32"_s), "cannot add an address (iproute2's ip is needed)");
        QVERIFY(addAddress(u"2001:db8::7/128"_s));
        // QHostAddress::Any listens on IPv4 and IPv6 alike, which the IPv6 rows depend on.
        QVERIFY(m_everywhere.listen(QHostAddress::Any));
        connect(&m_everywhere, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_everywhere.nextPendingConnection()) {
                ++m_hits;
                socket->deleteLater();
            }
        });
    }

    // The thread count is for the whole process, and a thread inside getaddrinfo cannot be stopped
    // from outside. Waiting up to 5 s lets leftovers run into their 3 s limit, so they take no
    // places from the next test.
    void init()
    {
        m_hits = 0;
        // No look-up of an earlier test still holds a thread.
        QTRY_COMPARE_WITH_TIMEOUT(HostLookups::threadsInProcess(), 0, kGlibcGivesUpMs + 2000);
    }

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
        // The allowed entry has the IPv6 address in brackets, while the request line carries it
        // bare, as a space separates it from the port.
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
        // A request is one line with host and port, such as "own.test 40000".
        const auto client = ask(socketPath(), host + ' ' + QByteArray::number(m_everywhere.serverPort()) + '\n');
        const QByteArray answer = readLine(*client);
        if (reached) {
            QCOMPARE(answer, QByteArray("ok\n"));
            // The "ok" can arrive before this thread has handled newConnection, so the count is
            // awaited.
            QTRY_COMPARE(m_hits, 1);
            return;
        }
        QVERIFY2(answer.startsWith("error local " + host + " leads to the local address"), answer.constData());
        // Gives a connection made by mistake time to arrive; counting at once could miss it.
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
        // The same proxy object answers both times, so the machine's addresses cannot have been
        // taken once when it was built.
        const QByteArray after = readLine(*ask(socketPath(), request));
        QVERIFY2(after.startsWith("error local late.test leads to the local address 198.51.100.8"), after.constData());
        QTest::qWait(100);
        QCOMPARE(m_hits, 0);
    }

    void theProcessHoldsAFewDozenLookupsOfAllRuns()
    {
        // One run more than fills the process limit at four names each: with a limit of 32 this
        // makes 9 runs and 36 names, of which 4 must wait.
        constexpr int runs = HostLookups::processThreads / 4 + 1;
        std::vector<std::unique_ptr<NetworkProxy>> proxies;
        std::vector<std::unique_ptr<QLocalSocket>> clients;
        const qint64 started = m_sinceStart.elapsed();
        for (int run = 0; run < runs; ++run) {
            QStringList names;
            // The name server records the first label alone, so run and index both go into it, as
            // in r3x1.
            for (int i = 0; i < 4; ++i)
                names << u"r%1x%2.test"_s.arg(run).arg(i);
            proxies.push_back(std::make_unique<NetworkProxy>(names, m_clock));
            const QString path = m_dir.filePath(u"run%1.sock"_s.arg(run));
            QVERIFY(proxies.back()->listen(path));
            for (const QString& name : names)
                clients.push_back(ask(path, name.toLatin1() + " 443\n"));
        }
        QTRY_COMPARE(askedSince(started).size(), HostLookups::processThreads);
        // Reaching the limit is not enough; the pause shows that the number does not rise above
        // it.
        QTest::qWait(500);
        // The last run's look-ups wait for a thread of the process.
        QCOMPARE(askedSince(started).size(), HostLookups::processThreads);
        QCOMPARE(HostLookups::threadsInProcess(), HostLookups::processThreads);
        // After 3 s the first look-ups give up and free their threads for the waiting ones. The
        // checks above prove the limit only if they finished before that.
        QVERIFY(m_sinceStart.elapsed() - started < kGlibcGivesUpMs);
    }

    // 200 names the name server never answers, each asked for and hung up on at once: the run holds
    // a few look-ups, and the application's own look-ups are answered at once.
    void aRunsLookupsLeaveTheApplicationsAlone()
    {
        QStringList names;
        for (int i = 0; i < 200; ++i)
            names << u"n%1.test"_s.arg(i);
        // Held by pointer so that its destruction can be triggered and timed at the end.
        auto proxy = std::make_unique<NetworkProxy>(names, m_clock);
        QVERIFY(proxy->listen(socketPath()));
        const qint64 started = m_sinceStart.elapsed();
        for (int i = 0; i < names.size(); ++i) {
            auto client = ask(socketPath(), names[i].toLatin1() + " 443\n");
            // Waits until the proxy has taken note of the request; hanging up earlier might close
            // the connection before the line was read.
            QTRY_COMPARE(proxy->calls().size(), i + 1);
            client->disconnectFromServer();
        }
        QTRY_VERIFY(!askedSince(started).isEmpty());
        QElapsedTimer answered;
        answered.start();
        qint64 lookupMs = -1;
        // localhost is in the hosts file, so the answer needs no name server. It would be late
        // only if the run's look-ups held up the application's.
        QHostInfo::lookupHost(u"localhost"_s, this, [&](const QHostInfo& info) {
            if (info.error() == QHostInfo::NoError)
                lookupMs = answered.elapsed();
        });
        QTRY_VERIFY_WITH_TIMEOUT(lookupMs >= 0, 2000);
        // Until the first look-ups end, only the run's few reached the name server.
        const qint64 firstAsked
            = std::ranges::find_if(m_asked, [started](const auto& asked) { return asked.second >= started; })->second;
        // The window closes 500 ms before the first look-up can give up, that is 2500 ms after it
        // began. Within it no place is freed by a time-out, so the names seen show how many
        // look-ups ran side by side.
        const QStringList early = askedSince(firstAsked, firstAsked + kGlibcGivesUpMs - 500);
        QVERIFY2(early.size() <= NetworkProxy::Limits {}.lookups, qPrintable(early.join(u' ')));
        QElapsedTimer ending;
        ending.start();
        // Destroying the proxy must not wait for threads still inside getaddrinfo, which could
        // take up to 3 s.
        proxy.reset();
        QVERIFY(ending.elapsed() < 1000);
    }

    void aRunsLookupsAreFewAndAnsweredInTime()
    {
        // The 1000 ms limit lies well below the 3000 ms of getaddrinfo, so the moment of the
        // answers shows which of the two ended the look-ups.
        NetworkProxy proxy({ u"s0.test"_s, u"s1.test"_s, u"s2.test"_s }, m_clock,
            { .lookups = 2, .lookupTimeout = std::chrono::milliseconds(1000) });
        QVERIFY(proxy.listen(socketPath()));
        const qint64 started = m_sinceStart.elapsed();
        std::vector<std::unique_ptr<QLocalSocket>> clients(3);
        for (int i = 0; i < 3; ++i)
            clients[size_t(i)] = ask(socketPath(), u"s%1.test 443\n"_s.arg(i).toLatin1());
        // Two of the three names may be looked up at once, so just two reach the name server.
        QTRY_COMPARE(askedSince(started).size(), 2);
        QTest::qWait(300);
        QStringList asked = askedSince(started);
        asked.sort(); // the two threads race
        QCOMPARE(asked, (QStringList { u"s0"_s, u"s1"_s })); // the third waits its turn
        QElapsedTimer elapsed;
        elapsed.start();
        for (int i = 0; i < 3; ++i) {
            const QByteArray answer = readLine(*clients[i]);
            // The third client gets the same answer as the others, although its name was still
            // waiting for a place when the first two were being looked up.
            QVERIFY2(
                answer == "error EAI_AGAIN getaddrinfo EAI_AGAIN s%1.test\n"_ba.replace("%1", QByteArray::number(i)),
                answer.constData());
        }
        // All three answers must be there within 2500 ms, before getaddrinfo itself would give up.
        QVERIFY2(m_sinceStart.elapsed() - started < kGlibcGivesUpMs - 500, "answered only when getaddrinfo gave up");
        // section() keeps the first three words of the log line, so the rest does not matter here.
        QCOMPARE(proxy.calls().constLast().logLine().section(u' ', 0, 2), u"s2.test:443 failed EAI_AGAIN"_s);
    }

    void aLookupIsDroppedWithItsConnection()
    {
        // With a single place the look-ups run strictly one after another, which makes the order
        // in which they start visible.
        NetworkProxy proxy({ u"a.test"_s, u"b.test"_s, u"c.test"_s }, m_clock, { .lookups = 1 });
        QVERIFY(proxy.listen(socketPath()));
        const qint64 started = m_sinceStart.elapsed();
        const auto first = ask(socketPath(), "a.test 443\n");
        // a.test must hold the place before the others ask, or one of them might take it.
        QTRY_COMPARE(askedSince(started), QStringList { u"a"_s });
        auto given = ask(socketPath(), "b.test 443\n");
        // The request has to be registered before the hang-up, so that a waiting look-up is what
        // gets dropped.
        QTRY_COMPARE(proxy.calls().size(), 2);
        given->disconnectFromServer();
        const auto waiting = ask(socketPath(), "c.test 443\n");
        QTRY_COMPARE(proxy.calls().size(), 3);
        // When the first look-up ends, the one still wanted starts; the given-up one never does.
        QTRY_VERIFY_WITH_TIMEOUT(askedSince(started).contains(u"c"_s), kGlibcGivesUpMs + 3000);
        // Leaves time for a late query for b.test to show up before the list is compared.
        QTest::qWait(300);
        QCOMPARE(askedSince(started), (QStringList { u"a"_s, u"c"_s }));
        // Calls are listed in the order they came in, so index 1 is b.test. It is still logged, as
        // aborted, although its look-up did not start.
        QCOMPARE(proxy.calls()[1].logLine().section(u' ', 0, 2), u"b.test:443 failed ECONNABORTED"_s);
    }
};

// Replaces the usual QtTest main macro because the program has two roles: started normally it
// launches itself in the namespace, and there it runs the tests.
int main(int argc, char** argv)
{
    // Decided before a QCoreApplication exists, as runInPrivateNetwork() creates its own and a
    // process may hold just one at a time.
    if (!qEnvironmentVariableIsSet(kInside))
        return runInPrivateNetwork(argc, argv);
    QCoreApplication app(argc, argv);
    TestProxyPrivateNetwork test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_proxy_private_network.moc"
