/*
 * Pins how widget records and their size, format and chart style are read from JSON, written back,
 * compared and hashed, and how titles, metric keys and suggested charts are derived. Most checks
 * decode a small JSON text or build a record, then compare whole values, so the equality operator
 * carries much of the weight. Table-driven tests pair an input with its outcome, and in the size
 * table an empty string stands for no result. The tests share two small helpers and no state, so
 * they can run in any order.
 */
#include "core/records/widget.h"

#include <QSet>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Parses and decodes in one expression. An exception from either step passes straight to the
// caller, which decoding() relies on for its failing rows.
NotchWidget readWidget(const QByteArray& json) { return NotchWidget::fromJson(JsonReader::parse(json)); }

// Sets three fields and leaves the rest at their member defaults, so comparing a decoded widget
// with this one checks the decoder's defaults all at once.
NotchWidget widget(const QString& id, WidgetKind kind = WidgetKind::providerMetric, const QString& appId = u"unknown"_s)
{
    NotchWidget w;
    w.id = id;
    w.kind = kind;
    w.appId = appId;
    return w;
}

} // namespace

class TestWidget : public QObject {
    Q_OBJECT
private slots:
    void hashesFollowEquality()
    {
        NotchWidget a = widget(u"w1"_s);
        a.params = { { u"a"_s, u"1"_s }, { u"b"_s, u"2"_s } };
        // A format that is present but has no fields set must survive the round trip as present.
        // It is the single difference between a and noFormat below.
        a.format = WidgetFormat {};
        const NotchWidget copy = NotchWidget::fromJson(JsonReader(a.toJson()));
        QCOMPARE(copy, a);
        QCOMPARE(qHash(copy), qHash(a));
        NotchWidget noFormat = a;
        noFormat.format.reset();
        NotchWidget otherParam = a;
        otherParam.params[u"b"_s] = u"3"_s;
        NotchWidget moved = a;
        moved.col = 2;
        // Five values go in and copy collapses onto a, which leaves 4. The other three each differ
        // in one field: the format, one parameter or the column.
        QCOMPARE((QSet<NotchWidget> { a, copy, noFormat, otherParam, moved }).size(), 4);
    }

    void sizeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("size"); // empty when there is no size
        QTest::newRow("2x1") << u"2x1"_s << u"2x1"_s;
        QTest::newRow("6x4") << u"6x4"_s << u"6x4"_s;
        // Each side is clamped by itself, columns to 6 and rows to 4, so 8x9 becomes 6x4.
        QTest::newRow("clamped") << u"8x9"_s << u"6x4"_s;
        // 99999999999 does not fit 32 bits but does fit 64, and it is expected to clamp. The
        // twenty digits of the next row exceed 64 bits, and there no size is expected.
        QTest::newRow("huge") << u"99999999999x99999999999"_s << u"6x4"_s;
        QTest::newRow("overflow") << u"99999999999999999999x1"_s << QString();
        // Zero and negative numbers in text give no size, although the constructor raises the same
        // numbers to 1.
        QTest::newRow("zero columns") << u"0x2"_s << QString();
        QTest::newRow("negative rows") << u"2x-1"_s << QString();
        QTest::newRow("signed") << u"+2x1"_s << u"2x1"_s;
        QTest::newRow("missing rows") << u"2x"_s << QString();
        QTest::newRow("three pieces") << u"2x1x3"_s << QString();
        QTest::newRow("capital X") << u"2X1"_s << QString();
        QTest::newRow("leading blank") << u" 2x1"_s << QString();
        QTest::newRow("inner blank") << u"2 x1"_s << QString();
        // Empty pieces around an x do not count: x2x1 and 2xx1 both leave 2 and 1. By the same
        // rule 2x leaves a single piece, which is too few.
        QTest::newRow("leading x") << u"x2x1"_s << u"2x1"_s;
        QTest::newRow("double x") << u"2xx1"_s << u"2x1"_s;
        QTest::newRow("fraction") << u"1.5x1"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void sizeText()
    {
        QFETCH(QString, text);
        QFETCH(QString, size);
        const auto parsed = WidgetSize::parse(text);
        // A failed parse is mapped to an empty string to match the empty cells of the table. No
        // real size has an empty description, so the two cannot be confused.
        QCOMPARE(parsed ? parsed->description() : QString(), size);
    }

    // Out of range numbers move to the nearest limit: 0 becomes 1 and 9 becomes 4, giving 1x4,
    // while 7 and -2 give 6x1.
    void sizeConstructorClamps()
    {
        QCOMPARE(WidgetSize(0, 9), WidgetSize(1, 4));
        QCOMPARE(WidgetSize(0, 9).description(), u"1x4"_s);
        QCOMPARE(WidgetSize(7, -2).description(), u"6x1"_s);
        QCOMPARE(WidgetSize::presets(),
            QList<WidgetSize>({ WidgetSize(1, 1), WidgetSize(2, 1), WidgetSize(2, 2), WidgetSize(6, 2) }));
        QCOMPARE(qHash(WidgetSize(2, 1)), qHash(WidgetSize::twoByOne));
    }

    // Only id and kind are given, so the other values seen here come from the decoder's defaults.
    void minimalWidgetTakesTheDefaults()
    {
        const NotchWidget w = readWidget(R"({"id":"w1","kind":"divider"})");
        QCOMPARE(w.id, u"w1"_s);
        QCOMPARE(w.kind, WidgetKind::divider);
        QCOMPARE(w.appId, u"unknown"_s);
        QCOMPARE(w.size, WidgetSize::twoByOne);
        QCOMPARE(w.col, 0);
        QCOMPARE(w.row, 0);
        QCOMPARE(w.position, 0);
        QCOMPARE(w.granularity, Granularity::day);
        QCOMPARE(w.range, TimeRange::month);
        QCOMPARE(w.chart, ChartKind::sparkline);
        QVERIFY(w.params.isEmpty());
        QVERIFY(w.visible);
        // The whole-record comparison also reaches fields not named above, such as the optional
        // ones, which widget() leaves unset.
        QCOMPARE(w, widget(u"w1"_s, WidgetKind::divider));

        const QJsonObject o = w.toJson();
        // Defaults are written out even though the input lacked them. Passing the key as the
        // message makes a failure name the missing one.
        for (const char* key :
            { "id", "kind", "appId", "size", "col", "row", "position", "granularity", "range", "chart", "params" })
            QVERIFY2(o.contains(QLatin1String(key)), key);
        QCOMPARE(o.value(u"size"), u"2x1"_s);
        QCOMPARE(o.value(u"range"), u"30d"_s);
        QCOMPARE(o.value(u"params"), QJsonObject());
        QCOMPARE(o.value(u"visible"), true);
        // Unset optionals must be left out entirely, not written as null, so the test asks for the
        // key and not for its value.
        for (const char* key :
            { "integrationId", "metric", "customMetricId", "title", "name", "link", "format", "chartStyle" })
            QVERIFY2(!o.contains(QLatin1String(key)), key);
    }

    // Gives every optional field a value, so that a field dropped by either the reader or the
    // writer breaks the final comparison.
    void fullWidgetRoundTrips()
    {
        const NotchWidget w = readWidget(
            R"({"id":"w2","kind":"provider_metric","appId":"stripe",)"
            R"("integrationId":"int_1","metric":"mrr","title":"MRR","name":"Main","size":"6x2","col":3,"row":5,)"
            R"("position":7,"granularity":"week","range":"90d","chart":"bars","params":{"product":"pro"},)"
            R"("link":"https://example.com","format":{"style":"currency","compact":true,"decimals":-3,"prefix":"$"},)"
            R"("chartStyle":{"tintHex":"not a colour","fill":false,"fillOpacity":1.5},"visible":false,"extra":[1]})");
        // The odd values are kept as they came: -3 decimals, a tint that is no colour and an
        // opacity of 1.5 are not corrected or refused. The unknown key "extra" does not make the
        // decoding fail.
        QCOMPARE(w.size, WidgetSize::sixByTwo);
        QCOMPARE(w.params.value(u"product"_s), u"pro"_s);
        QCOMPARE(w.format->style, std::optional(MetricUnit::currency));
        QCOMPARE(w.format->decimals, std::optional<qint64>(-3));
        QCOMPARE(w.format->suffix, std::nullopt);
        QCOMPARE(w.chartStyle->tintHex, std::optional(u"not a colour"_s));
        QCOMPARE(w.chartStyle->fillOpacity, std::optional(1.5));
        QVERIFY(!w.visible);
        QCOMPARE(NotchWidget::fromJson(JsonReader(w.toJson())), w);
    }

    // A missing id or kind, or a value of the wrong JSON type, makes the whole widget fail. Null
    // counts as absent: it fails for the required id but gives the default for optional fields.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::newRow("no id") << QByteArray(R"({"kind":"divider"})") << false;
        QTest::newRow("null id") << QByteArray(R"({"id":null,"kind":"divider"})") << false;
        QTest::newRow("no kind") << QByteArray(R"({"id":"a"})") << false;
        QTest::newRow("unknown kind") << QByteArray(R"({"id":"a","kind":"gadget"})") << false;
        // An unknown chart name is an error, whereas unknown text for size, range or granularity
        // falls back to a default in lenientValuesFallBack().
        QTest::newRow("unknown chart") << QByteArray(R"({"id":"a","kind":"divider","chart":"radar"})") << false;
        QTest::newRow("null chart") << QByteArray(R"({"id":"a","kind":"divider","chart":null})") << true;
        QTest::newRow("size as a number") << QByteArray(R"({"id":"a","kind":"divider","size":2})") << false;
        QTest::newRow("col as text") << QByteArray(R"({"id":"a","kind":"divider","col":"1"})") << false;
        QTest::newRow("fractional row") << QByteArray(R"({"id":"a","kind":"divider","row":1.5})") << false;
        QTest::newRow("range as a number") << QByteArray(R"({"id":"a","kind":"divider","range":30})") << false;
        QTest::newRow("param not text") << QByteArray(R"({"id":"a","kind":"divider","params":{"n":1}})") << false;
        QTest::newRow("params not an object") << QByteArray(R"({"id":"a","kind":"divider","params":[]})") << false;
        QTest::newRow("style as a number")
            << QByteArray(R"({"id":"a","kind":"divider","format":{"style":2}})") << false;
        QTest::newRow("format not an object") << QByteArray(R"({"id":"a","kind":"divider","format":"x"})") << false;
        QTest::newRow("fill as text") << QByteArray(R"({"id":"a","kind":"divider","chartStyle":{"fill":"no"}})")
                                      << false;
        QTest::newRow("visible as a number") << QByteArray(R"({"id":"a","kind":"divider","visible":1})") << false;
        QTest::newRow("all nulls") << QByteArray(
            R"({"id":"a","kind":"divider","appId":null,"size":null,)"
            R"("col":null,"granularity":null,"params":null,"format":null,"visible":null})")
                                   << true;
    }
    void decoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        // The succeeding rows share one expected value, the bare divider with id "a". A new row
        // marked true may therefore add nothing beyond nulls or defaults.
        if (ok)
            QCOMPARE(readWidget(json), widget(u"a"_s, WidgetKind::divider));
        else
            QVERIFY_THROWS_EXCEPTION(DecodingError, readWidget(json));
    }

    // Text that has the right JSON type but no known meaning is replaced by a default: "1y" reads
    // as month, "quarter" as day and "percent" as count.
    void lenientValuesFallBack()
    {
        const NotchWidget w = readWidget(R"({"id":"a","kind":"custom_metric","appId":"","size":"huge",)"
                                         R"("range":"1y","granularity":"quarter","format":{"style":"percent"}})");
        // An empty appId is replaced according to the kind: "custom" for a custom metric,
        // "unknown" for a provider metric.
        QCOMPARE(w.appId, u"custom"_s);
        QCOMPARE(w.size, WidgetSize::twoByOne);
        QCOMPARE(w.range, TimeRange::month);
        QCOMPARE(w.granularity, Granularity::day);
        QCOMPARE(w.format->style, std::optional(MetricUnit::count));
        QCOMPARE(readWidget(R"({"id":"a","kind":"provider_metric","appId":""})").appId, u"unknown"_s);
    }

    void appearanceWritesOnlyPresentFields()
    {
        QCOMPARE(WidgetFormat {}.toJson(), QJsonObject());
        QCOMPARE(WidgetFormat::fromJson(JsonReader(QJsonObject())), WidgetFormat {});
        WidgetChartStyle onlyFill;
        onlyFill.fill = false;
        QCOMPARE(onlyFill.toJson(), QJsonObject({ { u"fill"_s, false } }));
        // False, 0 and an empty prefix are real values here and must be written and read back, not
        // taken for unset fields.
        const WidgetFormat f { MetricUnit::bytes, false, 0, u""_s, u" ms"_s };
        QCOMPARE(WidgetFormat::fromJson(JsonReader(f.toJson())), f);
        QCOMPARE(f.toJson().value(u"style"), u"bytes"_s);
        WidgetFormat emptyPrefix;
        emptyPrefix.prefix = u""_s;
        // An empty prefix and no prefix are different values, so equality must look at presence as
        // well as text.
        QVERIFY(WidgetFormat {} != emptyPrefix);
    }

    // Adds fields from the weakest source to the strongest: the fixed word "Metric", then
    // customMetricId, then metric, then title. Each step must override the one before it.
    void titles()
    {
        NotchWidget w = widget(u"a"_s);
        QCOMPARE(w.displayTitle(), u"Metric"_s);
        w.customMetricId = u"temp"_s;
        QCOMPARE(w.displayTitle(), u"temp"_s);
        w.metric = u"mrr"_s;
        QCOMPARE(w.displayTitle(), u"mrr"_s);
        // A title that is present but empty still wins over the metric, so the result is empty and
        // does not fall back to "mrr".
        w.title = u""_s;
        QCOMPARE(w.displayTitle(), QString());
        w.title = u"Revenue"_s;
        w.range = TimeRange::day;
        QCOMPARE(w.headerTitle(false), u"Revenue"_s);
        // Passing true appends the range in its JSON spelling, so TimeRange::day shows as 24h.
        QCOMPARE(w.headerTitle(true), u"Revenue · 24h"_s);
    }

    void metricKeys()
    {
        NotchWidget custom = widget(u"a"_s, WidgetKind::customMetric, u"shop"_s);
        // A custom metric ignores both metric and appId: with "x" and "shop" set there is still no
        // key until customMetricId arrives, and then the key is custom/temp.
        custom.metric = u"x"_s;
        QCOMPARE(custom.metricKey(), std::nullopt);
        custom.customMetricId = u"temp"_s;
        QCOMPARE(custom.metricKey(), std::optional(u"custom/temp"_s));
        NotchWidget divider = widget(u"b"_s, WidgetKind::divider, u"shop"_s);
        QCOMPARE(divider.metricKey(), std::nullopt);
        // Other kinds join appId and metric, even a divider, and have no key while metric is
        // unset.
        divider.metric = u"orders"_s;
        QCOMPARE(divider.metricKey(), std::optional(u"shop/orders"_s));
    }

    // The unit alone does not decide: a ratio becomes ranked or gauge depending on the other two
    // arguments, and a count with false and no third value gets no chart.
    void suggestedCharts()
    {
        QCOMPARE(suggestedChartKind(MetricUnit::ratio, true, true), ChartKind::ranked);
        QCOMPARE(suggestedChartKind(MetricUnit::ratio, false, std::nullopt), ChartKind::gauge);
        QCOMPARE(suggestedChartKind(MetricUnit::currency, true, false), ChartKind::sparkline);
        QCOMPARE(suggestedChartKind(MetricUnit::count, false, std::nullopt), ChartKind::none);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestWidget)
#include "tst_widget.moc"
