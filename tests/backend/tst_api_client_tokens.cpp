/*
 * Follows the bearer token through APIClient: FakeTokens supplies it and counts the calls, while
 * the scripted server refuses it or redirects the request. After a 401 the client asks the
 * provider again and makes one more attempt; a second 401 makes it call clear with the token that
 * was refused. The tests read m_tokens for what the provider was told and m_server for what was
 * really sent, so both must be set up before the call. Redirects, Qt's own authentication and
 * plain http are then checked for sending the token anywhere else.
 */
#include "api_client_fixture.h"
#include "backend/api_client.h"
#include "devserver/dev_server.h"
#include "fake_tokens.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QTest>
#include <QTimer>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using bl::dev::DevServer;
using bl::dev::ScriptedAnswer;
using bl::test::errorOf;
using bl::test::FakeTokens;

namespace {

// Returns one entry per request in the order given, so comparing the list checks the number of
// attempts and the token of each in one step.
QStringList authorizations(const QList<dev::RecordedRequest>& requests)
{
    QStringList out;
    for (const auto& r : requests)
        out.append(QString::fromUtf8(r.header("Authorization")));
    return out;
}

} // namespace

// The bearer token: when it is sent, the one retry after a refusal, when it is cleared, and where
// it never goes (Qt's own authentication, plain http, another origin).
class TestAPIClientTokens : public QObject, private test::APIClientFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void sendsTokenAndBodyOnlyWhenDue();
    void failingTokenProviderSendsNoToken();
    void refusalIsRetriedOnce();
    void doubleRefusalClearsTheToken();
    void signInDuringRetryKeepsTheFreshToken();
    void refusalThenOtherFailure_data();
    void refusalThenOtherFailure();
    void refusalWhileSignedOut();
    void redirectsStayOnTheOrigin();
    void redirectsChangeTheMethodAsBrowsersDo();
    void qtAuthenticationStaysOut_data();
    void qtAuthenticationStaysOut();
    void insecureBaseURLKeepsTheToken();
};

void TestAPIClientTokens::sendsTokenAndBodyOnlyWhenDue()
{
    // Relies on setUp() having stored a token; the copy keeps the expected value independent of
    // later changes to m_tokens.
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
    // Starting a connection has no data to send, but the body is still an empty JSON object, which
    // matches the Content-Type checked above.
    QCOMPARE(post[0].body, "{}");
    QCOMPARE(post[0].header("Authorization"), "Bearer " + token.toUtf8());
    QCOMPARE(apiLines(), (QStringList { u"GET v1/me → 200 in Nms"_s, u"POST v1/connect/stripe → 200 in Nms"_s }));
}

void TestAPIClientTokens::failingTokenProviderSendsNoToken()
{
    // The code exchange needs no token: the failing provider must not turn into an error.
    m_tokens.fails = true;
    // The code is not one the server issued, so it answers 400. That status proves the request
    // went out even though the provider failed.
    const QJsonObject body { { u"code"_s, u"nope"_s }, { u"verifier"_s, u"v"_s }, { u"label"_s, u"test"_s } };
    const auto error = errorOf(m_client->post<DesktopTokenResponse>(u"v1/desktop/token"_s, body));
    QVERIFY(error);
    QVERIFY2(error->is<APIError::Server>(), qPrintable(error->description()));
    QCOMPARE(error->as<APIError::Server>()->status, 400);
    const auto sent = m_server->requests(u"POST"_s, u"v1/desktop/token"_s);
    QCOMPARE(sent.size(), 1);
    QVERIFY(!sent[0].hasHeader("Authorization"));
}

void TestAPIClientTokens::refusalIsRetriedOnce()
{
    // This answer serves one request, so the retry reaches the server's normal handling and
    // succeeds.
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::problem(401, u"unauthorized"_s, u"no"_s));
    const MeResponse me = bl::test::run(m_client->me());
    QVERIFY(!me.user.email.isEmpty());
    QCOMPARE(m_server->requests(u"GET"_s, u"v1/me"_s).size(), 2);
    // The provider is asked again for the retry instead of reusing the first token, so a token
    // stored in between would be picked up.
    QCOMPARE(m_tokens.tokenCalls, 2);
    QVERIFY(m_tokens.clearCalls.isEmpty());
    QVERIFY(m_tokens.current);
    // Both attempts are logged separately. The refused one carries an excerpt of its body, the
    // successful one does not.
    QCOMPARE(apiLines(),
        (QStringList {
            u"GET v1/me → 401 in Nms {\"code\":\"unauthorized\",\"message\":\"no\"}"_s, u"GET v1/me → 200 in Nms"_s }));
}

void TestAPIClientTokens::doubleRefusalClearsTheToken()
{
    // No script is needed: the server refuses a token it has not issued, on the retry as well.
    m_tokens.current = u"revoked-token"_s;
    const auto error = errorOf(m_client->integrations());
    QCOMPARE(error, APIError::unauthorized());
    QCOMPARE(m_server->requests(u"GET"_s, u"v1/integrations"_s).size(), 2);
    // The provider is called once for the whole exchange, and it is told which token was refused.
    QCOMPARE(m_tokens.clearCalls, (QList<std::optional<QString>> { u"revoked-token"_s }));
    QVERIFY(!m_tokens.current);
    const QStringList lines = apiLines();
    QCOMPARE(lines.size(), 2);
    for (const QString& line : lines)
        QVERIFY2(line.startsWith(u"GET v1/integrations → 401 in Nms {"_s), qPrintable(line));
}

void TestAPIClientTokens::signInDuringRetryKeepsTheFreshToken()
{
    // Both attempts carry the old token; a sign-in stores a new one while the retry waits for
    // its answer. The second refusal is about the old token and must not sign the user out.
    m_tokens.current = u"old-token"_s;
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::problem(401, u"unauthorized"_s, u"no"_s));
    // Scripts for one path are used in order: the first refusal comes at once, this one 400 ms
    // after the retry is sent.
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::problem(401, u"unauthorized"_s, u"no"_s).withDelay(400ms));
    const QString fresh = m_server->issueToken();
    // At 150 ms the retry is already out with the old token and its answer is still pending, so
    // the stored token changes in between.
    QTimer::singleShot(150ms, this, [this, fresh] { m_tokens.current = fresh; });

    const auto error = errorOf(m_client->me());
    QCOMPARE(error, APIError::unauthorized());
    QCOMPARE(authorizations(m_server->requests(u"GET"_s, u"v1/me"_s)),
        (QStringList { u"Bearer old-token"_s, u"Bearer old-token"_s }));
    // Because the call names old-token, the provider can see that it no longer matches the stored
    // one and keep the fresh token, as the next line checks.
    QCOMPARE(m_tokens.clearCalls, (QList<std::optional<QString>> { u"old-token"_s }));
    QCOMPARE(m_tokens.current.value_or(QString()), fresh);

    // The next call goes out with the fresh token and succeeds.
    bl::test::run(m_client->me());
    QCOMPARE(m_server->requests(u"GET"_s, u"v1/me"_s).last().header("Authorization"), "Bearer " + fresh.toUtf8());
}

void TestAPIClientTokens::refusalThenOtherFailure_data()
{
    QTest::addColumn<ScriptedAnswer>("second");
    QTest::addColumn<APIError>("expected");
    // The header's 7 must come through as the wait, which shows that the second answer is read in
    // full.
    QTest::newRow("429") << ScriptedAnswer::reply(429).withRetryAfter("7") << APIError::rateLimited(7);
    QTest::newRow("500") << ScriptedAnswer::problem(500, u"boom"_s, u"It broke."_s)
                         << APIError::server(500, u"boom"_s, u"It broke."_s);
}

void TestAPIClientTokens::refusalThenOtherFailure()
{
    QFETCH(ScriptedAnswer, second);
    m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::reply(401));
    m_server->script(u"GET"_s, u"v1/me"_s, second);
    const auto error = errorOf(m_client->me());
    // The caller gets the failure of the retry, not the 401 before it.
    QTEST(*error, "expected");
    // One refusal followed by another kind of failure does not prove the token bad, so it stays
    // stored.
    QVERIFY(m_tokens.clearCalls.isEmpty());
    QVERIFY(m_tokens.current);
}

void TestAPIClientTokens::refusalWhileSignedOut()
{
    m_tokens.current.reset();
    const auto error = errorOf(m_client->me());
    QCOMPARE(error, APIError::unauthorized());
    const auto sent = m_server->requests(u"GET"_s, u"v1/me"_s);
    // The retry happens without a token too, so the limit of two attempts is the same as when
    // signed in.
    QCOMPARE(sent.size(), 2);
    QVERIFY(!sent[0].hasHeader("Authorization") && !sent[1].hasHeader("Authorization"));
    // Nothing was sent, so the clear call carries an empty value in place of a token.
    QCOMPARE(m_tokens.clearCalls, (QList<std::optional<QString>> { std::nullopt }));
}

void TestAPIClientTokens::qtAuthenticationStaysOut_data()
{
    QTest::addColumn<QByteArray>("challenge");
    // The rows are schemes that Qt's authenticator knows by name. On such a challenge it may
    // repeat a request by itself with an Authorization header of its own.
    QTest::newRow("Basic") << QByteArray("Basic realm=\"ledger\"");
    QTest::newRow("Digest") << QByteArray("Digest realm=\"ledger\", nonce=\"0a4f113b\", qop=\"auth\", algorithm=MD5");
    QTest::newRow("Negotiate") << QByteArray("Negotiate");
    QTest::newRow("NTLM") << QByteArray("NTLM");
}

void TestAPIClientTokens::qtAuthenticationStaysOut()
{
    QFETCH(QByteArray, challenge);
    // Someone else in the process answers Qt's prompt: the client must still not use it.
    QNetworkAccessManager session;
    // Filling in the authenticator is what normally lets Qt answer the challenge, so the test
    // would see a header made from these credentials if the client left that open.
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
    // All recorded requests are compared, not just those for v1/me: an extra attempt by Qt would
    // add an entry, and its credentials would replace the bearer value.
    QCOMPARE(authorizations(m_server->requests()), (QStringList { u"Bearer "_s + token, u"Bearer "_s + token }));
    QCOMPARE(m_tokens.clearCalls, (QList<std::optional<QString>> { token }));

    // A later call on the same session sends only the bearer token too.
    m_server->clearScripts();
    // The sticky 401 has to go or it would refuse this call too, and the old requests have to go
    // so that the list below holds the new one alone.
    m_server->clearRequests();
    const QString fresh = m_server->issueToken();
    // The double refusal cleared the previous token, so the later call needs a new one that the
    // server accepts.
    m_tokens.current = fresh;
    bl::test::run(client.me());
    QCOMPARE(authorizations(m_server->requests()), QStringList { u"Bearer "_s + fresh });
}

void TestAPIClientTokens::insecureBaseURLKeepsTheToken()
{
    // Nothing listens on this address; a request that tried to send would fail with a
    // connection error, not with the refusal.
    QNetworkAccessManager session;
    FakeTokens tokens;
    tokens.current = u"secret-token"_s;
    APIClient client(QUrl(u"http://192.0.2.1:9"_s), &tokens, &session, m_log.get());
    // Limits the wait should a request go out after all, since such an address may never answer.
    client.setTimeout(2s);
    const auto error = errorOf(client.me());
    QVERIFY(error);
    QVERIFY(error->is<APIError::Transport>());
    // A failed connection is a Transport error as well. The mention of https is what tells the
    // refusal to send from an attempt that failed.
    QVERIFY2(error->as<APIError::Transport>()->description.contains(u"https"_s), qPrintable(error->description()));
    QCOMPARE(tokens.current.value_or(u"(none)"_s), u"secret-token"_s);
}

void TestAPIClientTokens::redirectsStayOnTheOrigin()
{
    // Same origin: followed.
    m_server->script(u"GET"_s, u"v1/me"_s,
        ScriptedAnswer::reply(307).withHeader("Location", m_server->url(u"v1/me"_s).toEncoded() + "?moved=1"));
    // The redirect leads back to the same path, so moved=1 marks the second hop. The script serves
    // one request, which keeps this from becoming a loop.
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
    // A 307 keeps the method and the body, so the POST arrives twice: once at the first address
    // and once at the new one. The count is exact here, because a POST must not be resent.
    QCOMPARE(posts.size(), 2);
    QCOMPARE(posts.last().queryValue(u"moved"), u"1"_s);
    QCOMPARE(posts.last().body, "{}");
    QCOMPARE(posts.last().header("Authorization"), "Bearer " + m_tokens.current->toUtf8());

    // Another origin never sees the request, nor the token.
    DevServer elsewhere;
    // The second server listens on its own port, and a different port is enough to make it another
    // origin.
    QVERIFY(elsewhere.listen());
    m_server->script(u"GET"_s, u"v1/integrations"_s,
        ScriptedAnswer::reply(302).withHeader("Location", elsewhere.url(u"v1/integrations"_s).toEncoded()));
    const auto error = errorOf(m_client->integrations());
    // The call ends as a transport error; the 302 itself is not reported as a server status.
    QVERIFY(error && error->is<APIError::Transport>());
    QVERIFY(elsewhere.requests().isEmpty());
}

void TestAPIClientTokens::redirectsChangeTheMethodAsBrowsersDo()
{
    // A 303 after a POST goes on as a GET without the body, and with the token.
    m_server->script(u"POST"_s, u"v1/connect/stripe"_s,
        ScriptedAnswer::reply(303).withHeader("Location", m_server->url(u"v1/me"_s).toEncoded()));
    // The reply type is MeResponse because the redirect ends at v1/me, whose body is what gets
    // decoded.
    const MeResponse me
        = bl::test::run(m_client->post<MeResponse>(u"v1/connect/stripe"_s, QJsonObject { { u"a"_s, 1 } }));
    QVERIFY(!me.user.id.isEmpty());
    QCOMPARE(m_server->requests(u"POST"_s, u"v1/connect/stripe"_s).size(), 1);
    const auto gets = m_server->requests(u"GET"_s, u"v1/me"_s);
    QCOMPARE(gets.size(), 1);
    QVERIFY(gets[0].body.isEmpty());
    QVERIFY(!gets[0].hasHeader("Content-Type"));
    QCOMPARE(gets[0].header("Authorization"), "Bearer " + m_tokens.current->toUtf8());
    // The log keeps the method and path the caller asked for and pairs them with the final status,
    // not with the 303.
    QCOMPARE(apiLines().last(), u"POST v1/connect/stripe → 200 in Nms"_s);

    // A redirect that never ends fails after twenty hops.
    m_server->script(u"GET"_s, u"v1/integrations"_s,
        ScriptedAnswer::reply(307).withHeader("Location", m_server->url(u"v1/integrations"_s).toEncoded()).sticky());
    const auto error = errorOf(m_client->integrations());
    QVERIFY(error && error->is<APIError::Transport>());
    QCOMPARE(error->description(), u"transport: too many redirects"_s);
    // The first request counts towards the limit: with a limit of n, n - 1 redirects are followed
    // and the n-th redirect answer ends the call.
    QCOMPARE(m_server->requests(u"GET"_s, u"v1/integrations"_s).size(), detail::maxRedirects);
}

QTEST_GUILESS_MAIN(TestAPIClientTokens)
#include "tst_api_client_tokens.moc"
