/*
 * Checks how custom app records are decoded, written back and worded: manifests with their error
 * messages, metric shapes, grant texts, consent sentences, allowed hosts and content digests.
 * Manifest cases start from the JSON that the fixture builds, change one or a few values, turn it
 * back into bytes and pass it to the decoder or, for hosts, write it to a folder for the loaders.
 * Failures are compared as exact message text, so a reworded message breaks these tests. Each test
 * builds its own records and shares no state with the others, so they can run alone or in any
 * order.
 */
#include "runtime/apps/app_folder.h"
#include "runtime/apps/connector_folder.h"
#include "runtime/apps/connector_grants.h"
#include "runtime/apps/connector_manifest.h"
#include "runtime/apps/plugin_digest.h"
#include "runtime/apps/plugin_registry.h"

#include "runtime/custom_app_fixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Malformed text gives an empty object here instead of an error, so a typo in a row's JSON shows
// up as a failed decode or comparison later on.
QJsonObject parse(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

// Sets `value` at a path of keys and array positions inside `root`.
QJsonValue setAt(QJsonValue root, const QVariantList& path, const QJsonValue& value)
{
    // End of the recursion. An empty path therefore replaces the whole root with the value, which
    // fallbacksAndDefaults uses to decode a manifest as it stands.
    if (path.isEmpty())
        return value;
    const QVariantList rest = path.mid(1);
    // The type of the path element picks the container: an int means an array position, anything
    // else is read as an object key. In { "metrics", 0, "unit" } the 0 has to stay an int.
    if (path.first().typeId() == QMetaType::Int) {
        QJsonArray array = root.toArray();
        const int i = path.first().toInt();
        // The position must already exist, because writing past the end of a QJsonArray is not
        // allowed. The array is a copy, so each level has to return its changed copy for the level
        // above to store.
        array[i] = setAt(array.at(i), rest, value);
        return array;
    }
    QJsonObject object = root.toObject();
    const QString key = path.first().toString();
    // Undefined as the value means "leave this key out", and only the last key of the path is
    // removed. Null is different: the key stays, holding null, and the decoder reports that with
    // another message.
    if (rest.isEmpty() && value.isUndefined())
        object.remove(key);
    else
        object[key] = setAt(object.value(key), rest, value);
    return object;
}

// For manifests that should decode. An exception from the decoder is not caught here, so a
// manifest that is refused by mistake fails the calling test.
ConnectorManifest decodeWith(const QVariantList& path, const QJsonValue& value)
{
    const QJsonObject manifest = setAt(test::appManifest(u"app"_s), path, value).toObject();
    return ConnectorManifest::decode(QJsonDocument(manifest).toJson());
}

// Gives the text shown for a manifest that fails to decode, or a null string when decoding
// succeeds. A row that expects a message thus also fails if the decoder becomes too lenient.
QString messageFor(const QByteArray& bytes)
{
    try {
        ConnectorManifest::decode(bytes);
    } catch (const std::exception& error) {
        return manifestErrorMessage(error);
    }
    return {};
}

QString messageWith(const QVariantList& path, const QJsonValue& value)
{
    return messageFor(QJsonDocument(setAt(test::appManifest(u"app"_s), path, value).toObject()).toJson());
}

// The lists become sets, so order and duplicates in the arguments have no effect on comparisons.
ConnectorGrants grants(QStringList hosts, QStringList credentials, QStringList secrets)
{
    return { QSet<QString>(hosts.begin(), hosts.end()), QSet<QString>(credentials.begin(), credentials.end()),
        QSet<QString>(secrets.begin(), secrets.end()) };
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is no test itself: it runs first
// and fills a table, and the slot of the same name then runs once per row, reading the columns by
// name with QFETCH. Column names and types must match between the two.
class TestCustomAppRecords : public QObject {
    Q_OBJECT
private slots:
    // Each row spoils one spot in the fixture manifest. A missing key is reported by its own name
    // alone, such as "unit", while a wrong type or a null is reported with its full path, such as
    // "metrics.Index 0.unit".
    void manifestFailures_data()
    {
        const QJsonValue absent = QJsonValue(QJsonValue::Undefined);
        const QJsonValue null = QJsonValue(QJsonValue::Null);
        QTest::addColumn<QVariantList>("path");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing id") << QVariantList { u"id"_s } << absent << u"manifest.json is missing \"id\"."_s;
        QTest::newRow("missing entry, no default")
            << QVariantList { u"entry"_s } << absent << u"manifest.json is missing \"entry\"."_s;
        QTest::newRow("metric unit: key alone")
            << QVariantList { u"metrics"_s, 0, u"unit"_s } << absent << u"manifest.json is missing \"unit\"."_s;
        // Replaces the whole format object with one that has every key but the suffix, so that the
        // suffix is the key reported.
        QTest::newRow("format without suffix")
            << QVariantList { u"metrics"_s, 0, u"format"_s }
            << QJsonValue(QJsonObject { { u"decimals"_s, 0 }, { u"compact"_s, true }, { u"prefix"_s, u""_s } })
            << u"manifest.json is missing \"suffix\"."_s;
        QTest::newRow("auth field without required")
            << QVariantList { u"auth"_s, 0, u"required"_s } << absent << u"manifest.json is missing \"required\"."_s;
        QTest::newRow("metrics is an object") << QVariantList { u"metrics"_s } << QJsonValue(QJsonObject {})
                                              << u"manifest.json has the wrong type for \"metrics\"."_s;
        QTest::newRow("unit is a number") << QVariantList { u"metrics"_s, 0, u"unit"_s } << QJsonValue(3)
                                          << u"manifest.json has the wrong type for \"metrics.Index 0.unit\"."_s;
        QTest::newRow("scalar with a string compare")
            << QVariantList { u"metrics"_s, 0, u"shape"_s, u"compare"_s } << QJsonValue(u"yes"_s)
            << u"manifest.json has the wrong type for \"metrics.Index 0.shape.compare\"."_s;
        QTest::newRow("interval as text") << QVariantList { u"refreshIntervalSeconds"_s } << QJsonValue(u"60"_s)
                                          << u"manifest.json has the wrong type for \"refreshIntervalSeconds\"."_s;
        QTest::newRow("null auth") << QVariantList { u"auth"_s } << null
                                   << u"manifest.json has no value for \"auth\"."_s;
        QTest::newRow("null host") << QVariantList { u"allowedHosts"_s, 0 } << null
                                   << u"manifest.json has no value for \"allowedHosts.Index 0\"."_s;
        // 1500.5 is a JSON number, so this is no wrong type in the sense of the rows above; it
        // gets the general message, which names no key.
        QTest::newRow("fractional timeout")
            << QVariantList { u"timeoutMs"_s } << QJsonValue(1500.5) << u"manifest.json could not be read."_s;
        QTest::newRow("name before entry")
            << QVariantList { u"name"_s } << absent << u"manifest.json is missing \"name\"."_s;
    }
    void manifestFailures()
    {
        QFETCH(QVariantList, path);
        QFETCH(QJsonValue, value);
        QFETCH(QString, message);
        QCOMPARE(messageWith(path, value), message);
    }

    // With both "entry" and "name" gone, only "name" is reported: decoding stops at the first
    // failure, and the order in which keys are read decides which one that is. Reordering the
    // reads changes what users see.
    void declarationOrderDecidesTheFirstFailure()
    {
        QJsonObject manifest = test::appManifest(u"app"_s);
        manifest.remove(u"entry"_s);
        manifest.remove(u"name"_s);
        QCOMPARE(messageFor(QJsonDocument(manifest).toJson()), u"manifest.json is missing \"name\"."_s);
        // Text that is not JSON gets the general message, whereas an exception that did not come
        // from decoding keeps its own text.
        QCOMPARE(messageFor("{ not json"), u"manifest.json could not be read."_s);
        QCOMPARE(manifestErrorMessage(std::runtime_error("disk on fire")), u"disk on fire"_s);
    }

    void fallbacksAndDefaults()
    {
        const ConnectorManifest plain = decodeWith({}, QJsonValue(test::appManifest(u"app"_s)));
        QCOMPARE(plain.displayVersion(), u"1.0.0"_s);
        QVERIFY(plain.knownHostCredentials().isEmpty());
        QVERIFY(!plain.hostCredentials);
        // Null is accepted for this key and counts as no credentials, unlike "auth", where null is
        // an error.
        QVERIFY(decodeWith({ u"hostCredentials"_s }, QJsonValue::Null).knownHostCredentials().isEmpty());

        const ConnectorManifest credentials = decodeWith(
            { u"hostCredentials"_s }, QJsonArray { u"claude_code_oauth"_s, u"github_token"_s, u"unknown"_s });
        // Unrecognised names are kept in place as unknown instead of being dropped or refused, so
        // three names give three entries. Only knownHostCredentials() filters them out, leaving
        // one.
        QCOMPARE(*credentials.hostCredentials,
            (QList<HostCredential> {
                HostCredential::claudeCodeOAuth, HostCredential::unknown, HostCredential::unknown }));
        QCOMPARE(credentials.knownHostCredentials(), QList<HostCredential> { HostCredential::claudeCodeOAuth });

        // An unrecognised field type does not make the manifest fail; it decodes to unknown.
        QCOMPARE(
            decodeWith({ u"auth"_s, 0, u"type"_s }, u"passcode"_s).auth[0].type, ConnectorAuthField::Kind::unknown);
        // "Secret" with a capital must still be treated as a secret, so that a differently written
        // type does not turn the field into an ordinary one.
        QVERIFY(decodeWith({ u"auth"_s, 0, u"type"_s }, u"Secret"_s).auth[0].isSecret());
        QVERIFY(!decodeWith({ u"auth"_s, 0, u"type"_s }, u"string"_s).auth[0].isSecret());
        // An unrecognised unit text falls back to count, while a missing unit or one that is not
        // text is an error in manifestFailures.
        QCOMPARE(decodeWith({ u"metrics"_s, 0, u"unit"_s }, u"percent"_s).metrics[0].unit, MetricUnit::count);

        // The interval has a floor of 60 seconds: 30 and -5 both become 60, and 900 passes
        // unchanged.
        QCOMPARE(decodeWith({ u"refreshIntervalSeconds"_s }, 30).refreshInterval(), 60.0);
        QCOMPARE(decodeWith({ u"refreshIntervalSeconds"_s }, -5).refreshInterval(), 60.0);
        QCOMPARE(decodeWith({ u"refreshIntervalSeconds"_s }, 900).refreshInterval(), 900.0);

        const ConnectorManifest empty = decodeWith({ u"metrics"_s }, QJsonArray {}); // and no hosts below
        QVERIFY(empty.metrics.isEmpty());
        QVERIFY(decodeWith({ u"allowedHosts"_s }, QJsonArray {}).allowedHosts.isEmpty());
    }

    // Credentials are needed when there is at least one auth field and the mode is not "none". A
    // missing or unrecognised mode counts as needing them, and "api_key" without a field does not.
    void needsCredentials_data()
    {
        QTest::addColumn<QJsonValue>("authMode");
        QTest::addColumn<bool>("withField");
        QTest::addColumn<bool>("needs");
        QTest::newRow("no mode, a field") << QJsonValue(QJsonValue::Undefined) << true << true;
        QTest::newRow("none, a field") << QJsonValue(u"none"_s) << true << false;
        QTest::newRow("api_key, a field") << QJsonValue(u"api_key"_s) << true << true;
        QTest::newRow("unknown mode, a field") << QJsonValue(u"oauth"_s) << true << true;
        QTest::newRow("api_key, no field") << QJsonValue(u"api_key"_s) << false << false;
    }
    void needsCredentials()
    {
        QFETCH(QJsonValue, authMode);
        QFETCH(bool, withField);
        QFETCH(bool, needs);
        QJsonObject manifest = setAt(test::appManifest(u"app"_s), { u"authMode"_s }, authMode).toObject();
        if (!withField)
            manifest[u"auth"_s] = QJsonArray {};
        QCOMPARE(ConnectorManifest::decode(QJsonDocument(manifest).toJson()).needsCredentials(), needs);
    }

    void shapes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<ConnectorMetricShape>("shape");
        QTest::addColumn<QString>("kind");
        using S = ConnectorMetricShape;
        // With only the kind given, a series has no granularities and compare defaults to true.
        QTest::newRow("series, kind only")
            << QByteArray(R"({"kind":"series"})") << S { S::Series { {}, true } } << u"series"_s;
        QTest::newRow("total") << QByteArray(R"({"kind":"total","granularities":["week"],"compare":false})")
                               << S { S::Total { { Granularity::week }, false } } << u"total"_s;
        QTest::newRow("list, default limit") << QByteArray(R"({"kind":"list"})") << S { S::List { 10 } } << u"list"_s;
        QTest::newRow("list, limit") << QByteArray(R"({"kind":"list","limit":3})") << S { S::List { 3 } } << u"list"_s;
        // Kinds are matched with their exact case. An unmatched kind keeps its original text, so
        // kind() and the written JSON still carry "Series".
        QTest::newRow("capital Series") << QByteArray(R"({"kind":"Series"})") << S { S::Unknown { u"Series"_s } }
                                        << u"Series"_s;
        // An unrecognised granularity is replaced by day and not skipped, so "day" and "fortnight"
        // give two day entries.
        QTest::newRow("unknown granularity")
            << QByteArray(R"({"kind":"series","granularities":["day","fortnight"]})")
            << S { S::Series { { Granularity::day, Granularity::day }, true } } << u"series"_s;
        // The limit here is text, which would be the wrong type for a number. The row passes
        // because a scalar does not read that key.
        QTest::newRow("scalar ignores its extras")
            << QByteArray(R"({"kind":"scalar","compare":true,"limit":"x"})") << S { S::Scalar {} } << u"scalar"_s;
    }
    void shapes()
    {
        QFETCH(QByteArray, json);
        QFETCH(ConnectorMetricShape, shape);
        QFETCH(QString, kind);
        const ConnectorMetricShape decoded = ConnectorMetricShape::fromJson(JsonReader(parse(json)));
        QCOMPARE(decoded, shape);
        QCOMPARE(decoded.kind(), kind);
        // Compares with the expected shape after writing and reading again, so values filled in as
        // defaults must survive too: a list without a limit becomes 10 and must still be 10
        // afterwards.
        QCOMPARE(ConnectorMetricShape::fromJson(JsonReader(decoded.toJson())), shape);
    }

    void manifestRoundTrips()
    {
        QJsonObject source = test::appManifest(u"app"_s);
        source[u"version"_s] = u"2.1.0"_s;
        source[u"authMode"_s] = u"api_key"_s;
        source[u"icon"_s] = QJsonObject { { u"type"_s, u"emoji"_s }, { u"value"_s, u"📈"_s } };
        source[u"hostCredentials"_s] = QJsonArray { u"claude_code_oauth"_s };
        const ConnectorManifest manifest = ConnectorManifest::decode(QJsonDocument(source).toJson());
        QCOMPARE(manifest.displayVersion(), u"2.1.0"_s);
        // The round trip compares decoded records, not bytes, so key order and spacing in the
        // source do not matter.
        QCOMPARE(ConnectorManifest::fromJson(JsonReader(manifest.toJson())), manifest);
        // This test sets no author, and the key must then be left out altogether; contains() would
        // also be true for a key holding null.
        QVERIFY(!manifest.toJson().contains(u"author"_s));
    }

    // Sets have no dependable order, so names are sorted when written. Without that, equal grants
    // could give different texts.
    void grantsSerializeSorted()
    {
        QCOMPARE(ConnectorGrants::none().serialized(), u"g1|hosts:|cred:|auth:"_s);
        QCOMPARE(parseGrants(u"g1|hosts:|cred:|auth:"_s), ConnectorGrants::none());
        const ConnectorGrants g = grants({ u"b"_s, u"a"_s }, { u"claude_code_oauth"_s }, { u"token"_s, u"Key"_s });
        QCOMPARE(g.serialized(), u"g1|hosts:a,b|cred:claude_code_oauth|auth:Key,token"_s);
        QCOMPARE(parseGrants(g.serialized()), g);
    }

    void parsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<ConnectorGrants>>("parsed");
        // Text without the exact "g1" tag gives no value at all, which is not the same as grants
        // that are empty: "g1" alone parses to none().
        QTest::newRow("empty text") << u""_s << std::optional<ConnectorGrants>();
        QTest::newRow("legacy word") << u"approved"_s << std::optional<ConnectorGrants>();
        QTest::newRow("other tag") << u"G1|hosts:a"_s << std::optional<ConnectorGrants>();
        QTest::newRow("tag alone") << u"g1"_s << std::optional(ConnectorGrants::none());
        // The gap between the two commas is dropped, giving hosts a and b. The second hosts part
        // is ignored, so c is not granted.
        QTest::newRow("first hosts wins, parts in any order")
            << u"g1|auth:k|hosts:a,,b|hosts:c"_s << std::optional(grants({ u"a"_s, u"b"_s }, {}, { u"k"_s }));
        // The host keeps its leading blank and its capital, and the part named x is skipped
        // without failing the parse.
        QTest::newRow("no trimming or case change")
            << u"g1|hosts: A|x:y"_s << std::optional(grants({ u" A"_s }, {}, {}));
    }
    void parsing()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<ConnectorGrants>, parsed);
        QCOMPARE(parseGrants(text), parsed);
    }

    // Hosts are put in lower case, and the unrecognised credential "other" is left out. The secret
    // "token" is not set here; it comes from the fixture manifest.
    void requiredGrantsFromTheManifest()
    {
        QJsonObject source = test::appManifest(u"app"_s);
        source[u"allowedHosts"_s] = QJsonArray { u"API.Example.com"_s, u"cdn.example.com"_s };
        source[u"hostCredentials"_s] = QJsonArray { u"claude_code_oauth"_s, u"other"_s };
        const ConnectorManifest manifest = ConnectorManifest::decode(QJsonDocument(source).toJson());
        QCOMPARE(requiredGrants(manifest),
            grants({ u"api.example.com"_s, u"cdn.example.com"_s }, { u"claude_code_oauth"_s }, { u"token"_s }));
    }

    // A host holding "," does not survive its stored text, so the app stays modified even right
    // after it was allowed; kept as stored approvals have always been read.
    void separatorsInAHostNeverRoundTrip()
    {
        // The comma inside the name is read back as a separator, which gives the two hosts "a" and
        // "b.example", and neither equals the one wanted.
        const ConnectorGrants wanted = grants({ u"a,b.example"_s }, {}, {});
        QVERIFY(!parseGrants(wanted.serialized())->covers(wanted));
        // An empty name is written as nothing after "auth:", the same text as having no secrets,
        // so it is gone after parsing.
        QVERIFY(!parseGrants(grants({}, {}, { u""_s }).serialized())->covers(grants({}, {}, { u""_s })));
    }

    void additionsAndConsent()
    {
        const ConnectorGrants old = grants({ u"a.example"_s, u"gone.example"_s }, {}, { u"token"_s });
        // Phrases are asked of the new grants and list only what the old ones lack. Dropping
        // gone.example and token is therefore no addition and needs no consent.
        QVERIFY(grants({ u"a.example"_s }, {}, {}).additionPhrases(old).isEmpty());
        QVERIFY(old.covers(grants({ u"a.example"_s }, {}, { u"token"_s })));

        const ConnectorGrants wider = grants({ u"z.example"_s, u"b.example"_s, u"a.example"_s },
            { u"claude_code_oauth"_s, u"unknown"_s, u"raw"_s }, { u"token"_s, u"team"_s });
        QVERIFY(!old.covers(wider));
        // Only b.example, z.example and team are new among hosts and secrets. Credentials are
        // ordered by their displayed wording, not their stored names: "an unknown credential",
        // "raw", "your Claude Code sign-in", although claude_code_oauth sorts first as a name. A
        // credential without its own wording, such as raw, is shown as it is.
        QCOMPARE(wider.additionPhrases(old),
            (QStringList { u"reach b.example, z.example"_s,
                u"use an unknown credential, raw, your Claude Code sign-in"_s, u"ask you for team"_s }));

        const ConnectorGrants credentialAndKey
            = grants({ u"a.example"_s }, { u"claude_code_oauth"_s }, { u"token"_s, u"org"_s });
        // The host is already granted, so there is no "reach" phrase: a kind with nothing new adds
        // no entry to the list.
        const QStringList phrases = credentialAndKey.additionPhrases(old);
        QCOMPARE(phrases, (QStringList { u"use your Claude Code sign-in"_s, u"ask you for org"_s }));
        // The joining depends on the number of phrases: one stands alone, two are joined by "and",
        // three take commas with one before "and". An empty list gets a different sentence
        // altogether.
        QCOMPARE(consentSentence(phrases),
            u"This app now wants to use your Claude Code sign-in and ask you for org. It will not run until you allow that."_s);
        QCOMPARE(consentSentence({ u"reach a"_s, u"use b"_s, u"ask you for c"_s }),
            u"This app now wants to reach a, use b, and ask you for c. It will not run until you allow that."_s);
        QCOMPARE(consentSentence({ u"reach a"_s }),
            u"This app now wants to reach a. It will not run until you allow that."_s);
        QCOMPARE(consentSentence({}), u"This app asks for more access than you enabled it with."_s);
    }

    // Hosts are names and address literals: anything else could name a local socket or carry more
    // than a host. Checked where the manifest loads, for apps and plugins alike.
    void allowedHosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("shown"); // in the message
        const auto honest = [](const char* row, const QString& host) { QTest::newRow(row) << host << true << host; };
        // The message shows the host unchanged unless a third argument says otherwise, which is
        // needed where control characters are escaped or long text is shortened.
        const auto hostile = [](const char* row, const QString& host, std::optional<QString> shown = {}) {
            QTest::newRow(row) << host << false << shown.value_or(host);
        };
        honest("name", u"api.example.com"_s);
        honest("capitals", u"API.Example.COM"_s);
        honest("one label", u"localhost"_s);
        honest("final dot", u"api.example.com."_s);
        honest("underscore and hyphen", u"my_host-1.example"_s);
        honest("punycode", u"xn--bcher-kva.example"_s);
        honest("digits first", u"1password.com"_s);
        honest("label of 63", QString(63, u'a') + u".example"_s);
        // 61 + 63 + 63 + 63 letters and three dots make exactly 253, the longest name accepted,
        // with no label above 63.
        honest("name of 253",
            QString(61, u'a') + u'.' + QString(63, u'b') + u'.' + QString(63, u'c') + u'.' + QString(63, u'd'));
        honest("IPv4", u"203.0.113.7"_s);
        honest("IPv4 loopback", u"127.0.0.1"_s);
        // A name to the resolver (127.0.0.2 to getaddrinfo): the proxy and the fence judge where it leads.
        honest("digits alone", u"2130706434"_s);
        honest("IPv6", u"2001:db8::1"_s);
        honest("IPv6 loopback", u"::1"_s);
        honest("IPv6 in brackets", u"[2001:DB8::1]"_s);
        honest("IPv4-mapped IPv6", u"::ffff:203.0.113.7"_s);
        honest("IPv6 with a zone", u"fe80::1%eth0"_s);

        hostile("empty", u""_s);
        hostile("a dot alone", u"."_s);
        hostile("X11 socket", u"/tmp/.X11-unix/X0"_s);
        hostile("session bus", u"/run/user/1000/bus"_s);
        hostile("relative path", u"run/bus"_s);
        hostile("abstract socket", u"@foo"_s);
        // Control characters appear in the message as a backslash, "u" and four hex digits, so the
        // reader can see what is wrong with the entry.
        hostile("abstract socket, NUL", QChar(0) + u"foo"_s, u"\\u0000foo"_s);
        hostile("URL", u"https://a.com"_s);
        hostile("URL without scheme", u"//a.com"_s);
        hostile("host and path", u"a.com/x"_s);
        hostile("port", u"a.com:443"_s);
        hostile("IPv4 and port", u"203.0.113.7:443"_s);
        hostile("IPv6 and port", u"[::1]:443"_s);
        hostile("leading blank", u" a.com"_s);
        hostile("trailing blank", u"a.com "_s);
        hostile("blank inside", u"a .com"_s);
        hostile("tab", u"a.com\t"_s, u"a.com\\u0009"_s);
        hostile("newline", u"a.com\nb.com"_s, u"a.com\\u000ab.com"_s);
        hostile("wildcard", u"*.example.com"_s);
        hostile("user", u"me@a.com"_s);
        hostile("empty label", u"a..com"_s);
        hostile("leading dot", u".a.com"_s);
        hostile("two final dots", u"a.com.."_s);
        hostile("label of 64", QString(64, u'a') + u".example"_s);
        // One letter more than the accepted name makes 254. Every label is still within 63, so
        // only the total length can cause the refusal.
        hostile("name of 254",
            QString(62, u'a') + u'.' + QString(63, u'b') + u'.' + QString(63, u'c') + u'.' + QString(63, u'd'),
            QString(40, u'a') + u"\u2026"_s + QString(40, u'd'));
        // Long entries are shortened in the message.
        hostile("path of 120", u'/' + QString(119, u'a'));
        // 120 characters are shown in full. At 121 the message keeps the first 40 (the slash and
        // 39 letters) and the last 40 (39 letters and the b), with an ellipsis between them.
        hostile("path of 121", u'/' + QString(119, u'a') + u'b',
            u'/' + QString(39, u'a') + u"\u2026"_s + QString(39, u'a') + u'b');
        hostile("not ASCII", u"b\u00fccher.example"_s);
        // Brackets are accepted around an IPv6 address only, and a zone may be a plain name like
        // eth0 but not contain a path.
        hostile("IPv4 in brackets", u"[127.0.0.1]"_s);
        hostile("name in brackets", u"[a.com]"_s);
        hostile("IPv6 with a path in the zone", u"fe80::1%/tmp/x"_s);
    }
    void allowedHosts()
    {
        QFETCH(QString, host);
        QFETCH(bool, accepted);
        QFETCH(QString, shown);
        // Built for each row but compared only when the host should be refused; accepted rows
        // expect an empty string.
        const QString refusal
            = u"manifest.json has \""_s + shown + u"\" in \"allowedHosts\", which is not a host name or IP address."_s;
        QTemporaryDir dir;
        QJsonObject app = test::appManifest(u"app"_s);
        // The tested host comes after a good one, so the check must go through the whole list and
        // name the entry at fault, not the first.
        app[u"allowedHosts"_s] = QJsonArray { u"api.example.com"_s, host };
        const auto loaded = loadConnectorFolder(u"app"_s, test::writeAppFolder(dir.path(), u"app"_s, app));
        QCOMPARE(loaded ? QString() : loaded.error(), accepted ? QString() : refusal);

        QJsonObject plugin = test::pluginManifest(u"Stars"_s);
        plugin[u"allowedHosts"_s] = QJsonArray { host };
        // The two loaders report a refusal differently. An app folder gives an error in place of a
        // result, while a plugin must still load and carries the same text as the reason in its
        // state.
        const auto stars = PluginRegistry::load(test::writeAppFolder(dir.path(), u"stars"_s, plugin), {});
        QVERIFY(stars);
        QCOMPARE(stars->state.reason(), accepted ? QString() : refusal);
    }

    void digest_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("digest");
        // The expected digests are fixed values, so any change in how the digest is computed fails
        // here, even one that stays consistent with itself.
        QTest::newRow("abc and empty") << QByteArray("abc") << QByteArray("")
                                       << u"f5a934b5ab96157b46905e4dec48ff8175fe8926c36ec293b98c8fbd0886171b"_s;
        QTest::newRow("both empty") << QByteArray() << QByteArray()
                                    << u"374708fff7719dd5979ec875d56cd2286f6d3cf7ec317a3b25632aab28ec37bb"_s;
    }
    void digest()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(QByteArray, entry);
        QFETCH(QString, digest);
        QCOMPARE(PluginDigest::contentDigest(manifest, entry), digest);
    }

    void digestSeesEveryByteAndTheSplit()
    {
        // The digest must depend on where the manifest ends and the entry begins. Hashing the two
        // simply joined would make the last case below equal to this base. Changed line endings
        // also count as changed content.
        const QString base = PluginDigest::contentDigest("{\"a\":1}\n", "run();\n");
        QVERIFY(QRegularExpression(u"^[0-9a-f]{64}$"_s).match(base).hasMatch());
        QVERIFY(PluginDigest::contentDigest("{\"a\":2}\n", "run();\n") != base);
        QVERIFY(PluginDigest::contentDigest("{\"a\":1}\r\n", "run();\r\n") != base);
        QVERIFY(PluginDigest::contentDigest("{\"a\":1}", "\nrun();\n") != base); // same bytes, other split
    }
};

// Runs the tests with a core application and no GUI, so no display is needed. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCustomAppRecords)
#include "tst_custom_app_records.moc"
