/*
 * Reads and changes the dev server's data over HTTP and checks that the answers agree with one
 * another, not just that each has the right form. The tests lean on generated data: a fresh server
 * already holds connections, metrics and alerts, and the same seed and anchor must give the same
 * ones again. Ids are taken from the lists the server returns and then used in metric, rename,
 * settings and feed requests. Some tests reach into the backend of the running server to break a
 * connection or add an alert, then look for the effect through the routes.
 */
#include "devserver_fixture.h"

#include <QSet>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace bl::test;
using bl::dev::DevServer;
using bl::dev::DevServerOptions;

namespace {

// The connectable apps of the product's built-in list ("custom" stands for the user's own apps).
const QStringList kBuiltInApps = { u"stripe"_s, u"dodopayments"_s, u"lemonsqueezy"_s, u"polar"_s, u"paddle"_s,
    u"revenuecat"_s, u"shopify"_s, u"posthog"_s, u"plausible"_s, u"mixpanel"_s, u"amplitude"_s, u"google-analytics"_s,
    u"google-search-console"_s, u"youtube"_s, u"github"_s, u"linear"_s, u"openai"_s, u"anthropic"_s,
    u"plausible-selfhost"_s, u"google-ads"_s, u"meta-ads"_s };

// Builds one entry of a metrics batch. The params key is written even when there are none, as an
// empty object, because the batch route answers 400 when it is absent.
QJsonObject query(
    const QString& integrationId, const QString& metric, const QString& range, bool series, QJsonObject params = {})
{
    return QJsonObject { { u"integrationId"_s, integrationId }, { u"metric"_s, metric }, { u"range"_s, range },
        { u"series"_s, series }, { u"params"_s, params } };
}

} // namespace

// The data routes: catalogue, account, metrics, connections and the notification feed.
class TestDevServerData : public QObject, private DevServerFixture {
    Q_OBJECT

    // Every metric of every connection, asked for in batches of 12.
    QJsonArray allResults(Client& client, const QString& range, bool series)
    {
        // Flattens the categories into one list of apps, so that the loops below can look up an
        // app by id without caring about its group.
        const QJsonArray catalogue = [&] {
            QJsonArray entries;
            for (const QJsonValue& group : client.get(u"v1/connectors"_s).object().value(u"categories"_s).toArray()) {
                for (const QJsonValue& entry : group.toObject().value(u"connectors"_s).toArray())
                    entries.append(entry);
            }
            return entries;
        }();
        QJsonArray requests;
        // Pairs each connection with the app whose id equals its provider and asks for all metrics
        // that app lists. Two connections of an app with five metrics give ten requests.
        for (const QJsonValue& integration : client.get(u"v1/integrations"_s).json().toArray()) {
            const QJsonObject i = integration.toObject();
            for (const QJsonValue& entry : catalogue) {
                if (entry.toObject().value(u"id"_s) != i.value(u"provider"_s))
                    continue;
                for (const QJsonValue& metric : entry.toObject().value(u"metrics"_s).toArray()) {
                    QJsonObject params;
                    // Each parameter a metric declares gets the same filler text, so no request
                    // fails for want of one.
                    for (const QJsonValue& param : metric.toObject().value(u"params"_s).toArray())
                        params.insert(param.toObject().value(u"key"_s).toString(), u"acme/app"_s);
                    requests.append(query(i.value(u"id"_s).toString(), metric.toObject().value(u"id"_s).toString(),
                        range, series, params));
                }
            }
        }
        QJsonArray results;
        // Thirty requests go out as batches of 12, 12 and 6. The route refuses more than 12 at
        // once, so the step and the bound of the inner loop have to stay equal. Results are
        // appended in the order of the requests.
        for (qsizetype start = 0; start < requests.size(); start += 12) {
            QJsonArray chunk;
            for (qsizetype k = start; k < requests.size() && k < start + 12; ++k)
                chunk.append(requests.at(k));
            const Reply reply = client.post(u"v1/metrics/batch"_s, QJsonObject { { u"requests"_s, chunk } });
            // A refused batch discards everything gathered so far. Callers check that the result
            // is not empty or is long enough, so the failure shows up there and not as a shorter
            // list.
            if (reply.status != 200)
                return {};
            for (const QJsonValue& r : reply.object().value(u"results"_s).toArray())
                results.append(r);
        }
        return results;
    }

private slots:
    // Each test and each data row gets a new server, which matters here because several tests
    // rename, remove or mark things as read.
    void init() { startServer(); }
    void cleanup() { stopServer(); }

    void catalogueListsEveryBuiltInApp()
    {
        const Reply reply = m_client->get(u"v1/connectors"_s);
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.header("Content-Type").startsWith("application/json"));
        Shape shape;
        const QJsonObject catalogue
            = shape.check(reply.json(), u"catalogue"_s, { { u"version"_s, J::String }, { u"categories"_s, J::Array } });
        // Ids are gathered in a list and not in a set, so an app that appears in two groups makes
        // the comparison below fail.
        QStringList ids;
        bool sawConnection = false;
        for (const QJsonValue& group : catalogue.value(u"categories"_s).toArray()) {
            const QJsonObject g = shape.check(group, u"group"_s,
                { { u"id"_s, J::String }, { u"label"_s, J::String }, { u"connectors"_s, J::Array } });
            for (const QJsonValue& entry : g.value(u"connectors"_s).toArray()) {
                const QString id = entry.toObject().value(u"id"_s).toString();
                shape.entry(entry, id);
                ids.append(id);
                // An app names its category itself, and that has to be the group it is listed
                // under.
                QCOMPARE(entry.toObject().value(u"category"_s), g.value(u"id"_s));
                sawConnection = sawConnection || !entry.toObject().value(u"connections"_s).toArray().isEmpty();
            }
        }
        VERIFY_SHAPE(shape);
        // Sorting both sides leaves the order of groups and apps free; only the contents have to
        // match.
        QStringList sortedIds = ids;
        sortedIds.sort();
        QStringList expected = kBuiltInApps;
        expected.sort();
        QCOMPARE(sortedIds, expected);
        // At least one app must come with a connection, otherwise the connection part of the
        // catalogue would go unseen.
        QVERIFY(sawConnection);
    }

    void accountAndConnectionsHaveTheirShapes()
    {
        Shape shape;
        const Reply me = m_client->get(u"v1/me"_s);
        QCOMPARE(me.status, 200);
        const QJsonObject meObject
            = shape.check(me.json(), u"me"_s, { { u"user"_s, J::Object }, { u"counts"_s, J::Object } });
        shape.user(meObject.value(u"user"_s), u"me.user"_s);
        shape.check(meObject.value(u"counts"_s), u"me.counts"_s,
            { { u"integrations"_s, J::Integer }, { u"widgets"_s, J::Integer } });

        const QJsonArray integrations = integrationsList();
        QVERIFY(integrations.size() >= 4);
        // The count on the account route and the length of the list have to agree, since a client
        // may show either of them.
        QCOMPARE(meObject.value(u"counts"_s).toObject().value(u"integrations"_s).toInteger(), integrations.size());
        QSet<QString> ids;
        for (const QJsonValue& i : integrations) {
            shape.integration(i, i.toObject().value(u"id"_s).toString());
            ids.insert(i.toObject().value(u"id"_s).toString());
            QVERIFY(kBuiltInApps.contains(i.toObject().value(u"provider"_s).toString()));
        }
        // A set drops duplicates, so equal sizes mean that no two connections share an id.
        QCOMPARE(ids.size(), integrations.size());
        VERIFY_SHAPE(shape);
    }

    // Each range fixes its step and its number of points. 90 days in weeks are 12.86, which is
    // rounded up to 13 points.
    void metricsAnswerForEveryConnection_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<bool>("series");
        QTest::addColumn<QString>("granularity");
        QTest::addColumn<int>("points");
        QTest::newRow("24h") << u"24h"_s << true << u"hour"_s << 24;
        QTest::newRow("7d") << u"7d"_s << true << u"day"_s << 7;
        QTest::newRow("30d") << u"30d"_s << true << u"day"_s << 30;
        QTest::newRow("90d") << u"90d"_s << true << u"week"_s << 13;
        QTest::newRow("12m") << u"12m"_s << true << u"month"_s << 12;
        // Without a series the list of points is empty, but the answer still names the step that
        // belongs to the range.
        QTest::newRow("figure alone") << u"30d"_s << false << u"day"_s << 0;
    }

    void metricsAnswerForEveryConnection()
    {
        QFETCH(QString, range);
        QFETCH(bool, series);
        QFETCH(QString, granularity);
        QFETCH(int, points);
        const QJsonArray results = allResults(*m_client, range, series);
        // More than 12 results mean that at least two batches were sent, so the joining of batches
        // is exercised too.
        QVERIFY(results.size() > 12);
        Shape shape;
        int successes = 0;
        for (qsizetype k = 0; k < results.size(); ++k) {
            shape.result(results.at(k), u"results[%1]"_s.arg(k));
            const QJsonObject r = results.at(k).toObject();
            // A refused metric is a permitted answer and has had its shape checked above, so only
            // the value checks are skipped. The count of successes at the end keeps the test from
            // passing when every metric is refused.
            if (!r.value(u"ok"_s).toBool())
                continue;
            ++successes;
            const QJsonObject s = r.value(u"series"_s).toObject();
            QCOMPARE(s.value(u"range"_s).toString(), range);
            QCOMPARE(s.value(u"granularity"_s).toString(), granularity);
            // A metric answers either with a breakdown in items or with points over time. A
            // breakdown keeps the points key empty, so the expected number of points applies only
            // to the other kind.
            if (s.contains(u"items"_s))
                QVERIFY(s.value(u"points"_s).toArray().isEmpty());
            else
                QCOMPARE(s.value(u"points"_s).toArray().size(), points);
            // An amount of money cannot be shown without its currency, so the unit "currency"
            // requires that key.
            if (s.value(u"unit"_s) == u"currency"_s)
                QVERIFY(s.contains(u"currency"_s));
        }
        VERIFY_SHAPE(shape);
        QVERIFY(successes > 0);
    }

    void metricsRefuseWhatTheyCannotAnswer()
    {
        // The last connection's access stops working.
        const QJsonObject failing = integrationsList().last().toObject();
        const QString failingId = failing.value(u"id"_s).toString();
        // Changes the connection inside the running server, so the next request already meets the
        // failed access.
        m_server->backend().integration(failingId).status = u"auth_failed"_s;
        const QString failingMetric = failing.value(u"availableMetrics"_s).toArray().first().toString();
        // The list is read again and searched by provider, because the position of a connection
        // depends on the generated data. With several matches the last one is used.
        QString healthyId;
        for (const QJsonValue& i : integrationsList()) {
            if (i.toObject().value(u"provider"_s) == u"stripe"_s)
                healthyId = i.toObject().value(u"id"_s).toString();
        }
        // Three requests that must fail and one that must succeed share a batch. The batch itself
        // still answers 200, and each result carries its own code at the position of its request,
        // so one broken connection does not take the others down.
        const Reply reply = m_client->post(u"v1/metrics/batch"_s,
            QJsonObject { { u"requests"_s,
                QJsonArray { query(failingId, failingMetric, u"7d"_s, true),
                    query(u"int_gone"_s, u"revenue"_s, u"7d"_s, true),
                    query(healthyId, u"no_such_metric"_s, u"7d"_s, true),
                    query(healthyId, u"revenue"_s, u"7d"_s, true) } } });
        QCOMPARE(reply.status, 200);
        const QJsonArray results = reply.object().value(u"results"_s).toArray();
        QCOMPARE(results.size(), 4);
        Shape shape;
        for (qsizetype k = 0; k < results.size(); ++k)
            shape.result(results.at(k), u"results[%1]"_s.arg(k));
        VERIFY_SHAPE(shape);
        QCOMPARE(results.at(0).toObject().value(u"code"_s).toString(), u"auth_failed"_s);
        QCOMPARE(results.at(1).toObject().value(u"code"_s).toString(), u"not_found"_s);
        QCOMPARE(results.at(2).toObject().value(u"code"_s).toString(), u"unsupported"_s);
        QCOMPARE(results.at(3).toObject().value(u"ok"_s).toBool(), true);

        // A body a strict reader rejects, and a batch larger than the client's chunks.
        QJsonObject noParams = query(healthyId, u"revenue"_s, u"7d"_s, true);
        noParams.remove(u"params"_s);
        const Reply malformed
            = m_client->post(u"v1/metrics/batch"_s, QJsonObject { { u"requests"_s, QJsonArray { noParams } } });
        QCOMPARE(malformed.status, 400);
        QCOMPARE(malformed.object().value(u"code"_s).toString(), u"bad_request"_s);
        // Thirteen is one more than the limit. Every single request in it is valid, so the size
        // alone causes the refusal.
        QJsonArray thirteen;
        for (int k = 0; k < 13; ++k)
            thirteen.append(query(healthyId, u"revenue"_s, u"7d"_s, false));
        QCOMPARE(m_client->post(u"v1/metrics/batch"_s, QJsonObject { { u"requests"_s, thirteen } }).status, 400);
        // The text is good JSON, but its content type says otherwise and decides the answer.
        const Reply untyped = m_client->send("POST", u"v1/metrics/batch"_s, "{\"requests\":[]}", "text/plain");
        QCOMPARE(untyped.status, 415);
    }

    // Asks for one metric through the query string. The items stand in another order than in the
    // batch helper, and p.note adds a parameter whose value holds an encoded space.
    void singleQueryReadsItsQueryItems()
    {
        QString stripe;
        for (const QJsonValue& i : integrationsList()) {
            if (i.toObject().value(u"provider"_s) == u"stripe"_s)
                stripe = i.toObject().value(u"id"_s).toString();
        }
        // "%20" could pass for a place marker as well, but a single arg() call replaces only the
        // lowest-numbered one, "%1". The encoded space therefore reaches the server intact.
        const Reply reply = m_client->get(
            u"v1/metrics/query?integrationId=%1&metric=revenue&granularity=day&range=7d&series=1&p.note=a%20b"_s.arg(
                stripe));
        QCOMPARE(reply.status, 200);
        Shape shape;
        shape.result(reply.json(), u"result"_s);
        VERIFY_SHAPE(shape);
        QCOMPARE(reply.object().value(u"series"_s).toObject().value(u"points"_s).toArray().size(), 7);
        // The series item is required and strict: leaving it out gets 400, and so does "yes" in
        // place of "1".
        QCOMPARE(m_client->get(u"v1/metrics/query?integrationId=%1&metric=revenue&range=7d"_s.arg(stripe)).status, 400);
        QCOMPARE(
            m_client->get(u"v1/metrics/query?integrationId=%1&metric=revenue&range=7d&series=yes"_s.arg(stripe)).status,
            400);
    }

    void sameSeedSameAnswers()
    {
        // The twin shares seed and anchor with the fixture's server, the other differs in its
        // seed. All three run at once, which works because port 0 lets the system pick a free port
        // for each.
        DevServer twin(DevServerOptions { 1, kAnchor });
        DevServer other(DevServerOptions { 2, kAnchor });
        QVERIFY(twin.listen(0));
        QVERIFY(other.listen(0));
        Client twinClient(twin.baseUrl(), twin.issueToken());
        Client otherClient(other.baseUrl(), other.issueToken());
        for (const QString& path : { u"v1/connectors"_s, u"v1/integrations"_s, u"v1/me"_s,
                 u"v1/notifications?limit=200"_s, u"v1/notifications/cursor"_s, u"v1/notifications/settings"_s }) {
            const Reply mine = m_client->get(path);
            QCOMPARE(mine.status, 200);
            // Compares raw bytes, so key order, number format and times must match too. Anything
            // taken from the clock or from an unordered container would break this.
            QCOMPARE(twinClient.get(path).body, mine.body);
        }
        const QJsonArray results = allResults(*m_client, u"30d"_s, true);
        QVERIFY(!results.isEmpty());
        // Covers the figures as well: every metric of every connection has to come out equal, in
        // the same order.
        QCOMPARE(allResults(twinClient, u"30d"_s, true), results);

        // Another seed makes other accounts and figures, over the same catalogue of apps.
        QVERIFY(otherClient.get(u"v1/integrations"_s).body != m_client->get(u"v1/integrations"_s).body);
        QVERIFY(otherClient.get(u"v1/notifications?limit=200"_s).body
            != m_client->get(u"v1/notifications?limit=200"_s).body);
        const QJsonObject catalogue = m_client->get(u"v1/connectors"_s).object();
        // The bodies may differ because the catalogue also contains the connections, so only the
        // number of categories is compared.
        QCOMPARE(otherClient.get(u"v1/connectors"_s).object().value(u"categories"_s).toArray().size(),
            catalogue.value(u"categories"_s).toArray().size());
    }

    void renameAndRemoveConnections()
    {
        // The id is fetched before anything changes and is used again after the removal to show
        // what is left of the connection.
        const QString id = integrationsList().first().toObject().value(u"id"_s).toString();
        const Reply renamed = m_client->send("PATCH", u"v1/integrations/"_s + id, R"({"label":"  Shop EU "})");
        QCOMPARE(renamed.status, 200);
        Shape shape;
        shape.integration(renamed.json(), u"renamed"_s);
        VERIFY_SHAPE(shape);
        // The label comes back with its leading and trailing blanks, so the server stores it as
        // sent and does not trim it.
        QCOMPARE(renamed.object().value(u"label"_s).toString(), u"  Shop EU "_s);
        // A label has to be a string; a number is refused, not converted.
        QCOMPARE(m_client->send("PATCH", u"v1/integrations/"_s + id, R"({"label":3})").status, 400);

        const Reply removed = m_client->send("DELETE", u"v1/integrations/"_s + id);
        QCOMPARE(removed.object(), (QJsonObject { { u"ok"_s, true } }));
        // Removing the connection a second time is a 404, so a repeated call can be told from the
        // first.
        QCOMPARE(m_client->send("DELETE", u"v1/integrations/"_s + id).status, 404);
        // Removal also takes the connection's alert subscriptions with it, so the settings do not
        // point at something that no longer exists.
        for (const QJsonValue& s :
            m_client->get(u"v1/notifications/settings"_s).object().value(u"subscriptions"_s).toArray())
            QVERIFY(s.toObject().value(u"integrationId"_s).toString() != id);
        // Asking for figures of the removed connection is still a valid batch. The refusal sits in
        // its single result, with the same code as for an id that never existed.
        const QJsonObject result
            = m_client
                  ->post(u"v1/metrics/batch"_s,
                      QJsonObject { { u"requests"_s, QJsonArray { query(id, u"revenue"_s, u"7d"_s, false) } } })
                  .object()
                  .value(u"results"_s)
                  .toArray()
                  .first()
                  .toObject();
        QCOMPARE(result.value(u"code"_s).toString(), u"not_found"_s);
    }

    void notificationFeedPages()
    {
        const QJsonObject cursor = m_client->get(u"v1/notifications/cursor"_s).object();
        Shape shape;
        shape.check(cursor, u"cursor"_s,
            { { u"seq"_s, J::Integer }, { u"unread"_s, J::Integer }, { u"pollAfterSeconds"_s, J::Integer } });
        const qint64 newest = cursor.value(u"seq"_s).toInteger();
        // The paging below needs more than one page of 50. Sequence numbers run without gaps from
        // 1, which lets the test work out how many alerts each page holds. If the newest is 60,
        // the first page covers 60 down to 11.
        QVERIFY(newest > 50);

        // A first poll from 0 gets the newest 50, newest first, and says it is truncated.
        const QJsonObject first = m_client->get(u"v1/notifications?limit=50&since=0"_s).object();
        shape.page(first, u"first"_s);
        VERIFY_SHAPE(shape);
        const QJsonArray items = first.value(u"items"_s).toArray();
        QCOMPARE(items.size(), 50);
        QCOMPARE(items.first().toObject().value(u"seq"_s).toInteger(), newest);
        QCOMPARE(first.value(u"seq"_s).toInteger(), newest);
        // Fifty alerts ending at the newest start at newest - 49, for instance 60 - 49 = 11.
        QCOMPARE(first.value(u"oldestSeq"_s).toInteger(), newest - 49);
        QVERIFY(first.value(u"truncated"_s).toBool());
        QVERIFY(first.value(u"hasMore"_s).toBool());
        // The page repeats the unread count of the cursor, so a client that has just loaded a page
        // need not ask for it again.
        QCOMPARE(first.value(u"unread"_s), cursor.value(u"unread"_s));

        // Loading earlier alerts pages down to the first.
        const QJsonObject older = m_client->get(u"v1/notifications?limit=50&before=%1"_s.arg(newest - 49)).object();
        QCOMPARE(older.value(u"items"_s).toArray().size(), newest - 50);
        QVERIFY(!older.value(u"hasMore"_s).toBool());
        QVERIFY(!older.value(u"truncated"_s).toBool());

        // Nothing new since the newest: an empty page without an oldest sequence number.
        const QJsonObject empty = m_client->get(u"v1/notifications?limit=50&since=%1"_s.arg(newest)).object();
        QVERIFY(empty.value(u"items"_s).toArray().isEmpty());
        QVERIFY(!empty.contains(u"oldestSeq"_s));

        // A new alert moves the cursor and comes alone with the next page.
        const qint64 added = m_server->backend().addAlert();
        QCOMPARE(added, newest + 1);
        QCOMPARE(m_client->get(u"v1/notifications/cursor"_s).object().value(u"seq"_s).toInteger(), added);
        const QJsonObject fresh = m_client->get(u"v1/notifications?limit=50&since=%1"_s.arg(newest)).object();
        QCOMPARE(fresh.value(u"items"_s).toArray().size(), 1);
        QVERIFY(!fresh.value(u"truncated"_s).toBool());
        // Comparing with a JSON false also fails when the key is missing, whereas toBool() would
        // turn a missing key into false.
        QCOMPARE(fresh.value(u"items"_s).toArray().first().toObject().value(u"read"_s), QJsonValue(false));

        // Only one connection's alerts.
        const QString integrationId = items.first().toObject().value(u"integrationId"_s).toString();
        for (const QJsonValue& a : m_client->get(u"v1/notifications?limit=200&integrationId="_s + integrationId)
                                       .object()
                                       .value(u"items"_s)
                                       .toArray())
            QCOMPARE(a.toObject().value(u"integrationId"_s).toString(), integrationId);

        // Marking read, up to a sequence number or by ids.
        const Reply byIds = m_client->post(u"v1/notifications/read"_s,
            QJsonObject {
                { u"ids"_s, QJsonArray { fresh.value(u"items"_s).toArray().first().toObject().value(u"id"_s) } } });
        QCOMPARE(byIds.status, 200);
        const qint64 afterIds = byIds.object().value(u"unread"_s).toInteger();
        // The new alert raised the unread count by one and marking it read lowers it again. With
        // 12 unread at the start it goes to 13 and back to 12, the value the cursor gave at the
        // beginning.
        QCOMPARE(afterIds, cursor.value(u"unread"_s).toInteger());
        const Reply all = m_client->post(u"v1/notifications/read"_s, QJsonObject { { u"upToSeq"_s, added } });
        // The new alert has the highest sequence number, so marking up to it covers the whole feed
        // and nothing stays unread.
        QCOMPARE(all.object(), (QJsonObject { { u"unread"_s, 0 } }));
        // A request names either a bound or a list of ids. Both together are refused even if the
        // list is empty, and so is a body with neither.
        QCOMPARE(
            m_client->post(u"v1/notifications/read"_s, QJsonObject { { u"upToSeq"_s, 1 }, { u"ids"_s, QJsonArray {} } })
                .status,
            400);
        QCOMPARE(m_client->post(u"v1/notifications/read"_s, QJsonObject {}).status, 400);
        // A limit that is not a number is an error and does not fall back to a default.
        QCOMPARE(m_client->get(u"v1/notifications?limit=many"_s).status, 400);
    }

    void notificationSettingsRoundTrip()
    {
        QJsonObject settings = m_client->get(u"v1/notifications/settings"_s).object();
        Shape shape;
        shape.settings(settings, u"settings"_s);
        VERIFY_SHAPE(shape);
        QVERIFY(!settings.value(u"subscriptions"_s).toArray().isEmpty());
        // Kept from before the save, because the test expects the server to raise it by one.
        const qint64 revision = settings.value(u"revision"_s).toInteger();

        settings.insert(u"enabled"_s, false);
        // Counted in minutes from midnight, 1320 is 22:00 and 480 is 08:00. The start lies after
        // the end, so the server has to accept a quiet time that runs over midnight.
        settings.insert(u"quietFromMinute"_s, 1320);
        settings.insert(u"quietToMinute"_s, 480);
        QJsonArray subscriptions = settings.value(u"subscriptions"_s).toArray();
        // Qt's JSON values are copies, so a change to this object has to be put back into the
        // array, and the array back into the settings. Without either step the request would send
        // the old subscription.
        QJsonObject first = subscriptions.first().toObject();
        // Flips whatever value the generated data holds, so the save is a real change in both
        // cases.
        first.insert(u"enabled"_s, !first.value(u"enabled"_s).toBool());
        first.insert(u"params"_s, QJsonObject { { u"b"_s, u"2"_s }, { u"a"_s, u"1"_s } });
        subscriptions.replace(0, first);
        settings.insert(u"subscriptions"_s, subscriptions);
        const Reply saved = m_client->put(u"v1/notifications/settings"_s, settings);
        QCOMPARE(saved.status, 200);
        QJsonObject expected = settings;
        // Apart from the revision, the server has to return exactly what was sent, including the
        // new params. The read that follows shows that it was stored and not merely echoed.
        expected.insert(u"revision"_s, revision + 1);
        QCOMPARE(saved.object(), expected);
        QCOMPARE(m_client->get(u"v1/notifications/settings"_s).object(), expected);

        // Without quiet hours the keys are left out, not sent as null.
        expected.remove(u"quietFromMinute"_s);
        expected.remove(u"quietToMinute"_s);
        // Leaving the keys out of a full save clears the quiet hours; the earlier values are not
        // kept.
        const QJsonObject cleared = m_client->put(u"v1/notifications/settings"_s, expected).object();
        QVERIFY(!cleared.contains(u"quietFromMinute"_s));
        QVERIFY(!cleared.contains(u"quietToMinute"_s));

        // One bad subscription fails the whole body.
        first.remove(u"params"_s);
        subscriptions.replace(0, first);
        expected.insert(u"subscriptions"_s, subscriptions);
        QCOMPARE(m_client->put(u"v1/notifications/settings"_s, expected).status, 400);
    }
};

// Runs on a QCoreApplication, which the sockets need for their events, without any window system.
QTEST_GUILESS_MAIN(TestDevServerData)
#include "tst_devserver_data.moc"
