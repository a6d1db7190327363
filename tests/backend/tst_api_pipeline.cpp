/*
 * Checks the functions in bl::detail that the request pipeline is made of, by calling them
 * directly with values and no server or network. They follow the course of one request:
 * requestURL() and encodeBody() prepare the parts, buildRequest() puts the headers and attributes
 * together, exchangeFailure() decides whether an HTTP answer arrived at all, and classifyStatus()
 * turns the status of such an answer into the next step. Most tests are tables, with one row per
 * case and the expected outcome in the last columns.
 */
#include "backend/api_client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTest>

#include <limits>
#include <optional>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using Step = detail::StatusOutcome::Step;
// Lets QVariant, and with it the test tables, hold these types. The macro must stand at global
// scope, hence the fully qualified names.
Q_DECLARE_METATYPE(bl::detail::StatusOutcome::Step)
Q_DECLARE_METATYPE(std::optional<bl::APIError>)

// The pure pieces of the request pipeline: URLs, log texts, Retry-After, bodies, the request of
// an attempt and how its outcome is read.
class TestAPIPipeline : public QObject {
    Q_OBJECT

private slots:
    void urls_data();
    void urls();
    void descriptionIsUnencoded();
    void retryAfter_data();
    void retryAfter();
    void excerptIsBoundedAndRepaired();
    void bodiesEncodeOrFail();
    void statusClassification_data();
    void statusClassification();
    void exchangeFailures_data();
    void exchangeFailures();
    void requestsCarryWhatIsDue();
    void tokenTravelsOnlyOverSafeConnections_data();
    void tokenTravelsOnlyOverSafeConnections();
};

// The rows fix how base, path and query are joined. A slash at the end of the base is not doubled,
// and a path in the base is kept.
void TestAPIPipeline::urls_data()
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
    // "?" and "#" inside the path must become %3F and %23. Left as they are, they would start a
    // query or a fragment and cut the id short.
    QTest::newRow("segment needing encoding")
        << u"https://api.example.com"_s << u"v1/integrations/a b?c#d"_s << QList<QueryItem> {}
        << u"https://api.example.com/v1/integrations/a%20b%3Fc%23d"_s;
    QTest::newRow("query in order") << u"https://api.example.com"_s << u"v1/notifications"_s
                                    << QList<QueryItem> { { u"limit"_s, u"50"_s }, { u"since"_s, u"120"_s } }
                                    << u"https://api.example.com/v1/notifications?limit=50&since=120"_s;
    // "+", "&" and "=" in a value are encoded so that it cannot split into further items or be
    // read as containing a blank. An empty value keeps its "=", while nullopt leaves the bare
    // name. The "é" goes out as its two UTF-8 bytes, %C3%A9.
    QTest::newRow("query values encoded")
        << u"http://127.0.0.1:8080"_s << u"v1/metrics/query"_s
        << QList<QueryItem> { { u"p.repo"_s, u"a b+c&d=é"_s }, { u"integrationId"_s, QString() },
               { u"flag"_s, std::nullopt } }
        << u"http://127.0.0.1:8080/v1/metrics/query?p.repo=a%20b%2Bc%26d%3D%C3%A9&integrationId=&flag"_s;
}

void TestAPIPipeline::urls()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QList<QueryItem>, query);
    // FullyEncoded compares the form that goes over the wire; the default form of toString() would
    // show some characters decoded.
    QTEST(detail::requestURL(QUrl(base), path, query).toString(QUrl::FullyEncoded), "expected");
}

// The text for the log keeps blanks and umlauts readable. Unlike the URL, it writes an item
// without a value as "flag=", and it has no "?" when there are no items.
void TestAPIPipeline::descriptionIsUnencoded()
{
    QCOMPARE(detail::requestDescription(u"GET"_s, u"v1/me"_s, {}), u"GET v1/me"_s);
    const QList<QueryItem> query { { u"integrationId"_s, u"int 1"_s }, { u"p.city"_s, u"Zürich"_s },
        { u"flag"_s, std::nullopt } };
    QCOMPARE(detail::requestDescription(u"GET"_s, u"v1/metrics/query"_s, query),
        u"GET v1/metrics/query?integrationId=int 1&p.city=Zürich&flag="_s);
}

// The header counts only if all of it is a whole number with at most one sign; anything else falls
// back to 60 seconds. Blanks are not trimmed, and the date form is not interpreted.
void TestAPIPipeline::retryAfter_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("plain") << QByteArray("120") << qint64(120);
    QTest::newRow("plus") << QByteArray("+5") << qint64(5);
    // A negative number is passed on as it is, neither raised to zero nor replaced by the
    // fallback.
    QTest::newRow("minus") << QByteArray("-5") << qint64(-5);
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    // The largest qint64 is still accepted; one more, in the "overflow" row, no longer fits and
    // gives 60.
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

void TestAPIPipeline::retryAfter()
{
    QFETCH(QByteArray, header);
    QTEST(detail::retryAfterSeconds(header), "seconds");
}

// The limit is 400 bytes, counted before the text is decoded, so the cut can fall inside a
// character. Broken sequences then become replacement characters, and the excerpt stays a valid
// string.
void TestAPIPipeline::excerptIsBoundedAndRepaired()
{
    QCOMPARE(detail::bodyExcerpt({}), QString());
    QCOMPARE(detail::bodyExcerpt("{\"code\":\"é\"}"), u"{\"code\":\"é\"}"_s);

    const QByteArray long600(600, 'a');
    QCOMPARE(detail::bodyExcerpt(long600), QString(400, u'a'));

    // "é" is two bytes; starting it at byte 399 cuts it in half.
    const QByteArray cut = QByteArray(399, 'a') + "é" + QByteArray(100, 'b');
    // 399 letters and the first byte of the "é" fill the 400 bytes, so the result ends in one
    // replacement and none of the b's appear.
    QCOMPARE(detail::bodyExcerpt(cut), QString(399, u'a') + QChar::ReplacementCharacter);
    // A cut emoji (four bytes) is still one replacement.
    const QByteArray cutEmoji = QByteArray(398, 'a') + "😀";
    // Here 398 letters leave room for two of the emoji's four bytes. Both together count as one
    // broken sequence, so the result has 399 characters, not 400.
    QCOMPARE(detail::bodyExcerpt(cutEmoji), QString(398, u'a') + QChar::ReplacementCharacter);
    // Each invalid sequence inside the text is one replacement too.
    QCOMPARE(detail::bodyExcerpt("a\xe2\x82X\xffY"),
        u"a"_s + QChar::ReplacementCharacter + u"X"_s + QChar::ReplacementCharacter + u"Y"_s);
    // The same four bytes uncut decode to the emoji itself, so repairing does not touch valid
    // text.
    QCOMPARE(detail::bodyExcerpt("\xf0\x9f\x98\x80"), u"😀"_s);
}

void TestAPIPipeline::bodiesEncodeOrFail()
{
    QCOMPARE(detail::encodeBody(QJsonObject {}), QByteArray("{}"));
    QCOMPARE(detail::encodeBody(QJsonObject { { u"label"_s, u" Shop "_s } }), QByteArray(R"({"label":" Shop "})"));
    // The infinite number sits in an object inside an array inside the object, so a check of the
    // top level alone would miss it. JSON has no form for such numbers, and Qt's own writer would
    // silently turn it into null.
    const QJsonObject nested { { u"a"_s, QJsonArray { 1, QJsonObject { { u"v"_s, qInf() } } } } };
    // The try block gives access to the exception, whose kind is checked below;
    // QVERIFY_THROWS_EXCEPTION looks only at the type.
    try {
        detail::encodeBody(nested);
        QFAIL("a non-finite number was encoded");
    } catch (const APIError& e) {
        QVERIFY(e.is<APIError::Decoding>());
    }
    QVERIFY_THROWS_EXCEPTION(APIError, detail::encodeBody(QJsonObject { { u"n"_s, qQNaN() } }));
}

// The status decides first: 2xx succeeds, 401 depends on whether this is already the retry, 429
// becomes a rate limit, and the remaining codes fail as server errors. The body only adds a code
// and message to those server errors.
void TestAPIPipeline::statusClassification_data()
{
    QTest::addColumn<qint64>("status");
    QTest::addColumn<bool>("isRetry");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<Step>("step");
    QTest::addColumn<std::optional<APIError>>("error");

    const QByteArray problem = R"({"code":"c","message":"m"})";
    const std::optional<APIError> none;
    QTest::newRow("200") << qint64(200) << false << QByteArray("{}") << QByteArray() << Step::succeed << none;
    QTest::newRow("204 retried") << qint64(204) << true << QByteArray() << QByteArray() << Step::succeed << none;
    // A problem body does not turn a 2xx status into a failure.
    QTest::newRow("299") << qint64(299) << false << problem << QByteArray() << Step::succeed << none;
    // The first 401 asks for another attempt and carries no error yet. Only the second one, in the
    // next row, gives up the token and reports unauthorized, which limits the retries to one.
    QTest::newRow("401 first") << qint64(401) << false << problem << QByteArray() << Step::retry << none;
    QTest::newRow("401 retried") << qint64(401) << true << problem << QByteArray() << Step::forgetToken
                                 << std::optional(APIError::unauthorized());
    QTest::newRow("429") << qint64(429) << false << problem << QByteArray("7") << Step::fail
                         << std::optional(APIError::rateLimited(7));
    // A date in Retry-After is not a number of seconds, so the fallback of 60 applies. Being a
    // retry makes no difference for 429.
    QTest::newRow("429 retried, date") << qint64(429) << true << QByteArray() << QByteArray("Wed, 21 Oct 2015")
                                       << Step::fail << std::optional(APIError::rateLimited(60));
    QTest::newRow("100") << qint64(100) << false << QByteArray() << QByteArray() << Step::fail
                         << std::optional(APIError::server(100));
    QTest::newRow("304") << qint64(304) << false << problem << QByteArray() << Step::fail
                         << std::optional(APIError::server(304, u"c"_s, u"m"_s));
    // Retry-After is ignored for statuses other than 429: the 5 does not show up in the error.
    QTest::newRow("403") << qint64(403) << false << problem << QByteArray("5") << Step::fail
                         << std::optional(APIError::server(403, u"c"_s, u"m"_s));
    QTest::newRow("407") << qint64(407) << false << problem << QByteArray() << Step::fail
                         << std::optional(APIError::server(407, u"c"_s, u"m"_s));
    // A body that is not a problem document leaves code and message out, and the status alone
    // makes up the error.
    QTest::newRow("503 unusable body") << qint64(503) << false << QByteArray("<html>") << QByteArray() << Step::fail
                                       << std::optional(APIError::server(503));
}

// The error is compared as an optional, so a row with none also fails if an error is reported next
// to succeed or retry.
void TestAPIPipeline::statusClassification()
{
    QFETCH(qint64, status);
    QFETCH(bool, isRetry);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, retryAfter);
    const detail::StatusOutcome outcome = detail::classifyStatus(status, isRetry, body, retryAfter);
    QTEST(outcome.step, "step");
    QTEST(outcome.error, "error");
}

// Each row describes a finished reply: Qt's error, the HTTP status if there was one, and whether
// the network is down. With a status present, Qt's error is ignored, except after a refused
// redirect.
void TestAPIPipeline::exchangeFailures_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<std::optional<qint64>>("status");
    QTest::addColumn<bool>("networkDown");
    QTest::addColumn<bool>("refusedRedirect");
    QTest::addColumn<QString>("logSuffix"); // empty: the status is classified
    QTest::addColumn<std::optional<APIError>>("expected");

    const std::optional<qint64> noStatus;
    // Wraps the error in an optional so that its type matches the column exactly, which the stream
    // operator of the row needs.
    const auto transport = [](const QString& text) { return std::optional(APIError::transport(text)); };
    QTest::newRow("answered") << int(QNetworkReply::NoError) << std::optional<qint64>(200) << false << false
                              << QString() << std::optional<APIError>();
    // Qt reports 4xx answers as errors of its own. The server did answer, though, so this is no
    // failure of the exchange and the 404 is left to classifyStatus().
    QTest::newRow("answered with a Qt content error")
        << int(QNetworkReply::ContentNotFoundError) << std::optional<qint64>(404) << false << false << QString()
        << std::optional<APIError>();
    QTest::newRow("answered with a Qt protocol error")
        << int(QNetworkReply::ProtocolInvalidOperationError) << std::optional<qint64>(400) << false << false
        << QString() << std::optional<APIError>();
    QTest::newRow("answered 407, Qt says proxy")
        << int(QNetworkReply::ProxyAuthenticationRequiredError) << std::optional<qint64>(407) << false << false
        << QString() << std::optional<APIError>();
    QTest::newRow("answered 401, Qt says authentication")
        << int(QNetworkReply::AuthenticationRequiredError) << std::optional<qint64>(401) << false << false << QString()
        << std::optional<APIError>();
    QTest::newRow("proxy refused") << int(QNetworkReply::ProxyConnectionRefusedError) << noStatus << false << false
                                   << u" — transport: oops"_s << transport(u"oops"_s);
    // This error gets a fixed text in place of Qt's "oops".
    QTest::newRow("lost, not resent") << int(QNetworkReply::ContentReSendError) << noStatus << false << false
                                      << u" — transport: the connection closed before the server answered"_s
                                      << transport(u"the connection closed before the server answered"_s);
    QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << noStatus << false << false
                             << u" — transport: oops"_s << transport(u"oops"_s);
    QTest::newRow("closed") << int(QNetworkReply::RemoteHostClosedError) << noStatus << false << false
                            << u" — transport: oops"_s << transport(u"oops"_s);
    // Without a refused redirect, a cancelled reply means that the transfer timeout ran out. The
    // 300 comes from the limit that exchangeFailures() passes in.
    QTest::newRow("idle timeout") << int(QNetworkReply::OperationCanceledError) << noStatus << false << false
                                  << u" — transport: no data for 300 ms: oops"_s
                                  << transport(u"no data for 300 ms: oops"_s);
    // The unknown host is reported as offline because the network is known to be down. The
    // temporary failure in the next row means offline even without that knowledge.
    QTest::newRow("network down") << int(QNetworkReply::HostNotFoundError) << noStatus << true << false
                                  << u" — offline"_s << std::optional(APIError::offline());
    QTest::newRow("temporary network failure") << int(QNetworkReply::TemporaryNetworkFailureError) << noStatus << false
                                               << false << u" — offline"_s << std::optional(APIError::offline());
    QTest::newRow("protocol error without status") << int(QNetworkReply::ProtocolFailure) << noStatus << false << false
                                                   << u" — transport: oops"_s << transport(u"oops"_s);
    // The 302 is a status and the error is the same as in "idle timeout", yet the refused redirect
    // takes precedence over both readings.
    QTest::newRow("foreign redirect") << int(QNetworkReply::OperationCanceledError) << std::optional<qint64>(302)
                                      << false << true << u" — transport: refused a redirect to another origin"_s
                                      << transport(u"refused a redirect to another origin"_s);
    // No error and no status together mean that something answered, but not in HTTP. Without this
    // case the reply would have no status to classify.
    QTest::newRow("not HTTP") << int(QNetworkReply::NoError) << noStatus << false << false
                              << u" — not an HTTP response"_s << transport(u"not an HTTP response"_s);
}

void TestAPIPipeline::exchangeFailures()
{
    QFETCH(int, error);
    QFETCH(std::optional<qint64>, status);
    QFETCH(bool, networkDown);
    QFETCH(bool, refusedRedirect);
    const detail::ReplyFacts facts { QNetworkReply::NetworkError(error), u"oops"_s, status, refusedRedirect };
    const auto failure = detail::exchangeFailure(facts, networkDown, 300ms);
    // No failure is compared as an empty suffix and an empty optional, the values that the
    // "answered" rows hold.
    QTEST(failure ? failure->logSuffix : QString(), "logSuffix");
    QTEST(failure ? std::optional(failure->error) : std::nullopt, "expected");
}

// The arguments after the URL and method are the token, the size of the body and the timeout. A
// missing token or size has to leave its headers out altogether.
void TestAPIPipeline::requestsCarryWhatIsDue()
{
    const QUrl url(u"https://api.example.com/v1/me"_s);
    const QNetworkRequest get = detail::buildRequest(url, u"GET"_s, std::nullopt, std::nullopt, 1500ms);
    QCOMPARE(get.url(), url);
    QCOMPARE(get.transferTimeout(), 1500);
    QVERIFY(!get.hasRawHeader("Authorization"));
    QVERIFY(!get.hasRawHeader("Content-Type"));
    QVERIFY(!get.hasRawHeader("Content-Length"));
    QVERIFY(!get.attribute(QNetworkRequest::CacheLoadControlAttribute).isValid());
    // With the manual policy Qt does not follow a redirect by itself, so the token is not carried
    // along to another address unnoticed.
    QCOMPARE(
        get.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(), int(QNetworkRequest::ManualRedirectPolicy));
    QCOMPARE(get.attribute(QNetworkRequest::AuthenticationReuseAttribute).toInt(), int(QNetworkRequest::Manual));

    // The size is passed as a number, 2 here, and appears as the Content-Length. Qt needs that
    // header when upload data is not buffered, because it cannot measure the data itself.
    const QNetworkRequest post = detail::buildRequest(url, u"POST"_s, u"tok"_s, qint64(2), 1500ms);
    QCOMPARE(post.rawHeader("Authorization"), QByteArray("Bearer tok"));
    QCOMPARE(post.rawHeader("Content-Type"), QByteArray("application/json"));
    QCOMPARE(post.rawHeader("Content-Length"), QByteArray("2"));
    QVERIFY(post.attribute(QNetworkRequest::DoNotBufferUploadDataAttribute).toBool());
    QCOMPARE(post.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(), int(QNetworkRequest::AlwaysNetwork));
    QCOMPARE(post.attribute(QNetworkRequest::AuthenticationReuseAttribute).toInt(), int(QNetworkRequest::Manual));

    const QNetworkRequest del = detail::buildRequest(url, u"DELETE"_s, u"tok"_s, std::nullopt, 1500ms);
    QVERIFY(!del.hasRawHeader("Content-Type"));
    // A DELETE without a body states the length 0, while the GET above sends no length at all.
    QCOMPARE(del.rawHeader("Content-Length"), QByteArray("0"));
}

// The scheme and the host decide together: https passes with an ordinary host name, plain http
// only when the host is this computer, and ftp not at all.
void TestAPIPipeline::tokenTravelsOnlyOverSafeConnections_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("safe");
    QTest::newRow("https") << u"https://api.example.com/v1/me"_s << true;
    QTest::newRow("http") << u"http://api.example.com/v1/me"_s << false;
    QTest::newRow("http loopback v4") << u"http://127.0.0.1:8080/v1/me"_s << true;
    QTest::newRow("http loopback v6") << u"http://[::1]:8080/v1/me"_s << true;
    QTest::newRow("http localhost") << u"http://localhost:8080/v1/me"_s << true;
    // The host only begins with the loopback address and is an ordinary name elsewhere, so the
    // host has to be compared as a whole, not by its prefix.
    QTest::newRow("http lookalike") << u"http://127.0.0.1.example.com/v1/me"_s << false;
    // An address in the local network is still another machine, so the token would cross the wire
    // unencrypted.
    QTest::newRow("http private address") << u"http://192.168.1.10/v1/me"_s << false;
    QTest::newRow("ftp") << u"ftp://api.example.com/v1/me"_s << false;
}

void TestAPIPipeline::tokenTravelsOnlyOverSafeConnections()
{
    QFETCH(QString, url);
    QTEST(detail::carriesTokenSafely(QUrl(url)), "safe");
}

QTEST_GUILESS_MAIN(TestAPIPipeline)
#include "tst_api_pipeline.moc"
