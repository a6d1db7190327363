/*
 * Checks that alert settings and alert definitions survive the trip from JSON to typed values and
 * back, and that bad input is refused with a DecodingError. The builders at the top each return
 * one complete, valid object, and the tests derive their variants by changing or removing one part
 * of it through with(). Table-driven tests pair a _data slot with the slot of the same name, which
 * runs once per row and either expects the exception or inspects the decoded value. Equality and
 * hashing are checked as well, because the other comparisons rest on them.
 */
#include "core/records/alert_settings.h"
#include "support/json_edit.h"

#include <QtTest>

using namespace bl;
using bl::test::with;
using namespace Qt::StringLiterals;

namespace {

// Putting an Undefined value into a QJsonObject removes the key, so passing this to with() yields
// an object lacking that key. A null value is different: the key stays, and several rows below
// test the two cases separately.
const QJsonValue absent(QJsonValue::Undefined);

// 1500.5 has an exact binary form, so the value can be compared with plain equality after a round
// trip.
QJsonObject thresholdJson()
{
    return { { u"metric"_s, u"mrr"_s }, { u"comparator"_s, u"lt"_s }, { u"value"_s, 1500.5 } };
}

// Carries the optional threshold too, so that a round trip covers it. Any key added here must also
// be written by toJson(), or the whole-object comparison in readsEveryField() fails.
QJsonObject subscriptionJson()
{
    return { { u"id"_s, u"sub_1"_s }, { u"integrationId"_s, u"int_1"_s }, { u"typeId"_s, u"mrr_drop"_s },
        { u"enabled"_s, true }, { u"params"_s, QJsonObject { { u"window"_s, u"7d"_s }, { u"channel"_s, u"all"_s } } },
        { u"threshold"_s, thresholdJson() }, { u"minIntervalSeconds"_s, 3600 } };
}

// The quiet period starts at minute 1320 (22 * 60, so 22:00) and ends at minute 480 (08:00). The
// start is larger than the end on purpose of crossing midnight, and the reader must accept that
// order.
QJsonObject settingsJson()
{
    return { { u"revision"_s, 7 }, { u"enabled"_s, true }, { u"quietFromMinute"_s, 1320 }, { u"quietToMinute"_s, 480 },
        { u"subscriptions"_s, QJsonArray { subscriptionJson() } } };
}

// The two flags have different values, so a reader that swapped them would be caught by
// definition().
QJsonObject definitionJson()
{
    return { { u"id"_s, u"mrr_drop"_s }, { u"kind"_s, u"threshold"_s }, { u"label"_s, u"MRR dropped"_s },
        { u"shortLabel"_s, u"MRR"_s }, { u"severity"_s, u"warning"_s },
        { u"methodology"_s, u"Fires when MRR falls below the value."_s }, { u"defaultEnabled"_s, false },
        { u"userConfigurable"_s, true }, { u"minIntervalSeconds"_s, 86400 } };
}

AlertSettings readSettings(const QJsonObject& o) { return AlertSettings::fromJson(JsonReader(o)); }

} // namespace

class TestAlertSettings : public QObject {
    Q_OBJECT
private slots:
    void readsEveryField()
    {
        const AlertSettings s = readSettings(settingsJson());
        // The fields are filled by position, so this initializer depends on the declaration order
        // in AlertSubscription. The params are listed in a different order from the JSON, which
        // must make no difference.
        const AlertSubscription sub { u"sub_1"_s, u"int_1"_s, u"mrr_drop"_s, true,
            { { u"channel"_s, u"all"_s }, { u"window"_s, u"7d"_s } }, AlertThreshold { u"mrr"_s, u"lt"_s, 1500.5 },
            3600 };
        // The extra parentheses are needed: without them the preprocessor would split the braced
        // list at its commas and see too many macro arguments.
        QCOMPARE(s, (AlertSettings { 7, true, 1320, 480, { sub } }));
        // Quiet hours across midnight come back unchanged.
        QCOMPARE(s.toJson(), settingsJson());
    }

    // Each row holds a whole settings object and whether it must decode. Rows marked true also go
    // through the write and read-back checks in settingsKeys().
    void settingsKeys_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("ok");

        // Places the altered subscription second, behind an intact one, so a reader that only
        // looked at the first entry would miss the fault.
        const auto sub = [](const QString& key, const QJsonValue& value) {
            return with(settingsJson(), u"subscriptions"_s,
                QJsonArray { subscriptionJson(), with(subscriptionJson(), key, value) });
        };
        QTest::newRow("no quiet hours") << with(with(settingsJson(), u"quietFromMinute"_s, absent), u"quietToMinute"_s,
            absent) << true;
        QTest::newRow("quiet hours null")
            << with(with(settingsJson(), u"quietFromMinute"_s, QJsonValue::Null), u"quietToMinute"_s, QJsonValue::Null)
            << true;
        QTest::newRow("no subscriptions") << with(settingsJson(), u"subscriptions"_s, QJsonArray()) << true;
        QTest::newRow("threshold null") << sub(u"threshold"_s, QJsonValue::Null) << true;
        QTest::newRow("threshold absent") << sub(u"threshold"_s, absent) << true;
        QTest::newRow("params empty") << sub(u"params"_s, QJsonObject()) << true;
        // Extra keys are tolerated, so data carrying additional fields still decodes.
        QTest::newRow("unknown key") << sub(u"note"_s, u"x"_s) << true;

        for (const QString& key : { u"revision"_s, u"enabled"_s, u"subscriptions"_s })
            QTest::addRow("settings %s absent", qPrintable(key)) << with(settingsJson(), key, absent) << false;
        QTest::newRow("quiet minute text") << with(settingsJson(), u"quietFromMinute"_s, u"1320"_s) << false;
        // A minute must be a whole number: 480.5 is refused, not rounded or cut to 480.
        QTest::newRow("quiet minute fractional") << with(settingsJson(), u"quietToMinute"_s, 480.5) << false;
        // These are the required keys, for which null is as bad as absent. The threshold is left
        // out because it may be either, as the rows above show.
        for (const QString& key :
            { u"id"_s, u"integrationId"_s, u"typeId"_s, u"enabled"_s, u"params"_s, u"minIntervalSeconds"_s }) {
            QTest::addRow("subscription %s absent", qPrintable(key)) << sub(key, absent) << false;
            QTest::addRow("subscription %s null", qPrintable(key)) << sub(key, QJsonValue::Null) << false;
        }
        // Param values must be text, so the number 7 is refused and not turned into "7".
        QTest::newRow("params number value") << sub(u"params"_s, QJsonObject { { u"window"_s, 7 } }) << false;
        QTest::newRow("params null value")
            << sub(u"params"_s, QJsonObject { { u"window"_s, QJsonValue::Null } }) << false;
        QTest::newRow("params an array") << sub(u"params"_s, QJsonArray { u"7d"_s }) << false;
        // The threshold as a whole is optional, but once present it has to be complete.
        QTest::newRow("threshold without value")
            << sub(u"threshold"_s, with(thresholdJson(), u"value"_s, absent)) << false;
        QTest::newRow("threshold value text")
            << sub(u"threshold"_s, with(thresholdJson(), u"value"_s, u"1"_s)) << false;
        QTest::newRow("threshold without comparator")
            << sub(u"threshold"_s, with(thresholdJson(), u"comparator"_s, absent)) << false;
    }
    void settingsKeys()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, ok);
        // Rows that must fail stop here, since there is no decoded value to inspect.
        if (!ok) {
            // One bad subscription fails the whole settings.
            QVERIFY_THROWS_EXCEPTION(DecodingError, readSettings(json));
            return;
        }
        const AlertSettings s = readSettings(json);
        const QJsonObject written = s.toJson();
        // Absent optionals are left out, never written as null.
        for (const QString& key : { u"quietFromMinute"_s, u"quietToMinute"_s })
            QCOMPARE(written.contains(key), json.contains(key) && !json.value(key).isNull());
        for (qsizetype i = 0; i < s.subscriptions.size(); ++i) {
            const QJsonObject in = json.value(u"subscriptions").toArray().at(i).toObject();
            const QJsonObject out = written.value(u"subscriptions").toArray().at(i).toObject();
            // A null threshold is treated like a missing one, so neither may reappear in the
            // output.
            QCOMPARE(out.contains(u"threshold"), in.contains(u"threshold") && !in.value(u"threshold").isNull());
            // Also pins the empty case: an empty params object must be written as an empty object,
            // because leaving the key out would give Undefined here.
            QCOMPARE(out.value(u"params"), in.value(u"params"));
        }
        // Compares values, not JSON, because the output may differ from the input: nulls are
        // dropped on writing.
        QCOMPARE(readSettings(written), s);
    }

    // Two texts that differ only in the order of the params must give equal values with equal
    // hashes.
    void paramsOrderDoesNotCount()
    {
        const QByteArray a
            = R"({"id":"s","integrationId":"i","typeId":"t","enabled":true,"params":{"a":"1","b":"2"},"minIntervalSeconds":0})";
        const QByteArray b
            = R"({"id":"s","integrationId":"i","typeId":"t","enabled":true,"params":{"b":"2","a":"1"},"minIntervalSeconds":0})";
        const auto x = AlertSubscription::fromJson(JsonReader::parse(a));
        const auto y = AlertSubscription::fromJson(JsonReader::parse(b));
        QCOMPARE(x, y);
        // Both calls need the same seed, as hashes made with different seeds cannot be compared.
        QCOMPARE(qHash(x, 11), qHash(y, 11));
        AlertSubscription z = x;
        z.params[u"b"_s] = u"3"_s;
        QVERIFY(x != z);
        // Unequal values may share a hash in general; this check is here to show that param values
        // feed into it.
        QVERIFY(qHash(x, 11) != qHash(z, 11));
    }

    // Changes one thing at a time and expects the copy to differ from the original. The copy is
    // restored from s before each further change, so a result can only come from the latest one.
    void equalityCoversEveryField()
    {
        const AlertSettings s = readSettings(settingsJson());
        AlertSettings t = s;
        QCOMPARE(qHash(s, 5), qHash(t, 5));
        t.revision = 8;
        QVERIFY(s != t);
        QVERIFY(qHash(s, 5) != qHash(t, 5));
        t = s;
        t.quietToMinute.reset();
        QVERIFY(s != t);
        t = s;
        // A change of a quarter, from 1500.5 to 1500.25, must count, so neither equality nor the
        // hash may reduce the value to an integer.
        t.subscriptions.first().threshold->value = 1500.25;
        QVERIFY(s != t);
        QVERIFY(qHash(s, 5) != qHash(t, 5));
        t = s;
        t.subscriptions.first().threshold.reset();
        QVERIFY(s != t);
    }

    void definition()
    {
        const AlertDefinition d = AlertDefinition::fromJson(JsonReader(definitionJson()));
        QCOMPARE(d,
            (AlertDefinition { u"mrr_drop"_s, u"threshold"_s, u"MRR dropped"_s, u"MRR"_s, AlertSeverity::warning,
                u"Fires when MRR falls below the value."_s, false, true, 86400 }));
        QCOMPARE(d.toJson(), definitionJson());
        AlertDefinition e = d;
        e.userConfigurable = false;
        QVERIFY(d != e);
        QVERIFY(qHash(d, 1) != qHash(e, 1));
    }

    // Rows name one key and its new value; the slot below applies them to definitionJson(). The
    // loop covers all nine keys of that object, so none of them is optional.
    void definitionKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("ok");
        for (const QString& key : { u"id"_s, u"kind"_s, u"label"_s, u"shortLabel"_s, u"severity"_s, u"methodology"_s,
                 u"defaultEnabled"_s, u"userConfigurable"_s, u"minIntervalSeconds"_s }) {
            QTest::addRow("%s absent", qPrintable(key)) << key << absent << false;
            QTest::addRow("%s null", qPrintable(key)) << key << QJsonValue(QJsonValue::Null) << false;
        }
        QTest::newRow("other kind") << u"kind"_s << QJsonValue(u"digest"_s) << true;
        // An unrecognised severity text decodes to info, while a value that is not text, as in the
        // next row, is an error.
        QTest::newRow("unknown severity") << u"severity"_s << QJsonValue(u"critical"_s) << true;
        QTest::newRow("severity number") << u"severity"_s << QJsonValue(2) << false;
    }
    void definitionKeys()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        const QJsonObject json = with(definitionJson(), key, value);
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, AlertDefinition::fromJson(JsonReader(json)));
            return;
        }
        const AlertDefinition d = AlertDefinition::fromJson(JsonReader(json));
        // Successful rows change either the kind, which is kept as given, or the severity, which
        // must fall back. The base object says warning, so info can only come from the fallback. A
        // successful row for another key would need its own branch here.
        if (key == u"kind")
            QCOMPARE(d.kind, value.toString());
        else
            QCOMPARE(d.severity, AlertSeverity::info);
    }

    // The good entry comes first, so the exception shows that earlier results are discarded and no
    // partial list is returned. The last check confirms that the same good entry decodes on its
    // own.
    void oneBadDefinitionFailsTheList()
    {
        const JsonReader list(
            QJsonArray { definitionJson(), with(definitionJson(), u"shortLabel"_s, QJsonValue::Null) });
        QVERIFY_THROWS_EXCEPTION(DecodingError, list.list(AlertDefinition::fromJson));
        QCOMPARE(JsonReader(QJsonArray { definitionJson() }).list(AlertDefinition::fromJson).size(), 1);
    }
};

// Runs under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAlertSettings)
#include "tst_alert_settings.moc"
