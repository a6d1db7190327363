/*
 * Checks how plugin manifests and plugin run results are read from JSON and written back. Helpers
 * turn a JSON object into a decoded manifest or into the message shown for a failure, and the
 * tests start from a shared fixture manifest and change a few keys. The tests fix where decoding
 * is lenient, as with unknown names of units or failure codes, and where it refuses the whole
 * document, as with missing required keys or values of the wrong type.
 */
#include "runtime/apps/app_folder.h"
#include "runtime/apps/plugin_manifest.h"

#include "runtime/custom_app_fixture.h"

#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Each failure row breaks one key of this manifest, so the fixture has to decode without error
// when left unchanged.
QJsonObject pluginManifest() { return test::pluginManifest(u"GitHub stars"_s); }

// Turns a DecodingError into an empty optional; an exception of another type passes through and
// fails the calling test.
std::optional<PluginManifest> decodeManifest(const QJsonObject& o)
{
    try {
        return PluginManifest::decode(QJsonDocument(o).toJson());
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

QString messageFor(const QJsonObject& o)
{
    try {
        PluginManifest::decode(QJsonDocument(o).toJson());
    } catch (const std::exception& error) {
        return manifestErrorMessage(error);
    }
    // Reached when decoding succeeds. The empty text matches none of the expected messages, so a
    // manifest accepted by mistake fails its row.
    return {};
}

// Exceptions pass through on purpose: unreadableResults relies on seeing the DecodingError.
PluginRunResult result(const QByteArray& json) { return PluginRunResult::fromJson(JsonReader::parse(json)); }

} // namespace

class TestPluginRecords : public QObject {
    Q_OBJECT
private slots:
    void manifestDecodes()
    {
        QJsonObject o = pluginManifest();
        // `percent` is read as the unit count and `fortnight` as the granularity day. The fallback
        // does not merge duplicates, so the two granularities come out as day, day.
        o[u"unit"_s] = u"percent"_s;
        o[u"granularities"_s] = QJsonArray { u"day"_s, u"fortnight"_s };
        // Zero and negative numbers are kept as written; decoding neither refuses nor clamps them.
        o[u"refreshIntervalSeconds"_s] = 0;
        o[u"timeoutMs"_s] = -1;
        o[u"format"_s] = QJsonObject { { u"decimals"_s, 1 }, { u"compact"_s, false }, { u"prefix"_s, u""_s },
            { u"suffix"_s, u" ★"_s } };
        const auto m = decodeManifest(o);
        QVERIFY(m);
        QCOMPARE(m->unit, MetricUnit::count);
        QCOMPARE(m->granularities, (QList<Granularity> { Granularity::day, Granularity::day }));
        QCOMPARE(m->refreshIntervalSeconds, 0);
        QCOMPARE(m->timeoutMs, -1);
        QCOMPARE(m->secrets[1].help, std::optional(u"Optional"_s));
        QVERIFY(!m->author && !m->appId && !m->appName && !m->currency);
        // Writing the manifest out and reading it again must give an equal record, including the
        // values replaced by fallbacks.
        QCOMPARE(PluginManifest::fromJson(JsonReader(m->toJson())), *m);
    }

    void manifestFailures_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("message");
        // Undefined marks a key to be taken out, which keeps it apart from JSON null, a value of
        // its own with its own message.
        const QJsonValue absent(QJsonValue::Undefined);
        QTest::newRow("no createdAt") << u"createdAt"_s << absent << u"manifest.json is missing \"createdAt\"."_s;
        QTest::newRow("no format") << u"format"_s << absent << u"manifest.json is missing \"format\"."_s;
        QTest::newRow("format without prefix")
            << u"format"_s
            << QJsonValue(QJsonObject { { u"decimals"_s, 0 }, { u"compact"_s, true }, { u"suffix"_s, u""_s } })
            << u"manifest.json is missing \"prefix\"."_s;
        // A whole number is required: -1 decodes in the test above, but 1500.5 does not, and the
        // message then names no key.
        QTest::newRow("fractional timeout")
            << u"timeoutMs"_s << QJsonValue(1500.5) << u"manifest.json could not be read."_s;
        // The first secret is complete, so the error must come from the second. A missing key is
        // reported by its bare name, without the path to it.
        QTest::newRow("second secret without label")
            << u"secrets"_s
            << QJsonValue(
                   QJsonArray { QJsonObject { { u"key"_s, u"a"_s }, { u"label"_s, u"A"_s }, { u"required"_s, true } },
                       QJsonObject { { u"key"_s, u"b"_s }, { u"required"_s, true } } })
            << u"manifest.json is missing \"label\"."_s;
        QTest::newRow("secret without required")
            << u"secrets"_s << QJsonValue(QJsonArray { QJsonObject { { u"key"_s, u"a"_s }, { u"label"_s, u"A"_s } } })
            << u"manifest.json is missing \"required\"."_s;
        QTest::newRow("null name") << u"name"_s << QJsonValue(QJsonValue::Null)
                                   << u"manifest.json has no value for \"name\"."_s;
        // A wrong type is reported with the full path, where `Index 0` is the position in the
        // array.
        QTest::newRow("secret key a number")
            << u"secrets"_s
            << QJsonValue(
                   QJsonArray { QJsonObject { { u"key"_s, 1 }, { u"label"_s, u"A"_s }, { u"required"_s, true } } })
            << u"manifest.json has the wrong type for \"secrets.Index 0.key\"."_s;
    }
    void manifestFailures()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, message);
        QJsonObject o = pluginManifest();
        if (value.isUndefined())
            o.remove(key);
        else
            o[key] = value;
        QCOMPARE(messageFor(o), message);
    }

    void optionalKeysMayBeAbsent()
    {
        QJsonObject o = pluginManifest();
        // Null in an optional key is accepted, unlike null in the required `name`.
        o[u"author"_s] = QJsonValue::Null;
        QVERIFY(decodeManifest(o));
    }

    void results()
    {
        // With only `ok` and a value given, the duration is 0 and the logs and calls are empty, so
        // none of them is required.
        const PluginRunResult bare = result(R"({"ok": true, "result": {"value": 12}})");
        PluginValue twelve;
        twelve.value = 12;
        QCOMPARE(bare, (PluginRunResult { PluginRunResult::Success { twelve, 0, {}, {} } }));

        const PluginRunResult full = result(R"({"ok": true, "durationMs": 41.5, "logs": ["a"],
            "httpCalls": [{"host":"h","method":"GET","ms":3,"blocked":false}],
            "result": {"value": 3.5, "unit": "percent", "currency": "EUR", "previousValue": 2,
                       "asOf": "2026-01-01T00:00:00Z", "series": [{"t":"2026-01-01","v":1}]}})");
        const auto& success = std::get<PluginRunResult::Success>(full.value);
        // The result's unit has the same fallback as the manifest's: `percent` becomes count.
        QCOMPARE(success.value.unit, std::optional(MetricUnit::count));
        QCOMPARE(success.value.series->size(), 1);
        QCOMPARE(success.durationMs, 41.5);
        QCOMPARE(success.httpCalls.size(), 1);
        QCOMPARE(PluginRunResult::fromJson(JsonReader(full.toJson())), full);
        // A null series reads as no series and does not make the result unreadable.
        QVERIFY(!std::get<PluginRunResult::Success>(result(R"({"ok":true,"result":{"value":1,"series":null}})").value)
                     .value.series);

        const PluginRunResult policy = result(R"({"ok": false, "code": "policy", "message": "x"})");
        QCOMPARE(
            policy, (PluginRunResult { PluginRunResult::Failure { PluginFailureCode::policy, u"x"_s, 0, {}, {} } }));
        QCOMPARE(PluginRunResult::fromJson(JsonReader(policy.toJson())), policy);
        // A code the program does not know still gives a readable failure, with the code
        // `unknown`.
        QCOMPARE(std::get<PluginRunResult::Failure>(result(R"({"ok":false,"code":"melted","message":""})").value).code,
            PluginFailureCode::unknown);
    }

    void unreadableResults_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("success without result") << QByteArray(R"({"ok": true})");
        QTest::newRow("failure without message") << QByteArray(R"({"ok": false, "code": "runtime"})");
        // `ok` must be a real boolean: neither the text "true" nor the number 1 is converted.
        QTest::newRow("ok as text") << QByteArray(R"({"ok": "true", "result": {"value": 1}})");
        QTest::newRow("ok as number") << QByteArray(R"({"ok": 1, "result": {"value": 1}})");
        QTest::newRow("value as text") << QByteArray(R"({"ok": true, "result": {"value": "1"}})");
        // One log entry of the wrong type makes the whole result unreadable, although its value is
        // fine.
        QTest::newRow("bad log line") << QByteArray(R"({"ok": true, "result": {"value": 1}, "logs": [3]})");
    }
    void unreadableResults()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(DecodingError, result(json));
    }
};

QTEST_GUILESS_MAIN(TestPluginRecords)
#include "tst_plugin_records.moc"
