#include "backend/api_client.h"
#include "support/coro.h"

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTest>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Serves a token and records what the client asks of it. clearToken forgets the token only
// while it is still the refused one, as the device-token store does.
class FakeTokens final : public TokenProviding {
public:
    std::optional<QString> current;
    bool fails = false;
    QList<std::optional<QString>> clearCalls;

    QCoro::Task<std::optional<QString>> token() override
    {
        if (fails)
            throw std::runtime_error("keyring locked");
        // A copy: QCoro's co_return of an lvalue moves from it.
        const std::optional<QString> copy = current;
        co_return copy;
    }
    QCoro::Task<void> clearToken(std::optional<QString> refused) override
    {
        clearCalls.append(refused);
        if (current == refused)
            current.reset();
        co_return;
    }
};

// Runs a call that must fail and returns its error.
template <class T> std::optional<APIError> errorOf(QCoro::Task<T> task)
{
    try {
        bl::test::run(std::move(task));
    } catch (const APIError& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

class TestAPIClient : public QObject {
    Q_OBJECT

private slots:
    void urls_data();
    void urls();
    void descriptionIsUnencoded();
    void retryAfter_data();
    void retryAfter();
    void excerptIsBoundedAndRepaired();
    void bodiesEncodeOrFail();
    void tokenTravelsOnlyOverSafeConnections_data();
    void tokenTravelsOnlyOverSafeConnections();
    void unreachableHostIsTransport();
    void insecureBaseURLKeepsTheToken();
    void bodyThatCannotBeEncodedSendsNothing();
};

void TestAPIClient::urls_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<QueryItem>>("query");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << u"https://api.example.com"_s << u"v1/me"_s << QList<QueryItem> {}
                           << u"https://api.example.com/v1/me"_s;
    QTest::newRow("base with slash") << u"https://api.example.com/"_s << u"v1/me"_s << QList<QueryItem> {}
                                     << u"https://api.example.com/v1/me"_s;
    QTest::newRow("base with path") << u"https://api.example.com/api/"_s << u"v1/connect/x/status"_s
                                    << QList<QueryItem> {} << u"https://api.example.com/api/v1/connect/x/status"_s;
    QTest::newRow("segment needing encoding")
        << u"https://api.example.com"_s << u"v1/integrations/a b?c#d"_s << QList<QueryItem> {}
        << u"https://api.example.com/v1/integrations/a%20b%3Fc%23d"_s;
    QTest::newRow("query in order") << u"https://api.example.com"_s << u"v1/notifications"_s
                                    << QList<QueryItem> { { u"limit"_s, u"50"_s }, { u"since"_s, u"120"_s } }
                                    << u"https://api.example.com/v1/notifications?limit=50&since=120"_s;
    QTest::newRow("query values encoded")
        << u"http://127.0.0.1:8080"_s << u"v1/metrics/query"_s
        << QList<QueryItem> { { u"p.repo"_s, u"a b+c&d=é"_s }, { u"integrationId"_s, QString() },
               { u"flag"_s, std::nullopt } }
        << u"http://127.0.0.1:8080/v1/metrics/query?p.repo=a%20b%2Bc%26d%3D%C3%A9&integrationId=&flag"_s;
}

void TestAPIClient::urls()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QList<QueryItem>, query);
    QTEST(detail::requestURL(QUrl(base), path, query).toString(QUrl::FullyEncoded), "expected");
}

void TestAPIClient::descriptionIsUnencoded()
{
    QCOMPARE(detail::requestDescription(u"GET"_s, u"v1/me"_s, {}), u"GET v1/me"_s);
    const QList<QueryItem> query { { u"integrationId"_s, u"int 1"_s }, { u"p.city"_s, u"Zürich"_s },
        { u"flag"_s, std::nullopt } };
    QCOMPARE(detail::requestDescription(u"GET"_s, u"v1/metrics/query"_s, query),
        u"GET v1/metrics/query?integrationId=int 1&p.city=Zürich&flag="_s);
}

void TestAPIClient::retryAfter_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("plain") << QByteArray("120") << qint64(120);
    QTest::newRow("plus") << QByteArray("+5") << qint64(5);
    QTest::newRow("minus") << QByteArray("-5") << qint64(-5);
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    QTest::newRow("largest") << QByteArray("9223372036854775807") << std::numeric_limits<qint64>::max();
    QTest::newRow("absent") << QByteArray() << qint64(60);
    QTest::newRow("sign alone") << QByteArray("+") << qint64(60);
    QTest::newRow("two signs") << QByteArray("+-5") << qint64(60);
    QTest::newRow("leading blank") << QByteArray(" 120") << qint64(60);
    QTest::newRow("trailing blank") << QByteArray("120 ") << qint64(60);
    QTest::newRow("unit") << QByteArray("120s") << qint64(60);
    QTest::newRow("fraction") << QByteArray("1.5") << qint64(60);
    QTest::newRow("http date") << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << qint64(60);
    QTest::newRow("overflow") << QByteArray("9223372036854775808") << qint64(60);
}

void TestAPIClient::retryAfter()
{
    QFETCH(QByteArray, header);
    QTEST(detail::retryAfterSeconds(header), "seconds");
}

void TestAPIClient::excerptIsBoundedAndRepaired()
{
    QCOMPARE(detail::bodyExcerpt({}), QString());
    QCOMPARE(detail::bodyExcerpt("{\"code\":\"é\"}"), u"{\"code\":\"é\"}"_s);

    const QByteArray long600(600, 'a');
    QCOMPARE(detail::bodyExcerpt(long600), QString(400, u'a'));

    // "é" is two bytes; starting it at byte 399 cuts it in half.
    const QByteArray cut = QByteArray(399, 'a') + "é" + QByteArray(100, 'b');
    QCOMPARE(detail::bodyExcerpt(cut), QString(399, u'a') + QChar::ReplacementCharacter);
    // A cut emoji (four bytes) is still one replacement.
    const QByteArray cutEmoji = QByteArray(398, 'a') + "😀";
    QCOMPARE(detail::bodyExcerpt(cutEmoji), QString(398, u'a') + QChar::ReplacementCharacter);
    // Each invalid sequence inside the text is one replacement too.
    QCOMPARE(detail::bodyExcerpt("a\xe2\x82X\xffY"),
        u"a"_s + QChar::ReplacementCharacter + u"X"_s + QChar::ReplacementCharacter + u"Y"_s);
    QCOMPARE(detail::bodyExcerpt("\xf0\x9f\x98\x80"), u"😀"_s);
}

void TestAPIClient::bodiesEncodeOrFail()
{
    QCOMPARE(detail::encodeBody(QJsonObject {}), QByteArray("{}"));
    QCOMPARE(detail::encodeBody(QJsonObject { { u"label"_s, u" Shop "_s } }), QByteArray(R"({"label":" Shop "})"));
    const QJsonObject nested { { u"a"_s, QJsonArray { 1, QJsonObject { { u"v"_s, qInf() } } } } };
    try {
        detail::encodeBody(nested);
        QFAIL("a non-finite number was encoded");
    } catch (const APIError& e) {
        QVERIFY(e.is<APIError::Decoding>());
    }
    QVERIFY_THROWS_EXCEPTION(APIError, detail::encodeBody(QJsonObject { { u"n"_s, qQNaN() } }));
}

void TestAPIClient::tokenTravelsOnlyOverSafeConnections_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("safe");
    QTest::newRow("https") << u"https://api.example.com/v1/me"_s << true;
    QTest::newRow("http") << u"http://api.example.com/v1/me"_s << false;
    QTest::newRow("http loopback v4") << u"http://127.0.0.1:8080/v1/me"_s << true;
    QTest::newRow("http loopback v6") << u"http://[::1]:8080/v1/me"_s << true;
    QTest::newRow("http localhost") << u"http://localhost:8080/v1/me"_s << true;
    QTest::newRow("http lookalike") << u"http://127.0.0.1.example.com/v1/me"_s << false;
    QTest::newRow("http private address") << u"http://192.168.1.10/v1/me"_s << false;
    QTest::newRow("ftp") << u"ftp://api.example.com/v1/me"_s << false;
}

void TestAPIClient::tokenTravelsOnlyOverSafeConnections()
{
    QFETCH(QString, url);
    QTEST(detail::carriesTokenSafely(QUrl(url)), "safe");
}

void TestAPIClient::unreachableHostIsTransport()
{
    // A port nobody listens on: the connection is refused.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();

    QNetworkAccessManager session;
    FakeTokens tokens;
    tokens.current = u"tok"_s;
    APIClient client(QUrl(u"http://127.0.0.1:%1"_s.arg(port)), &tokens, &session);
    const auto error = errorOf(client.me());
    QVERIFY(error);
    QVERIFY2(error->is<APIError::Transport>(), qPrintable(error->description()));
    QVERIFY(!error->as<APIError::Transport>()->description.isEmpty());
    QVERIFY(tokens.clearCalls.isEmpty());
}

void TestAPIClient::insecureBaseURLKeepsTheToken()
{
    // Nothing listens on this address; a request that tried to send would fail with a
    // connection error, not with the refusal.
    QNetworkAccessManager session;
    FakeTokens tokens;
    tokens.current = u"secret-token"_s;
    APIClient client(QUrl(u"http://192.0.2.1:9"_s), &tokens, &session);
    client.setTimeout(2s);
    const auto error = errorOf(client.me());
    QVERIFY(error);
    QVERIFY(error->is<APIError::Transport>());
    QVERIFY2(error->as<APIError::Transport>()->description.contains(u"https"_s), qPrintable(error->description()));
    QCOMPARE(tokens.current.value_or(u"(none)"_s), u"secret-token"_s);
}

void TestAPIClient::bodyThatCannotBeEncodedSendsNothing()
{
    QNetworkAccessManager session;
    FakeTokens tokens;
    APIClient client(QUrl(u"http://192.0.2.1:9"_s), &tokens, &session);
    client.setTimeout(2s);
    const QJsonObject body { { u"value"_s, qInf() } };
    const auto error = errorOf(client.post<OKResponse>(u"v1/things"_s, body));
    QVERIFY(error);
    QVERIFY2(error->is<APIError::Decoding>(), qPrintable(error->description()));
}

QTEST_GUILESS_MAIN(TestAPIClient)
#include "tst_api_client.moc"
