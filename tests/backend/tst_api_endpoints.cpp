/*
 * Calls the client's endpoints one by one against a DevServer running in the same process. Each
 * test reads three sources: the value or error that the client hands back, the requests the server
 * recorded, and the server's backend state. Where a particular answer is needed, script() queues
 * it for a method and path before the call is made. init() gives every test a new server, a new
 * token and a new client, so changes such as a deleted connection or a revoked token do not reach
 * the next test.
 */
#include "backend/api_client.h"
#include "base/clock.h"
#include "core/stores/log_file.h"
#include "devserver/dev_server.h"
#include "fake_tokens.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

using namespace bl;
using namespace Qt::StringLiterals;

using bl::dev::DevServer;
using bl::dev::ScriptedAnswer;
using bl::test::errorOf;
using bl::test::FakeTokens;
using bl::test::run;

namespace {

// Flattens the recorded query into "name=value" strings in the order received, so one comparison
// covers names, values, order and the absence of extra items. An empty value gives "name=".
QStringList queryNames(const dev::RecordedRequest& request)
{
    QStringList names;
    for (const auto& [name, value] : request.query)
        names.append(name + u'=' + value);
    return names;
}

} // namespace

// Every endpoint against the development server: what goes over the wire and what comes back.
class TestAPIEndpoints : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and again for each row
    // of a data-driven one.
    void init();
    void cleanup();

    void catalogue();
    void connectInTheBrowser();
    void batchesGoInChunksOfTwelve_data();
    void batchesGoInChunksOfTwelve();
    void failingChunkFailsTheBatch();
    void singleQuery();
    void connections();
    void deleteReadsTheOkFlag();
    void accountAndDevice();
    void signInCodeExchange();
    void alertFeed();
    void markRead();
    void alertSettingsRoundTrip();

private:
    QList<MetricQueryRequest> queries(int count) const;

    // Members are initialised in this order and destroyed in reverse. m_log is built from the
    // directory's path and the clock, so both have to be declared before it; the directory is then
    // removed only after the log is gone.
    QTemporaryDir m_logDir;
    SystemClock m_clock;
    LogFile m_log { m_logDir.path(), m_clock };
    QNetworkAccessManager m_session;
    // Outlives the individual tests, as do the session and the log, because each client receives
    // only their addresses.
    FakeTokens m_tokens;
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<APIClient> m_client;
};

// The order matters: the server must listen before the client gets its base URL, and the token
// must come from this very server, since the server of the previous test is gone. If listening
// fails, QVERIFY leaves init() and Qt Test skips the test function.
void TestAPIEndpoints::init()
{
    m_server = std::make_unique<DevServer>();
    QVERIFY(m_server->listen());
    // Assigning a fresh value clears what an earlier test left behind, such as the token that
    // signInCodeExchange() resets, while the object keeps its address.
    m_tokens = FakeTokens {};
    m_tokens.current = m_server->issueToken();
    m_client = std::make_unique<APIClient>(m_server->baseUrl(), &m_tokens, &m_session, &m_log);
}

void TestAPIEndpoints::cleanup()
{
    // The client goes first, so it never outlives the server it talks to.
    m_client.reset();
    m_server.reset();
}

// Builds count requests by cycling through the backend's connections: with three of them, five
// requests use indexes 0, 1, 2, 0, 1. The boolean alternates, starting with true, so neighbouring
// requests differ in more than their connection. The backend must have at least one connection,
// because the index is taken modulo the list size.
QList<MetricQueryRequest> TestAPIEndpoints::queries(int count) const
{
    QList<MetricQueryRequest> out;
    const auto& integrations = m_server->backend().integrationList();
    for (int i = 0; i < count; ++i) {
        const auto& integration = integrations[i % integrations.size()];
        out.append({ integration.id, integration.availableMetrics.value(0), u"day"_s, u"30d"_s, i % 2 == 0, {} });
    }
    return out;
}

void TestAPIEndpoints::catalogue()
{
    const ConnectorCatalogue catalogue = run(m_client->fetchCatalogue());
    // The expected ids are read from the raw JSON, category by category, so the comparison also
    // fixes the order in which allConnectors() flattens the groups.
    QStringList expected;
    for (const QJsonValue& group : m_server->backend().catalogue().value(u"categories"_s).toArray())
        for (const QJsonValue& entry : group[u"connectors"_s].toArray())
            expected.append(entry[u"id"_s].toString());
    QStringList ids;
    for (const ConnectorEntry& entry : catalogue.allConnectors())
        ids.append(entry.id);
    // Two empty lists would compare equal, so an empty result has to be ruled out first.
    QVERIFY(!ids.isEmpty());
    QCOMPARE(ids, expected);
    QVERIFY(ids.contains(u"stripe"_s));
    const auto request = m_server->requests().last();
    QCOMPARE(request.method, "GET");
    QCOMPARE(request.path, u"v1/connectors"_s);
    QVERIFY(!request.hasHeader("Content-Type"));
}

// Walks through one connection attempt: start it, see it pending, approve it on the server, see it
// connected. The approval is made directly on the backend, where a user would act in the browser.
void TestAPIEndpoints::connectInTheBrowser()
{
    const ConnectLink link = run(m_client->startConnect(u"github"_s));
    QCOMPARE(link.connectorId, u"github"_s);
    QVERIFY(link.url.isValid() && link.expiresIn > 0);
    const auto start = m_server->requests(u"POST"_s, u"v1/connect/github"_s);
    QCOMPARE(start.size(), 1);
    // A POST without parameters still carries an empty JSON object and its content type, unlike
    // the GET for the status below.
    QCOMPARE(start[0].body, "{}");
    QCOMPARE(start[0].header("Content-Type"), "application/json");

    const ConnectStatus pending = run(m_client->connectStatus(u"github"_s));
    QVERIFY(pending.isPending());
    // The last path segment of the link identifies the attempt to approve; section() with -1 turns
    // "/a/b/xyz" into "xyz". The id returned here must be the one the next status reports.
    const QString integrationId = m_server->backend().approveConnect(link.url.path().section(u'/', -1));
    const ConnectStatus connected = run(m_client->connectStatus(u"github"_s));
    QVERIFY(connected.isConnected());
    QCOMPARE(connected.integrationId, integrationId);
    QVERIFY(!m_server->requests(u"GET"_s, u"v1/connect/github/status"_s).last().hasHeader("Content-Type"));

    // An app that cannot be connected yet is refused with the server's problem.
    m_server->script(u"POST"_s, u"v1/connect/youtube"_s,
        ScriptedAnswer::problem(409, u"coming_soon"_s, u"YouTube cannot be connected yet."_s));
    // Status, code and message all have to survive the trip from the problem body into the
    // APIError.
    QCOMPARE(errorOf(m_client->startConnect(u"youtube"_s)),
        APIError::server(409, u"coming_soon"_s, u"YouTube cannot be connected yet."_s));
}

// The counts lie on both sides of the limit: 12 fills one chunk, 13 spills one query into a
// second, and 25 becomes 12 + 12 + 1. With no queries the list of chunks is empty, so no request
// may be sent at all.
void TestAPIEndpoints::batchesGoInChunksOfTwelve_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("chunks");
    QTest::newRow("none") << 0 << QList<int> {};
    QTest::newRow("one") << 1 << QList<int> { 1 };
    QTest::newRow("12") << 12 << QList<int> { 12 };
    QTest::newRow("13") << 13 << QList<int> { 12, 1 };
    QTest::newRow("24") << 24 << QList<int> { 12, 12 };
    QTest::newRow("25") << 25 << QList<int> { 12, 12, 1 };
}

// Parses every recorded body back into queries. The sizes per request show where the batch was
// split, and the concatenated queries show that nothing was lost, repeated or moved.
void TestAPIEndpoints::batchesGoInChunksOfTwelve()
{
    QFETCH(int, count);
    QFETCH(QList<int>, chunks);
    const QList<MetricQueryRequest> sent = queries(count);
    const QList<MetricResult> results = run(m_client->queryBatch(sent));

    const auto requests = m_server->requests(u"POST"_s, u"v1/metrics/batch"_s);
    QList<int> sizes;
    QList<MetricQueryRequest> received;
    for (const auto& request : requests) {
        const auto body = MetricBatchBody::fromJson(JsonReader(request.json()));
        sizes.append(int(body.requests.size()));
        received.append(body.requests);
    }
    QCOMPARE(sizes, chunks);
    QCOMPARE(received, sent); // every query once, in order
    // This check also keeps sent[i] in range in the loop below.
    QCOMPARE(results.size(), count);
    // Results come back in the order asked, each about its own connection (a series, or the
    // failure of a connection whose access stopped working).
    for (qsizetype i = 0; i < results.size(); ++i) {
        const auto& r = results[i];
        // A result without a series is read as a failure, and both kinds name their connection, so
        // position i can be checked either way.
        QCOMPARE(r.series() ? r.series()->integrationId : r.failure()->integrationId, sent[i].integrationId);
    }
}

// 25 queries make chunks of 12, 12 and 1. The two answers queued for the same route are used in
// order: the first chunk gets through, the second is refused with 429.
void TestAPIEndpoints::failingChunkFailsTheBatch()
{
    ScriptedAnswer ok;
    ok.status.reset(); // the server's own answer
    m_server->script(u"POST"_s, u"v1/metrics/batch"_s, ok);
    m_server->script(u"POST"_s, u"v1/metrics/batch"_s,
        ScriptedAnswer::problem(429, u"rate_limited"_s, u"Slow down."_s).withRetryAfter("30"));
    const auto error = errorOf(m_client->queryBatch(queries(25)));
    // The batch ends in an error even though the first chunk was answered, and the 30 comes from
    // the Retry-After header.
    QCOMPARE(error, APIError::rateLimited(30));
    QCOMPARE(m_server->requests(u"POST"_s, u"v1/metrics/batch"_s).size(), 2); // the third is never sent
}

// Fixes the spelling and order of the query string. The week, quarter and false arguments become
// "week", "90d" and "0", and the extra parameters gain the prefix "p.". They are passed as b, a
// and must go out as a, b.
void TestAPIEndpoints::singleQuery()
{
    const auto& integration = m_server->backend().integrationList().first();
    const QString metric = integration.availableMetrics.first();
    const MetricResult result = run(m_client->query(integration.id, metric, Granularity::week, TimeRange::quarter,
        false, { { u"b"_s, u"2"_s }, { u"a"_s, u"1"_s } }));
    QVERIFY(result.series());
    QCOMPARE(result.series()->metric, metric);
    const auto request = m_server->requests(u"GET"_s, u"v1/metrics/query"_s).last();
    QCOMPARE(queryNames(request),
        (QStringList { u"integrationId="_s + integration.id, u"metric="_s + metric, u"granularity=week"_s,
            u"range=90d"_s, u"series=0"_s, u"p.a=1"_s, u"p.b=2"_s }));

    // A failure of the metric is a result, not an error.
    const MetricResult missing
        = run(m_client->query(u"int_gone"_s, metric, Granularity::day, TimeRange::month, true, {}));
    QVERIFY(missing.failure());
    QCOMPARE(missing.failure()->code, MetricErrorCode::notFound);
    // Index 4 is the series flag, after integrationId, metric, granularity and range.
    QCOMPARE(queryNames(m_server->requests(u"GET"_s, u"v1/metrics/query"_s).last()).at(4), u"series=1"_s);
}

void TestAPIEndpoints::connections()
{
    const QList<Integration> integrations = run(m_client->integrations());
    QCOMPARE(integrations.size(), m_server->backend().integrationList().size());
    QVERIFY(!integrations.isEmpty());
    // Refers into the local list, so it stays usable after the connection is deleted on the
    // server.
    const Integration& first = integrations.first();
    QCOMPARE(first.id, m_server->backend().integrationList().first().id);

    // The label goes out as given, blanks and all.
    const Integration renamed = run(m_client->renameIntegration(first.id, u"  Main shop  "_s));
    QCOMPARE(renamed.label, u"  Main shop  "_s);
    QCOMPARE(renamed.id, first.id);
    const auto patch = m_server->requests(u"PATCH"_s, u"v1/integrations/"_s + first.id).last();
    QCOMPARE(patch.json(), (QJsonObject { { u"label"_s, u"  Main shop  "_s } }));
    QCOMPARE(patch.header("Content-Type"), "application/json");

    QVERIFY(run(m_client->deleteIntegration(first.id)));
    const auto deletion = m_server->requests(u"DELETE"_s, u"v1/integrations/"_s + first.id).last();
    QVERIFY(deletion.body.isEmpty() && !deletion.hasHeader("Content-Type"));
    // The local list still has the size from before the deletion, so the server must now report
    // exactly one fewer.
    QCOMPARE(run(m_client->integrations()).size(), integrations.size() - 1);
}

// Both answers have status 200, so only the body decides. An explicit false is a normal result,
// while a missing flag is a decoding error and is not read as false.
void TestAPIEndpoints::deleteReadsTheOkFlag()
{
    m_server->script(u"DELETE"_s, u"v1/integrations/*"_s, ScriptedAnswer::reply(200, QByteArray(R"({"ok":false})")));
    QCOMPARE(run(m_client->deleteIntegration(u"int_x"_s)), false);
    m_server->script(u"DELETE"_s, u"v1/integrations/*"_s, ScriptedAnswer::reply(200, QByteArray("{}")));
    const auto error = errorOf(m_client->deleteIntegration(u"int_x"_s));
    QVERIFY(error && error->is<APIError::Decoding>());
}

void TestAPIEndpoints::accountAndDevice()
{
    const MeResponse me = run(m_client->me());
    QCOMPARE(me.user.email, m_server->backend().user().value(u"email"_s).toString());
    QCOMPARE(me.counts.integrations, m_server->backend().integrationList().size());

    QVERIFY(run(m_client->revokeDevice()));
    const auto revoke = m_server->requests(u"POST"_s, u"v1/desktop/revoke"_s).last();
    QCOMPARE(revoke.body, "{}");
    QCOMPARE(revoke.header("Content-Type"), "application/json");
    // Asks the backend whether the token still counts. The value is read from m_tokens, so this
    // line relies on revokeDevice() leaving the stored token in place.
    QVERIFY(!m_server->backend().isValidToken(*m_tokens.current));
}

void TestAPIEndpoints::signInCodeExchange()
{
    const QString verifier = u"a-verifier-of-sufficient-length-0123456789abcdef"_s;
    // The server receives only the challenge at first: the SHA-256 of the verifier in URL-safe
    // Base64 without padding. The 32-byte digest gives 43 characters. The verifier itself follows
    // with the code, which lets the server match the two.
    const QString challenge
        = QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString code = m_server->backend().issueCode(challenge);
    // Signing in happens before there is a token, so the exchange has to work without one.
    m_tokens.current.reset();
    const QJsonObject body { { u"code"_s, code }, { u"verifier"_s, verifier }, { u"label"_s, u"Test computer"_s } };
    const auto reply = run(m_client->post<DesktopTokenResponse>(u"v1/desktop/token"_s, body));
    QVERIFY(m_server->backend().isValidToken(reply.token));
    QCOMPARE(reply.user.email, m_server->backend().user().value(u"email"_s).toString());
    QCOMPARE(m_server->requests(u"POST"_s, u"v1/desktop/token"_s).last().json(), body);
}

// The arguments of alertPage() are since, before, integrationId and limit. On the wire limit comes
// first, and a filter passed as nullopt leaves no trace in the query.
void TestAPIEndpoints::alertFeed()
{
    const AlertCursor cursor = run(m_client->alertCursor());
    QVERIFY(cursor.seq > 0);

    const AlertFeedPage newest = run(m_client->alertPage(std::nullopt, std::nullopt, std::nullopt, 50));
    QCOMPARE(newest.seq, cursor.seq);
    QVERIFY(!newest.items.isEmpty());
    QCOMPARE(queryNames(m_server->requests(u"GET"_s, u"v1/notifications"_s).last()), QStringList { u"limit=50"_s });

    // The bound is exclusive: with a cursor at 10, since is 8 and only alerts 9 and 10 may come
    // back.
    const qint64 since = cursor.seq - 2;
    const AlertFeedPage recent = run(m_client->alertPage(since, std::nullopt, std::nullopt, 50));
    for (const NotchAlert& alert : recent.items)
        QVERIFY(alert.seq > since);
    QCOMPARE(queryNames(m_server->requests(u"GET"_s, u"v1/notifications"_s).last()),
        (QStringList { u"limit=50"_s, u"since=%1"_s.arg(since) }));

    // If the newest alert has no connection, the filter becomes an empty string, which still goes
    // out as "integrationId=".
    const QString integrationId = newest.items.first().integrationId.value_or(QString());
    run(m_client->alertPage(3, 90, integrationId, 20));
    QCOMPARE(queryNames(m_server->requests(u"GET"_s, u"v1/notifications"_s).last()),
        (QStringList { u"limit=20"_s, u"since=3"_s, u"before=90"_s, u"integrationId="_s + integrationId }));
    // Given but empty is still sent.
    run(m_client->alertPage(std::nullopt, std::nullopt, QString(), 5));
    QCOMPARE(queryNames(m_server->requests(u"GET"_s, u"v1/notifications"_s).last()),
        (QStringList { u"limit=5"_s, u"integrationId="_s }));
}

// Marks a single alert first and all of them afterwards. The other way round, no unread alert
// would be left for the count to drop by one.
void TestAPIEndpoints::markRead()
{
    const AlertCursor cursor = run(m_client->alertCursor());
    QVERIFY(cursor.unread > 0);
    const QList<dev::Alert> alerts = m_server->backend().alerts();
    QString unreadId;
    // The loop keeps overwriting the id, so the last unread alert in the list is the one used.
    for (const auto& alert : alerts)
        if (!alert.read)
            unreadId = alert.id;
    QVERIFY(!unreadId.isEmpty());

    const AlertUnreadResponse afterIds = run(m_client->markReadIds({ unreadId }));
    QCOMPARE(afterIds.unread, cursor.unread - 1);
    QCOMPARE(m_server->requests(u"POST"_s, u"v1/notifications/read"_s).last().json(),
        (QJsonObject { { u"ids"_s, QJsonArray { unreadId } } }));

    // The cursor's seq is the newest one, so marking everything up to it must bring the unread
    // count to zero.
    const AlertUnreadResponse afterAll = run(m_client->markReadUpToSeq(cursor.seq));
    QCOMPARE(afterAll.unread, 0);
    QCOMPARE(m_server->requests(u"POST"_s, u"v1/notifications/read"_s).last().json(),
        (QJsonObject { { u"upToSeq"_s, cursor.seq } }));
}

void TestAPIEndpoints::alertSettingsRoundTrip()
{
    AlertSettings settings = run(m_client->alertSettings());
    QVERIFY(!settings.subscriptions.isEmpty());
    // Flipping the flags, instead of setting fixed values, guarantees a change whatever the server
    // starts with.
    settings.enabled = !settings.enabled;
    // The start, 1320, is larger than the end, 480, so a pair in this order has to come back
    // unchanged too.
    settings.quietFromMinute = 1320;
    settings.quietToMinute = 480;
    settings.subscriptions[0].enabled = !settings.subscriptions[0].enabled;

    const AlertSettings saved = run(m_client->saveAlertSettings(settings));
    // The server raises the revision by one with the save; the client's own copy keeps the old
    // number.
    QCOMPARE(saved.revision, settings.revision + 1);
    QCOMPARE(saved.enabled, settings.enabled);
    QCOMPARE(saved.quietFromMinute, 1320);
    QCOMPARE(saved.quietToMinute, 480);
    QCOMPARE(saved.subscriptions, settings.subscriptions);
    const auto put = m_server->requests(u"PUT"_s, u"v1/notifications/settings"_s).last();
    QCOMPARE(put.header("Content-Type"), "application/json");
    QCOMPARE(put.json(), settings.toJson());

    // Without quiet hours the keys are left out.
    settings.quietFromMinute.reset();
    settings.quietToMinute.reset();
    run(m_client->saveAlertSettings(settings));
    const QJsonObject sent = m_server->requests(u"PUT"_s, u"v1/notifications/settings"_s).last().json();
    QVERIFY(!sent.contains(u"quietFromMinute"_s) && !sent.contains(u"quietToMinute"_s));
    // Reading the settings again shows that a left-out key clears the stored value instead of
    // leaving it as it was.
    QVERIFY(!run(m_client->alertSettings()).quietFromMinute);
}

// Runs the tests with a QCoreApplication, which provides the event loop without a GUI. The moc
// file has to be included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAPIEndpoints)
#include "tst_api_endpoints.moc"
