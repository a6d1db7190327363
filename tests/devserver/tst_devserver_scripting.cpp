/*
 * Drives a DevServer over real connections and checks how tests control and observe it: answers
 * queued ahead of a request, the record of what arrived, and the standalone executable. init and
 * cleanup start and stop the server around each test. The usual path is to queue an answer with
 * script, send a request through m_client, then compare the reply or the list from requests. The
 * last test launches a process instead and reaches the same features through JSON calls to the
 * __dev routes.
 */
#include "devserver_fixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace bl::test;
using bl::dev::DevServer;
using bl::dev::ScriptedAnswer;

// Test data columns store values by metatype; this declares the answer type for the first column
// of scriptedAnswers_data.
Q_DECLARE_METATYPE(bl::dev::ScriptedAnswer)

// What tests steer and read: scripted answers, the request record, and the executable itself.
class TestDevServerScripting : public QObject, private DevServerFixture {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup for each data row as well, so every scriptedAnswers row gets
    // its own startServer call.
    void init() { startServer(); }
    void cleanup() { stopServer(); }

    // Each row pairs an answer with what must arrive: status, exact body, Retry-After and the
    // least time the reply may take. An empty retryAfter means the header reads as empty, and 0 in
    // the last column sets no real time bound.
    void scriptedAnswers_data()
    {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("atLeastMs");

        // The body is compared byte for byte, so this row also pins the key order and the compact
        // form of the JSON.
        QTest::newRow("status and problem")
            << ScriptedAnswer::problem(503, u"maintenance"_s, u"Back soon."_s) << 503
            << QByteArray(R"({"code":"maintenance","message":"Back soon."})") << QByteArray() << 0;
        QTest::newRow("raw body") << ScriptedAnswer::reply(200, "<html>not json</html>").withContentType("text/html")
                                  << 200 << QByteArray("<html>not json</html>") << QByteArray() << 0;
        QTest::newRow("empty 2xx") << ScriptedAnswer::reply(200) << 200 << QByteArray() << QByteArray() << 0;
        QTest::newRow("rate limited") << ScriptedAnswer::reply(429).withRetryAfter("120") << 429 << QByteArray()
                                      << QByteArray("120") << 0;
        // Retry-After may hold seconds or an HTTP date, so the text has to come through unchanged,
        // not parsed as a number.
        QTest::newRow("retry-after as a date")
            << ScriptedAnswer::reply(429).withRetryAfter("Wed, 21 Oct 2015 07:28:00 GMT") << 429 << QByteArray()
            << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << 0;
        // An empty JSON object still sends the two bytes {}, unlike reply(200) above, which sends
        // no body.
        QTest::newRow("late scripted answer") << ScriptedAnswer::reply(500, QJsonObject {}).withDelay(300ms) << 500
                                              << QByteArray("{}") << QByteArray() << 300;
    }

    void scriptedAnswers()
    {
        QFETCH(ScriptedAnswer, answer);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, atLeastMs);
        m_server->script(u"GET"_s, u"v1/me"_s, answer);
        // Started before the request leaves, so the time covers the whole round trip. Only a lower
        // bound is checked, since a slow machine may add to it.
        QElapsedTimer clock;
        clock.start();
        const Reply reply = m_client->get(u"v1/me"_s);
        QVERIFY(clock.elapsed() >= atLeastMs);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, body);
        QCOMPARE(reply.header("Retry-After"), retryAfter);
        // One-shot: the next request gets the server's own answer.
        const Reply next = m_client->get(u"v1/me"_s);
        QCOMPARE(next.status, 200);
        // Status 200 alone would not prove the script was used up, because two rows script a 200
        // themselves; the user key appears in neither of their bodies.
        QVERIFY(next.object().contains(u"user"_s));
    }

    void scriptsQueueRepeatAndMatch()
    {
        // Answers for one route queue in the order they are added: one 500, two 502s, then a
        // sticky 200 that does not run out. Five requests therefore see 500, 502, 502, 200, 200.
        m_server->script(u"GET"_s, u"v1/integrations"_s, ScriptedAnswer::reply(500, QJsonObject {}));
        m_server->script(u"GET"_s, u"v1/integrations"_s, ScriptedAnswer::reply(502, QJsonObject {}).repeated(2));
        m_server->script(u"GET"_s, u"v1/integrations"_s, ScriptedAnswer::reply(200, "[]").sticky());
        QList<int> statuses;
        for (int k = 0; k < 5; ++k)
            statuses.append(m_client->get(u"v1/integrations"_s).status);
        QCOMPARE(statuses, (QList<int> { 500, 502, 502, 200, 200 }));
        QCOMPARE(m_client->get(u"v1/integrations"_s).body, QByteArray("[]"));
        // Clearing has to end the sticky answer too; while it lasted, the route would go on
        // returning an empty list.
        m_server->clearScripts();
        QVERIFY(!integrationsList().isEmpty());

        // A method that does not match leaves the route alone; a prefix covers every id.
        m_server->script(u"POST"_s, u"v1/me"_s, ScriptedAnswer::reply(418));
        QCOMPARE(m_client->get(u"v1/me"_s).status, 200);
        // The empty method matches both the GET and the POST below, and the trailing star reaches
        // across more than one path segment, as in stripe/status.
        m_server->script(u""_s, u"v1/connect/*"_s, ScriptedAnswer::reply(429).withRetryAfter("7").sticky());
        QCOMPARE(m_client->get(u"v1/connect/stripe/status"_s).status, 429);
        QCOMPARE(m_client->post(u"v1/connect/github"_s, {}).header("Retry-After"), QByteArray("7"));

        // A scripted answer stands in for the whole server, token check included.
        Client anonymous(m_server->baseUrl());
        m_server->script(u"GET"_s, u"v1/notifications/cursor"_s, ScriptedAnswer::reply(200, "{\"seq\":1}"));
        QCOMPARE(anonymous.get(u"v1/notifications/cursor"_s).status, 200);

        // A late own answer is computed when it is sent.
        m_server->script(u"GET"_s, u"v1/notifications/cursor"_s, ScriptedAnswer::delayed(200ms));
        // Unlike reply, delayed holds back the server's own answer and does not replace it, so
        // both the wait and a field of the normal body are checked.
        QElapsedTimer clock;
        clock.start();
        const Reply late = m_client->get(u"v1/notifications/cursor"_s);
        QVERIFY(clock.elapsed() >= 200);
        QCOMPARE(late.status, 200);
        QVERIFY(late.object().contains(u"pollAfterSeconds"_s));
    }

    void droppedConnection()
    {
        m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::dropConnection());
        // A raw socket shows the bytes themselves, so the test can tell a bare close from a
        // partial answer.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_server->port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /v1/me HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Attaching the spy after the write is early enough: the buffered socket sends, and
        // notices the close, only once events are processed, which first happens in the wait
        // below.
        QSignalSpy closed(&socket, &QTcpSocket::disconnected);
        QVERIFY(closed.wait(5000));
        QCOMPARE(socket.readAll(), QByteArray());

        // Through a real HTTP client: the connection closes with no answer at all.
        m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::dropConnection().withDelay(100ms).sticky());
        const Reply reply = m_client->get(u"v1/me"_s);
        QCOMPARE(reply.status, 0);
        QCOMPARE(reply.error, QNetworkReply::RemoteHostClosedError);
    }

    void recordsEveryRequest()
    {
        QSignalSpy received(m_server.get(), &DevServer::requestReceived);
        // Cleared after the spy is attached and before the first request, so the signal count and
        // the list cover the same three requests.
        m_server->clearRequests();
        m_client->get(u"v1/notifications?limit=50&since=120&integrationId="_s);
        // In p.b, %20 is a space and the UTF-8 bytes C3 A9 are é, so the recorded value must read
        // "x yé".
        m_client->get(
            u"v1/metrics/query?integrationId=i&metric=m&granularity=day&range=7d&series=0&p.a=1&p.b=x%20y%C3%A9"_s);
        m_client->send("PATCH", u"v1/integrations/int_x"_s, R"({"label":" Spaced "})");
        QCOMPARE(received.count(), 3);
        const QList<bl::dev::RecordedRequest> all = m_server->requests();
        QCOMPARE(all.size(), 3);

        QCOMPARE(all.at(0).method, QByteArray("GET"));
        QCOMPARE(all.at(0).path, u"v1/notifications"_s);
        // Pairs keep their order, and a key with nothing after its equals sign stays in the list
        // with an empty value.
        QCOMPARE(all.at(0).query,
            (QList<QPair<QString, QString>> {
                { u"limit"_s, u"50"_s }, { u"since"_s, u"120"_s }, { u"integrationId"_s, QString() } }));
        QCOMPARE(all.at(0).header("authorization"), "Bearer " + m_token.toUtf8());
        QVERIFY(!all.at(0).hasHeader("Content-Type"));
        QVERIFY(all.at(0).body.isEmpty());

        QCOMPARE(all.at(1).queryValue(u"p.b"), std::optional(u"x yé"_s));
        // Counted from 0, p.a is pair 5, after integrationId, metric, granularity, range and
        // series.
        QCOMPARE(all.at(1).query.at(5).first, u"p.a"_s);

        QCOMPARE(all.at(2).method, QByteArray("PATCH"));
        QCOMPARE(all.at(2).header("Content-Type"), QByteArray("application/json"));
        // The spaces around the label must survive: the record holds what was sent, not a tidied
        // value.
        QCOMPARE(all.at(2).json().value(u"label"_s).toString(), u" Spaced "_s);
        QCOMPARE(m_server->requests(u"PATCH"_s, u"v1/integrations/int_x"_s).size(), 1);
    }

    void keepsTheLastThousandRequests()
    {
        m_server->clearRequests();
        // Three requests over the limit, numbered from 0, push out n = 0, 1 and 2. The oldest one
        // kept is then 3 and the newest total - 1.
        const qsizetype total = DevServer::recordedLimit + 3;
        for (qsizetype k = 0; k < total; ++k)
            QCOMPARE(m_client->get(u"v1/notifications/cursor?n=%1"_s.arg(k)).status, 200);
        const QList<bl::dev::RecordedRequest> kept = m_server->requests();
        QCOMPARE(kept.size(), DevServer::recordedLimit);
        QCOMPARE(kept.first().queryValue(u"n"), std::optional(u"3"_s));
        QCOMPARE(kept.last().queryValue(u"n"), std::optional(QString::number(total - 1)));
    }

    void executableServesOnAFreePort()
    {
        // If a check fails and returns early, the QProcess destructor kills the child, so no
        // server is left running.
        QProcess server;
        server.setProgram(QStringLiteral(BL_DEVSERVER_EXECUTABLE));
        // Port 0 lets the system pick a free port, so the real number has to be read from the line
        // the server prints.
        server.setArguments({ u"--port"_s, u"0"_s, u"--seed"_s, u"3"_s, u"--quiet"_s });
        server.start();
        QVERIFY(server.waitForStarted(10000));
        QByteArray out;
        // Output can arrive in pieces, so reading goes on until a whole line is in. The loop also
        // ends if the process exits or stays silent for 10 seconds; the match below then fails and
        // shows what was printed.
        while (!out.contains('\n') && server.waitForReadyRead(10000))
            out += server.readAllStandardOutput();
        const QRegularExpressionMatch url
            = QRegularExpression(u"listening on (http://127\\.0\\.0\\.1:(\\d+)/)"_s).match(QString::fromUtf8(out));
        QVERIFY2(url.hasMatch(), out.constData());
        QVERIFY(url.captured(2).toInt() > 0);

        // control carries no token and talks to the __dev routes; client carries the token
        // obtained there and plays the application.
        Client control(QUrl(url.captured(1)));
        const QString token = control.post(u"__dev/token"_s, {}).object().value(u"token"_s).toString();
        QVERIFY(!token.isEmpty());
        Client client(QUrl(url.captured(1)), token);
        QCOMPARE(client.get(u"v1/me"_s).status, 200);
        QCOMPARE(control
                     .post(u"__dev/script"_s,
                         QJsonObject { { u"method"_s, u"GET"_s }, { u"path"_s, u"v1/me"_s }, { u"status"_s, 429 },
                             { u"retryAfter"_s, u"30"_s } })
                     .status,
            200);
        const Reply limited = client.get(u"v1/me"_s);
        QCOMPARE(limited.status, 429);
        QCOMPARE(limited.header("Retry-After"), QByteArray("30"));
        const QJsonArray seen = control.get(u"__dev/requests"_s).json().toArray();
        // Five requests have been made by now, three of them to __dev routes. Those are not
        // recorded, which leaves the two v1/me calls.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.at(1).toObject().value(u"path"_s).toString(), u"v1/me"_s);

        server.terminate();
        QVERIFY(server.waitForFinished(10000));
    }
};

// Sockets and QProcess need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestDevServerScripting)
#include "tst_devserver_scripting.moc"
