/*
 * Checks that a time window, and the values a connector and a plugin send, turn into the expected
 * MetricSeries. Each test builds a window ending at one fixed instant, fills in the input by hand
 * and compares what comes out, so no result depends on the clock. The delta test sends the same
 * numbers through both converters and holds them to one answer, while two further tests cover what
 * each converter takes from the value and what it falls back on.
 */
#include "runtime/runs/plugin_window.h"
#include "runtime/runs/value_series.h"

#include <QTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// UTC makes the expected texts end in Z, and the 250 ms show whether conversion to text keeps
// milliseconds.
const QDateTime kNow(QDate(2026, 1, 31), QTime(9, 5, 0, 250), Qt::UTC);

// Leaves the format unset, so a test sees the fallback format unless it assigns one itself.
ConnectorMetricDescriptor descriptor(MetricUnit unit, std::optional<QString> currency)
{
    ConnectorMetricDescriptor d;
    d.id = u"mrr"_s;
    d.unit = unit;
    d.currency = currency;
    return d;
}

PluginManifest pluginManifest(MetricUnit unit, std::optional<QString> currency)
{
    PluginManifest m;
    m.id = u"stars"_s;
    m.unit = unit;
    m.currency = currency;
    m.format = { 2, false, u"$"_s, u"k"_s };
    return m;
}

} // namespace

// Qt Test runs each slot ending in _data first, then calls the slot of the same name once per row.
class TestValueSeries : public QObject {
    Q_OBJECT

private slots:
    void windowSpansByRange_data()
    {
        QTest::addColumn<TimeRange>("range");
        QTest::addColumn<qint64>("span");
        QTest::addColumn<Granularity>("granularity");
        // Spans are fixed numbers of days in seconds, not calendar steps: 90 × 86400 = 7776000,
        // and a year is 365 days.
        QTest::newRow("24h") << TimeRange::day << qint64(86400) << Granularity::hour;
        QTest::newRow("7d") << TimeRange::week << qint64(604800) << Granularity::day;
        QTest::newRow("30d") << TimeRange::month << qint64(2592000) << Granularity::day;
        QTest::newRow("90d") << TimeRange::quarter << qint64(7776000) << Granularity::week;
        QTest::newRow("12m") << TimeRange::year << qint64(31536000) << Granularity::month;
    }
    void windowSpansByRange()
    {
        QFETCH(TimeRange, range);
        QFETCH(qint64, span);
        QFETCH(Granularity, granularity);
        const PluginWindow window = PluginWindow::ending(range, kNow);
        QCOMPARE(window.to, kNow);
        // secsTo drops fractions of a second, so a start that is off by some milliseconds would
        // still pass here; the text comparisons further down catch that.
        QCOMPARE(window.from.secsTo(kNow), span);
        QCOMPARE(window.granularity, granularity);
        // Only the range-based form derives the granularity.
        QCOMPARE((PluginWindow { range, Granularity::day, window.from, kNow }).granularity, Granularity::day);
    }

    void deltaAndCurrency_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<std::optional<double>>("previous");
        QTest::addColumn<std::optional<MetricDelta>>("delta");
        QTest::newRow("rise") << 120.0 << std::optional(100.0) << std::optional(MetricDelta { 20, 20 });
        // The change is 120 − (−100) = 220, and the percentage divides by the size of the previous
        // value, 100. Dividing by −100 would report a rise as −220.
        QTest::newRow("from negative") << 120.0 << std::optional(-100.0) << std::optional(MetricDelta { 220, 220 });
        // Nothing can be divided by a previous value of zero, so the percentage is absent while
        // the absolute change stays.
        QTest::newRow("from zero") << 120.0 << std::optional(0.0) << std::optional(MetricDelta { 120, std::nullopt });
        QTest::newRow("no previous") << 120.0 << std::optional<double>() << std::optional<MetricDelta>();
    }
    void deltaAndCurrency()
    {
        QFETCH(double, value);
        QFETCH(std::optional<double>, previous);
        QFETCH(std::optional<MetricDelta>, delta);
        const PluginWindow window = PluginWindow::ending(TimeRange::week, kNow);
        ConnectorMetricValue appValue;
        appValue.value = value;
        appValue.previousValue = previous;
        PluginValue pluginValue;
        pluginValue.value = value;
        pluginValue.previousValue = previous;
        const std::optional<MetricDelta> fromApp
            = seriesFromConnectorValue(appValue, descriptor(MetricUnit::count, {}), window, kNow).delta;
        const std::optional<MetricDelta> fromPlugin
            = seriesFromPluginValue(pluginValue, pluginManifest(MetricUnit::count, {}), window, kNow).delta;
        for (const std::optional<MetricDelta>& actual : { fromApp, fromPlugin }) {
            // Has to precede the dereferences: QCOMPARE leaves the test on a mismatch, so past
            // this line both sides hold a delta or neither does.
            QCOMPARE(actual.has_value(), delta.has_value());
            if (!delta)
                continue;
            QCOMPARE(actual->absolute, delta->absolute);
            QCOMPARE(actual->percent.has_value(), delta->percent.has_value());
            if (delta->percent) // a double quotient: 2.2 × 100 is not exactly 220
                QVERIFY(qFuzzyCompare(*actual->percent, *delta->percent));
        }
    }

    void appValueBecomesSeries()
    {
        const PluginWindow window = PluginWindow::ending(TimeRange::quarter, kNow);
        ConnectorMetricValue value;
        value.value = 1234.5;
        value.points = { { u"2026-01-01T00:00:00.000Z"_s, 1 } };
        value.items = QList<MetricListItem> { { u"a"_s, u"t"_s, u"A"_s, {}, {}, {}, {}, {} },
            { u"b"_s, u"t"_s, u"B"_s, {}, {}, {}, {}, {} }, { u"c"_s, u"t"_s, u"C"_s, {}, {}, {}, {}, {} } };
        value.note = u"not carried"_s;

        MetricSeries expected;
        expected.metric = u"mrr"_s;
        expected.unit = MetricUnit::currency;
        expected.currency = u"USD"_s;
        expected.value = 1234.5;
        expected.points = value.points;
        expected.granularity = Granularity::week;
        expected.range = TimeRange::quarter;
        // Ninety days back from 31 January: 31 to 31 December, 31 more to 30 November, 28 more to
        // 2 November.
        expected.from = u"2025-11-02T09:05:00.250Z"_s;
        expected.to = u"2026-01-31T09:05:00.250Z"_s;
        // The descriptor has no format, so this is the fallback the converter supplies.
        expected.format = MetricFormat { 0, true, {}, {} };
        // The value has no asOf yet, so the time passed in stands in for it.
        expected.generatedAt = u"2026-01-31T09:05:00.250Z"_s;
        expected.items = value.items;
        QCOMPARE(seriesFromConnectorValue(value, descriptor(MetricUnit::currency, u"USD"_s), window, kNow), expected);

        // The value's own currency wins; a unit other than currency has none; asOf is kept as sent.
        value.currency = u"EUR"_s;
        value.asOf = u"not a date"_s;
        // A missing list must stay missing, not turn into an empty one.
        value.items.reset();
        ConnectorMetricDescriptor withFormat = descriptor(MetricUnit::currency, u"USD"_s);
        withFormat.format = MetricFormat { 2, false, u"€"_s, {} };
        const MetricSeries own = seriesFromConnectorValue(value, withFormat, window, kNow);
        QCOMPARE(own.currency, std::optional(u"EUR"_s));
        QCOMPARE(own.generatedAt, u"not a date"_s);
        QCOMPARE(own.format, withFormat.format);
        QVERIFY(!own.items);
        // The value still says EUR and the descriptor USD; a count drops both.
        QCOMPARE(seriesFromConnectorValue(value, descriptor(MetricUnit::count, u"USD"_s), window, kNow).currency,
            std::nullopt);
        QCOMPARE(seriesFromConnectorValue(ConnectorMetricValue {}, descriptor(MetricUnit::currency, {}), window, kNow)
                     .currency,
            std::nullopt);
    }

    void pluginValueBecomesSeries()
    {
        const PluginWindow window = PluginWindow::ending(TimeRange::day, kNow);
        // With only a number set, unit, currency and format come from the manifest and generatedAt
        // from the time passed in.
        PluginValue value;
        value.value = 42;
        MetricSeries series
            = seriesFromPluginValue(value, pluginManifest(MetricUnit::currency, u"USD"_s), window, kNow);
        QCOMPARE(series.metric, u"stars"_s);
        QCOMPARE(series.unit, MetricUnit::currency);
        QCOMPARE(series.currency, std::optional(u"USD"_s));
        QVERIFY(series.points.isEmpty());
        QCOMPARE(series.format, std::optional(MetricFormat { 2, false, u"$"_s, u"k"_s }));
        QCOMPARE(series.generatedAt, u"2026-01-31T09:05:00.250Z"_s);
        QCOMPARE(series.from, u"2026-01-30T09:05:00.250Z"_s);
        QCOMPARE(series.granularity, Granularity::hour);
        QVERIFY(!series.stale && !series.items && !series.integrationId);

        // The value's unit overrides the manifest's, and as bytes have no currency, neither EUR
        // nor USD survives.
        value.unit = MetricUnit::bytes;
        value.currency = u"EUR"_s;
        value.series = QList<MetricPoint> { { u"t"_s, 3 } };
        // Written without milliseconds, so parsing and reformatting it would show up in the
        // comparison.
        value.asOf = u"2026-01-01T00:00:00Z"_s;
        series = seriesFromPluginValue(value, pluginManifest(MetricUnit::currency, u"USD"_s), window, kNow);
        QCOMPARE(series.unit, MetricUnit::bytes);
        QCOMPARE(series.currency, std::nullopt);
        QCOMPARE(series.points.size(), 1);
        QCOMPARE(series.generatedAt, u"2026-01-01T00:00:00Z"_s);
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestValueSeries)
#include "tst_value_series.moc"
