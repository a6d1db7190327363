/*
 * Checks the sample notch content, the environment switches that turn it on and the placeholder
 * tiles. A layout supplies widgets, their ids select a sample series, and the result is a map from
 * widget id to tile state that covers the widgets handed in, with a loading or setup state where
 * there are no figures. Times are passed in as a fixed instant, so dates can be compared exactly.
 * The switch tests change the process environment, which is shared between tests and has to be
 * reset after each.
 */
#include "coordinator/demo_content.h"
#include "coordinator/developer_switches.h"
#include "coordinator/placeholder_states.h"

#include "core/logic/iso8601.h"

#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

const QDateTime now(QDate(2025, 6, 10), QTime(15, 30), Qt::UTC);

// Variables that cleanup() removes. A test that sets another variable must add it here, or its
// value stays for the tests that run after it.
const char* const switchVariables[]
    = { "NOTCH_DEBUG_DEMO", "NOTCH_DEBUG_SKELETON", "NOTCH_DEBUG_WELCOME", "NOTCH_DEBUG_PANE" };

// QVERIFY and QCOMPARE return without a value on failure, so they do not fit in a function that
// returns a reference; qFatal ends the run instead and names the id. The hash must stay alive and
// unchanged while the returned reference is used.
const MetricSeries& seriesOf(const QHash<QString, TileState>& states, const QString& id)
{
    const auto it = states.constFind(id);
    const MetricSeries* series = it == states.cend() ? nullptr : it->series();
    if (!series)
        qFatal("no series for %s", qPrintable(id));
    return *series;
}

} // namespace

class TestDemoContent : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and every data row, also when a check failed
    // and returned early, so a switch that is left set cannot reach the next row.
    void cleanup()
    {
        for (const char* variable : switchVariables)
            qunsetenv(variable);
    }

    void switchesAreOnOnlyForOne_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<bool>("skeleton");
        QTest::addColumn<bool>("welcome");

        QTest::newRow("demo") << QByteArray("NOTCH_DEBUG_DEMO") << QByteArray("1") << true << false << false;
        QTest::newRow("demo true") << QByteArray("NOTCH_DEBUG_DEMO") << QByteArray("true") << false << false << false;
        QTest::newRow("demo padded") << QByteArray("NOTCH_DEBUG_DEMO") << QByteArray("1 ") << false << false << false;
        // On Unix this leaves the variable set but empty, on Windows qputenv removes it; both must
        // count as off.
        QTest::newRow("demo empty") << QByteArray("NOTCH_DEBUG_DEMO") << QByteArray() << false << false << false;
        // Skeleton mode implies demo mode, but demo mode alone leaves skeleton off, as the first
        // row shows.
        QTest::newRow("skeleton") << QByteArray("NOTCH_DEBUG_SKELETON") << QByteArray("1") << true << true << false;
        QTest::newRow("skeleton 2") << QByteArray("NOTCH_DEBUG_SKELETON") << QByteArray("2") << false << false << false;
        QTest::newRow("welcome") << QByteArray("NOTCH_DEBUG_WELCOME") << QByteArray("1") << false << false << true;
        QTest::newRow("welcome yes") << QByteArray("NOTCH_DEBUG_WELCOME") << QByteArray("yes") << false << false
                                     << false;
    }

    void switchesAreOnOnlyForOne()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QVERIFY(!DeveloperSwitches::isDemoMode());
        qputenv(variable.constData(), value);
        QTEST(DeveloperSwitches::isDemoMode(), "demo");
        QTEST(DeveloperSwitches::isSkeletonMode(), "skeleton");
        QTEST(DeveloperSwitches::isWelcomeMode(), "welcome");
        // Read anew at every call.
        qunsetenv(variable.constData());
        QVERIFY(!DeveloperSwitches::isDemoMode() && !DeveloperSwitches::isWelcomeMode());
    }

    void firstSettingsPane_data()
    {
        // The optional keeps an unset variable apart from one set to empty text. Both are expected
        // to open connections.
        QTest::addColumn<std::optional<QByteArray>>("value");
        QTest::addColumn<SettingsPane>("pane");

        QTest::newRow("unset") << std::optional<QByteArray>() << SettingsPane::connections;
        QTest::newRow("raw value") << std::optional(QByteArray("general")) << SettingsPane::general;
        QTest::newRow("customApps") << std::optional(QByteArray("customApps")) << SettingsPane::customApps;
        QTest::newRow("about") << std::optional(QByteArray("about")) << SettingsPane::about;
        // From here to the alerts row, names that differ from the pane's own are accepted as
        // aliases, and two of them can lead to one pane: integrations and widgets both give apps.
        QTest::newRow("integrations") << std::optional(QByteArray("integrations")) << SettingsPane::apps;
        QTest::newRow("widgets") << std::optional(QByteArray("widgets")) << SettingsPane::apps;
        QTest::newRow("custom-apps") << std::optional(QByteArray("custom-apps")) << SettingsPane::customApps;
        QTest::newRow("custom-metrics") << std::optional(QByteArray("custom-metrics")) << SettingsPane::customApps;
        QTest::newRow("alerts") << std::optional(QByteArray("alerts")) << SettingsPane::notifications;
        // Matching is case-sensitive for aliases and raw values alike. An unknown text falls back
        // to connections instead of failing, so a misspelt value looks the same as an unset one.
        QTest::newRow("alias in other case") << std::optional(QByteArray("Alerts")) << SettingsPane::connections;
        QTest::newRow("raw value in other case") << std::optional(QByteArray("General")) << SettingsPane::connections;
        QTest::newRow("switch value") << std::optional(QByteArray("1")) << SettingsPane::connections;
        QTest::newRow("empty") << std::optional(QByteArray()) << SettingsPane::connections;
    }

    void firstSettingsPane()
    {
        QFETCH(std::optional<QByteArray>, value);
        if (value)
            qputenv("NOTCH_DEBUG_PANE", *value);
        QTEST(DeveloperSwitches::initialSettingsPane(), "pane");
    }

    void demoLayoutHasTheEightWidgets()
    {
        struct Row {
            QString id;
            WidgetKind kind;
            QString app;
            std::optional<QString> metric;
            QString title;
            WidgetSize size;
            // None of these identifies a widget: 3 and 5 each occur twice as a position, and
            // several widgets share column 0 and row 0. The loop therefore pairs expected and
            // actual widgets by their place in the list, and reordering the layout breaks the
            // test.
            qint64 col, row, position;
            ChartKind chart;
        };
        const QList<Row> rows {
            { u"starter-revenue"_s, WidgetKind::providerMetric, u"stripe"_s, u"revenue"_s, u"Revenue"_s,
                WidgetSize::twoByTwo, 0, 0, 0, ChartKind::sparkline },
            { u"starter-mrr"_s, WidgetKind::providerMetric, u"stripe"_s, u"mrr"_s, u"MRR"_s, WidgetSize::twoByTwo, 2, 0,
                1, ChartKind::none },
            { u"starter-payments"_s, WidgetKind::providerMetric, u"stripe"_s, u"recent_payments"_s, u"Payments"_s,
                WidgetSize::twoByTwo, 4, 0, 2, ChartKind::none },
            { u"starter-subs"_s, WidgetKind::providerMetric, u"stripe"_s, u"active_subscribers"_s, u"Subscribers"_s,
                WidgetSize::twoByTwo, 0, 0, 3, ChartKind::bars },
            { u"demo-ga-users"_s, WidgetKind::providerMetric, u"google-analytics"_s, u"active_subscribers"_s,
                u"Active users"_s, WidgetSize::twoByOne, 0, 0, 3, ChartKind::sparkline },
            { u"demo-ga-new"_s, WidgetKind::providerMetric, u"google-analytics"_s, u"new_subscribers"_s, u"New users"_s,
                WidgetSize::twoByOne, 0, 0, 4, ChartKind::none },
            { u"demo-ci"_s, WidgetKind::providerMetric, u"github"_s, u"ci_runs"_s, u"CI"_s, WidgetSize::twoByTwo, 0, 1,
                5, ChartKind::none },
            { u"demo-stars"_s, WidgetKind::customMetric, u"github"_s, std::nullopt, u"Stars"_s, WidgetSize::oneByOne, 0,
                0, 5, ChartKind::none },
        };

        const NotchLayout layout = DemoContent::demoLayout();
        QCOMPARE(layout.schemaVersion, qint64(1));
        QCOMPARE(layout.revision, qint64(0));
        QCOMPARE(layout.rows, qint64(2));
        QCOMPARE(layout.widgets.size(), rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const NotchWidget& w = layout.widgets[i];
            const Row& r = rows[i];
            QCOMPARE(w.id, r.id);
            QCOMPARE(w.kind, r.kind);
            QCOMPARE(w.appId, r.app);
            QCOMPARE(w.metric, r.metric);
            QCOMPARE(w.title, std::optional(r.title));
            QCOMPARE(w.size, r.size);
            QCOMPARE(w.col, r.col);
            QCOMPARE(w.row, r.row);
            QCOMPARE(w.position, r.position);
            QCOMPARE(w.chart, r.chart);
            QVERIFY(w.visible);
            QCOMPARE(w.granularity, Granularity::day);
            QCOMPARE(rawValue(w.range), u"30d"_s);
            QVERIFY(!w.integrationId && !w.name && !w.link && !w.format && !w.chartStyle);
            QCOMPARE(w.customMetricId, w.id == u"demo-stars" ? std::optional(u"github-stars"_s) : std::nullopt);
            if (w.id != u"demo-ci")
                QVERIFY(w.params.isEmpty());
        }
        // Index 6 is demo-ci in the table above. The repository only has to contain a slash, so
        // its name can change without touching the test.
        const NotchWidget& ci = layout.widgets[6];
        QCOMPARE(ci.params.value(u"branch"_s), u"main"_s);
        QVERIFY(ci.params.value(u"repository"_s).contains(u'/'));
    }

    void demoLinksOpenTheCiRunsOfTheBranch()
    {
        const NotchLayout layout = DemoContent::demoLayout();
        const WidgetLink::Catalogue links = DemoContent::demoLinks();
        QCOMPARE(links.byMetric.size(), 1);
        // The link depends on the widget's own parameters as well as on the catalogue: with branch
        // main and a repository of the form a/b, the path becomes /a/b/actions and the query asks
        // for branch:main, its colon encoded as %3A.
        const auto ci = WidgetLink::resolve(layout.widgets[6], links);
        QVERIFY(ci);
        QCOMPARE(ci->scheme(), u"https"_s);
        QCOMPARE(ci->path(), u"/%1/actions"_s.arg(layout.widgets[6].params.value(u"repository"_s)));
        QCOMPARE(ci->query(QUrl::FullyEncoded), u"query=branch%3Amain"_s);

        QCOMPARE(links.byApp.size(), 3);
        for (const QString& app : { u"stripe"_s, u"google-analytics"_s, u"github"_s }) {
            const auto url = WidgetLink::validURL(links.byApp.value(app));
            QVERIFY2(url && url->scheme() == u"https", qPrintable(app));
        }
    }

    void trendSeriesRunsFromTheFirstToTheLastValue()
    {
        const MetricSeries s = DemoContent::trendSeries(
            u"active_subscribers"_s, MetricUnit::count, std::nullopt, { 2980, 3110, 3240, 3300, 3398, 3456 }, now);
        // The last value becomes the current one and the first the previous one; those between
        // only add points. Here the change is 3456 − 2980 = 476, or about 15.97 percent of 2980.
        QCOMPARE(s.value, 3456.0);
        QCOMPARE(s.previousValue, std::optional(2980.0));
        QVERIFY(s.delta);
        QCOMPARE(s.delta->absolute, 476.0);
        QCOMPARE(s.delta->percent, std::optional(476.0 / 2980.0 * 100));
        QCOMPARE(s.points.size(), 6);
        // One point per day, ending the day before now. With six values the first therefore lies
        // six days back, and a longer list would start earlier.
        QCOMPARE(s.points.first(), (MetricPoint { ISO8601::format(now.addDays(-6)), 2980 }));
        QCOMPARE(s.points.last(), (MetricPoint { ISO8601::format(now.addDays(-1)), 3456 }));

        // A falling series from below 1 divides by 1, not by its previous value.
        const MetricSeries small = DemoContent::trendSeries(u"x"_s, MetricUnit::count, std::nullopt, { 0.5, 3 }, now);
        // The calculation is (3 − 0.5) / 1 × 100 = 250. Dividing by the previous value of 0.5
        // would give 500, so the floor on the divisor damps the percentage for tiny starting
        // values.
        QCOMPARE(small.delta->percent, std::optional(250.0));

        const MetricSeries empty = DemoContent::trendSeries(u"x"_s, MetricUnit::count, std::nullopt, {}, now);
        QVERIFY(!empty.previousValue && !empty.delta && empty.points.isEmpty());
    }

    void demoDataFillsEveryDemoTile()
    {
        QList<NotchWidget> widgets = DemoContent::demoLayout().widgets;
        // A widget whose id has no sample series. It must still get an entry of its own, in the
        // loading state.
        NotchWidget stranger;
        stranger.id = u"mine"_s;
        widgets.append(stranger);

        const QHash<QString, TileState> states = DemoContent::demoData(widgets, now);

        QCOMPARE(states.size(), widgets.size());
        // contains() comes first because value() returns a default TileState for a missing key,
        // and that alone would not prove an entry.
        QVERIFY(states.contains(u"mine"_s) && states.value(u"mine"_s).isLoading());
        for (const NotchWidget& w : widgets) {
            if (w.id == u"mine")
                continue;
            const MetricSeries& s = seriesOf(states, w.id);
            QCOMPARE(s.integrationId, std::optional(u"int_demo"_s));
            QCOMPARE(s.granularity, Granularity::day);
            QCOMPARE(s.range, TimeRange::month);
            QVERIFY(s.from.isEmpty() && s.to.isEmpty() && !s.format && !s.stale);
            QCOMPARE(s.generatedAt, ISO8601::format(now));
        }

        const MetricSeries& revenue = seriesOf(states, u"starter-revenue"_s);
        QCOMPARE(revenue.metric, u"revenue"_s);
        QCOMPARE(revenue.unit, MetricUnit::currency);
        QCOMPARE(revenue.currency, std::optional(u"USD"_s));
        QCOMPARE(revenue.value, 5'567'800.0);
        QCOMPARE(revenue.previousValue, std::optional(4'120'000.0));
        QCOMPARE(seriesOf(states, u"starter-mrr"_s).value, 1'284'500.0);
        QCOMPARE(seriesOf(states, u"demo-ga-users"_s).value, 18'402.0);
        QCOMPARE(seriesOf(states, u"demo-ga-new"_s).previousValue, std::optional(2400.0));
        const MetricSeries& stars = seriesOf(states, u"demo-stars"_s);
        QCOMPARE(stars.metric, u"stars"_s);
        QCOMPARE(stars.points.size(), 5);
        QCOMPARE(stars.value, 6786.0);
    }

    void demoListsHoldFiveItems()
    {
        const MetricSeries payments = *DemoContent::demoSeries(u"starter-payments"_s, now);
        QCOMPARE(payments.value, 41'700.0);
        QCOMPARE(payments.currency, std::optional(u"USD"_s));
        // A list series carries its content in items, so it has neither a trend nor a comparison
        // with an earlier period.
        QVERIFY(payments.points.isEmpty() && !payments.previousValue && !payments.delta);
        // Ages in seconds before now: 420 is 7 minutes and gives 15:23, 93,600 is 26 hours and
        // gives 13:30 the day before. They increase, so the list runs from newest to oldest.
        const QList<qint64> ages { 420, 5'400, 19'800, 93'600, 180'000 };
        QVERIFY(payments.items);
        QCOMPARE(payments.items->size(), 5);
        for (qsizetype i = 0; i < 5; ++i) {
            const MetricListItem& item = payments.items->at(i);
            QCOMPARE(item.id, QString::number(i + 1));
            QCOMPARE(item.date(), std::optional(now.addSecs(-ages[i])));
            QVERIFY(!item.label.isEmpty() && item.detail && item.amount);
            QCOMPARE(item.currency, std::optional(u"USD"_s));
            QVERIFY(item.status == u"succeeded" || item.status == u"refunded");
        }

        const MetricSeries ci = *DemoContent::demoSeries(u"demo-ci"_s, now);
        QCOMPARE(ci.metric, u"ci_runs"_s);
        QCOMPARE(ci.value, 5.0);
        QVERIFY(ci.points.isEmpty() && !ci.previousValue && !ci.delta);
        QCOMPARE(ci.items->size(), 5);
        const QStringList statuses { u"success"_s, u"failure"_s, u"in_progress"_s, u"cancelled"_s };
        for (qsizetype i = 0; i < 5; ++i) {
            QCOMPARE(ci.items->at(i).id, QString::number(101 + i));
            QVERIFY(!ci.items->at(i).label.isEmpty());
            // A run without a status becomes an empty string, which is not in the list, so the
            // check fails instead of reading an empty optional.
            QVERIFY(statuses.contains(ci.items->at(i).status.value_or(QString())));
        }
    }

    void signInPlaceholders()
    {
        QVERIFY(PlaceholderStates::signInPlaceholderStates({}, false).isEmpty());

        // The demo layout has no divider, so one is added to show that this kind of widget gets a
        // state too; the size checks fail if it is skipped.
        NotchWidget divider;
        divider.id = u"line"_s;
        divider.kind = WidgetKind::divider;
        QList<NotchWidget> widgets = DemoContent::demoLayout().widgets;
        widgets.append(divider);

        const auto signedOut = PlaceholderStates::signInPlaceholderStates(widgets, false);
        const auto signedIn = PlaceholderStates::signInPlaceholderStates(widgets, true);
        QCOMPARE(signedOut.size(), widgets.size());
        QCOMPARE(signedIn.size(), widgets.size());
        for (const NotchWidget& w : widgets) {
            // The state depends on the sign-in flag, not on the widget: signed out, each tile asks
            // for sign-in; signed in, each waits in the loading state.
            QCOMPARE(signedOut.value(w.id), TileState::needsSetup(u"Sign in"_s));
            QVERIFY(signedIn.contains(w.id) && signedIn.value(w.id).isLoading());
        }
    }
};

QTEST_GUILESS_MAIN(TestDemoContent)
#include "tst_demo_content.moc"
