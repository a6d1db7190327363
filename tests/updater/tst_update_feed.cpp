/*
 * Checks how an update record is decoded and judged, and how UpdateFeed chooses between its two
 * hosts. The first group changes one field of a valid record at a time and needs no server. The
 * second points a feed at a local DevServer, scripts its answers and then looks at both the result
 * and the requests received. Together they fix the rule that a missing release or a malformed
 * record is a final answer, while a failing server sends the feed on to the mirror.
 */
#include "devserver/dev_server.h"
#include "support/coro.h"
#include "updater/latest_manifest.h"
#include "updater/update_errors.h"
#include "updater/update_feed.h"

#include <QNetworkAccessManager>
#include <QTest>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using bl::dev::DevServer;
using bl::dev::ScriptedAnswer;

namespace {

// A complete record that decodes, with one unknown field that must be ignored. Decoding does not
// insist on a full-length hash, so two digits are enough here.
QJsonObject manifestJson()
{
    return QJsonObject { { u"version"_s, u"1.4.0"_s }, { u"build"_s, 140 }, { u"tag"_s, u"v1.4.0"_s },
        { u"publishedAt"_s, u"2025-01-01T00:00:00Z"_s }, { u"platform"_s, runningPlatform() },
        { u"minimumSystemVersion"_s, u"2.31"_s }, { u"filename"_s, u"Brightledger-1.4.0.tar.gz"_s },
        { u"url"_s, u"https://example.com/Brightledger-1.4.0.tar.gz"_s }, { u"size"_s, 1024 }, { u"sha256"_s, u"ab"_s },
        { u"notes"_s, u"https://example.com/notes"_s }, { u"mandatory"_s, false }, { u"extra"_s, u"ignored"_s } };
}

} // namespace

class TestUpdateFeed : public QObject {
    Q_OBJECT

private slots:
    void decodesAndRefuses_data();
    void decodesAndRefuses();
    void roundTripsThroughJson();
    void compatibility_data();
    void compatibility();

    void notFoundOffersNothingWithoutMirror();
    void serverFailureFallsBackToMirror();
    void malformedAnswerSkipsMirror();
    void timeoutOnBothHostsGivesMirrorReason();

private:
    // Gives the server a release to offer on both paths. The test for a missing release sets up
    // its server itself, with none.
    void serve(DevServer& server)
    {
        QVERIFY(server.listen());
        server.backend().setRelease(server.backend().defaultRelease());
    }
};

void TestUpdateFeed::decodesAndRefuses_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value"); // undefined: the key is removed
    QTest::addColumn<bool>("decodes");

    QTest::newRow("as published") << u"extra"_s << QJsonValue(u"x"_s) << true;
    // The notes are the one optional field tried here, and null counts the same as absent. Without
    // mandatory, the record is refused.
    QTest::newRow("notes null") << u"notes"_s << QJsonValue(QJsonValue::Null) << true;
    QTest::newRow("notes absent") << u"notes"_s << QJsonValue(QJsonValue::Undefined) << true;
    QTest::newRow("mandatory absent") << u"mandatory"_s << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("size as text") << u"size"_s << QJsonValue(u"1024"_s) << false;
    // A fraction must be refused, not cut down to build 1.
    QTest::newRow("build fractional") << u"build"_s << QJsonValue(1.5) << false;
    QTest::newRow("url relative") << u"url"_s << QJsonValue(u"downloads/x.tar.gz"_s) << false;
    // A complete URL is not enough: file and ftp are refused as well. The scheme is compared
    // without regard to case, as the row with capitals shows.
    QTest::newRow("url on the disk") << u"url"_s << QJsonValue(u"file:///etc/passwd"_s) << false;
    QTest::newRow("url by ftp") << u"url"_s << QJsonValue(u"ftp://example.com/x.tar.gz"_s) << false;
    QTest::newRow("url https, scheme in capitals") << u"url"_s << QJsonValue(u"HTTPS://example.com/x.tar.gz"_s) << true;
    QTest::newRow("version a word") << u"version"_s << QJsonValue(u"latest"_s) << false;
    // The version becomes the name of a folder under the downloads folder, so separators and
    // climbing parts are refused although the start reads like a version.
    QTest::newRow("version climbing") << u"version"_s << QJsonValue(u"1.4-../../x"_s) << false;
    QTest::newRow("version backslash") << u"version"_s << QJsonValue(u"1.4-a\\b"_s) << false;
    // The literal's suffix takes its length from the literal itself, so the NUL stays in the
    // string instead of ending it.
    QTest::newRow("version NUL") << u"version"_s << QJsonValue(u"1.4-a\u0000"_s) << false;
    // The filename is joined to the same path, so it has to be one plain, non-empty name.
    QTest::newRow("filename with folder") << u"filename"_s << QJsonValue(u"../evil.tar.gz"_s) << false;
    QTest::newRow("filename dot-dot") << u"filename"_s << QJsonValue(u".."_s) << false;
    QTest::newRow("filename empty") << u"filename"_s << QJsonValue(u""_s) << false;
    QTest::newRow("filename backslash") << u"filename"_s << QJsonValue(u"a\\b.tar.gz"_s) << false;
}

void TestUpdateFeed::decodesAndRefuses()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(bool, decodes);
    QJsonObject json = manifestJson();
    if (value.isUndefined())
        json.remove(key);
    else
        json.insert(key, value);
    // Rows to be refused should leave through the catch block; reaching the line after the
    // decoding fails them. A row that should decode but throws fails in the catch block, with the
    // reason.
    try {
        const LatestManifest m = LatestManifest::fromJson(JsonReader(json));
        QVERIFY2(decodes, "decoded a record it should refuse");
        // None of the accepted rows changes the version, so the original value is expected in
        // each.
        QCOMPARE(m.version, u"1.4.0"_s);
        // Null and absent notes both come out as no value; the rows that leave the notes as text
        // must have one.
        QCOMPARE(m.notes.has_value(), json.value(u"notes"_s).isString());
    } catch (const DecodingError& error) {
        QVERIFY2(!decodes, qPrintable(error.description()));
    }
}

void TestUpdateFeed::roundTripsThroughJson()
{
    const LatestManifest m = LatestManifest::fromJson(JsonReader(manifestJson()));
    // Two decoded records are compared rather than the JSON, because the unknown field is already
    // lost in the first decoding.
    QCOMPARE(LatestManifest::fromJson(JsonReader(m.toJson())), m);
    LatestManifest withoutNotes = m;
    withoutNotes.notes.reset();
    // Missing notes are left out when written, not written as null.
    QVERIFY(!withoutNotes.toJson().contains(u"notes"_s));
}

void TestUpdateFeed::compatibility_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("minimum");
    // Major, minor and patch of the C library, passed in so that the result does not depend on the
    // machine running the test.
    QTest::addColumn<QList<qint64>>("running");
    QTest::addColumn<bool>("compatible");

    const QString here = runningPlatform();
    QTest::newRow("newer C library") << here << u"2.36"_s << QList<qint64> { 2, 37, 0 } << true;
    QTest::newRow("equal") << here << u"2.36"_s << QList<qint64> { 2, 36, 0 } << true;
    // The major number decides first: 14 is below 15, and the higher minor, 6 against 0, does not
    // make up for it.
    QTest::newRow("older C library") << here << u"15.0"_s << QList<qint64> { 14, 6, 1 } << false;
    // A minimum that cannot be read sets no limit, so even 1.0.0 passes.
    QTest::newRow("minimum not a version") << here << u"soon"_s << QList<qint64> { 1, 0, 0 } << true;
    // From here on the minimum of 0.0 is met by 9.0.0 with ease, so the platform alone causes the
    // refusal. It is compared with regard to case.
    QTest::newRow("other machine") << u"linux-riscv128"_s << u"0.0"_s << QList<qint64> { 9, 0, 0 } << false;
    QTest::newRow("capital letters") << here.toUpper() << u"0.0"_s << QList<qint64> { 9, 0, 0 } << false;
    QTest::newRow("other system") << u"darwin-arm64"_s << u"0.0"_s << QList<qint64> { 9, 0, 0 } << false;
}

void TestUpdateFeed::compatibility()
{
    QFETCH(QString, platform);
    QFETCH(QString, minimum);
    QFETCH(QList<qint64>, running);
    QFETCH(bool, compatible);
    LatestManifest m = LatestManifest::fromJson(JsonReader(manifestJson()));
    m.platform = platform;
    m.minimumSystemVersion = minimum;
    QCOMPARE(m.isCompatible(running[0], running[1], running[2]), compatible);
}

void TestUpdateFeed::notFoundOffersNothingWithoutMirror()
{
    DevServer server;
    QVERIFY(server.listen());
    // With no release set the server answers 404, which is a valid reply meaning that nothing is
    // offered.
    server.backend().setRelease(std::nullopt);
    QNetworkAccessManager session;
    // One server plays both hosts; the path of a request tells which one was asked.
    const UpdateFeed feed(server.baseUrl(), server.baseUrl(), &session);
    QCOMPARE(test::run(feed.fetchLatest()), std::nullopt);
    QCOMPARE(server.requests(u"GET"_s, u"v1/updates/latest"_s).size(), 1);
    // The mirror is for a server that fails. Asking it after a 404 could bring back an offer that
    // the server no longer makes.
    QCOMPARE(server.requests(u"GET"_s, u"desktop/latest.json"_s).size(), 0);
}

void TestUpdateFeed::serverFailureFallsBackToMirror()
{
    DevServer server;
    serve(server);
    QNetworkAccessManager session;
    const UpdateFeed feed(server.baseUrl(), server.baseUrl(), &session);

    server.script(u"GET"_s, u"v1/updates/latest"_s, ScriptedAnswer::reply(500));
    QTest::ignoreMessage(QtInfoMsg, "update feed unreachable (status 500); trying the mirror");
    // The first host's failure is only logged; the caller gets the mirror's record as if nothing
    // had happened.
    const std::optional<LatestManifest> latest = test::run(feed.fetchLatest());
    QVERIFY(latest);
    QCOMPARE(latest->version, server.backend().release()->version);
    QCOMPARE(server.requests(u"GET"_s, u"desktop/latest.json"_s).size(), 1);

    // A 404 from the mirror still means nothing is offered.
    server.script(u"GET"_s, u"v1/updates/latest"_s, ScriptedAnswer::reply(503));
    // This time the mirror answers as well, but with 404. The result is then no offer and no
    // exception, unlike a mirror that fails.
    server.script(u"GET"_s, u"desktop/latest.json"_s, ScriptedAnswer::reply(404));
    QTest::ignoreMessage(QtInfoMsg, "update feed unreachable (status 503); trying the mirror");
    QCOMPARE(test::run(feed.fetchLatest()), std::nullopt);
}

void TestUpdateFeed::malformedAnswerSkipsMirror()
{
    DevServer server;
    serve(server);
    QNetworkAccessManager session;
    const UpdateFeed feed(server.baseUrl(), server.baseUrl(), &session);
    QJsonObject body = manifestJson();
    // The status is 200 and one required field is missing, so the server was reached and the fault
    // lies in what it sent.
    body.remove(u"mandatory"_s);
    server.script(u"GET"_s, u"v1/updates/latest"_s, ScriptedAnswer::reply(200, body));
    try {
        test::run(feed.fetchLatest());
        QFAIL("a manifest without mandatory was accepted");
    } catch (const UpdateFeedError& error) {
        QCOMPARE(error.kind(), UpdateFeedError::Kind::malformed);
        // The error has to name the missing field, so that the cause can be found from its text.
        QVERIFY2(error.text().contains(u"mandatory"_s), qPrintable(error.text()));
    }
    QCOMPARE(server.requests(u"GET"_s, u"desktop/latest.json"_s).size(), 0);
}

void TestUpdateFeed::timeoutOnBothHostsGivesMirrorReason()
{
    DevServer server;
    serve(server);
    QNetworkAccessManager session;
    UpdateFeed feed(server.baseUrl(), server.url(u"mirror/"_s), &session);
    // Far below the delay of 2 s scripted for both hosts, so each request times out and the test
    // still ends quickly.
    feed.setTimeout(150ms);
    server.script(u"GET"_s, u"v1/updates/latest"_s, ScriptedAnswer::delayed(2s));
    // The mirror lives under its own path here, so its failure reads differently from the API's.
    server.script(u"GET"_s, u"mirror/desktop/latest.json"_s, ScriptedAnswer::delayed(2s));
    // The reason in brackets is left open, since a timeout has no status code to match exactly.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^update feed unreachable \\(.+\\); trying the mirror$"_s));
    try {
        test::run(feed.fetchLatest());
        QFAIL("timeouts were not reported");
    } catch (const UpdateFeedError& error) {
        // A timeout is classed with the other failures to reach a server, not as a malformed
        // answer.
        QCOMPARE(error.kind(), UpdateFeedError::Kind::unreachable);
        QVERIFY(!error.text().isEmpty());
    }
    // The mirror is asked once and not tried again after its own timeout.
    QCOMPARE(server.requests(u"GET"_s, u"mirror/desktop/latest.json"_s).size(), 1);
}

QTEST_GUILESS_MAIN(TestUpdateFeed)
#include "tst_update_feed.moc"
