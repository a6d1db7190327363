/*
 * Drives a proxy that takes one-line requests over a local socket or a loopback TCP port, checks
 * the host against an allowed list, connects, relays bytes and records each call. Most tests play
 * the app with a client socket and the host with a server on loopback, then compare the answer
 * line, the relayed bytes and the log line. The shared proxy is rebuilt for each test row; tests
 * that need other hosts or limits build their own on another socket path. Recorded durations come
 * from a manual clock, whereas idle and handshake limits run in real time, so those tests really
 * wait.
 */
#include "runtime/confinement/network_proxy.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

#include <sys/socket.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Reads until `socket` holds a whole line, or it closes.
QByteArray readLine(QLocalSocket& socket)
{
    const QDeadlineTimer deadline(10000);
    // A line that arrived before the close is still returned. On a close or after ten seconds the
    // result may be partial or empty, so the caller's comparison fails instead of hanging. Waiting
    // with qWait keeps the event loop running, which the servers in this thread need to answer.
    while (!socket.canReadLine() && socket.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired())
        QTest::qWait(10);
    return socket.readLine();
}

QByteArray readLine(QTcpSocket& socket)
{
    const QDeadlineTimer deadline(10000);
    while (!socket.canReadLine() && socket.state() != QTcpSocket::UnconnectedState && !deadline.hasExpired())
        QTest::qWait(10);
    return socket.readLine();
}

// A connection to `proxy`'s loopback port.
std::unique_ptr<QTcpSocket> connectedToPort(const NetworkProxy& proxy)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, proxy.loopbackPort());
    // Success means that the kernel completed the connection, not that the proxy has accepted it
    // yet. A failure ends the program because QVERIFY returns nothing and so cannot be used in a
    // function with a result.
    if (!socket->waitForConnected(5000))
        qFatal("cannot connect to the proxy's loopback port");
    return socket;
}

// The refused ranges with their edges, shared with the runner script's tests, and every IPv4 row
// again in both IPv4-mapped IPv6 forms.
QList<std::pair<QString, bool>> refusedAddressRows()
{
    QFile file(
        QDir(qEnvironmentVariable("BL_SOURCE_DIR")).filePath(u"tests/runtime/fixtures/refused-addresses.json"_s));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the table of refused addresses is missing: set BL_SOURCE_DIR");
    QList<std::pair<QString, bool>> rows;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).object()[u"rows"_s].toArray()) {
        const QString address = value[u"address"_s].toString();
        const bool refused = value[u"refused"_s].toBool();
        rows.append({ address, refused });
        bool isV4 = false;
        const quint32 v4 = QHostAddress(address).toIPv4Address(&isV4);
        // toIPv4Address also succeeds for IPv4-mapped IPv6 addresses. The dot check keeps those
        // written in hexadecimal from being prefixed a second time.
        if (isV4 && address.contains(u'.')) {
            rows.append({ u"::ffff:"_s + address, refused });
            rows.append({ u"::ffff:%1:%2"_s.arg(v4 >> 16, 0, 16).arg(v4 & 0xffff, 0, 16), refused });
        }
    }
    return rows;
}

} // namespace

// The sandboxed run's way out: what it is asked, what it connects to, and what it records.
class TestNetworkProxy : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Moves only when a test advances it, which is why most log lines can expect exactly 0ms.
    ManualClock m_clock;
    QTcpServer m_upstream; // answers every chunk with "echo:" and the chunk
    std::unique_ptr<NetworkProxy> m_proxy;
    // A loopback port that was bound once and given back, used where nothing should be listening.
    int m_closedPort = 0;

    QString socketPath() const { return m_dir.filePath(u"network.sock"_s); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_upstream.listen(QHostAddress::LocalHost));
        connect(&m_upstream, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = m_upstream.nextPendingConnection()) {
                connect(
                    socket, &QTcpSocket::readyRead, socket, [socket] { socket->write("echo:" + socket->readAll()); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The server goes away at the end of this function and frees the port. Asking the system
        // for a port first avoids hitting one that another program is using.
        m_closedPort = closed.serverPort();
    }

    void init()
    {
        // The odd spelling of "LocalHost." is deliberate: requests for "localhost" match it, so
        // neither letter case nor a final dot matters in the allowed list.
        m_proxy = std::make_unique<NetworkProxy>(QStringList { u"127.0.0.1"_s, u"LocalHost."_s }, m_clock);
        QVERIFY(m_proxy->listen(socketPath()));
    }

    // Runs after every row, so the next init can listen on the same socket path and starts with an
    // empty list of calls.
    void cleanup() { m_proxy.reset(); }

    void requestsAreAnsweredAndRecorded_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("recorded"); // the call's log line; empty: none

        const QByteArray port = QByteArray::number(m_upstream.serverPort());
        const QByteArray closed = QByteArray::number(m_closedPort);
        // The test sends "ping", 4 bytes out, and the upstream returns "echo:ping", 9 bytes in.
        // The "ok" line is the proxy's own and is not counted.
        QTest::newRow("allowed, then relayed both ways")
            << ("127.0.0.1 " + port + "\n") << QByteArray("ok\n")
            << u"127.0.0.1:%1 connected 4B out 9B in 0ms"_s.arg(m_upstream.serverPort());
        // The final dot of the request is gone in the record.
        QTest::newRow("allowed with a final dot")
            << ("127.0.0.1. " + port + "\n") << QByteArray("ok\n")
            << u"127.0.0.1:%1 connected 4B out 9B in 0ms"_s.arg(m_upstream.serverPort());
        // A refused request leaves a record too, so the log shows what an app tried to reach.
        QTest::newRow("not allowed") << QByteArray(
            "evil.test 443\n") << QByteArray("error blocked evil.test is not in the allowedHosts of manifest.json\n")
                                     << u"evil.test:443 refused"_s;
        QTest::newRow("allowed name in another letter case, nothing listens there")
            << ("localhost " + closed + "\n") << ("error ECONNREFUSED connect ECONNREFUSED localhost:" + closed + "\n")
            << u"localhost:%1 failed ECONNREFUSED 0ms"_s.arg(m_closedPort);
        // Ports 0 and 65536 lie just outside the valid range of 1 to 65535. The record keeps the
        // number that was asked for.
        QTest::newRow("port 0") << QByteArray("127.0.0.1 0\n")
                                << QByteArray("error EPROTO the request is not \"<host> <port>\"\n")
                                << u"127.0.0.1:0 refused"_s;
        QTest::newRow("port too large") << QByteArray("127.0.0.1 65536\n")
                                        << QByteArray("error EPROTO the request is not \"<host> <port>\"\n")
                                        << u"127.0.0.1:65536 refused"_s;
        // With no port to show, the record falls back to 0.
        QTest::newRow("no port") << QByteArray("127.0.0.1\n")
                                 << QByteArray("error EPROTO the request is not \"<host> <port>\"\n")
                                 << u"127.0.0.1:0 refused"_s;
        // No line end ever comes, so the proxy has to give up on the length alone. No host was
        // read, hence no record.
        QTest::newRow("no line") << QByteArray(600, 'x') << QByteArray("error EPROTO the request is not one line\n")
                                 << QString();
    }
    void requestsAreAnsweredAndRecorded()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        QFETCH(QString, recorded);
        QLocalSocket client;
        client.connectToServer(socketPath());
        QVERIFY(client.waitForConnected(5000));
        client.write(request);
        QCOMPARE(readLine(client), answer);
        if (answer == "ok\n") {
            client.write("ping");
            QTRY_COMPARE(client.bytesAvailable(), 9);
            QCOMPARE(client.readAll(), QByteArray("echo:ping"));
            // Closing the client ends the call; the record is then checked with a retry because
            // the proxy learns of the close through the event loop.
            client.disconnectFromServer();
        } else {
            QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState); // the proxy hangs up
        }
        QTRY_COMPARE(m_proxy->calls().size(), recorded.isEmpty() ? 0 : 1);
        if (!recorded.isEmpty())
            QTRY_COMPARE(m_proxy->calls().constFirst().logLine(), recorded);
    }

    void theHostsClosingIsPassedOnAfterItsLastBytes()
    {
        // The host closes right after a large write, so the close can reach the proxy while bytes
        // still wait to be passed on. Forwarding the close too early would cut the data short.
        QTcpServer talker; // says its piece and hangs up
        QVERIFY(talker.listen(QHostAddress::LocalHost));
        connect(&talker, &QTcpServer::newConnection, this, [&talker] {
            QTcpSocket* socket = talker.nextPendingConnection();
            socket->write(QByteArray(300000, 'z'));
            socket->disconnectFromHost();
        });
        NetworkProxy proxy({ u"127.0.0.1"_s }, m_clock);
        QVERIFY(proxy.listen(m_dir.filePath(u"talker.sock"_s)));
        QLocalSocket client;
        client.connectToServer(m_dir.filePath(u"talker.sock"_s));
        QVERIFY(client.waitForConnected(5000));
        client.write("127.0.0.1 " + QByteArray::number(talker.serverPort()) + "\n");
        QByteArray received;
        connect(&client, &QLocalSocket::readyRead, this, [&] { received += client.readAll(); });
        // The client never closes by itself here; reaching this state shows that the host's close
        // was passed on.
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, 10000);
        // Picks up what the readyRead handler has not taken yet.
        received += client.readAll();
        QCOMPARE(received, "ok\n" + QByteArray(300000, 'z'));
        // The client got 300003 bytes including "ok\n"; the record counts just the 300000 from the
        // host.
        QCOMPARE(proxy.calls().constFirst().bytesReceived, 300000);
    }

    void localAddressesOnlyWhenNamed_data()
    {
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("reached");
        // 2130706433 is 127 * 2^24 + 1, the decimal form of 127.0.0.1. Being on the allowed list
        // is not enough: the address it leads to is local and was not named as such.
        QTest::newRow("a name leading to loopback")
            << QStringList { u"2130706433"_s } << QByteArray("2130706433") << false;
        QTest::newRow("the literal address") << QStringList { u"127.0.0.1"_s } << QByteArray("127.0.0.1") << true;
        QTest::newRow("localhost") << QStringList { u"localhost"_s } << QByteArray("localhost") << true;
        QTest::newRow("a bracketed IPv6 loopback") << QStringList { u"[::1]"_s } << QByteArray("[::1]") << true;
        // Brackets are only notation, so the entry "[::1]" also covers a request for "::1".
        QTest::newRow("the same, asked without brackets") << QStringList { u"[::1]"_s } << QByteArray("::1") << true;
    }
    void localAddressesOnlyWhenNamed()
    {
        QFETCH(QStringList, allowed);
        QFETCH(QByteArray, host);
        QFETCH(bool, reached);
        QTcpServer local; // both loopbacks
        QVERIFY(local.listen(QHostAddress::Any));
        int hits = 0;
        connect(&local, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* socket = local.nextPendingConnection()) {
                ++hits;
                socket->deleteLater();
            }
        });
        NetworkProxy proxy(allowed, m_clock);
        QVERIFY(proxy.listen(m_dir.filePath(u"local.sock"_s)));
        QLocalSocket client;
        client.connectToServer(m_dir.filePath(u"local.sock"_s));
        QVERIFY(client.waitForConnected(5000));
        client.write(host + ' ' + QByteArray::number(local.serverPort()) + '\n');
        const QByteArray answer = readLine(client);
        if (reached) {
            QCOMPARE(answer, QByteArray("ok\n"));
            // The answer may be read before this server has handled its new connection, hence the
            // retry.
            QTRY_COMPARE(hits, 1);
        } else {
            QVERIFY2(
                answer.startsWith("error local 2130706433 leads to the local address 127.0.0.1"), answer.constData());
            // Gives a connection that should not exist time to show up; checking for zero at once
            // would prove little.
            QTest::qWait(100);
            QCOMPARE(hits, 0);
            QCOMPARE(proxy.calls().constFirst().logLine(), u"2130706433:%1 refused"_s.arg(local.serverPort()));
        }
    }

    void lookupsAnswerWhatAConnectionMayReach_data()
    {
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("answer"); // a pattern for the whole answer
        // The digit after each address is its IP version. The ::1 part is optional because not
        // every machine maps localhost to it.
        QTest::newRow("allowed name") << QStringList { u"LocalHost."_s } << QByteArray("lookup localhost.\n")
                                      << uR"(^ok 127\.0\.0\.1 4( ::1 6)?\n$)"_s;
        QTest::newRow("named address") << QStringList { u"127.0.0.1"_s } << QByteArray("lookup 127.0.0.1\n")
                                       << uR"(^ok 127\.0\.0\.1 4\n$)"_s;
        QTest::newRow("name off the list")
            << QStringList { u"127.0.0.1"_s } << QByteArray("lookup evil.test\n")
            << uR"(^error blocked evil\.test is not in the allowedHosts of manifest\.json\n$)"_s;
        // The pattern has no end anchor, so the rest of the explanation may be reworded without
        // breaking this row.
        QTest::newRow("a name leading to a local address")
            << QStringList { u"2130706433"_s } << QByteArray("lookup 2130706433\n")
            << uR"(^error local 2130706433 leads to the local address 127\.0\.0\.1, which)"_s;
    }
    void lookupsAnswerWhatAConnectionMayReach()
    {
        QFETCH(QStringList, allowed);
        QFETCH(QByteArray, request);
        QFETCH(QString, answer);
        NetworkProxy proxy(allowed, m_clock);
        QVERIFY(proxy.listen(m_dir.filePath(u"lookup.sock"_s)));
        QLocalSocket client;
        client.connectToServer(m_dir.filePath(u"lookup.sock"_s));
        QVERIFY(client.waitForConnected(5000));
        client.write(request);
        const QString got = QString::fromUtf8(readLine(client));
        QVERIFY2(QRegularExpression(answer).match(got).hasMatch(), qPrintable(got));
        QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState); // one question a connection
        QCOMPARE(proxy.calls(), QList<NetworkCall>()); // no connection was made
    }

    void everyRefusedRangeWithItsEdges_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("refused");
        for (const auto& [address, refused] : refusedAddressRows())
            QTest::newRow(qPrintable(address)) << address << refused;
    }
    void everyRefusedRangeWithItsEdges()
    {
        QFETCH(QString, address);
        QFETCH(bool, refused);
        const QHostAddress parsed(address);
        // An address that does not parse would be judged as a null address, so a typing error in
        // the table must fail here.
        QVERIFY(!parsed.isNull());
        QCOMPARE(NetworkProxy::isLocalAddress(parsed), refused);
    }

    void aRunHoldsFewConnectionsAndNoneIdle()
    {
        // An idle limit the five connections' set-up stays well inside on a loaded machine.
        NetworkProxy proxy({ u"127.0.0.1"_s }, m_clock, { 2, std::chrono::milliseconds(1000) });
        QVERIFY(proxy.listen(m_dir.filePath(u"few.sock"_s)));
        std::vector<std::unique_ptr<QLocalSocket>> clients;
        for (int i = 0; i < 5; ++i) {
            clients.push_back(std::make_unique<QLocalSocket>());
            clients.back()->connectToServer(m_dir.filePath(u"few.sock"_s));
            QVERIFY(clients.back()->waitForConnected(5000));
            // Lets the proxy handle each client before the next one connects, so that clients 0
            // and 1 are the two it keeps.
            QTest::qWait(20);
        }
        clients[0]->write("127.0.0.1 " + QByteArray::number(m_upstream.serverPort()) + "\n");
        QCOMPARE(readLine(*clients[0]), QByteArray("ok\n"));
        for (int i = 2; i < 5; ++i)
            QTRY_COMPARE(clients[i]->state(), QLocalSocket::UnconnectedState); // hung up on unasked
        // Two of the five fit the limit of 2, which leaves clients 2, 3 and 4.
        QCOMPARE(proxy.turnedAway(), 3);
        // Both the asked one and the silent one end once idle.
        QTRY_COMPARE(clients[0]->state(), QLocalSocket::UnconnectedState);
        QTRY_COMPARE(clients[1]->state(), QLocalSocket::UnconnectedState);
        // Client 0 alone sent a request. Silent and turned-away connections are not calls.
        QCOMPARE(proxy.calls().size(), 1);
    }

    void aSteadyTrickleOutlivesTheIdleLimit_data()
    {
        QTest::addColumn<bool>("fromTheApp"); // else the host trickles
        QTest::newRow("the app trickles") << true;
        QTest::newRow("the host trickles") << false;
    }
    void aSteadyTrickleOutlivesTheIdleLimit()
    {
        QFETCH(bool, fromTheApp);
        QTcpServer host; // counts what the app sends; answers with a byte every 100 ms when asked to
        QVERIFY(host.listen(QHostAddress::LocalHost));
        QByteArray heard;
        QTimer trickle;
        trickle.setInterval(100);
        connect(&host, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* socket = host.nextPendingConnection();
            // What the app sends is kept for counting and not answered, so in the app's row bytes
            // flow in one direction only.
            connect(socket, &QTcpSocket::readyRead, socket, [&heard, socket] { heard += socket->readAll(); });
            connect(&trickle, &QTimer::timeout, socket, [socket] { socket->write("h"); });
        });
        constexpr int idleMs = 1000; // far above the trickle's 100 ms on a loaded machine
        NetworkProxy proxy({ u"127.0.0.1"_s }, m_clock, { 4, std::chrono::milliseconds(idleMs) });
        QVERIFY(proxy.listen(m_dir.filePath(u"trickle.sock"_s)));
        QLocalSocket client;
        client.connectToServer(m_dir.filePath(u"trickle.sock"_s));
        QVERIFY(client.waitForConnected(5000));
        client.write("127.0.0.1 " + QByteArray::number(host.serverPort()) + "\n");
        QCOMPARE(readLine(client), QByteArray("ok\n"));
        if (fromTheApp) {
            // Takes the host's bytes off the timer before the client's are put on it: traffic in a
            // single direction has to be enough to keep the connection open.
            disconnect(&trickle, nullptr, nullptr, nullptr);
            connect(&trickle, &QTimer::timeout, &client, [&client] { client.write("a"); });
        }
        // Started after the "ok" line was read, so no trickled byte can mix with it.
        trickle.start();
        QElapsedTimer elapsed;
        elapsed.start();
        // 5 * 1000 / 2 is 2500 ms, two and a half idle limits. At one byte per 100 ms about 25 are
        // due; asking for 10 leaves room for a slow machine.
        while (elapsed.elapsed() < 5 * idleMs / 2) {
            QTest::qWait(50);
            QCOMPARE(client.state(), QLocalSocket::ConnectedState);
        }
        trickle.stop();
        // The app's bytes may still be on their way through the proxy, so that check retries. The
        // other reads the client's buffer, which readAll empties, so it runs once.
        if (fromTheApp)
            QTRY_VERIFY(heard.size() >= 10);
        else
            QVERIFY(client.readAll().size() >= 10);
        // Once the trickle stops, the limit ends it.
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, 3 * idleMs);
    }

    void aConnectionGivenUpWhileConnectingFailed()
    {
        // A backlog of none, filled: a connection to it stays "connecting".
        QTcpServer full;
        full.setMaxPendingConnections(0);
        QVERIFY(full.listen(QHostAddress::LocalHost));
        // Keeps Qt from accepting, since each accepted connection would free a place in the
        // kernel's queue.
        full.pauseAccepting();
        // Calling listen again on a listening socket changes its backlog, which Qt had set to its
        // own value.
        const int listener = int(full.socketDescriptor());
        ::listen(listener, 0);
        // The fillers must stay alive until the test ends, because closing them could let the
        // proxy's connection through. There are three since Linux can still queue a connection
        // with a backlog of 0.
        std::vector<std::unique_ptr<QTcpSocket>> fillers;
        for (int i = 0; i < 3; ++i) {
            fillers.push_back(std::make_unique<QTcpSocket>());
            fillers.back()->connectToHost(QHostAddress::LocalHost, full.serverPort());
        }
        QTest::qWait(100);
        QLocalSocket client;
        client.connectToServer(socketPath());
        QVERIFY(client.waitForConnected(5000));
        client.write("127.0.0.1 " + QByteArray::number(full.serverPort()) + "\n");
        // The call is recorded while it is still connecting. Waiting for it before the clock moves
        // puts the whole 40 ms inside the call.
        QTRY_COMPARE(m_proxy->calls().size(), 1);
        m_clock.advance(std::chrono::milliseconds(40));
        // The app gives up first, so the call ends as ECONNABORTED and not with an error from the
        // host.
        client.disconnectFromServer();
        QTRY_COMPARE(
            m_proxy->calls().constFirst().logLine(), u"127.0.0.1:%1 failed ECONNABORTED 40ms"_s.arg(full.serverPort()));
    }

    void aRequestOnTheLoopbackPortClaimsTheAppsConnection()
    {
        NetworkProxy proxy({ u"127.0.0.1"_s }, m_clock);
        QVERIFY(proxy.listenOnLoopback());
        // The run has to show this text as its first line on the loopback port; the "wrong secret"
        // row further down relies on the same length.
        QCOMPARE(proxy.secret().size(), 64);
        // The app's socket connects and writes before the request claims it, as TLS would.
        const auto app = connectedToPort(proxy);
        app->write("ping");
        const auto request = connectedToPort(proxy);
        // The secret and the request go out in one write, so the proxy must split them by line and
        // not by chunk.
        request->write(proxy.secret() + "\n127.0.0.1 " + QByteArray::number(m_upstream.serverPort()) + "\n");
        QCOMPARE(readLine(*request), QByteArray("ok\n"));
        // Runs the event loop long enough for a premature relay to show; without it the zero below
        // would mean little.
        QTest::qWait(50);
        QCOMPARE(app->bytesAvailable(), 0); // nothing relayed before the claim
        // The app's local port is what the proxy sees as the peer port of that connection. This is
        // how the claim ties the waiting app socket to the host connection opened by the request.
        request->write("claim " + QByteArray::number(app->localPort()) + "\n");
        QCOMPARE(readLine(*request), QByteArray("ok\n"));
        QTRY_COMPARE(request->state(), QTcpSocket::UnconnectedState);
        QTRY_COMPARE(app->bytesAvailable(), 9);
        QCOMPARE(app->readAll(), QByteArray("echo:ping"));
        // By now the request's connection is gone, and closing the app's socket is what completes
        // the record.
        app->disconnectFromHost();
        QTRY_COMPARE(proxy.calls().constFirst().logLine(),
            u"127.0.0.1:%1 connected 4B out 9B in 0ms"_s.arg(m_upstream.serverPort()));
    }

    void theLoopbackPortAnswersOnlyTheRun_data()
    {
        QTest::addColumn<QByteArray>("shown"); // before the request; SECRET: the proxy's, SHORT: all of it but its end
        QTest::addColumn<QByteArray>("claim"); // after "ok"; OWN: the request's own local port
        QTest::addColumn<QByteArray>("answers"); // on the request's connection after any "ok", until it closes
        QTest::addColumn<int>("calls");

        const QByteArray unused = QByteArray::number(m_closedPort);
        // With no secret shown, the request line itself stands where the secret is expected.
        QTest::newRow("no secret") << QByteArray() << QByteArray() << QByteArray() << 0;
        // Right length, wrong content. Like the other rows without the secret it gets no answer at
        // all, just a close, and no call is recorded.
        QTest::newRow("a wrong secret") << QByteArray(64, '0') + "\n" << QByteArray() << QByteArray() << 0;
        QTest::newRow("the secret cut short") << QByteArray("SHORT\n") << QByteArray() << QByteArray() << 0;
        // These rows show the right secret, so the host is connected and the call recorded before
        // the claim fails. That is why they expect one call.
        QTest::newRow("a claim of a port no connection came from")
            << QByteArray("SECRET\n") << ("claim " + unused + "\n")
            << ("error EPROTO no connection came from port " + unused + "\n") << 1;
        QTest::newRow("a claim of the request's own port")
            << QByteArray("SECRET\n") << QByteArray("claim OWN\n")
            << QByteArray("error EPROTO no connection came from port OWN\n") << 1;
        QTest::newRow("no claim") << QByteArray("SECRET\n") << QByteArray("claim\n")
                                  << QByteArray("error EPROTO the claim is not \"claim <port>\"\n") << 1;
    }
    void theLoopbackPortAnswersOnlyTheRun()
    {
        QFETCH(QByteArray, shown);
        QFETCH(QByteArray, claim);
        QFETCH(QByteArray, answers);
        QFETCH(int, calls);
        NetworkProxy::Limits limits;
        // Shortened so that connections which do not complete the exchange are dropped well within
        // the retry time of the checks below. The other limits keep their defaults.
        limits.handshake = std::chrono::milliseconds(300);
        NetworkProxy proxy({ u"127.0.0.1"_s }, m_clock, limits);
        QVERIFY(proxy.listenOnLoopback());
        const auto request = connectedToPort(proxy);
        const QByteArray own = QByteArray::number(request->localPort());
        // Bytes that reach the host only through the proxy: its echo shows whether anything did.
        const auto app = connectedToPort(proxy);
        // The placeholders are filled in here because the secret and the ports exist only once the
        // proxy and the sockets do. SHORT becomes the secret without its last character.
        request->write(shown.replace("SECRET", proxy.secret()).replace("SHORT", proxy.secret().chopped(1))
            + "127.0.0.1 " + QByteArray::number(m_upstream.serverPort()) + "\n");
        // Rows without a claim expect no "ok", so waiting for a line would only see the close.
        if (!claim.isEmpty()) {
            QCOMPARE(readLine(*request), QByteArray("ok\n"));
            request->write(claim.replace("OWN", own));
        }
        QTRY_COMPARE(request->state(), QTcpSocket::UnconnectedState);
        // Bytes that arrived before the close can still be read after it.
        QCOMPARE(request->readAll(), answers.replace("OWN", own));
        app->write("ping");
        QTRY_COMPARE(app->state(), QTcpSocket::UnconnectedState); // unclaimed: closed
        // An echo here would mean that the proxy had relayed an unclaimed connection.
        QCOMPARE(app->readAll(), QByteArray());
        QCOMPARE(proxy.calls().size(), calls);
    }

    // A flood of connections that never show the secret holds a few of the application's
    // descriptors at most: the rest wait in the kernel's backlog until one of those goes.
    void theLoopbackPortTakesFewConnectionsAtOnce()
    {
        NetworkProxy proxy({ u"127.0.0.1"_s }, m_clock);
        QVERIFY(proxy.listenOnLoopback());
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        // Eight silent connections use up what the proxy takes at once under its default limits.
        // The ninth still connects, because the kernel completes it in the backlog.
        for (int i = 0; i < 8; ++i)
            silent.push_back(connectedToPort(proxy));
        const auto request = connectedToPort(proxy);
        request->write(proxy.secret() + "\n127.0.0.1 " + QByteArray::number(m_upstream.serverPort()) + "\n");
        QTest::qWait(300); // the proxy's own loop runs meanwhile
        QCOMPARE(request->bytesAvailable(), 0); // not taken while eight wait
        // Closes one silent connection at once, which frees a place; the request written earlier
        // is then read and answered.
        silent.front()->abort();
        QCOMPARE(readLine(*request), QByteArray("ok\n"));
    }

    void destroyingTheProxyEndsItsConnections()
    {
        QLocalSocket client;
        client.connectToServer(socketPath());
        QVERIFY(client.waitForConnected(5000));
        client.write("127.0.0.1 " + QByteArray::number(m_upstream.serverPort()) + "\n");
        QCOMPARE(readLine(client), QByteArray("ok\n"));
        m_clock.advance(std::chrono::milliseconds(250));
        // The duration of an open call runs up to the clock's current time, here the 250 ms just
        // advanced.
        QCOMPARE(m_proxy->calls().constFirst().ms, 250.0); // while open, so far
        // cleanup resets the same pointer again, which does nothing on an empty one.
        m_proxy.reset();
        QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
        // The socket file has to go with the proxy, so nothing is left at the path for a later
        // client to find.
        QVERIFY(!QFile::exists(socketPath()));
    }
};

QTEST_GUILESS_MAIN(TestNetworkProxy)
#include "tst_network_proxy.moc"
