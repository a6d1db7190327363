/*
 * Decodes backend wire records from JSON held in the test, writes them back and compares the
 * results, covering optional keys, fallbacks for unknown codes, equality, hashing and the inputs
 * that must be rejected. The helpers at the top build well-formed objects; a test alters the part
 * it cares about and passes the result through decode, or in the failure table through raw bytes
 * and a decoder picked by name. No state is shared between tests, since the helpers return fresh
 * objects by value.
 */
#include "backend/api_records.h"
#include "backend/connector_catalogue.h"

#include <QSet>
#include <QTest>

#include <functional>
#include <map>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// A syntax error in a fixture ends the whole run through qFatal, so a typo can't pass for a
// decoding failure under test. Valid JSON whose root is an array is not caught: doc.object() then
// gives an empty object.
QJsonObject parseObject(const QByteArray& json)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", qPrintable(error.errorString()));
    return doc.object();
}

// T appears only in the return type, so callers have to name it. Exceptions from fromJson pass
// straight through.
template <class T> T decode(const QJsonObject& object) { return T::fromJson(JsonReader(object)); }

// Leaves out isList, linkTemplate and params, which the full round trip adds, so this object also
// shows that a metric decodes without them.
QJsonObject metricJson()
{
    return parseObject(
        R"({"id":"mrr","label":"Monthly recurring revenue","shortLabel":"MRR","unit":"currency",)"
        R"("granularities":["day","month"],"supportsSeries":true,"supportsCompare":false,"methodology":"Sum of plans"})");
}

// Holds none of the six optional keys that entryRoundTripsWithoutOptionals looks for. Adding one
// here breaks that test. The fields key is present but empty, because an empty list and a missing
// key are different cases.
QJsonObject entryJson()
{
    QJsonObject entry = parseObject(
        R"({"id":"stripe","name":"Stripe","category":"payments","tagline":"Payments",)"
        R"("docsUrl":"https://docs.example/stripe","accentColor":"#635BFF","authMode":"oauth2","fields":[],)"
        R"("status":"available","minAppVersion":"1.0.0","connections":[{"id":"int_1","label":"Shop","status":"ok"}]})");
    entry.insert(u"metrics"_s, QJsonArray { metricJson() });
    return entry;
}

QJsonObject catalogueJson(const QJsonArray& groups)
{
    return { { u"version"_s, u"2025-01"_s }, { u"categories"_s, groups } };
}

// The label is derived from the id, so "payments" gets "PAYMENTS"; tests that use this helper
// compare entries, not group labels.
QJsonObject groupJson(const QString& id, const QJsonArray& entries)
{
    return { { u"id"_s, id }, { u"label"_s, id.toUpper() }, { u"connectors"_s, entries } };
}

// Takes the entry by value, so the caller's object keeps its id; insert replaces the id already
// there instead of adding a second one.
QJsonObject withId(QJsonObject entry, const QString& id)
{
    entry.insert(u"id"_s, id);
    return entry;
}

// The name is filled in here; accountRecords sets it to null and strictDecodingFails_data removes
// the email to get their variants.
QJsonObject userJson()
{
    return parseObject(R"({"id":"u1","name":"Ada","email":"ada@example.com","timezone":"Europe/London",)"
                       R"("preferredCurrency":"GBP","createdAt":"2024-05-01T10:00:00.000Z"})");
}

} // namespace

class TestBackendRecords : public QObject {
    Q_OBJECT

private slots:
    void catalogueFlattensGroupsInOrder();
    void entryRoundTripsWithoutOptionals();
    void entryRoundTripsWithEveryField();
    // Qt Test pairs a slot with the one named the same plus _data and runs the body once for each
    // row. The two names have to change together, or QFETCH finds no data.
    void derivedValues_data();
    void derivedValues();
    void codeTextsCompareExactly();
    void enumerationsFallBack();
    void entriesDifferingInMetricOrderDiffer();
    void hashesFollowEquality();
    void strictDecodingFails_data();
    void strictDecodingFails();
    void linkAndStatusDecode();
    void integrationRoundTrips();
    void queryFromWidget_data();
    void queryFromWidget();
    void queryEncodingAndEquality();
    void requestBodies();
    void accountRecords();
};

// Entries come out group by group, in the order given. Entry "a" sits in two groups and is
// expected twice, so flattening must not merge duplicates, and the empty group between the others
// adds nothing.
void TestBackendRecords::catalogueFlattensGroupsInOrder()
{
    const QJsonObject a = withId(entryJson(), u"a"_s);
    const QJsonObject b = withId(entryJson(), u"b"_s);
    const QJsonObject c = withId(entryJson(), u"c"_s);
    const auto catalogue = decode<ConnectorCatalogue>(catalogueJson(
        { groupJson(u"payments"_s, { a, b }), groupJson(u"empty"_s, {}), groupJson(u"stores"_s, { c, a }) }));
    QStringList ids;
    for (const ConnectorEntry& entry : catalogue.allConnectors())
        ids.append(entry.id);
    QCOMPARE(ids, (QStringList { u"a"_s, u"b"_s, u"c"_s, u"a"_s }));

    // Having no groups at all and having only empty groups both give an empty list.
    QVERIFY(decode<ConnectorCatalogue>(catalogueJson({})).allConnectors().isEmpty());
    QVERIFY(decode<ConnectorCatalogue>(catalogueJson({ groupJson(u"x"_s, {}), groupJson(u"y"_s, {}) }))
                .allConnectors()
                .isEmpty());
}

void TestBackendRecords::entryRoundTripsWithoutOptionals()
{
    const ConnectorEntry entry = decode<ConnectorEntry>(entryJson());
    QCOMPARE(entry.id, u"stripe"_s);
    QVERIFY(!entry.keywords && !entry.oauth && !entry.dashboardUrl && !entry.notifications && !entry.customIcon
        && !entry.customIconFile);
    QCOMPARE(entry.metrics.size(), 1);
    QCOMPARE(entry.metrics[0].unit, MetricUnit::currency);
    QVERIFY(!entry.metrics[0].isList);
    QCOMPARE(entry.connections[0].label, u"Shop"_s);

    // Absent optionals must be missing from the output altogether. contains() is also true for a
    // key holding null, so writing null for them would fail here.
    const QJsonObject written = entry.toJson();
    for (const auto& key :
        { u"keywords"_s, u"oauth"_s, u"dashboardUrl"_s, u"notifications"_s, u"customIcon"_s, u"customIconFile"_s })
        QVERIFY2(!written.contains(key), qPrintable(key));
    // An empty required list is still written as []. Dropping it would make the output undecodable
    // if the reader demands the key.
    QCOMPARE(written.value(u"fields"_s), QJsonValue(QJsonArray {}));
    QCOMPARE(decode<ConnectorEntry>(written), entry);
}

// Fills the optional parts of an entry, its field, its notification and its metric, so a member
// that toJson forgets shows up as an inequality after the round trip.
void TestBackendRecords::entryRoundTripsWithEveryField()
{
    QJsonObject json = entryJson();
    json.insert(u"dashboardUrl"_s, u"https://dashboard.example"_s);
    json.insert(u"keywords"_s, QJsonArray { u"billing"_s });
    json.insert(
        u"oauth"_s, parseObject(R"({"scopeSummary":["read"],"requiresSelection":true,"selectionLabel":"Account"})"));
    json.insert(u"fields"_s,
        QJsonArray { parseObject(R"({"key":"token","label":"Token","type":"secret","required":true,)"
                                 R"("placeholder":"sk_...","help":"From settings","pattern":"^sk_","default":"x",)"
                                 R"("options":[{"value":"a","label":"A"}]})") });
    json.insert(u"customIcon"_s, parseObject(R"({"type":"emoji","value":"🌦"})"));
    json.insert(u"notifications"_s,
        QJsonArray { parseObject(R"({"id":"payment_failed","kind":"event","label":"Payment failed",)"
                                 R"("shortLabel":"Failed","severity":"warning","methodology":"When a charge fails.",)"
                                 R"("defaultEnabled":true,"userConfigurable":false,"minIntervalSeconds":0})") });
    json.insert(u"customIconFile"_s, u"file:///home/me/apps/x/icon.png"_s);
    QJsonObject metric = metricJson();
    metric.insert(u"isList"_s, true);
    metric.insert(u"linkTemplate"_s, u"https://x.example/{id}"_s);
    metric.insert(
        u"params"_s, QJsonArray { parseObject(R"({"key":"repo","label":"Repo","type":"text","required":false})") });
    json.insert(u"metrics"_s, QJsonArray { metric });

    const ConnectorEntry entry = decode<ConnectorEntry>(json);
    QCOMPARE(entry.oauth->selectionLabel, u"Account"_s);
    QVERIFY(entry.fields[0].isSecret());
    QCOMPARE(entry.fields[0].defaultValue, u"x"_s);
    QCOMPARE(entry.notifications->at(0).severity, AlertSeverity::warning);
    QCOMPARE(entry.customIcon, CustomAppIcon { CustomAppIcon::Emoji { u"🌦"_s } });
    QCOMPARE(entry.customIconFile->toLocalFile(), u"/home/me/apps/x/icon.png"_s);
    QCOMPARE(entry.metrics[0].isList, true);
    QCOMPARE(decode<ConnectorEntry>(entry.toJson()), entry);
    // The member is called defaultValue but its key in the JSON is "default", so the written key
    // is checked by name.
    QCOMPARE(entry.toJson().value(u"fields"_s).toArray()[0].toObject().value(u"default"_s), QJsonValue(u"x"_s));
}

void TestBackendRecords::derivedValues_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("local");
    QTest::addColumn<QString>("localAppId");
    QTest::newRow("coming soon") << u"stripe"_s << u"coming_soon"_s << false << false << QString();
    // The status is compared exactly: "Coming_Soon" is not "coming_soon", so the entry counts as
    // available. The empty status in the next row does too.
    QTest::newRow("other letter case") << u"stripe"_s << u"Coming_Soon"_s << true << false << QString();
    QTest::newRow("empty status") << u"stripe"_s << QString() << true << false << QString();
    QTest::newRow("local app") << u"local.weather"_s << u"available"_s << true << true << u"weather"_s;
    // The dot belongs to the prefix: "local.weather" is local with app id "weather", while
    // "localweather" is an ordinary id.
    QTest::newRow("local without dot") << u"localweather"_s << u"available"_s << true << false << QString();
}

void TestBackendRecords::derivedValues()
{
    QFETCH(QString, id);
    QFETCH(QString, status);
    ConnectorEntry entry;
    entry.id = id;
    entry.status = status;
    QTEST(entry.isAvailable(), "available");
    QTEST(entry.isLocal(), "local");
    // The app id is asked for only when the entry is local; the empty localAppId in the other rows
    // is a filler that is never compared.
    if (entry.isLocal())
        QTEST(entry.localAppId(), "localAppId");
}

// States stay plain text in these records, so letter case matters and an unknown text is not an
// error. "Connected" is not connected, and "failed" is neither connected nor pending.
void TestBackendRecords::codeTextsCompareExactly()
{
    const ConnectorConnection broken { u"i"_s, u"l"_s, u"auth_failed"_s };
    const ConnectorConnection fine { u"i"_s, u"l"_s, u"ok"_s };
    QVERIFY(broken.needsReauth());
    QVERIFY(!fine.needsReauth());
    const ConnectStatus connected { u"connected"_s, {} };
    const ConnectStatus capitalised { u"Connected"_s, {} };
    const ConnectStatus pending { u"pending"_s, {} };
    QVERIFY(connected.isConnected() && !connected.isPending());
    QVERIFY(!capitalised.isConnected());
    QVERIFY(pending.isPending());
    const ConnectStatus failed { u"failed"_s, {} };
    QVERIFY(!failed.isConnected() && !failed.isPending());
    ConnectorEntry entry;
    QVERIFY(!entry.hasConnections());
    entry.connections.append({ u"i"_s, u"l"_s, u"ok"_s });
    QVERIFY(entry.hasConnections());
}

// Unknown codes are replaced, not rejected, unlike missing keys or wrong types. The unit
// "furlongs" becomes count, and "fortnight" becomes day in its own place, so the list keeps its
// length and holds day twice.
void TestBackendRecords::enumerationsFallBack()
{
    QJsonObject json = metricJson();
    json.insert(u"unit"_s, u"furlongs"_s);
    json.insert(u"granularities"_s, QJsonArray { u"day"_s, u"fortnight"_s });
    const auto metric = decode<MetricDescriptor>(json);
    QCOMPARE(metric.unit, MetricUnit::count);
    QCOMPARE(metric.granularities, (QList<Granularity> { Granularity::day, Granularity::day }));
}

// Both entries hold the same two metrics, so only their order can make them differ. The second
// check rules out an equality that is simply never true.
void TestBackendRecords::entriesDifferingInMetricOrderDiffer()
{
    QJsonObject other = metricJson();
    other.insert(u"id"_s, u"churn"_s);
    QJsonObject first = entryJson();
    first.insert(u"metrics"_s, QJsonArray { metricJson(), other });
    QJsonObject second = entryJson();
    second.insert(u"metrics"_s, QJsonArray { other, metricJson() });
    QVERIFY(decode<ConnectorEntry>(first) != decode<ConnectorEntry>(second));
    QCOMPARE(decode<ConnectorEntry>(first), decode<ConnectorEntry>(first));
}

// QSet relies on both qHash and ==, so the set sizes below test the two together: equal values
// must collapse into one element and differing ones must stay apart.
void TestBackendRecords::hashesFollowEquality()
{
    const ConnectorEntry entry = decode<ConnectorEntry>(entryJson());
    const ConnectorEntry copy = decode<ConnectorEntry>(entry.toJson());
    QCOMPARE(qHash(copy), qHash(entry));

    // An empty list is not an absent one, and the order of metrics counts.
    ConnectorEntry emptyKeywords = entry;
    emptyKeywords.keywords = QList<QString> {};
    ConnectorEntry twoMetrics = entry;
    MetricDescriptor churn = entry.metrics[0];
    churn.id = u"churn"_s;
    twoMetrics.metrics.append(churn);
    ConnectorEntry swapped = twoMetrics;
    swapped.metrics.swapItemsAt(0, 1);
    // Five values go in and four remain, because copy equals entry. The other three differ from it
    // and from one another.
    const QSet<ConnectorEntry> entries { entry, copy, emptyKeywords, twoMetrics, swapped };
    QCOMPARE(entries.size(), 4);

    ConnectorCategoryGroup group { u"payments"_s, u"Payments"_s, { entry } };
    ConnectorCategoryGroup renamed = group;
    renamed.label = u"Money"_s;
    QCOMPARE((QSet<ConnectorCategoryGroup> { group, group, renamed }).size(), 2);

    AuthField field { u"key"_s, u"Key"_s, u"text"_s, false, {}, {}, {}, {}, {} };
    AuthField withDefault = field;
    // Sets the optional to an empty string, which must still differ from a default that is not set
    // at all. With the repeated field collapsed, the set below holds three.
    withDefault.defaultValue = QString();
    AuthField withOptions = field;
    withOptions.options = QList<AuthFieldOption> { { u"a"_s, u"A"_s } };
    QCOMPARE((QSet<AuthField> { field, field, withDefault, withOptions }).size(), 3);

    const Integration integration { u"int_1"_s, u"stripe"_s, u"Shop"_s, u"ok"_s, u"••42"_s, {}, {}, { u"mrr"_s },
        { u"mrr"_s }, {}, {}, {}, u"2024-01-01T00:00:00.000Z"_s };
    Integration relabelled = integration;
    relabelled.accountLabel = u"Shop Ltd"_s;
    QCOMPARE((QSet<Integration> { integration, integration, relabelled }).size(), 2);

    const AccountUser user = decode<AccountUser>(userJson());
    AccountUser nameless = user;
    nameless.name.reset();
    // The decoded copy equals user and collapses into it, while the user whose name was reset
    // stays separate, which leaves two.
    QCOMPARE((QSet<AccountUser> { user, decode<AccountUser>(user.toJson()), nameless }).size(), 2);
}

// Every case here must fail the whole record: wire records have no per-element tolerance.
void TestBackendRecords::strictDecodingFails_data()
{
    // The record column names the decoder that strictDecodingFails looks up in its map, so a new
    // kind of record needs an entry there as well.
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");

    // Puts an intact entry before the altered one, so a decoder that skipped bad entries and kept
    // the good one would be caught. Undefined stands for removing the key, while Null writes an
    // explicit null; both must fail for connections.
    auto entryWith = [](const QString& key, const QJsonValue& value) {
        QJsonObject entry = entryJson();
        if (value.isUndefined())
            entry.remove(key);
        else
            entry.insert(key, value);
        return QJsonDocument(catalogueJson({ groupJson(u"g"_s, { entryJson(), entry }) })).toJson();
    };
    QTest::newRow("entry without connections") << u"catalogue"_s << entryWith(u"connections"_s, QJsonValue::Undefined);
    QTest::newRow("entry with null connections") << u"catalogue"_s << entryWith(u"connections"_s, QJsonValue::Null);
    QJsonObject noMethodology = metricJson();
    noMethodology.remove(u"methodology"_s);
    QTest::newRow("metric without methodology")
        << u"catalogue"_s << entryWith(u"metrics"_s, QJsonArray { noMethodology });
    // The text "yes" must not be converted to true. The rows for a numeric ok and a fractional
    // unread count ask for the same strictness.
    QTest::newRow("field whose required is text")
        << u"catalogue"_s
        << entryWith(
               u"fields"_s, QJsonArray { parseObject(R"({"key":"k","label":"K","type":"text","required":"yes"})") });
    QTest::newRow("alert type without methodology")
        << u"catalogue"_s
        << entryWith(u"notifications"_s,
               QJsonArray { parseObject(R"({"id":"t","kind":"event","label":"T","shortLabel":"T","severity":"info",)"
                                        R"("defaultEnabled":true,"userConfigurable":true,"minIntervalSeconds":0})") });
    QTest::newRow("status that is a number") << u"catalogue"_s << entryWith(u"status"_s, 3);

    // The value is a JSON string, so a check of the type alone would accept it; the decoder also
    // has to judge whether it is a URL.
    QTest::newRow("link url not a URL") << u"link"_s
                                        << QByteArray(R"({"url":"not a url","connectorId":"c","expiresIn":600})");
    QTest::newRow("link url empty") << u"link"_s << QByteArray(R"({"url":"","connectorId":"c","expiresIn":600})");
    QTest::newRow("link without expiresIn")
        << u"link"_s << QByteArray(R"({"url":"https://x.example/c","connectorId":"c"})");

    // params is required even when there is nothing to send, which is why queryEncodingAndEquality
    // expects an empty object to be written.
    QTest::newRow("query without params")
        << u"query"_s << QByteArray(R"({"integrationId":"i","metric":"m","range":"30d","series":true})");
    QTest::newRow("query param not text")
        << u"query"_s
        << QByteArray(R"({"integrationId":"i","metric":"m","range":"30d","series":true,"params":{"a":1}})");

    // The object grows in steps: first counts is missing, then counts is there without widgets.
    // toJson() turns it into bytes for each row, so later changes to me don't reach the rows
    // already added.
    QJsonObject me { { u"user"_s, userJson() } };
    QTest::newRow("me without counts") << u"me"_s << QJsonDocument(me).toJson();
    me.insert(u"counts"_s, parseObject(R"({"integrations":2})"));
    QTest::newRow("counts without widgets") << u"me"_s << QJsonDocument(me).toJson();
    QJsonObject user = userJson();
    user.remove(u"email"_s);
    QTest::newRow("user without email") << u"user"_s << QJsonDocument(user).toJson();
    QTest::newRow("ok that is a number") << u"ok"_s << QByteArray(R"({"ok":1})");
    QTest::newRow("ok absent") << u"ok"_s << QByteArray(R"({})");
    QTest::newRow("unread fractional") << u"unread"_s << QByteArray(R"({"unread":1.5})");
    QTest::newRow("integration without createdAt")
        << u"integration"_s
        << QByteArray(R"({"id":"i","provider":"p","label":"l","status":"ok","credentialHint":"…1234",)"
                      R"("enabledMetrics":[],"availableMetrics":[]})");
    QTest::newRow("token reply without user") << u"token"_s << QByteArray(R"({"token":"t"})");
}

void TestBackendRecords::strictDecodingFails()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    const JsonReader r = JsonReader::parse(json);
    // The lambdas capture r by reference, which holds because the map and the reader both live
    // until the end of this function.
    const std::map<QString, std::function<void()>> decoders {
        { u"catalogue"_s, [&] { ConnectorCatalogue::fromJson(r); } },
        { u"link"_s, [&] { ConnectLink::fromJson(r); } },
        { u"query"_s, [&] { MetricQueryRequest::fromJson(r); } },
        { u"me"_s, [&] { MeResponse::fromJson(r); } },
        { u"user"_s, [&] { AccountUser::fromJson(r); } },
        { u"ok"_s, [&] { OKResponse::fromJson(r); } },
        { u"unread"_s, [&] { AlertUnreadResponse::fromJson(r); } },
        { u"integration"_s, [&] { Integration::fromJson(r); } },
        { u"token"_s, [&] { DesktopTokenResponse::fromJson(r); } },
    };
    // An unknown record name makes at() throw std::out_of_range. That is not a DecodingError, so a
    // mistyped row fails instead of passing by accident.
    QVERIFY_THROWS_EXCEPTION(DecodingError, decoders.at(record)());
}

void TestBackendRecords::linkAndStatusDecode()
{
    const auto link = decode<ConnectLink>(
        parseObject(R"({"url":"https://app.example/connect/abc?x=1","connectorId":"stripe","expiresIn":600})"));
    QCOMPARE(link.url, QUrl(u"https://app.example/connect/abc?x=1"_s));
    QCOMPARE(link.expiresIn, 600);
    // An explicit null for an optional key reads as absent, whereas null for the required
    // connections list is an error.
    const auto status = decode<ConnectStatus>(parseObject(R"({"state":"connected","integrationId":null})"));
    QVERIFY(status.isConnected());
    QVERIFY(!status.integrationId);
}

// Covers three kinds of input at once: accountLabel is null, lastSyncedAt is missing, and "extra"
// is a key the record doesn't know. The first two are both left out when written, and the unknown
// key doesn't stop decoding.
void TestBackendRecords::integrationRoundTrips()
{
    const auto json = parseObject(
        R"({"id":"int_1","provider":"stripe","label":"Shop","status":"auth_failed",)"
        R"("credentialHint":"…42","accountLabel":null,"accountCurrency":"EUR","enabledMetrics":["mrr"],)"
        R"("availableMetrics":["mrr","churn"],"lastErrorCode":"expired","createdAt":"2025-01-01T00:00:00.000Z",)"
        R"("extra":true})");
    const auto integration = decode<Integration>(json);
    QVERIFY(!integration.accountLabel);
    QCOMPARE(integration.accountCurrency, u"EUR"_s);
    QCOMPARE(integration.availableMetrics, (QList<QString> { u"mrr"_s, u"churn"_s }));
    const QJsonObject written = integration.toJson();
    QVERIFY(!written.contains(u"accountLabel"_s) && !written.contains(u"lastSyncedAt"_s));
    QCOMPARE(decode<Integration>(written), integration);
}

void TestBackendRecords::queryFromWidget_data()
{
    QTest::addColumn<TimeRange>("range");
    QTest::addColumn<ChartKind>("chart");
    QTest::addColumn<QString>("rangeText");
    QTest::addColumn<QString>("granularity");
    QTest::addColumn<bool>("series");
    // In these rows only ChartKind::none turns the series off. The granularity follows from the
    // range, for example hour for 24h and week for 90d.
    QTest::newRow("day, no chart") << TimeRange::day << ChartKind::none << u"24h"_s << u"hour"_s << false;
    QTest::newRow("week, bars") << TimeRange::week << ChartKind::bars << u"7d"_s << u"day"_s << true;
    QTest::newRow("month, sparkline") << TimeRange::month << ChartKind::sparkline << u"30d"_s << u"day"_s << true;
    QTest::newRow("quarter, split") << TimeRange::quarter << ChartKind::split << u"90d"_s << u"week"_s << true;
    QTest::newRow("year, pie") << TimeRange::year << ChartKind::pie << u"12m"_s << u"month"_s << true;
}

void TestBackendRecords::queryFromWidget()
{
    QFETCH(TimeRange, range);
    QFETCH(ChartKind, chart);
    NotchWidget widget;
    widget.id = u"w1"_s;
    widget.integrationId = u"int_1"_s;
    widget.metric = u"mrr"_s;
    widget.range = range;
    widget.chart = chart;
    widget.granularity = Granularity::hour; // never read: the range decides
    widget.params = { { u"b"_s, u"2"_s }, { u"a"_s, u"1"_s } };
    const auto query = MetricQueryRequest::fromWidget(widget);
    QCOMPARE(query.integrationId, u"int_1"_s);
    QCOMPARE(query.metric, u"mrr"_s);
    QTEST(query.range, "rangeText");
    // value_or turns a missing granularity into an empty string, so the row fails with a readable
    // mismatch instead of reading an empty optional.
    QTEST(query.granularity.value_or(QString()), "granularity");
    QTEST(query.series, "series");
    QCOMPARE(query.params, widget.params);
    QVERIFY(query.toJson().contains(u"granularity"_s));

    // Only the range is set, so the other members keep their defaults. A key left out of the JSON
    // would give an undefined value and fail these comparisons.
    NotchWidget bare;
    bare.range = range;
    const auto empty = MetricQueryRequest::fromWidget(bare);
    QCOMPARE(empty.toJson().value(u"integrationId"_s), QJsonValue(u""_s));
    QCOMPARE(empty.toJson().value(u"metric"_s), QJsonValue(u""_s));
}

void TestBackendRecords::queryEncodingAndEquality()
{
    MetricQueryRequest query { u"int_1"_s, u"mrr"_s, u"day"_s, u"30d"_s, true, {} };
    const QJsonObject written = query.toJson();
    QCOMPARE(written.value(u"params"_s), QJsonValue(QJsonObject {}));
    QCOMPARE(written.value(u"granularity"_s), QJsonValue(u"day"_s));
    QCOMPARE(decode<MetricQueryRequest>(written), query);

    // A missing granularity and a null one both decode to an unset optional, and an unset one is
    // not written back.
    const auto withoutGranularity = decode<MetricQueryRequest>(
        parseObject(R"({"integrationId":"i","metric":"m","range":"7d","series":false,"params":{}})"));
    QVERIFY(!withoutGranularity.granularity);
    QVERIFY(!withoutGranularity.toJson().contains(u"granularity"_s));
    const auto nullGranularity = decode<MetricQueryRequest>(parseObject(
        R"({"integrationId":"i","metric":"m","granularity":null,"range":"7d","series":false,"params":{}})"));
    QVERIFY(!nullGranularity.granularity);

    // The same two parameters are inserted in opposite orders, so equality has to depend on the
    // content alone. Changing b from 2 to 3 then makes the requests differ.
    MetricQueryRequest ab = query, ba = query;
    ab.params.insert(u"a"_s, u"1"_s);
    ab.params.insert(u"b"_s, u"2"_s);
    ba.params.insert(u"b"_s, u"2"_s);
    ba.params.insert(u"a"_s, u"1"_s);
    QCOMPARE(ab, ba);
    ba.params[u"b"_s] = u"3"_s;
    QVERIFY(ab != ba);
    MetricQueryRequest noGranularity = query;
    noGranularity.granularity.reset();
    QVERIFY(noGranularity != query);
}

void TestBackendRecords::requestBodies()
{
    // The whole object is compared, so an unset optional written as null would fail: only ids
    // appears here, and only upToSeq in the next check.
    QCOMPARE(MarkReadRequest({ std::nullopt, QList<QString> { u"a"_s, u"b"_s } }).toJson(),
        (QJsonObject { { u"ids"_s, QJsonArray { u"a"_s, u"b"_s } } }));
    QCOMPARE(MarkReadRequest({ 42, std::nullopt }).toJson(), (QJsonObject { { u"upToSeq"_s, 42 } }));
    QCOMPARE(EmptyBody {}.toJson(), QJsonObject {});
    const MetricQueryRequest q { u"i"_s, u"m"_s, u"hour"_s, u"24h"_s, false, {} };
    const QJsonObject batch = MetricBatchBody { { q, q } }.toJson();
    QCOMPARE(batch.keys(), QStringList { u"requests"_s });
    // The two equal queries must both survive; a batch doesn't merge duplicates.
    QCOMPARE(decode<MetricBatchBody>(batch).requests, (QList<MetricQueryRequest> { q, q }));
}

void TestBackendRecords::accountRecords()
{
    QJsonObject user = userJson();
    user.insert(u"name"_s, QJsonValue::Null);
    // "plan" is a key the reply doesn't know and must be ignored, and the null name set above must
    // decode as absent and stay out of the output.
    QJsonObject me { { u"user"_s, user }, { u"counts"_s, parseObject(R"({"integrations":2,"widgets":7})") },
        { u"plan"_s, u"pro"_s } };
    const auto reply = decode<MeResponse>(me);
    QVERIFY(!reply.user.name);
    QCOMPARE(reply.user.email, u"ada@example.com"_s);
    QCOMPARE(reply.counts.widgets, 7);
    QVERIFY(!reply.toJson().value(u"user"_s).toObject().contains(u"name"_s));
    QCOMPARE(decode<MeResponse>(reply.toJson()), reply);

    const auto token
        = decode<DesktopTokenResponse>(QJsonObject { { u"token"_s, u"dev_abc"_s }, { u"user"_s, userJson() } });
    QCOMPARE(token.token, u"dev_abc"_s);
    QCOMPARE(token.user.name, u"Ada"_s);
    QCOMPARE(decode<OKResponse>(parseObject(R"({"ok":false})")).ok, false);
    QCOMPARE(decode<AlertUnreadResponse>(parseObject(R"({"unread":3})")).unread, 3);
}

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestBackendRecords)
#include "tst_backend_records.moc"
