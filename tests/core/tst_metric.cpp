/*
 * Checks how metric records are read from JSON, written back, compared and hashed, plus the time
 * range table and the ISO 8601 parser and formatter. One complete series text is the base of many
 * tests, which copy it and change a field. A missing required field or a wrong JSON type raises
 * DecodingError, while an unfamiliar string in an enumerated field falls back to a default. Time
 * stamps stay text in the records and are parsed on request, so a text that is no date does not
 * stop decoding.
 */
#include "core/logic/iso8601.h"
#include "core/records/metric.h"
#include "support/json_edit.h"

#include <QtTest>

using namespace bl;
using bl::test::with;

namespace {

// Fills the optional members that writingLeavesAbsentOptionalsOut expects to be left out. The
// item's time has no fraction while the other stamps have one, and the numbers agree: 123456 minus
// 100000 is 23456, or 23.456 percent.
const char* kSeries = R"({"integrationId":"int_1","metric":"revenue","unit":"currency","currency":"USD",
    "value":123456,"previousValue":100000,"delta":{"absolute":23456,"percent":23.456},
    "points":[{"t":"2025-03-01T00:00:00.000Z","v":1200},{"t":"2025-03-02T00:00:00.000Z","v":1300.5}],
    "granularity":"day","range":"30d","from":"2025-02-01T00:00:00.000Z","to":"2025-03-03T00:00:00.000Z",
    "format":{"decimals":2,"compact":true,"prefix":"$","suffix":""},
    "generatedAt":"2025-03-03T10:00:00.000Z","stale":false,
    "items":[{"id":"ch_1","t":"2025-03-02T11:00:00Z","label":"Order #1","amount":4999,"currency":"USD","state":"succeeded"}]})";

// Parses afresh on each call, so a test can edit its object without affecting another.
QJsonObject seriesObject() { return QJsonDocument::fromJson(kSeries).object(); }

MetricResult readResult(const QJsonObject& o) { return MetricResult::fromJson(JsonReader(o)); }

} // namespace

class TestMetric : public QObject {
    Q_OBJECT
private slots:
    void seriesRoundTrips()
    {
        const MetricSeries s = MetricSeries::fromJson(JsonReader(seriesObject()));
        QCOMPARE(s.unit, MetricUnit::currency);
        QCOMPARE(s.value, 123456.0);
        QCOMPARE(s.points.size(), 2);
        QCOMPARE(s.points[1].v, 1300.5);
        QCOMPARE(s.delta->percent, std::optional<double>(23.456));
        QCOMPARE(s.format->decimals, 2);
        QCOMPARE(s.items->first().state, std::optional(MetricListItemState::succeeded));
        QCOMPARE(s.items->first().date(), std::optional(QDateTime(QDate(2025, 3, 2), QTime(11, 0), Qt::UTC)));
        QCOMPARE(MetricSeries::fromJson(JsonReader(s.toJson())), s);
    }

    void writingLeavesAbsentOptionalsOut()
    {
        MetricSeries s;
        s.metric = QStringLiteral("mrr");
        s.from = s.to = s.generatedAt = QStringLiteral("2025-03-03T10:00:00.000Z");
        const QJsonObject o = s.toJson();
        for (const char* key : { "integrationId", "currency", "previousValue", "delta", "format", "items" })
            QVERIFY2(!o.contains(QLatin1String(key)), key);
        // A missing key would count as 0 too. The read back below settles it, because a series
        // without points does not decode.
        QCOMPARE(o.value(u"points").toArray().size(), 0);
        QCOMPARE(MetricSeries::fromJson(JsonReader(o)), s);
    }

    void resultForms()
    {
        const MetricResult ok
            = readResult({ { QStringLiteral("ok"), true }, { QStringLiteral("series"), seriesObject() } });
        QVERIFY(ok.series());
        // QJsonObject keeps its keys sorted, so the order does not depend on how the result was
        // written.
        QCOMPARE(ok.toJson().keys(), (QStringList { QStringLiteral("ok"), QStringLiteral("series") }));

        const QJsonObject failureJson = QJsonDocument::fromJson(
            R"({"ok":false,"metric":"mrr","code":"rate_limited","message":"Slow down","retryAfterSeconds":30})")
                                            .object();
        const MetricResult failed = readResult(failureJson);
        QVERIFY(!failed.series());
        QCOMPARE(failed.failure()->code, MetricErrorCode::rateLimited);
        QCOMPARE(failed.failure()->retryAfterSeconds, std::optional<qint64>(30));
        QCOMPARE(failed.toJson(), failureJson);
        QCOMPARE(readResult(failed.toJson()), failed);
    }

    void malformedResultsFail_data()
    {
        QTest::addColumn<QJsonObject>("json");
        // An unfamiliar code alone is no error, so the rows based on this object fail because of
        // their single change.
        const QJsonObject failure
            = QJsonDocument::fromJson(R"({"ok":false,"metric":"m","code":"x","message":"m"})").object();
        const QJsonObject success { { QStringLiteral("ok"), true }, { QStringLiteral("series"), seriesObject() } };
        // QJsonValue::Undefined takes the key out, whereas Null, used for the message below, keeps
        // it with a null value.
        QTest::newRow("ok true without series") << with(success, QStringLiteral("series"), QJsonValue::Undefined);
        // A series alone does not imply success: the ok flag has to be there and be a boolean.
        QTest::newRow("series without ok") << with(success, QStringLiteral("ok"), QJsonValue::Undefined);
        QTest::newRow("ok as string") << with(success, QStringLiteral("ok"), QStringLiteral("true"));
        QTest::newRow("failure without metric") << with(failure, QStringLiteral("metric"), QJsonValue::Undefined);
        QTest::newRow("failure without code") << with(failure, QStringLiteral("code"), QJsonValue::Undefined);
        QTest::newRow("failure with null message") << with(failure, QStringLiteral("message"), QJsonValue::Null);
        // The retry delay is a whole number of seconds, so 12.5 is refused and not rounded.
        QTest::newRow("fractional retry") << with(failure, QStringLiteral("retryAfterSeconds"), 12.5);
        const auto seriesWith = [&](const QString& key, const QJsonValue& v) {
            return with(success, QStringLiteral("series"), with(seriesObject(), key, v));
        };
        QTest::newRow("no points") << seriesWith(QStringLiteral("points"), QJsonValue::Undefined);
        QTest::newRow("no stale") << seriesWith(QStringLiteral("stale"), QJsonValue::Undefined);
        QTest::newRow("no generatedAt") << seriesWith(QStringLiteral("generatedAt"), QJsonValue::Undefined);
        QTest::newRow("unit as number") << seriesWith(QStringLiteral("unit"), 3);
        QTest::newRow("value as string") << seriesWith(QStringLiteral("value"), QStringLiteral("12"));
        QTest::newRow("format without suffix") << seriesWith(
            QStringLiteral("format"), QJsonDocument::fromJson(R"({"decimals":0,"compact":true,"prefix":""})").object());
        // The second point lacks v, and one bad point is enough to reject the series. The text x
        // as a time is not the cause.
        QTest::newRow("bad point") << seriesWith(
            QStringLiteral("points"), QJsonDocument::fromJson(R"([{"t":"x","v":1},{"t":"y"}])").array());
        // A number is the wrong type for state; an unfamiliar string there would be accepted as
        // unknown.
        QTest::newRow("bad row state type") << seriesWith(
            QStringLiteral("items"), QJsonDocument::fromJson(R"([{"id":"a","t":"x","label":"l","state":1}])").array());
    }
    void malformedResultsFail()
    {
        QFETCH(QJsonObject, json);
        QVERIFY_THROWS_EXCEPTION(DecodingError, readResult(json));
    }

    void unknownRawValuesFallBack()
    {
        QJsonObject o = seriesObject();
        // Raw values are matched case-sensitively, so Currency is not currency and the unit
        // becomes count.
        o.insert(QStringLiteral("unit"), QStringLiteral("Currency"));
        o.insert(QStringLiteral("range"), QStringLiteral("1y"));
        o.insert(QStringLiteral("granularity"), QStringLiteral("minute"));
        o.insert(QStringLiteral("items"),
            QJsonDocument::fromJson(R"([{"id":"a","t":"x","label":"l","state":"done"}])").array());
        o.insert(QStringLiteral("value"), 12);
        const MetricSeries s = MetricSeries::fromJson(JsonReader(o));
        QCOMPARE(s.unit, MetricUnit::count);
        QCOMPARE(s.range, TimeRange::month);
        QCOMPARE(s.granularity, Granularity::day);
        QCOMPARE(s.items->first().state, std::optional(MetricListItemState::unknown));
        // The time x was kept as text when decoding and fails just at the conversion to a date.
        QCOMPARE(s.items->first().date(), std::nullopt);
        QCOMPARE(s.value, 12.0);
        QCOMPARE(MetricFailure::fromJson(
                     JsonReader(QJsonDocument::fromJson(R"({"metric":"m","code":"gone","message":""})").object()))
                     .code,
            MetricErrorCode::unknown);
        // fromRawValue itself reports no match; the fallback to unknown is applied by the record
        // that reads the field.
        QCOMPARE(fromRawValue<MetricErrorCode>(u"gone"), std::nullopt);
        QCOMPARE(fromRawValue<TimeRange>(u"90d"), std::optional(TimeRange::quarter));
    }

    void batchFailsAsAWhole()
    {
        const QByteArray good = R"({"ok":false,"metric":"a","code":"stale","message":"old"})";
        const auto batch = [](const QByteArray& results) {
            // Splices the texts into the array before parsing, so empty input gives an empty but
            // valid list.
            return MetricBatchResponse::fromJson(JsonReader::parse("{\"results\":[" + results + "]}"));
        };
        QCOMPARE(batch(good + "," + good).results.size(), 2);
        QCOMPARE(batch("").results.size(), 0);
        // The second entry has neither code nor message, and the good first one is not returned on
        // its own.
        QVERIFY_THROWS_EXCEPTION(DecodingError, batch(good + R"(,{"ok":false,"metric":"b"})"));
        const MetricBatchResponse r = batch(good);
        QCOMPARE(MetricBatchResponse::fromJson(JsonReader(r.toJson())).results, r.results);
    }

    void equalityCoversEveryField()
    {
        const MetricSeries a = MetricSeries::fromJson(JsonReader(seriesObject()));
        MetricSeries b = a;
        b.generatedAt = QStringLiteral("2025-03-03T10:00:01.000Z");
        QVERIFY(a != b);
        b = a;
        // first() on an empty list is not allowed, so the fixture's item is confirmed before it is
        // edited.
        QVERIFY(b.items && !b.items->isEmpty());
        b.items->first().detail = QStringLiteral("x");
        QVERIFY(a != b);
    }

    void hashesFollowEquality()
    {
        const MetricSeries a = MetricSeries::fromJson(JsonReader(seriesObject()));
        const MetricSeries roundTripped = MetricSeries::fromJson(JsonReader(a.toJson()));
        QCOMPARE(qHash(roundTripped), qHash(a));
        MetricSeries noItems = a;
        noItems.items = QList<MetricListItem> {};
        MetricSeries absentItems = a;
        absentItems.items.reset();
        MetricSeries reordered = a;
        std::swap(reordered.points[0], reordered.points[1]);
        const QSet<MetricSeries> set { a, roundTripped, noItems, absentItems, reordered };
        // Five series go in and four remain: the round trip equals a, while an empty item list, an
        // absent one and a changed order of points are distinct.
        QCOMPARE(set.size(), 4);
        const MetricResult failure(MetricFailure { {}, QStringLiteral("m"), MetricErrorCode::stale, {}, 30 });
        const QSet<MetricResult> results { MetricResult(a), MetricResult(roundTripped), failure, failure };
        // The two equal series collapse into one entry and the repeated failure into another.
        QCOMPARE(results.size(), 2);
    }

    void rangeTable()
    {
        QCOMPARE(allTimeRanges().size(), 5);
        QCOMPARE(rawValue(allTimeRanges().last()), QStringLiteral("12m"));
        QCOMPARE(label(TimeRange::quarter), QStringLiteral("90 days"));
        // 365 days of 86400 s make 31536000.
        QCOMPARE(seconds(TimeRange::year), 31536000);
        QCOMPARE(defaultGranularity(TimeRange::day), Granularity::hour);
        QCOMPARE(defaultGranularity(TimeRange::quarter), Granularity::week);
        QCOMPARE(label(MetricErrorCode::providerDown), QStringLiteral("Unavailable"));
    }

    void isoParse_data()
    {
        QTest::addColumn<QString>("text");
        // An invalid QDateTime marks a text that the parser must refuse.
        QTest::addColumn<QDateTime>("expected");
        const QDateTime base(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC);
        QTest::newRow("fraction") << "2025-03-04T05:06:07.089Z" << base.addMSecs(89);
        QTest::newRow("no fraction") << "2025-03-04T05:06:07Z" << base;
        // 06:06:07 one hour ahead of UTC is 05:06:07; in the next row, 00:06:07.5 five hours
        // behind gives 05:06:07.5.
        QTest::newRow("offset") << "2025-03-04T06:06:07+0100" << base;
        QTest::newRow("offset with fraction") << "2025-03-04T00:06:07.500-0500" << base.addMSecs(500);
        // The digits are a decimal fraction, so 5 means 500 ms and not 5.
        QTest::newRow("one fractional digit") << "2025-03-04T05:06:07.5Z" << base.addMSecs(500);
        // Nine digits are the most that are accepted, and what lies beyond the milliseconds does
        // not show in the result.
        QTest::newRow("nine fractional digits") << "2025-03-04T05:06:07.123456789Z" << base.addMSecs(123);
        QTest::newRow("ten fractional digits") << "2025-03-04T05:06:07.1234567890Z" << QDateTime();
        QTest::newRow("empty fraction") << "2025-03-04T05:06:07.Z" << QDateTime();
        QTest::newRow("bare date") << "2025-03-04" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
        QTest::newRow("no zone") << "2025-03-04T05:06:07" << QDateTime();
        QTest::newRow("bad month") << "2025-13-04T05:06:07Z" << QDateTime();
        QTest::newRow("trailing text") << "2025-03-04T05:06:07Zx" << QDateTime();
        QTest::newRow("space separator") << "2025-03-04 05:06:07Z" << QDateTime();
    }
    void isoParse()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto parsed = ISO8601::parse(text);
        if (expected.isValid())
            QCOMPARE(parsed, std::optional(expected));
        else
            QCOMPARE(parsed, std::nullopt);
    }

    void isoFormat()
    {
        QCOMPARE(ISO8601::format(QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 89), Qt::UTC)),
            QStringLiteral("2025-03-04T05:06:07.089Z"));
        // Output is converted to UTC and has three fractional digits even when they are zero:
        // 06:06:07 at +01:00 becomes 05:06:07.000Z.
        QCOMPARE(ISO8601::format(QDateTime(QDate(2025, 3, 4), QTime(6, 6, 7), QTimeZone(3600))),
            QStringLiteral("2025-03-04T05:06:07.000Z"));
    }
};

QTEST_GUILESS_MAIN(TestMetric)
#include "tst_metric.moc"
