/*
 * Checks over HTTP on the local machine who gets an answer from the dev server. Each test starts
 * with its own running server and plays different callers: clients with no token, an invented one
 * or a revoked one, and a browser that holds none. The sign-in test carries a one-time code from
 * the approve page to the token route, and the connect test follows one connection from the first
 * request until it shows up in the catalogue. Statuses and values are compared directly, while
 * Shape gathers checks on the form of a JSON body and VERIFY_SHAPE then turns them into a test
 * result.
 */
#include "devserver_fixture.h"

#include <QCryptographicHash>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace bl::test;

namespace {

// Uses the URL-safe alphabet without padding, so the text can go into a query as it is. 32 bytes
// are 256 bits and come out as 43 characters of six bits each.
QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The challenge is the SHA-256 of the verifier's text, not of the bytes that text encodes. Hashing
// the decoded bytes would give a different challenge, and the token exchange would refuse the
// verifier.
QString challengeOf(const QString& verifier)
{
    return base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

} // namespace

// Who may reach the server: loopback only, bearer tokens, the browser sign-in and connect pages.
class TestDevServerAuth : public QObject, private DevServerFixture {
    Q_OBJECT

private slots:
    // Qt Test calls this pair around every test function and every data row, so a revoked token, a
    // replaced release or a new connection does not carry over to the next one.
    void init() { startServer(); }
    void cleanup() { stopServer(); }

    void listensOnLoopbackOnly()
    {
        QCOMPARE(m_server->baseUrl().host(), u"127.0.0.1"_s);
        // One socket serves all addresses in turn, which is why each round has to end with
        // abort().
        QTcpSocket outside;
        // Any address of this machine other than loopback must not reach the server.
        for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
            // IPv6 addresses are skipped, so the check covers the IPv4 addresses of the network
            // interfaces. A machine that has only loopback passes on the host comparison alone.
            if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            outside.connectToHost(address, m_server->port());
            // Waits up to two seconds for each address. A refused connection ends the wait early,
            // while one that is silently dropped uses the full time and counts as unreachable too.
            QVERIFY(!outside.waitForConnected(2000));
            // Puts the socket back into the unconnected state, since connectToHost() does not
            // start a new attempt while an earlier one is still pending.
            outside.abort();
        }
    }

    // One row per route that needs a token. The id "x" is created nowhere in this test, yet the
    // expected answer is 401 and not 404, so the token has to be checked before the connection is
    // looked up. A new protected route needs a row here to be covered.
    void refusesWithoutValidToken_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        const QByteArray none;
        QTest::newRow("catalogue") << QByteArray("GET") << u"v1/connectors"_s << none;
        QTest::newRow("connect") << QByteArray("POST") << u"v1/connect/stripe"_s << QByteArray("{}");
        QTest::newRow("connect status") << QByteArray("GET") << u"v1/connect/stripe/status"_s << none;
        QTest::newRow("batch") << QByteArray("POST") << u"v1/metrics/batch"_s << QByteArray("{\"requests\":[]}");
        QTest::newRow("query") << QByteArray("GET") << u"v1/metrics/query?integrationId=i&metric=m&range=7d&series=0"_s
                               << none;
        QTest::newRow("integrations") << QByteArray("GET") << u"v1/integrations"_s << none;
        QTest::newRow("rename") << QByteArray("PATCH") << u"v1/integrations/x"_s << QByteArray("{\"label\":\"a\"}");
        QTest::newRow("remove") << QByteArray("DELETE") << u"v1/integrations/x"_s << none;
        QTest::newRow("me") << QByteArray("GET") << u"v1/me"_s << none;
        QTest::newRow("revoke") << QByteArray("POST") << u"v1/desktop/revoke"_s << QByteArray("{}");
        QTest::newRow("page") << QByteArray("GET") << u"v1/notifications?limit=50"_s << none;
        QTest::newRow("cursor") << QByteArray("GET") << u"v1/notifications/cursor"_s << none;
        QTest::newRow("read") << QByteArray("POST") << u"v1/notifications/read"_s << QByteArray("{\"upToSeq\":1}");
        QTest::newRow("settings") << QByteArray("GET") << u"v1/notifications/settings"_s << none;
        QTest::newRow("save settings") << QByteArray("PUT") << u"v1/notifications/settings"_s << QByteArray("{}");
    }

    void refusesWithoutValidToken()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        // An empty body column means that the request is sent without a body, which differs from
        // sending one of zero length.
        const auto body0 = body.isEmpty() ? std::nullopt : std::optional(body);
        // The QCOMPARE macros return from the function they stand in, so this lambda has to return
        // void. A failure leaves only the lambda: it is recorded, and the remaining clients are
        // still tried.
        const auto refused = [&](Client& client) {
            const Reply reply = client.send(method, path, body0);
            QCOMPARE(reply.status, 401);
            // A 401 has to name the scheme the caller should use, here Bearer, besides carrying
            // the JSON problem body.
            QCOMPARE(reply.header("WWW-Authenticate"), QByteArray("Bearer"));
            Shape shape;
            shape.check(reply.json(), u"problem"_s, { { u"code"_s, J::String }, { u"message"_s, J::String } });
            VERIFY_SHAPE(shape);
        };
        Client anonymous(m_server->baseUrl());
        refused(anonymous);
        Client forged(m_server->baseUrl(), u"blt_forged"_s);
        refused(forged);
        // A revoked token is refused like one never issued.
        const QString token = m_server->issueToken();
        Client revoked(m_server->baseUrl(), token);
        // The token authorises its own revocation. The ok answer shows that it was valid until
        // then, so the 401 that follows comes from the revocation and not from a token that never
        // worked.
        QCOMPARE(revoked.post(u"v1/desktop/revoke"_s, {}).object().value(u"ok"_s), QJsonValue(true));
        refused(revoked);
    }

    void updateFeedNeedsNoToken()
    {
        Client anonymous(m_server->baseUrl());
        // Both paths must answer with the same manifest form, so one shape check serves them.
        for (const QString& path : { u"v1/updates/latest"_s, u"desktop/latest.json"_s }) {
            const Reply reply = anonymous.get(path);
            QCOMPARE(reply.status, 200);
            Shape shape;
            shape.manifest(reply.json(), path);
            VERIFY_SHAPE(shape);
        }
        const QJsonObject manifest = anonymous.get(u"v1/updates/latest"_s).object();
        // The manifest gives an absolute URL, while the client takes paths relative to the base
        // URL. A path such as "/downloads/a.tar.gz" loses its leading slash and becomes
        // "downloads/a.tar.gz".
        const Reply artifact = anonymous.get(QUrl(manifest.value(u"url"_s).toString()).path().mid(1));
        QCOMPARE(artifact.status, 200);
        QCOMPARE(artifact.body.size(), manifest.value(u"size"_s).toInteger());
        // toHex() writes lower-case digits and the comparison is case-sensitive, so the manifest
        // has to give its hash in lower case.
        QCOMPARE(QCryptographicHash::hash(artifact.body, QCryptographicHash::Sha256).toHex(),
            manifest.value(u"sha256"_s).toString().toLatin1());

        // Starts from the default release, so the fields not set below keep usable values. The
        // running server has to offer the change on the next request, without a restart.
        bl::dev::Release newer = m_server->backend().defaultRelease();
        newer.version = u"9.8.7"_s;
        newer.build = 987;
        newer.filename = u"Brightledger-9.8.7.tar.gz"_s;
        newer.artifact = "another artifact";
        newer.withNotes = false;
        m_server->backend().setRelease(newer);
        const QJsonObject offered = anonymous.get(u"v1/updates/latest"_s).object();
        QCOMPARE(offered.value(u"build"_s).toInteger(), 987);
        // A release without notes leaves the key out altogether; an empty string would fail here.
        QVERIFY(!offered.contains(u"notes"_s));
        QCOMPARE(anonymous.get(u"downloads/Brightledger-9.8.7.tar.gz"_s).body, QByteArray("another artifact"));
        // Only the file name of the release now on offer can be downloaded; another name gets 404
        // even though the route exists.
        QCOMPARE(anonymous.get(u"downloads/Brightledger-0.1.0.tar.gz"_s).status, 404);

        // With no release set, both feed paths answer 404 instead of an empty manifest.
        m_server->backend().setRelease(std::nullopt);
        QCOMPARE(anonymous.get(u"v1/updates/latest"_s).status, 404);
        QCOMPARE(anonymous.get(u"desktop/latest.json"_s).status, 404);
    }

    void signInApproveCallbackExchange()
    {
        Client browser(m_server->baseUrl());
        // A fixed 32-byte value gives a 43-character verifier and the same challenge on every run.
        const QString verifier = base64url(QByteArray(32, 'v'));
        const QString challenge = challengeOf(verifier);
        const QString state = u"st-4_ZrQ"_s;
        // The query is joined without any encoding. That works because challenge and state hold
        // only letters, digits, "-" and "_", which stand for themselves in a URL.
        const QString pageQuery = u"challenge="_s + challenge + u"&state="_s + state;

        const Reply page = browser.get(u"desktop/auth?"_s + pageQuery);
        QCOMPARE(page.status, 200);
        QVERIFY(page.header("Content-Type").startsWith("text/html"));
        QVERIFY(page.body.contains("Approve"));
        // Inside HTML the "&" between the query items is written as "&amp;". The approve link must
        // hand on the same challenge and state that the page was opened with.
        QVERIFY(page.body.contains((u"/desktop/auth/approve?"_s + pageQuery).toUtf8().replace("&", "&amp;")));

        const Reply approved = browser.get(u"desktop/auth/approve?"_s + pageQuery);
        // The redirect is inspected, not followed: its target has the application's own scheme,
        // which an HTTP client could not open.
        QCOMPARE(approved.status, 302);
        const QUrl callback = QUrl::fromEncoded(approved.header("Location"));
        QCOMPARE(callback.scheme(), u"brightledger"_s);
        QCOMPARE(callback.host(), u"auth"_s);
        const QUrlQuery items(callback);
        // The state has to come back unchanged, because it lets the application match the callback
        // to the sign-in it started.
        QCOMPARE(items.queryItemValue(u"state"_s), state);
        const QString code = items.queryItemValue(u"code"_s);
        QVERIFY(!code.isEmpty());

        // A wrong proof key spends the code; a fresh approval then succeeds.
        const QJsonObject wrong { { u"code"_s, code }, { u"verifier"_s, verifier + u"x"_s },
            { u"label"_s, u"laptop"_s } };
        QCOMPARE(browser.post(u"v1/desktop/token"_s, wrong).status, 400);
        QJsonObject right { { u"code"_s, code }, { u"verifier"_s, verifier }, { u"label"_s, u"laptop"_s } };
        // This time the verifier is right, but the failed attempt has already used up the code, so
        // the answer is invalid_grant. A code therefore allows one guess.
        const Reply spent = browser.post(u"v1/desktop/token"_s, right);
        QCOMPARE(spent.status, 400);
        QCOMPARE(spent.object().value(u"code"_s).toString(), u"invalid_grant"_s);

        // Fetches a second code without going through the pages. The challenge is the same, so the
        // verifier in the body still fits and only the code has to be replaced.
        const QUrl second = m_server->approveSignIn(challenge, state);
        right.insert(u"code"_s, QUrlQuery(second).queryItemValue(u"code"_s));
        const Reply exchanged = browser.post(u"v1/desktop/token"_s, right);
        QCOMPARE(exchanged.status, 200);
        Shape shape;
        const QJsonObject token
            = shape.check(exchanged.json(), u"token"_s, { { u"token"_s, J::String }, { u"user"_s, J::Object } });
        shape.user(token.value(u"user"_s), u"token.user"_s);
        VERIFY_SHAPE(shape);

        Client signedIn(m_server->baseUrl(), token.value(u"token"_s).toString());
        // The token from the exchange must open a protected route and belong to the user that was
        // returned with it.
        QCOMPARE(signedIn.get(u"v1/me"_s).object().value(u"user"_s), token.value(u"user"_s));
        // A successful exchange spends the code as well, so repeating the same body fails.
        QCOMPARE(browser.post(u"v1/desktop/token"_s, right).status, 400);

        // A page without a proper S256 challenge or without a state is refused.
        QCOMPARE(browser.get(u"desktop/auth?challenge=abc&state=s"_s).status, 400);
        QCOMPARE(browser.get(u"desktop/auth?challenge="_s + challenge).status, 400);
        // "%3D" decodes to "=", which makes the challenge 44 characters long. A padded challenge
        // is refused even though the first 43 characters are right.
        QCOMPARE(browser.get(u"desktop/auth/approve?challenge="_s + challenge + u"%3D&state=s"_s).status, 400);
    }

    // Follows the status of one app from none through pending to connected. The signed-in client
    // starts the connection and polls it, while a second client without a token opens the link as
    // a browser would.
    void connectInTheBrowser()
    {
        QCOMPARE(m_client->get(u"v1/connect/linear/status"_s).object().value(u"state"_s).toString(), u"none"_s);
        const Reply started = m_client->post(u"v1/connect/linear"_s, {});
        QCOMPARE(started.status, 200);
        Shape shape;
        const QJsonObject link = shape.check(started.json(), u"link"_s,
            { { u"url"_s, J::String }, { u"connectorId"_s, J::String }, { u"expiresIn"_s, J::Integer } });
        VERIFY_SHAPE(shape);
        QCOMPARE(link.value(u"connectorId"_s).toString(), u"linear"_s);
        const QUrl url(link.value(u"url"_s).toString());
        QCOMPARE(url.host(), u"127.0.0.1"_s);
        // Compares the whole object, so a pending answer may hold the state and nothing else, in
        // particular no integration id yet.
        QCOMPARE(m_client->get(u"v1/connect/linear/status"_s).object(), (QJsonObject { { u"state"_s, u"pending"_s } }));

        Client browser(m_server->baseUrl());
        const Reply page = browser.get(url.path().mid(1));
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("Connect Linear"));
        const Reply approved = browser.get(url.path().mid(1) + u"/approve"_s);
        QCOMPARE(approved.status, 302);
        const QUrl back = QUrl::fromEncoded(approved.header("Location"));
        QCOMPARE(back.scheme(), u"brightledger"_s);
        QCOMPARE(back.host(), u"connected"_s);

        const QJsonObject status = m_client->get(u"v1/connect/linear/status"_s).object();
        QCOMPARE(status.value(u"state"_s).toString(), u"connected"_s);
        const QString integrationId = status.value(u"integrationId"_s).toString();
        // The redirect and the status route must name the same connection, so the application can
        // rely on either of them.
        QCOMPARE(QUrlQuery(back).queryItemValue(u"integrationId"_s), integrationId);
        bool listed = false;
        for (const QJsonValue& i : integrationsList())
            listed = listed || i.toObject().value(u"id"_s).toString() == integrationId;
        QVERIFY(listed);
        bool inCatalogue = false;
        // Connections sit three levels down, in categories, then connectors, then connections. The
        // new one has to appear here as well as in the plain list.
        for (const QJsonValue& group : m_client->get(u"v1/connectors"_s).object().value(u"categories"_s).toArray()) {
            for (const QJsonValue& entry : group.toObject().value(u"connectors"_s).toArray()) {
                for (const QJsonValue& c : entry.toObject().value(u"connections"_s).toArray())
                    inCatalogue = inCatalogue || c.toObject().value(u"id"_s).toString() == integrationId;
            }
        }
        QVERIFY(inCatalogue);

        // An app that is listed but not yet offered gets its own code, while an unknown app is a
        // plain 404. The last request has a good path and body but an empty content type, and is
        // refused with 415 for that alone.
        QCOMPARE(m_client->post(u"v1/connect/meta-ads"_s, {}).object().value(u"code"_s).toString(), u"coming_soon"_s);
        QCOMPARE(m_client->post(u"v1/connect/nothing"_s, {}).status, 404);
        QCOMPARE(m_client->send("POST", u"v1/connect/stripe"_s, "{}", "").status, 415);
    }

    void unknownRoutesAndMethods()
    {
        const Reply missing = m_client->get(u"v1/nothing"_s);
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.object().value(u"code"_s).toString(), u"not_found"_s);
        // The path exists but not for this method, so the answer is 405 with the permitted method
        // in Allow, not the 404 of an unknown path.
        const Reply wrongMethod = m_client->send("DELETE", u"v1/me"_s);
        QCOMPARE(wrongMethod.status, 405);
        QCOMPARE(wrongMethod.header("Allow"), QByteArray("GET"));
    }
};

// Supplies a main() with a QCoreApplication, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDevServerAuth)
#include "tst_devserver_auth.moc"
