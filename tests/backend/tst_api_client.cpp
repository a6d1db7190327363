/*
 * Drives the API client over real sockets against a local scripted server and checks what goes
 * out, which error comes back, what is logged and whether the stored token survives. A test queues
 * answers with script(), makes one or more client calls, then compares the server's recorded
 * requests, the fake token store and the "api" log lines. Scripted answers are used up in order,
 * and after them the server's ordinary backend replies, unless the answer was made sticky. Server,
 * client, log and token state are rebuilt before each test and data row, while the shared network
 * session lives for the whole run.
 */
#include "backend/api_client.h"
#include "base/clock.h"
#include "core/log_file.h"
#include "devserver/dev_server.h"
#include "fake_tokens.h"

#include <QAuthenticator>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using bl::dev::DevServer;
using bl::dev::ScriptedAnswer;
using bl::test::errorOf;
using bl::test::FakeTokens;

// Makes the type usable as a column in the data tables below. The macro specialises a template of
// the global namespace, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(bl::dev::ScriptedAnswer)

namespace {

// Gives one entry per request in recorded order, so comparing the list checks the number of
// attempts as well as the token each one carried.
QStringList authorizations(const QList<dev::RecordedRequest>& requests)
{
    QStringList out;
    for (const auto& r : requests)
        out.append(QString::fromUtf8(r.header("Authorization")));
    return out;
}

} // namespace

// Qt Test runs init() and cleanup() around each test and each data row. Tests that need a
// different base URL, or a session with its own connections and credentials, build a local client
// but still log to m_log, so apiLines() works for them too.
class TestAPIClient : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sendsTokenAndBodyOnlyWhenDue();
    void failingTokenProviderSendsNoToken();
    void refusalIsRetriedOnce();
    void doubleRefusalClearsTheToken();
    void signInDuringRetryKeepsTheFreshToken();
    void refusalThenOtherFailure_data();
    void refusalThenOtherFailure();
    void refusalWhileSignedOut();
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
    void redirectsStayOnTheOrigin();
    void replyThatIsNotHTTP();
    void destroyingTheClientEndsItsRequests();
    void queryAndPathAreEncodedOnTheWire();
    void statusDecidesOverQtErrors_data();
    void statusDecidesOverQtErrors();
    void qtAuthenticationStaysOut_data();
    void qtAuthenticationStaysOut();
    void changingRequestsAreNeverResent_data();
    void changingRequestsAreNeverResent();

    void unreachableHostIsTransport();
    void insecureBaseURLKeepsTheToken();
    void bodyThatCannotBeEncodedSendsNothing();

private:
    // The "api" lines of today's log file, the milliseconds written as N.
    QStringList apiLines() const;

    // Declared before the log and the client, so the directory is removed after both are gone.
    QTemporaryDir m_logDir;
    SystemClock m_clock;
    std::unique_ptr<LogFile> m_log;
    // Not rebuilt in init(), so its connections can carry over from one test to the next. Tests
    // that depend on connection or credential state use a session of their own.
    QNetworkAccessManager m_session;
    // The client is handed this object's address. init() resets it by assignment, which leaves
    // that address unchanged.
    FakeTokens m_tokens;
    std::unique_ptr<DevServer> m_server;
    // Works with raw pointers to the tokens, the session and the log, hence it is declared after
    // them and reset first in cleanup().
    std::unique_ptr<APIClient> m_client;
    // Counts init() calls, data rows included, to name a new log directory each time.
    int m_logCount = 0;
};

// A connection failure has to surface as Transport with a readable text and leave the stored token
// alone. The log line has no status and no duration, because no reply came.
void TestAPIClient::unreachableHostIsTransport()
{
    // A port nobody listens on: the connection is refused.
    QTcpServer probe;
    // With no port given the system picks a free one. Closing the probe then leaves a port number
    // that was valid a moment ago and has no listener now.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();

    QNetworkAccessManager session;
    FakeTokens tokens;
    tokens.current = u"tok"_s;
    APIClient client(QUrl(u"http://127.0.0.1:%1"_s.arg(port)), &tokens, &session, m_log.get());
    const auto error = errorOf(client.me());
    QVERIFY(error);
    QVERIFY2(error->is<APIError::Transport>(), qPrintable(error->description()));
    QVERIFY(!error->as<APIError::Transport>()->description.isEmpty());
    QVERIFY(tokens.clearCalls.isEmpty());
    QCOMPARE(apiLines(), QStringList { u"GET v1/me — transport: "_s + error->as<APIError::Transport>()->description });
}

// An http base URL on a remote host is turned down by the client itself. The test tells this from
// a network failure by the word "https" in the description, and checks that the refusal does not
// cost the user the stored token.
void TestAPIClient::insecureBaseURLKeepsTheToken()
{
    // Nothing listens on this address; a request that tried to send would fail with a
    // connection error, not with the refusal.
    QNetworkAccessManager session;
    FakeTokens tokens;
    tokens.current = u"secret-token"_s;
    APIClient client(QUrl(u"http://192.0.2.1:9"_s), &tokens, &session, m_log.get());
    // Bounds the test: if the client did try to connect, it would fail after about two seconds
    // instead of hanging.
    client.setTimeout(2s);
    const auto error = errorOf(client.me());
    QVERIFY(error);
    QVERIFY(error->is<APIError::Transport>());
    QVERIFY2(error->as<APIError::Transport>()->description.contains(u"https"_s), qPrintable(error->description()));
    QCOMPARE(tokens.current.value_or(u"(none)"_s), u"secret-token"_s);
}

// An encoding failure is reported as Decoding, and the empty log shows that the call ended before
// it became a request. A Transport error here would mean the client had gone on to the network.
void TestAPIClient::bodyThatCannotBeEncodedSendsNothing()
{
    QNetworkAccessManager session;
    FakeTokens tokens;
    APIClient client(QUrl(u"http://192.0.2.1:9"_s), &tokens, &session, m_log.get());
    client.setTimeout(2s);
    // JSON has no notation for infinity, so this object can be built in memory but has no faithful
    // encoded form.
    const QJsonObject body { { u"value"_s, qInf() } };
    const auto error = errorOf(client.post<OKResponse>(u"v1/things"_s, body));
    QVERIFY(error);
    QVERIFY2(error->is<APIError::Decoding>(), qPrintable(error->description()));
    QVERIFY(apiLines().isEmpty());
}

// The order matters: the server has to listen before baseUrl() can name its port, and the token
// has to be issued by this server to be accepted by it. A QVERIFY that fails here makes Qt Test
// skip the test body.
void TestAPIClient::init()
{
    m_server = std::make_unique<DevServer>();
    QVERIFY(m_server->listen());
    m_tokens = FakeTokens {};
    m_tokens.current = m_server->issueToken();
    // A new directory per test keeps lines of earlier tests out of apiLines(), which the exact
    // comparisons rely on.
    m_log = std::make_unique<LogFile>(m_logDir.filePath(u"logs-%1"_s.arg(++m_logCount)), m_clock);
    m_client = std::make_unique<APIClient>(m_server->baseUrl(), &m_tokens, &m_session, m_log.get());
}

// The client goes first, because requests still in flight may end during its destruction and it
// uses the log. Resetting an empty pointer does nothing, so a test may already have dropped the
// client itself.
void TestAPIClient::cleanup()
{
    m_client.reset();
    m_server.reset();
    m_log.reset();
}

// Reads the file afresh on each call. It returns an empty list when the file cannot be opened, so
// a test expecting no lines also passes when no log file was created.
QStringList TestAPIClient::apiLines() const
{
    QFile file(m_log->currentURL());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    // Durations differ from run to run, so " in 12ms" becomes " in Nms" before comparison. The
    // pattern is compiled once and kept.
    static const QRegularExpression ms(u" in \\d+ms"_s);
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        // The marker is 8 characters long with its blanks, hence the mid(at + 8) below. Lines of
        // other channels lack it and are dropped.
        const qsizetype at = line.indexOf(u"  [api] "_s);
        if (at >= 0)
            lines.append(line.mid(at + 8).replace(ms, u" in Nms"_s));
    }
    return lines;
}

// A GET carries the token but neither body nor Content-Type. A POST without arguments still sends
// an empty JSON object, so the server receives valid JSON with a matching type.
void TestAPIClient::sendsTokenAndBodyOnlyWhenDue()
{
    const QString token = *m_tokens.current;
    bl::test::run(m_client->me());
    bl::test::run(m_client->startConnect(u"stripe"_s));
    const auto get = m_server->requests(u"GET"_s, u"v1/me"_s);
    QCOMPARE(get.size(), 1);
    QCOMPARE(get[0].header("Authorization"), "Bearer " + token.toUtf8());
    QVERIFY(!get[0].hasHeader("Content-Type"));
    QVERIFY(get[0].body.isEmpty());
    const auto post = m_server->requests(u"POST"_s, u"v1/connect/stripe"_s);
    QCOMPARE(post.size(), 1);
    QCOMPARE(post[0].header("Content-Type"), "application/json");
    QCOMPARE(post[0].body, "{}");
    QCOMPARE(post[0].header("Authorization"), "Bearer " + token.toUtf8());
    QCOMPARE(apiLines(), (QStringList { u"GET v1/me → 200 in Nms"_s, u"POST v1/connect/stripe → 200 in Nms"_s }));
}

// The Server error with status 400 proves that the request reached the server and was judged
// there: the code is invalid, but the call itself went out, merely without an Authorization
// header.
void TestAPIClient::failingTokenProviderSendsNoToken()
{
    // The code exchange needs no token: the failing provider must not turn into an error.
    m_tokens.fails = true;
    const QJsonObject body { { u"code"_s, u"nope"_s }, { u"verifier"_s, u"v"_s }, { u"label"_s, u"test"_s } };
    const auto error = errorOf(m_client->post<DesktopTokenResponse>(u"v1/desktop/token"_s, body));
    QVERIFY(error);
    QVERIFY2(error->is<APIError::Server>(), qPrintable(error->description()));
    QCOMPARE(error->as<APIError::Server>()->status, 400);
    const auto sent = m_server->requests(u"POST"_s, u"v1/desktop/token"_s);
    QCOMPARE(sent.size(), 1);
    QVERIFY(!sent[0].hasHeader("Authorization"));
}

// The scripted 401 is used up by the first attempt, so the second reaches the backend with a valid
// token and succeeds. Two token calls show that the client asks the provider again for the retry
// instead of reusing the first value. The caller sees no error, but both attempts are logged.
void TestAPIClient::refusalIsRetriedOnce()
{
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::problem(401, u"unauthorized"_s, u"no"_s));
    const MeResponse me = bl::test::run(m_client->me());
    QVERIFY(!me.user.email.isEmpty());
    QCOMPARE(m_server->requests(u"GET"_s, u"v1/me"_s).size(), 2);
    QCOMPARE(m_tokens.tokenCalls, 2);
    QVERIFY(m_tokens.clearCalls.isEmpty());
    QVERIFY(m_tokens.current);
    QCOMPARE(apiLines(),
        (QStringList {
            u"GET v1/me → 401 in Nms {\"code\":\"unauthorized\",\"message\":\"no\"}"_s, u"GET v1/me → 200 in Nms"_s }));
}

// Nothing is scripted here: the backend itself rejects the unknown token twice. The client then
// asks for that token to be cleared, naming the one that was refused, so the store can tell it
// from a newer one.
void TestAPIClient::doubleRefusalClearsTheToken()
{
    m_tokens.current = u"revoked-token"_s;
    const auto error = errorOf(m_client->integrations());
    QCOMPARE(error, APIError::unauthorized());
    QCOMPARE(m_server->requests(u"GET"_s, u"v1/integrations"_s).size(), 2);
    QCOMPARE(m_tokens.clearCalls, (QList<std::optional<QString>> { u"revoked-token"_s }));
    QVERIFY(!m_tokens.current);
    const QStringList lines = apiLines();
    QCOMPARE(lines.size(), 2);
    for (const QString& line : lines)
        QVERIFY2(line.startsWith(u"GET v1/integrations → 401 in Nms {"_s), qPrintable(line));
}

void TestAPIClient::signInDuringRetryKeepsTheFreshToken()
{
    // Both attempts carry the old token; a sign-in stores a new one while the retry waits for
    // its answer. The second refusal is about the old token and must not sign the user out.
    m_tokens.current = u"old-token"_s;
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::problem(401, u"unauthorized"_s, u"no"_s));
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::problem(401, u"unauthorized"_s, u"no"_s).withDelay(400ms));
    const QString fresh = m_server->issueToken();
    // Timed to fall between the attempts' answers: the first 401 comes at once, the second after
    // 400 ms, and the new token is stored at 150 ms, when the retry has already left with the old
    // one.
    QTimer::singleShot(150ms, this, [this, fresh] { m_tokens.current = fresh; });

    const auto error = errorOf(m_client->me());
    QCOMPARE(error, APIError::unauthorized());
    QCOMPARE(authorizations(m_server->requests(u"GET"_s, u"v1/me"_s)),
        (QStringList { u"Bearer old-token"_s, u"Bearer old-token"_s }));
    // The clear call still happens, but it names the old token, which no longer matches the stored
    // one, so the fresh token stays.
    QCOMPARE(m_tokens.clearCalls, (QList<std::optional<QString>> { u"old-token"_s }));
    QCOMPARE(m_tokens.current.value_or(QString()), fresh);

    // The next call goes out with the fresh token and succeeds.
    bl::test::run(m_client->me());
    QCOMPARE(m_server->requests(u"GET"_s, u"v1/me"_s).last().header("Authorization"), "Bearer " + fresh.toUtf8());
}

void TestAPIClient::refusalThenOtherFailure_data()
{
    QTest::addColumn<ScriptedAnswer>("second");
    QTest::addColumn<APIError>("expected");
    QTest::newRow("429") << ScriptedAnswer::reply(429).withRetryAfter("7") << APIError::rateLimited(7);
    QTest::newRow("500") << ScriptedAnswer::problem(500, u"boom"_s, u"It broke."_s)
                         << APIError::server(500, u"boom"_s, u"It broke."_s);
}

// When the retry fails for another reason, that reason is reported, not the earlier 401. One
// refusal is not enough to clear the token: with 401 followed by 429 and Retry-After 7 the caller
// gets rateLimited(7) and stays signed in.
void TestAPIClient::refusalThenOtherFailure()
{
    QFETCH(ScriptedAnswer, second);
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::reply(401));
    m_server->script(u"GET"_s, u"v1/me"_s, second);
    const auto error = errorOf(m_client->me());
    QTEST(*error, "expected");
    QVERIFY(m_tokens.clearCalls.isEmpty());
    QVERIFY(m_tokens.current);
}

// Having no token does not shorten the path: the request goes out bare, is retried once and ends
// as unauthorized. The clear call then carries nullopt, the value that was used for the attempts.
void TestAPIClient::refusalWhileSignedOut()
{
    m_tokens.current.reset();
    const auto error = errorOf(m_client->me());
    QCOMPARE(error, APIError::unauthorized());
    const auto sent = m_server->requests(u"GET"_s, u"v1/me"_s);
    QCOMPARE(sent.size(), 2);
    QVERIFY(!sent[0].hasHeader("Authorization") && !sent[1].hasHeader("Authorization"));
    QCOMPARE(m_tokens.clearCalls, (QList<std::optional<QString>> { std::nullopt }));
}

// A whole number is passed on as it is, even a negative one. Whatever does not parse as a 64-bit
// integer falls back to 60 seconds: a missing or empty header, the date form HTTP also permits,
// and a 20-digit number beyond the largest qint64, about 9.2e18.
void TestAPIClient::rateLimitedCarriesRetryAfter_data()
{
    QTest::addColumn<std::optional<QByteArray>>("header");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("seconds") << std::optional<QByteArray>("120") << qint64(120);
    QTest::newRow("negative") << std::optional<QByteArray>("-5") << qint64(-5);
    QTest::newRow("absent") << std::optional<QByteArray>() << qint64(60);
    QTest::newRow("empty") << std::optional<QByteArray>("") << qint64(60);
    QTest::newRow("http date") << std::optional<QByteArray>("Wed, 21 Oct 2015 07:28:00 GMT") << qint64(60);
    QTest::newRow("overflow") << std::optional<QByteArray>("99999999999999999999") << qint64(60);
}

void TestAPIClient::rateLimitedCarriesRetryAfter()
{
    QFETCH(std::optional<QByteArray>, header);
    ScriptedAnswer answer = ScriptedAnswer::problem(429, u"rate_limited"_s, u"Slow down."_s);
    // Set directly rather than through withRetryAfter(), so that an absent header (nullopt) and a
    // present but empty one stay two different cases.
    answer.retryAfter = header;
    m_server->script(u"POST"_s, u"v1/metrics/batch"_s, answer);
    const MetricQueryRequest query { u"int_1"_s, u"mrr"_s, u"day"_s, u"30d"_s, true, {} };
    const auto error = errorOf(m_client->queryBatch({ query }));
    QVERIFY(error && error->is<APIError::RateLimited>());
    QTEST(error->as<APIError::RateLimited>()->retryAfter, "seconds");
}

// Problem details are taken as a whole: a null code still lets the message through, but a code of
// the wrong type discards both. Unknown keys are ignored, and a body that is no JSON object leaves
// both fields unset.
void TestAPIClient::serverFailureCarriesProblem_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<QString>>("code");
    QTest::addColumn<std::optional<QString>>("message");
    QTest::newRow("problem") << QByteArray(R"({"code":"maintenance","message":"Back soon.","extra":1})")
                             << std::optional<QString>(u"maintenance"_s) << std::optional<QString>(u"Back soon."_s);
    QTest::newRow("message only") << QByteArray(R"({"code":null,"message":"Back soon."})") << std::optional<QString>()
                                  << std::optional<QString>(u"Back soon."_s);
    QTest::newRow("code is a number") << QByteArray(R"({"code":503,"message":"Back soon."})")
                                      << std::optional<QString>() << std::optional<QString>();
    QTest::newRow("html page") << QByteArray("<html><body>Bad gateway</body></html>") << std::optional<QString>()
                               << std::optional<QString>();
    QTest::newRow("array") << QByteArray(R"(["maintenance"])") << std::optional<QString>() << std::optional<QString>();
    QTest::newRow("empty object") << QByteArray("{}") << std::optional<QString>() << std::optional<QString>();
    QTest::newRow("empty body") << QByteArray() << std::optional<QString>() << std::optional<QString>();
}

// The status is reported whatever the body looks like, so an unreadable body does not turn a 503
// into a decoding error. These bodies are shorter than the log's excerpt limit and appear there in
// full.
void TestAPIClient::serverFailureCarriesProblem()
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

// The body is cut first and masked afterwards. The head is 68 bytes long and the padding fills the
// body up to 600, so a cut at 400 leaves 400 - 68 = 332 of the x characters. Masking then shortens
// the head, yet no further x is logged to fill the gap.
void TestAPIClient::failureBodyIsCutAndMasked()
{
    const QByteArray head = R"({"message":"refused Bearer abc.DEF_123-xyz and sk-0123456789abcdef"})";
    const QByteArray body = head + QByteArray(600 - head.size(), 'x');
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::reply(500, body));
    QVERIFY(errorOf(m_client->me()));
    // The first 400 bytes only, with the token and the key masked.
    const QString excerpt = u"{\"message\":\"refused «redacted» and «redacted»\"}"_s + QString(400 - head.size(), u'x');
    QCOMPARE(apiLines(), QStringList { u"GET v1/me → 500 in Nms "_s + excerpt });
}

// The limit of 4000 ms lies well above the 300 ms timeout, to allow for a slow machine, but below
// the 5 s answer, so it separates a timeout from a request that waited for the reply.
void TestAPIClient::idleTimeoutFailsTheRequest()
{
    m_client->setTimeout(300ms);
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::delayed(5s));
    QElapsedTimer timer;
    timer.start();
    const auto error = errorOf(m_client->me());
    QVERIFY(error);
    QVERIFY2(error->is<APIError::Transport>(), qPrintable(error->description()));
    QVERIFY2(timer.elapsed() < 4000, "the request waited for the answer instead of timing out");
    // A slow answer within the timeout still arrives.
    m_client->setTimeout(3s);
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::delayed(300ms));
    bl::test::run(m_client->me());
}

void TestAPIClient::droppedConnectionIsTransport()
{
    // Sticky because Qt may repeat a GET by itself when a connection closes. With a one-time
    // script that repeat would reach the backend and succeed, and the failure would be hidden.
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::dropConnection().sticky());
    const auto error = errorOf(m_client->me());
    QVERIFY(error);
    QVERIFY2(error->is<APIError::Transport>(), qPrintable(error->description()));
    QVERIFY(m_tokens.clearCalls.isEmpty());
}

// Each of these calls expects a JSON reply, the deletion too. A success status without a body, be
// it 200 or 204, is therefore reported as Decoding and not as an empty result.
void TestAPIClient::emptySuccessBodyIsDecoding()
{
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::reply(200));
    m_server->script(u"DELETE"_s, u"v1/integrations/*"_s, ScriptedAnswer::reply(204));
    m_server->script(u"GET"_s, u"v1/integrations"_s, ScriptedAnswer::reply(200));
    const auto me = errorOf(m_client->me());
    const auto deleted = errorOf(m_client->deleteIntegration(u"int_1"_s));
    const auto list = errorOf(m_client->integrations());
    for (const auto& error : { me, deleted, list })
        QVERIFY2(error && error->is<APIError::Decoding>(), error ? qPrintable(error->description()) : "no error");
}

// In each row one element lacks a required field, and the batch and integrations rows also hold a
// complete element before it.
void TestAPIClient::oneMalformedElementFailsTheReply_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("batch with a bad second result")
        << u"batch"_s
        << QByteArray(R"({"results":[{"ok":false,"metric":"m","code":"stale","message":"x"},)"
                      R"({"ok":false,"metric":"m","code":"stale"}]})");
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

// A reply is decoded as a whole or not at all: a bad element is not skipped, since the caller
// could not tell a shortened list from a complete one.
void TestAPIClient::oneMalformedElementFailsTheReply()
{
    QFETCH(QString, endpoint);
    QFETCH(QByteArray, body);
    std::optional<APIError> error;
    if (endpoint == u"batch") {
        m_server->script(u"POST"_s, u"v1/metrics/batch"_s, ScriptedAnswer::reply(200, body));
        const MetricQueryRequest query { u"int_1"_s, u"mrr"_s, u"day"_s, u"30d"_s, true, {} };
        // Two queries for the two results in the body, so the malformed element is the only thing
        // wrong with the reply.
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

// The same-origin redirects point back at the same path with moved=1 added, which lets the second
// request be told from the first. The scripted answer is used up by then, so the backend serves
// the follow-up.
void TestAPIClient::redirectsStayOnTheOrigin()
{
    // Same origin: followed.
    m_server->script(u"GET"_s, u"v1/me"_s,
        ScriptedAnswer::reply(307).withHeader("Location", m_server->url(u"v1/me"_s).toEncoded() + "?moved=1"));
    const MeResponse me = bl::test::run(m_client->me());
    QVERIFY(!me.user.id.isEmpty());
    // Qt may resend a request once on a reused connection the server closed, so count loosely.
    const auto followed = m_server->requests(u"GET"_s, u"v1/me"_s);
    QVERIFY(followed.size() >= 2);
    QVERIFY(!followed.first().queryValue(u"moved"));
    QCOMPARE(followed.last().queryValue(u"moved"), u"1"_s);
    QCOMPARE(followed.last().header("Authorization"), "Bearer " + m_tokens.current->toUtf8());

    // A body the server redirects goes on with the request, once.
    m_server->script(u"POST"_s, u"v1/connect/stripe"_s,
        ScriptedAnswer::reply(307).withHeader(
            "Location", m_server->url(u"v1/connect/stripe"_s).toEncoded() + "?moved=1"));
    bl::test::run(m_client->startConnect(u"stripe"_s));
    const auto posts = m_server->requests(u"POST"_s, u"v1/connect/stripe"_s);
    // An exact count is possible here, unlike for the GET above, because a POST is not resent on
    // its own. Status 307 keeps method and body, so the second request has to carry both again.
    QCOMPARE(posts.size(), 2);
    QCOMPARE(posts.last().queryValue(u"moved"), u"1"_s);
    QCOMPARE(posts.last().body, "{}");
    QCOMPARE(posts.last().header("Authorization"), "Bearer " + m_tokens.current->toUtf8());

    // Another origin never sees the request, nor the token.
    DevServer elsewhere;
    QVERIFY(elsewhere.listen());
    // The second server listens on another port, and a different port already makes a different
    // origin. The call ends as Transport and the redirect target receives nothing.
    m_server->script(u"GET"_s, u"v1/integrations"_s,
        ScriptedAnswer::reply(302).withHeader("Location", elsewhere.url(u"v1/integrations"_s).toEncoded()));
    const auto error = errorOf(m_client->integrations());
    QVERIFY(error && error->is<APIError::Transport>());
    QVERIFY(elsewhere.requests().isEmpty());
}

// A file URL as base makes Qt answer from disk: the read succeeds but has no HTTP status. The
// client must not take such content for a valid reply, even though it is JSON.
void TestAPIClient::replyThatIsNotHTTP()
{
    QTemporaryDir dir;
    // The endpoint path is appended to the base URL, so the file has to lie at v1/me below the
    // directory to be found.
    QDir(dir.path()).mkpath(u"v1"_s);
    QFile file(dir.filePath(u"v1/me"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"user":{}})");
    file.close();
    m_tokens.current.reset();
    APIClient client(QUrl::fromLocalFile(dir.path()), &m_tokens, &m_session, m_log.get());
    const auto error = errorOf(client.me());
    QCOMPARE(error, APIError::transport(u"not an HTTP response"_s));
    QCOMPARE(apiLines(), QStringList { u"GET v1/me — not an HTTP response"_s });
}

namespace {
// Awaits a call in the background and stores how it ended. The task is taken by value so that the
// coroutine owns it; error and done are written through pointers and have to outlive it. Done is
// set after success and after an APIError alike, so a null error with done set means success.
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

// A caller waiting for a reply must not be left hanging when the client goes away.
void TestAPIClient::destroyingTheClientEndsItsRequests()
{
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::delayed(2s));
    std::optional<APIError> error;
    bool done = false;
    auto waiting = keepOutcome(m_client->me(), &error, &done);
    // Waits until the server has seen the request, so that the client is destroyed with a call
    // really in flight and well before the 2 s answer.
    QTRY_COMPARE(m_server->requests(u"GET"_s, u"v1/me"_s).size(), 1);
    m_client.reset();
    // No event loop runs between the reset and this check, so the waiting coroutine has to be
    // resumed during the destruction itself.
    QVERIFY(done);
    QVERIFY(error && error->is<APIError::Transport>());
}

// The characters are chosen to break a naive encoding: an unescaped & would start a new parameter,
// a + can be read as a blank, and a ? in an id would end the path. The server has to decode
// exactly what was passed in.
void TestAPIClient::queryAndPathAreEncodedOnTheWire()
{
    const QString id = m_server->backend().integrationList().first().id;
    const QMap<QString, QString> params { { u"city"_s, u"Zürich & Bern"_s }, { u"q"_s, u"a+b=c"_s } };
    bl::test::run(m_client->query(id, u"mrr"_s, Granularity::day, TimeRange::month, false, params));
    const auto sent = m_server->requests(u"GET"_s, u"v1/metrics/query"_s);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].queryValue(u"p.city"), u"Zürich & Bern"_s);
    QCOMPARE(sent[0].queryValue(u"p.q"), u"a+b=c"_s);
    QVERIFY(!sent[0].rawTarget.contains(' '));
    // The log shows the query decoded for reading, unlike the raw target on the wire.
    QCOMPARE(apiLines().first(),
        u"GET v1/metrics/query?integrationId=%1&metric=mrr&granularity=day&range=30d&series=0&p.city=Zürich & Bern&p.q=a+b=c → 200 in Nms"_s
            .arg(id));

    const auto renamed = bl::test::run(m_client->renameIntegration(id, u"  Shop / EU  "_s));
    QCOMPARE(renamed.label, u"  Shop / EU  "_s);
    QCOMPARE(m_server->requests(u"PATCH"_s, u"v1/integrations/"_s + id).size(), 1);
    // No integration has this id, so a Server error is the expected outcome. What counts is that
    // the id arrives as one path segment, question mark included.
    const auto error = errorOf(m_client->deleteIntegration(u"no such?id"_s));
    QVERIFY(error && error->is<APIError::Server>());
    QCOMPARE(m_server->requests().last().segments.last(), u"no such?id"_s);
}

// Qt maps these statuses to network errors of its own, and a 407 can also start its proxy
// authentication. In each case the caller should get the Server error built from status and body.
void TestAPIClient::statusDecidesOverQtErrors_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<APIError>("expected");
    const ScriptedAnswer proxy = ScriptedAnswer::problem(407, u"proxy_auth"_s, u"Not a proxy."_s);
    QTest::newRow("407 bare") << proxy << APIError::server(407, u"proxy_auth"_s, u"Not a proxy."_s);
    QTest::newRow("407 with a challenge") << proxy.withHeader("Proxy-Authenticate", "Basic realm=\"x\"")
                                          << APIError::server(407, u"proxy_auth"_s, u"Not a proxy."_s);
    QTest::newRow("404") << ScriptedAnswer::problem(404, u"not_found"_s, u"Gone."_s)
                         << APIError::server(404, u"not_found"_s, u"Gone."_s);
    QTest::newRow("409") << ScriptedAnswer::reply(409) << APIError::server(409);
}

void TestAPIClient::statusDecidesOverQtErrors()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(APIError, expected);
    m_server->script(u"GET"_s, u"v1/me"_s, answer.sticky());
    const auto error = errorOf(m_client->me());
    QVERIFY(error);
    QVERIFY2(*error == expected, qPrintable(error->description()));
    // One request although the answer is sticky: the retry is reserved for 401.
    QCOMPARE(m_server->requests(u"GET"_s, u"v1/me"_s).size(), 1);
    const auto server = expected.as<APIError::Server>();
    QCOMPARE(
        apiLines(), QStringList { u"GET v1/me → %1 in Nms "_s.arg(server->status) + QString::fromUtf8(answer.body) });
}

// These are the challenge schemes Qt can answer by itself.
void TestAPIClient::qtAuthenticationStaysOut_data()
{
    QTest::addColumn<QByteArray>("challenge");
    QTest::newRow("Basic") << QByteArray("Basic realm=\"ledger\"");
    QTest::newRow("Digest") << QByteArray("Digest realm=\"ledger\", nonce=\"0a4f113b\", qop=\"auth\", algorithm=MD5");
    QTest::newRow("Negotiate") << QByteArray("Negotiate");
    QTest::newRow("NTLM") << QByteArray("NTLM");
}

// Exactly two requests, both with the bearer token, are the client's own attempt and retry. If Qt
// answered the challenge with the supplied user and password, there would be a further request or
// another Authorization value.
void TestAPIClient::qtAuthenticationStaysOut()
{
    QFETCH(QByteArray, challenge);
    // Someone else in the process answers Qt's prompt: the client must still not use it.
    QNetworkAccessManager session;
    connect(&session, &QNetworkAccessManager::authenticationRequired, this, [](QNetworkReply*, QAuthenticator* auth) {
        auth->setUser(u"someone"_s);
        auth->setPassword(u"secret"_s);
    });
    APIClient client(m_server->baseUrl(), &m_tokens, &session, m_log.get());
    const QString token = *m_tokens.current;
    m_server->script(u"GET"_s, u"v1/me"_s,
        ScriptedAnswer::problem(401, u"unauthorized"_s, u"no"_s).withHeader("WWW-Authenticate", challenge).sticky());
    const auto error = errorOf(client.me());
    QCOMPARE(error, APIError::unauthorized());
    QCOMPARE(authorizations(m_server->requests()), (QStringList { u"Bearer "_s + token, u"Bearer "_s + token }));
    QCOMPARE(m_tokens.clearCalls, (QList<std::optional<QString>> { token }));

    // A later call on the same session sends only the bearer token too.
    m_server->clearScripts();
    m_server->clearRequests();
    const QString fresh = m_server->issueToken();
    m_tokens.current = fresh;
    bl::test::run(client.me());
    QCOMPARE(authorizations(m_server->requests()), QStringList { u"Bearer "_s + fresh });
}

// Reused rows matter because Qt may repeat a request when an idle connection turns out to be
// closed. For a request that changes data, a repeat could apply the change twice.
void TestAPIClient::changingRequestsAreNeverResent_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("reused"); // a keep-alive connection is open before the call
    QTest::newRow("POST mark read, reused") << u"POST"_s << true;
    QTest::newRow("POST code exchange, fresh") << u"POST"_s << false;
    QTest::newRow("PUT, reused") << u"PUT"_s << true;
    QTest::newRow("PATCH, reused") << u"PATCH"_s << true;
    QTest::newRow("DELETE, reused") << u"DELETE"_s << true;
}

// The connection is dropped once, after the server has recorded the request. A silent repeat would
// reach the backend, so it would show up as a second recorded request and could turn the expected
// Transport error into another outcome.
void TestAPIClient::changingRequestsAreNeverResent()
{
    QFETCH(QString, method);
    QFETCH(bool, reused);
    // A new session has no open connections, so the reused flag alone decides whether the call
    // finds one.
    QNetworkAccessManager session;
    APIClient client(m_server->baseUrl(), &m_tokens, &session, m_log.get());
    if (reused)
        bl::test::run(client.alertCursor());
    const QString id = m_server->backend().integrationList().first().id;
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
    QVERIFY2(lines.last().startsWith(prefix), qPrintable(lines.join(u'\n')));
    // One log line for the method confirms that the client made no second attempt either; the
    // opening GET of the reused rows does not match the filter.
    QCOMPARE(lines.filter(method + u' ').size(), 1);

    // The connection after it works as before.
    bl::test::run(client.alertCursor());
}

QTEST_GUILESS_MAIN(TestAPIClient)
#include "tst_api_client.moc"
