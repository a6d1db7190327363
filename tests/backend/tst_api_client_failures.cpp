/*
 * Runs APIClient against a scripted local server, and against a few hand-made base URLs, to pin
 * down which APIError a failed call throws and what the log says about it. A test queues answers
 * on m_server, awaits a call through errorOf(), then compares the error with apiLines(), where
 * durations read "Nms" so that timing cannot break a comparison. Scripts must be queued before the
 * call they answer, and an answer that is not sticky serves one request. Several tests also count
 * the requests the server recorded, because a silent resend would not show in the error.
 */
#include "api_client_fixture.h"
#include "backend/api_client.h"
#include "devserver/dev_server.h"
#include "fake_tokens.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using bl::dev::ScriptedAnswer;
using bl::test::errorOf;
using bl::test::FakeTokens;

// How failures reach the caller and the log, and what goes over the wire.
class TestAPIClientFailures : public QObject, private test::APIClientFixture {
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for table-driven
    // tests around each row, so no row inherits another row's scripts through the test's own code.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Qt Test does not run a slot ending in _data as a test. It calls it to fill the table for the
    // slot with the same name, so both names have to change together.
    void rateLimitedCarriesRetryAfter_data();
    void rateLimitedCarriesRetryAfter();
    void serverFailureCarriesProblem_data();
    void serverFailureCarriesProblem();
    void failureBodyIsCutAndMasked();
    void idleTimeoutFailsTheRequest();
    void droppedConnectionIsTransport();
    void emptySuccessBodyIsDecoding();
    void oneMalformedElementFailsTheReply_data();
    void oneMalformedElementFailsTheReply();
    void replyThatIsNotHTTP();
    void destroyingTheClientEndsItsRequests();
    void queryAndPathAreEncodedOnTheWire();
    void statusDecidesOverQtErrors_data();
    void statusDecidesOverQtErrors();
    void changingRequestsAreNeverResent_data();
    void changingRequestsAreNeverResent();
    void unreachableHostIsTransport();
    void bodyThatCannotBeEncodedSendsNothing();
};

void TestAPIClientFailures::unreachableHostIsTransport()
{
    // A port nobody listens on: the connection is refused.
    QTcpServer probe;
    // With no port given the system picks a free one. The number has to be read before close(),
    // since serverPort() is 0 afterwards.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();

    QNetworkAccessManager session;
    FakeTokens tokens;
    tokens.current = u"tok"_s;
    // A separate client is needed for the different base URL. It writes to the fixture's log, so
    // apiLines() sees its lines too.
    APIClient client(QUrl(u"http://127.0.0.1:%1"_s.arg(port)), &tokens, &session, m_log.get());
    const auto error = errorOf(client.me());
    QVERIFY(error);
    QVERIFY2(error->is<APIError::Transport>(), qPrintable(error->description()));
    QVERIFY(!error->as<APIError::Transport>()->description.isEmpty());
    // A failure to connect says nothing about the token, so the provider must not be told to clear
    // it.
    QVERIFY(tokens.clearCalls.isEmpty());
    // Without a status the line uses a dash and the error's own description, while answered
    // requests use an arrow and the status.
    QCOMPARE(apiLines(), QStringList { u"GET v1/me — transport: "_s + error->as<APIError::Transport>()->description });
}

void TestAPIClientFailures::bodyThatCannotBeEncodedSendsNothing()
{
    QNetworkAccessManager session;
    FakeTokens tokens;
    // This base URL lies in a network reserved for documentation. If a request did go out, the
    // call would end as a transport error after at most the short timeout, not as the decoding
    // error expected below.
    APIClient client(QUrl(u"http://192.0.2.1:9"_s), &tokens, &session, m_log.get());
    client.setTimeout(2s);
    // JSON has no infinity, and Qt's own writer would turn it into null. The call has to fail
    // instead of sending a changed value.
    const QJsonObject body { { u"value"_s, qInf() } };
    const auto error = errorOf(client.post<OKResponse>(u"v1/things"_s, body));
    QVERIFY(error);
    QVERIFY2(error->is<APIError::Decoding>(), qPrintable(error->description()));
    // The body is refused before a request starts, so there is nothing to log.
    QVERIFY(apiLines().isEmpty());
}

void TestAPIClientFailures::rateLimitedCarriesRetryAfter_data()
{
    // The header is optional so that a missing Retry-After and an empty one are separate rows.
    // Both end at the fallback of 60 seconds, as does any row whose text is not a whole number
    // that fits.
    QTest::addColumn<std::optional<QByteArray>>("header");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("seconds") << std::optional<QByteArray>("120") << qint64(120);
    // A negative number parses and is passed on as it is, so code that schedules from retryAfter
    // can receive a value below zero.
    QTest::newRow("negative") << std::optional<QByteArray>("-5") << qint64(-5);
    QTest::newRow("absent") << std::optional<QByteArray>() << qint64(60);
    QTest::newRow("empty") << std::optional<QByteArray>("") << qint64(60);
    QTest::newRow("http date") << std::optional<QByteArray>("Wed, 21 Oct 2015 07:28:00 GMT") << qint64(60);
    // Twenty digits exceed the qint64 maximum of about 9.2e18. Parsing fails and gives 60, not a
    // wrapped or clamped number.
    QTest::newRow("overflow") << std::optional<QByteArray>("99999999999999999999") << qint64(60);
}

void TestAPIClientFailures::rateLimitedCarriesRetryAfter()
{
    QFETCH(std::optional<QByteArray>, header);
    ScriptedAnswer answer = ScriptedAnswer::problem(429, u"rate_limited"_s, u"Slow down."_s);
    // Assigned directly, not through withRetryAfter(), so that the "absent" row can leave the
    // header out with an empty optional.
    answer.retryAfter = header;
    m_server->script(u"POST"_s, u"v1/metrics/batch"_s, answer);
    const MetricQueryRequest query { u"int_1"_s, u"mrr"_s, u"day"_s, u"30d"_s, true, {} };
    const auto error = errorOf(m_client->queryBatch({ query }));
    // QVERIFY leaves the function when it fails, which keeps the next line from dereferencing an
    // empty error.
    QVERIFY(error && error->is<APIError::RateLimited>());
    QTEST(error->as<APIError::RateLimited>()->retryAfter, "seconds");
}

void TestAPIClientFailures::serverFailureCarriesProblem_data()
{
    // An empty optional in the code or message column means the error carries no such value; the
    // status 503 is expected in every row regardless of the body.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<QString>>("code");
    QTest::addColumn<std::optional<QString>>("message");
    // The unknown member "extra" must not spoil the two that are read.
    QTest::newRow("problem") << QByteArray(R"({"code":"maintenance","message":"Back soon.","extra":1})")
                             << std::optional<QString>(u"maintenance"_s) << std::optional<QString>(u"Back soon."_s);
    QTest::newRow("message only") << QByteArray(R"({"code":null,"message":"Back soon."})") << std::optional<QString>()
                                  << std::optional<QString>(u"Back soon."_s);
    // The wrong type of code costs the message as well, although that is a valid string: the
    // problem body is decoded as a whole or dropped. A null code, as in the row before, counts as
    // absent and keeps the message.
    QTest::newRow("code is a number") << QByteArray(R"({"code":503,"message":"Back soon."})")
                                      << std::optional<QString>() << std::optional<QString>();
    QTest::newRow("html page") << QByteArray("<html><body>Bad gateway</body></html>") << std::optional<QString>()
                               << std::optional<QString>();
    QTest::newRow("array") << QByteArray(R"(["maintenance"])") << std::optional<QString>() << std::optional<QString>();
    QTest::newRow("empty object") << QByteArray("{}") << std::optional<QString>() << std::optional<QString>();
    QTest::newRow("empty body") << QByteArray() << std::optional<QString>() << std::optional<QString>();
}

void TestAPIClientFailures::serverFailureCarriesProblem()
{
    QFETCH(QByteArray, body);
    QFETCH(std::optional<QString>, code);
    QFETCH(std::optional<QString>, message);
    m_server->script(u"GET"_s, u"v1/connectors"_s, ScriptedAnswer::reply(503, body));
    const auto error = errorOf(m_client->fetchCatalogue());
    QCOMPARE(error, APIError::server(503, code, message));
    // The excerpt follows one blank, even when it is empty.
    QCOMPARE(apiLines(), QStringList { u"GET v1/connectors → 503 in Nms "_s + QString::fromUtf8(body) });
}

void TestAPIClientFailures::failureBodyIsCutAndMasked()
{
    const QByteArray head = R"({"message":"refused Bearer abc.DEF_123-xyz and sk-0123456789abcdef"})";
    // head is 68 bytes long, so 532 x bring the body to 600, well past the 400 that are logged.
    const QByteArray body = head + QByteArray(600 - head.size(), 'x');
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::reply(500, body));
    QVERIFY(errorOf(m_client->me()));
    // The first 400 bytes only, with the token and the key masked.
    const QString excerpt = u"{\"message\":\"refused «redacted» and «redacted»\"}"_s + QString(400 - head.size(), u'x');
    // The cut counts raw bytes and comes before the masking: 400 - 68 leaves 332 x. Masking first
    // would shorten the head to 47 characters and let 353 x through. The word Bearer is masked
    // along with its token.
    QCOMPARE(apiLines(), QStringList { u"GET v1/me → 500 in Nms "_s + excerpt });
}

void TestAPIClientFailures::idleTimeoutFailsTheRequest()
{
    m_client->setTimeout(300ms);
    // The answer is due after 5 s and the timeout after 300 ms. The bound of 4000 ms below lies
    // between them, with room for a slow machine, so it trips when the client waited for the
    // answer.
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::delayed(5s));
    QElapsedTimer timer;
    timer.start();
    const auto error = errorOf(m_client->me());
    QVERIFY(error);
    QVERIFY2(error->is<APIError::Transport>(), qPrintable(error->description()));
    QVERIFY2(timer.elapsed() < 4000, "the request waited for the answer instead of timing out");
    // A slow answer within the timeout still arrives.
    m_client->setTimeout(3s);
    // The same client is used again, so this also shows that a timeout leaves it usable and that
    // setTimeout() applies to later calls.
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::delayed(300ms));
    bl::test::run(m_client->me());
}

void TestAPIClientFailures::droppedConnectionIsTransport()
{
    // Sticky, because Qt may resend a GET by itself when a connection closes; a second attempt
    // must meet the same drop instead of a normal answer.
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::dropConnection().sticky());
    const auto error = errorOf(m_client->me());
    QVERIFY(error);
    QVERIFY2(error->is<APIError::Transport>(), qPrintable(error->description()));
    QVERIFY(m_tokens.clearCalls.isEmpty());
}

void TestAPIClientFailures::emptySuccessBodyIsDecoding()
{
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::reply(200));
    // A 204 has no body by definition, yet the call expects one to decode, so even this success
    // status ends as a decoding error.
    m_server->script(u"DELETE"_s, u"v1/integrations/*"_s, ScriptedAnswer::reply(204));
    m_server->script(u"GET"_s, u"v1/integrations"_s, ScriptedAnswer::reply(200));
    const auto me = errorOf(m_client->me());
    const auto deleted = errorOf(m_client->deleteIntegration(u"int_1"_s));
    const auto list = errorOf(m_client->integrations());
    for (const auto& error : { me, deleted, list })
        QVERIFY2(error && error->is<APIError::Decoding>(), error ? qPrintable(error->description()) : "no error");
}

void TestAPIClientFailures::oneMalformedElementFailsTheReply_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QByteArray>("body");
    // A result with "ok":false is a valid way to report one failed metric, as the first element
    // shows. The second lacks "message", and that alone makes it malformed.
    QTest::newRow("batch with a bad second result")
        << u"batch"_s
        << QByteArray(R"({"results":[{"ok":false,"metric":"m","code":"stale","message":"x"},)"
                      R"({"ok":false,"metric":"m","code":"stale"}]})");
    // Entry "a" is complete and entry "b" lacks createdAt. The call must throw and not return a
    // list shortened to the good entry.
    QTest::newRow("integrations with one bad entry")
        << u"integrations"_s
        << QByteArray(R"([{"id":"a","provider":"p","label":"l","status":"ok","credentialHint":"h",)"
                      R"("enabledMetrics":[],"availableMetrics":[],"createdAt":"2025-01-01T00:00:00Z"},)"
                      R"({"id":"b","provider":"p","label":"l","status":"ok","credentialHint":"h",)"
                      R"("enabledMetrics":[],"availableMetrics":[]}])");
    QTest::newRow("catalogue with an entry lacking connections")
        << u"catalogue"_s
        << QByteArray(R"({"version":"1","categories":[{"id":"g","label":"G","connectors":[{"id":"x","name":"X",)"
                      R"("category":"g","tagline":"t","docsUrl":"d","accentColor":"#fff","authMode":"oauth2",)"
                      R"("fields":[],"metrics":[],"status":"available","minAppVersion":"0.0.0"}]}]})");
    QTest::newRow("alert page with an alert lacking createdAt")
        << u"page"_s
        << QByteArray(R"({"seq":3,"unread":1,"hasMore":false,"truncated":false,"pollAfterSeconds":60,)"
                      R"("connections":[],"items":[{"id":"a","seq":3,"provider":"stripe","connectionLabel":"S",)"
                      R"("typeId":"t","severity":"info","title":"T","occurredAt":"2025-01-01T00:00:00Z","read":false,)"
                      R"("alert":true}]})");
}

void TestAPIClientFailures::oneMalformedElementFailsTheReply()
{
    QFETCH(QString, endpoint);
    QFETCH(QByteArray, body);
    // Each endpoint decodes into a different type, so the row's name picks the matching call. The
    // last branch takes "page" and any name not listed above it, so a new row needs a branch of
    // its own.
    std::optional<APIError> error;
    if (endpoint == u"batch") {
        m_server->script(u"POST"_s, u"v1/metrics/batch"_s, ScriptedAnswer::reply(200, body));
        const MetricQueryRequest query { u"int_1"_s, u"mrr"_s, u"day"_s, u"30d"_s, true, {} };
        // Two queries go out to match the two results in the body, so the error cannot be put down
        // to a differing count.
        error = errorOf(m_client->queryBatch({ query, query }));
    } else if (endpoint == u"integrations") {
        m_server->script(u"GET"_s, u"v1/integrations"_s, ScriptedAnswer::reply(200, body));
        error = errorOf(m_client->integrations());
    } else if (endpoint == u"catalogue") {
        m_server->script(u"GET"_s, u"v1/connectors"_s, ScriptedAnswer::reply(200, body));
        error = errorOf(m_client->fetchCatalogue());
    } else {
        m_server->script(u"GET"_s, u"v1/notifications"_s, ScriptedAnswer::reply(200, body));
        error = errorOf(m_client->alertPage(std::nullopt, std::nullopt, std::nullopt, 50));
    }
    QVERIFY(error);
    QVERIFY2(error->is<APIError::Decoding>(), qPrintable(error->description()));
}

void TestAPIClientFailures::replyThatIsNotHTTP()
{
    QTemporaryDir dir;
    // The request path v1/me has to exist below the directory: a missing file would fail with Qt's
    // file error before the client could notice that the reply has no HTTP status.
    QDir(dir.path()).mkpath(u"v1"_s);
    QFile file(dir.filePath(u"v1/me"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"user":{}})");
    // Closing flushes the buffered body to disk before the client reads the file.
    file.close();
    // Signed out, so that the expected error concerns the reply and not a token about to go to a
    // URL that is not https.
    m_tokens.current.reset();
    APIClient client(QUrl::fromLocalFile(dir.path()), &m_tokens, &m_session, m_log.get());
    const auto error = errorOf(client.me());
    QCOMPARE(error, APIError::transport(u"not an HTTP response"_s));
    QCOMPARE(apiLines(), QStringList { u"GET v1/me — not an HTTP response"_s });
}

namespace {
// Awaits the task and records how it ended through the pointers, which must outlive the coroutine.
// The task is taken by value so that the coroutine frame owns it. On success *error stays
// untouched and *done still becomes true; an exception other than APIError skips *done.
QCoro::Task<void> keepOutcome(QCoro::Task<MeResponse> task, std::optional<APIError>* error, bool* done)
{
    try {
        co_await std::move(task);
    } catch (const APIError& e) {
        *error = e;
    }
    *done = true;
}
} // namespace

void TestAPIClientFailures::destroyingTheClientEndsItsRequests()
{
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::delayed(2s));
    std::optional<APIError> error;
    bool done = false;
    // QCoro tasks start running at once, so the call is under way here; keeping the returned task
    // holds on to the coroutine until the end of the test.
    auto waiting = keepOutcome(m_client->me(), &error, &done);
    // Waits until the server has the request, so that the client is destroyed with a request in
    // flight and not before one was sent.
    QTRY_COMPARE(m_server->requests(u"GET"_s, u"v1/me"_s).size(), 1);
    m_client.reset();
    // No event loop runs between reset() and this check. The client's destructor itself must
    // therefore resume the waiting coroutine; resuming it later from the event loop would leave
    // done false.
    QVERIFY(done);
    QVERIFY(error && error->is<APIError::Transport>());
}

void TestAPIClientFailures::queryAndPathAreEncodedOnTheWire()
{
    const QString id = m_server->backend().integrationList().first().id;
    // These values hold characters with a meaning in a query: a raw & would start another
    // parameter and a raw + can be read as a space. QMap iterates in key order, which puts city
    // before q in the log line below.
    const QMap<QString, QString> params { { u"city"_s, u"Zürich & Bern"_s }, { u"q"_s, u"a+b=c"_s } };
    bl::test::run(m_client->query(id, u"mrr"_s, Granularity::day, TimeRange::month, false, params));
    const auto sent = m_server->requests(u"GET"_s, u"v1/metrics/query"_s);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].queryValue(u"p.city"), u"Zürich & Bern"_s);
    QCOMPARE(sent[0].queryValue(u"p.q"), u"a+b=c"_s);
    // queryValue() compares decoded text, so the raw target is checked as well: a bare space would
    // end it in the HTTP request line.
    QVERIFY(!sent[0].rawTarget.contains(' '));
    // The log shows the query decoded for reading, unlike the wire. Extra parameters get the
    // prefix "p.", TimeRange::month becomes 30d and false becomes series=0.
    QCOMPARE(apiLines().first(),
        u"GET v1/metrics/query?integrationId=%1&metric=mrr&granularity=day&range=30d&series=0&p.city=Zürich & Bern&p.q=a+b=c → 200 in Nms"_s
            .arg(id));

    const auto renamed = bl::test::run(m_client->renameIntegration(id, u"  Shop / EU  "_s));
    // The label travels in the body, so its slash and outer spaces come back unchanged and
    // untrimmed.
    QCOMPARE(renamed.label, u"  Shop / EU  "_s);
    QCOMPARE(m_server->requests(u"PATCH"_s, u"v1/integrations/"_s + id).size(), 1);
    const auto error = errorOf(m_client->deleteIntegration(u"no such?id"_s));
    QVERIFY(error && error->is<APIError::Server>());
    // Left unescaped, the ? would begin a query and the last segment would end at "no such".
    QCOMPARE(m_server->requests().last().segments.last(), u"no such?id"_s);
}

void TestAPIClientFailures::statusDecidesOverQtErrors_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<APIError>("expected");
    const ScriptedAnswer proxy = ScriptedAnswer::problem(407, u"proxy_auth"_s, u"Not a proxy."_s);
    QTest::newRow("407 bare") << proxy << APIError::server(407, u"proxy_auth"_s, u"Not a proxy."_s);
    // withHeader() leaves proxy as it was, since proxy is const and the row above uses it without
    // the header. The challenge is what could make Qt look for proxy credentials instead of
    // handing over the 407.
    QTest::newRow("407 with a challenge") << proxy.withHeader("Proxy-Authenticate", "Basic realm=\"x\"")
                                          << APIError::server(407, u"proxy_auth"_s, u"Not a proxy."_s);
    QTest::newRow("404") << ScriptedAnswer::problem(404, u"not_found"_s, u"Gone."_s)
                         << APIError::server(404, u"not_found"_s, u"Gone."_s);
    QTest::newRow("409") << ScriptedAnswer::reply(409) << APIError::server(409);
}

void TestAPIClientFailures::statusDecidesOverQtErrors()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(APIError, expected);
    // Sticky, so that a resend would get the same failure and be caught by the request count
    // below, which must stay at 1.
    m_server->script(u"GET"_s, u"v1/me"_s, answer.sticky());
    const auto error = errorOf(m_client->me());
    QVERIFY(error);
    QVERIFY2(*error == expected, qPrintable(error->description()));
    QCOMPARE(m_server->requests(u"GET"_s, u"v1/me"_s).size(), 1);
    // Used without a null check, so each row's expected value has to be a server error.
    const auto server = expected.as<APIError::Server>();
    QCOMPARE(
        apiLines(), QStringList { u"GET v1/me → %1 in Nms "_s.arg(server->status) + QString::fromUtf8(answer.body) });
}

void TestAPIClientFailures::changingRequestsAreNeverResent_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("reused"); // a keep-alive connection is open before the call
    QTest::newRow("POST mark read, reused") << u"POST"_s << true;
    QTest::newRow("POST code exchange, fresh") << u"POST"_s << false;
    QTest::newRow("PUT, reused") << u"PUT"_s << true;
    QTest::newRow("PATCH, reused") << u"PATCH"_s << true;
    QTest::newRow("DELETE, reused") << u"DELETE"_s << true;
}

void TestAPIClientFailures::changingRequestsAreNeverResent()
{
    QFETCH(QString, method);
    QFETCH(bool, reused);
    // A fresh session holds no open connections, which the row with reused set to false depends
    // on. The other rows open one with alertCursor() first, because a dropped reused connection is
    // where Qt may resend.
    QNetworkAccessManager session;
    APIClient client(m_server->baseUrl(), &m_tokens, &session, m_log.get());
    if (reused)
        bl::test::run(client.alertCursor());
    // Read from the backend directly: fetching the id through the client would open a connection
    // and undo the "fresh" row.
    const QString id = m_server->backend().integrationList().first().id;
    // Not sticky on purpose: a resend would reach the server's normal handling, so the call would
    // succeed or the count below would be 2.
    m_server->script(method, u"*"_s, ScriptedAnswer::dropConnection());
    std::optional<APIError> error;
    QString path;
    if (method == u"POST") {
        path = reused ? u"v1/notifications/read"_s : u"v1/desktop/token"_s;
        error = reused ? errorOf(client.markReadUpToSeq(3))
                       : errorOf(client.post<DesktopTokenResponse>(path,
                           QJsonObject { { u"code"_s, u"c"_s }, { u"verifier"_s, u"v"_s }, { u"label"_s, u"l"_s } }));
    } else if (method == u"PUT") {
        path = u"v1/notifications/settings"_s;
        error = errorOf(client.saveAlertSettings(AlertSettings {}));
    } else if (method == u"PATCH") {
        path = u"v1/integrations/"_s + id;
        error = errorOf(client.renameIntegration(id, u"Shop"_s));
    } else {
        path = u"v1/integrations/"_s + id;
        error = errorOf(client.deleteIntegration(id));
    }
    QVERIFY(error);
    QVERIFY2(error->is<APIError::Transport>(), qPrintable(error->description()));
    QCOMPARE(m_server->requests(method, path).size(), 1);
    const QStringList lines = apiLines();
    const QString prefix = method + u' ' + path + u" — transport: "_s;
    // In reused rows the log begins with the GET of alertCursor(), so the line under test is the
    // last one.
    QVERIFY2(lines.last().startsWith(prefix), qPrintable(lines.join(u'\n')));
    QCOMPARE(lines.filter(method + u' ').size(), 1);

    // The connection after it works as before.
    bl::test::run(client.alertCursor());
}

// Network code needs an event loop but no display, so this main creates a QCoreApplication. The
// moc include after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestAPIClientFailures)
#include "tst_api_client_failures.moc"
