/*
 * Checks how the catalogue model turns the server's groups and the installed custom apps into its
 * state, entries and sidebar groups, and how a catalogue entry becomes a new widget or a sample
 * preview. The model tests script the server or install apps first, then run load to its end and
 * read the model back. The remaining tests call free or static functions and compare plain values.
 * Each test starts from a new signed-in environment, and apps have to be installed before the load
 * that should see them.
 */
#include "catalogue_support.h"
#include "coordinator/custom_app_support.h"
#include "coordinator/environment_fixture.h"
#include "core/stores/app_paths.h"
#include "panes/browser/new_widget.h"
#include "panes/catalogue/widget_catalogue_model.h"
#include "support/coro.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace bl::test {

class TestWidgetCatalogue : public QObject, EnvironmentFixture {
    Q_OBJECT

    using Loaded = WidgetCatalogueModel::State::Loaded;

    // Gives an empty list for a model that is loading or has failed as well as for an empty
    // catalogue. A test that expects no entries has to check isLoaded too.
    static QList<ConnectorEntry> loadedEntries(const WidgetCatalogueModel& model)
    {
        const auto* loaded = std::get_if<Loaded>(&model.state().value);
        return loaded ? loaded->entries : QList<ConnectorEntry> {};
    }

    // Installs and approves the custom apps, one folder per manifest.
    void installApps(const QList<QJsonObject>& manifests)
    {
        // The folder takes the manifest's id, such as acme; the catalogue then lists the app as
        // local.acme. All folders are written before the single reload, and approval follows
        // because it works on the apps that were loaded.
        for (const QJsonObject& manifest : manifests)
            writeAppFolder(AppPaths::connectorsDirectory(), manifest[u"id"_s].toString(), manifest);
        m_env->connectors().reload();
        approveEverything(*m_env);
    }

    // The rest of the manifest stays as appManifest made it, so the missing metrics are the one
    // reason for the app to be dropped.
    static QJsonObject appWithoutMetrics(const QString& id)
    {
        QJsonObject manifest = appManifest(id);
        manifest[u"metrics"_s] = QJsonArray {};
        return manifest;
    }

private slots:
    void init()
    {
        setUpEnvironment();
        makeEnvironment();
        signIn();
    }
    void cleanup() { tearDownEnvironment(); }

    void entriesWithoutMetricsAreDroppedButStillAbsorbed()
    {
        const ConnectorEntry bare = catalogueEntry(u"stripe"_s, {}, { u"int_1"_s });
        serveCatalogue(*m_server, { { u"payments"_s, u"Payments"_s, { bare } } });
        WidgetCatalogueModel model;

        run(model.load(m_env.get()));

        QVERIFY(model.state().isLoaded());
        QVERIFY(loadedEntries(model).isEmpty());
        QVERIFY(model.categoryGroups().isEmpty());
        // The coordinator still learns who owns the connection of an entry without metrics.
        QCOMPARE(m_env->alertCentre().providerByIntegration().value(u"int_1"_s), u"stripe"_s);
    }

    void groupsKeepOnlyEntriesWithMetricsAndCustomComesLast()
    {
        installApps({ appManifest(u"acme"_s) });
        const ConnectorEntry stripe = catalogueEntry(u"stripe"_s, { catalogueMetric(u"mrr"_s) });
        // Used twice below: next to stripe, where just the entry is dropped, and alone in a group,
        // where the whole group has to go.
        const ConnectorEntry bare = catalogueEntry(u"paddle"_s, {});
        const ConnectorEntry github = catalogueEntry(u"github"_s, { catalogueMetric(u"stars"_s) });
        serveCatalogue(*m_server,
            { { u"payments"_s, u"Payments"_s, { stripe, bare } }, { u"empty"_s, u"Empty"_s, { bare } },
                { u"dev"_s, u"Developer"_s, { github } } });
        WidgetCatalogueModel model;

        run(model.load(m_env.get()));

        QStringList groups;
        for (const ConnectorCategoryGroup& g : model.categoryGroups())
            groups << g.label;
        QCOMPARE(groups, (QStringList { u"Payments"_s, u"Developer"_s, u"Custom"_s }));
        QStringList ids;
        for (const ConnectorEntry& e : loadedEntries(model))
            ids << e.id;
        // The entries follow the order of the groups, so the custom app is last here as well.
        QCOMPARE(ids, (QStringList { u"stripe"_s, u"github"_s, u"local.acme"_s }));
        QCOMPARE(model.entry(u"github"_s)->name, u"Github"_s);
        QVERIFY(!model.entry(u"paddle"_s));
    }

    void anUnreachableBackendLeavesTheCustomAppsWithMetrics()
    {
        // Two apps are installed, but the one without metrics is dropped just like a server entry
        // would be, which leaves one.
        installApps({ appManifest(u"acme"_s), appWithoutMetrics(u"empty"_s) });
        failCatalogue(*m_server);
        WidgetCatalogueModel model;

        // The server fails, yet the model ends up loaded because a custom app has metrics to show.
        // With no custom app, the same failure gives the failed state in the next test.
        run(model.load(m_env.get()));

        QCOMPARE(model.categoryGroups().size(), 1);
        QCOMPARE(model.categoryGroups().constFirst().id, u"custom"_s);
        QCOMPARE(loadedEntries(model).size(), 1);
        QCOMPARE(loadedEntries(model).constFirst().id, u"local.acme"_s);
    }

    void aFailureAfterASuccessKeepsTheSidebarGroups()
    {
        serveCatalogue(*m_server,
            { { u"payments"_s, u"Payments"_s, { catalogueEntry(u"stripe"_s, { catalogueMetric(u"mrr"_s) }) } } });
        WidgetCatalogueModel model;
        run(model.load(m_env.get()));
        // A copy, taken before the second load, so that it cannot change along with the model.
        const QList<ConnectorCategoryGroup> before = model.categoryGroups();
        failCatalogue(*m_server);

        run(model.load(m_env.get()));

        QCOMPARE(model.state(),
            WidgetCatalogueModel::State {
                WidgetCatalogueModel::State::Failed { u"Could not load the app catalogue."_s } });
        QCOMPARE(model.categoryGroups(), before);
        // A failed model answers for no entry, whatever the sidebar still holds.
        QVERIFY(!model.entry(u"stripe"_s));
    }

    void anUnchangedReloadTellsOnlyStateObservers()
    {
        serveCatalogue(*m_server,
            { { u"payments"_s, u"Payments"_s, { catalogueEntry(u"stripe"_s, { catalogueMetric(u"mrr"_s) }) } } });
        WidgetCatalogueModel model;
        // Both spies are attached before the first load, so the counts below cover everything the
        // model announces.
        QSignalSpy groups(&model, &WidgetCatalogueModel::categoryGroupsChanged);
        QSignalSpy state(&model, &WidgetCatalogueModel::stateChanged);
        QVERIFY(!model.entry(u"stripe"_s)); // still loading

        run(model.load(m_env.get()));
        run(model.load(m_env.get()));

        // Two loads of the same catalogue: the groups are announced once, when they first appear,
        // and the state once per load even though its value is the same the second time.
        QCOMPARE(groups.size(), 1);
        QCOMPARE(state.size(), 2);
    }

    void localMetricLooksOnlyAtLocalEntries()
    {
        installApps({ appManifest(u"acme"_s) });
        // A remote entry whose metric has the same id as the custom app's.
        serveCatalogue(*m_server,
            { { u"payments"_s, u"Payments"_s,
                { catalogueEntry(u"stripe"_s, { catalogueMetric(u"acme/mrr"_s), catalogueMetric(u"fees"_s) }) } } });
        WidgetCatalogueModel model;
        run(model.load(m_env.get()));

        // Two loaded metrics have the id acme/mrr. The label "Monthly revenue" is the custom
        // app's, which shows that the remote one was passed over; fees exists, but only in a
        // remote entry, so it is not found.
        const std::optional<MetricDescriptor> local = model.localMetric(u"acme/mrr"_s);
        QVERIFY(local);
        QCOMPARE(local->label, u"Monthly revenue"_s);
        QVERIFY(!model.localMetric(u"fees"_s));
    }

    void newWidgetDefaults_data()
    {
        QTest::addColumn<ConnectorEntry>("entry");
        QTest::addColumn<MetricDescriptor>("metric");
        QTest::addColumn<WidgetKind>("kind");
        QTest::addColumn<std::optional<QString>>("integration");
        QTest::addColumn<ChartKind>("chart");

        const MetricDescriptor plain = catalogueMetric(u"mrr"_s);
        MetricDescriptor ratio = catalogueMetric(u"churn"_s, MetricUnit::ratio);
        MetricDescriptor ratioList = ratio;
        ratioList.isList = true;
        // The last argument says that the metric has no series, so there is nothing to draw and
        // the chart is none.
        const MetricDescriptor still = catalogueMetric(u"total"_s, MetricUnit::count, { Granularity::day }, false);
        QTest::newRow("no connection") << catalogueEntry(u"stripe"_s, { plain }) << plain << WidgetKind::providerMetric
                                       << std::optional<QString>() << ChartKind::sparkline;
        // With several accounts the widget takes the first, here a; with none it starts
        // unconnected, as in the row above.
        QTest::newRow("first of three") << catalogueEntry(u"stripe"_s, { plain }, { u"a"_s, u"b"_s, u"c"_s }) << plain
                                        << WidgetKind::providerMetric << std::optional(u"a"_s) << ChartKind::sparkline;
        // The entry lists an account on purpose: a local app must ignore it and leave the widget
        // without one.
        QTest::newRow("local never connects")
            << catalogueEntry(u"local.acme"_s, { plain }, { u"a"_s }) << plain << WidgetKind::customMetric
            << std::optional<QString>() << ChartKind::sparkline;
        QTest::newRow("ratio") << catalogueEntry(u"stripe"_s, { ratio }) << ratio << WidgetKind::providerMetric
                               << std::optional<QString>() << ChartKind::gauge;
        // Being a list outweighs the unit: the same ratio metric that gets a gauge above gets a
        // ranked chart here.
        QTest::newRow("ratio list") << catalogueEntry(u"stripe"_s, { ratioList }) << ratioList
                                    << WidgetKind::providerMetric << std::optional<QString>() << ChartKind::ranked;
        QTest::newRow("no series") << catalogueEntry(u"stripe"_s, { still }) << still << WidgetKind::providerMetric
                                   << std::optional<QString>() << ChartKind::none;
    }

    void newWidgetDefaults()
    {
        QFETCH(ConnectorEntry, entry);
        QFETCH(MetricDescriptor, metric);
        QFETCH(WidgetKind, kind);
        QFETCH(std::optional<QString>, integration);
        QFETCH(ChartKind, chart);

        const NotchWidget w = makeNewWidget(u"w_1"_s, entry, metric);

        QCOMPARE(w.id, u"w_1"_s);
        QCOMPARE(w.kind, kind);
        QCOMPARE(w.appId, entry.id);
        QCOMPARE(w.integrationId, integration);
        // The metric's id goes into exactly one of two fields: customMetricId for a local app,
        // metric for the others. The unused field has to stay unset.
        const bool local = kind == WidgetKind::customMetric;
        QCOMPARE(w.metric, local ? std::nullopt : std::optional(metric.id));
        QCOMPARE(w.customMetricId, local ? std::optional(metric.id) : std::nullopt);
        QCOMPARE(w.title, std::optional(metric.shortLabel));
        QCOMPARE(w.size, WidgetSize::twoByTwo);
        QCOMPARE(w.range, TimeRange::month);
        QCOMPARE(w.chart, chart);
        // The format is present but sets compact alone; style and decimals stay open, as do the
        // optional fields checked on the next line.
        QVERIFY(w.format && w.format->compact == std::optional(true) && !w.format->style && !w.format->decimals);
        QVERIFY(!w.name && !w.link && !w.chartStyle && w.params.isEmpty());
    }

    void newWidgetIDsAreFreshAndShort()
    {
        const QString a = newWidgetID();
        const QString b = newWidgetID();
        QVERIFY(a != b);
        for (const QString& id : { a, b }) {
            // Two characters of prefix and eight lowercase hex digits make ten.
            QCOMPARE(id.size(), 10);
            QVERIFY(id.startsWith(u"w_"_s));
            QVERIFY(QRegularExpression(u"^w_[0-9a-f]{8}$"_s).match(id).hasMatch());
        }
    }

    void samplePreviews_data()
    {
        QTest::addColumn<MetricDescriptor>("metric");
        QTest::addColumn<double>("base");
        QTest::addColumn<int>("points");
        QTest::addColumn<QStringList>("itemLabels");

        // isList is left unset here and for ci_runs, yet both get items: their ids select a sample
        // list of their own. The generic list has no such id, so it needs isList and builds its
        // labels from the short label and a number.
        MetricDescriptor payments = catalogueMetric(u"recent_payments"_s, MetricUnit::currency);
        MetricDescriptor runs = catalogueMetric(u"ci_runs"_s, MetricUnit::count, {}, false);
        MetricDescriptor list = catalogueMetric(u"top_pages"_s, MetricUnit::count, {}, false);
        list.isList = true;
        // The points column is 24 for a metric with a series and 0 for one without, whatever its
        // unit.
        QTest::newRow("currency series") << catalogueMetric(u"mrr"_s, MetricUnit::currency) << 12340000.0 << 24
                                         << QStringList {};
        QTest::newRow("ratio without series")
            << catalogueMetric(u"churn"_s, MetricUnit::ratio, {}, false) << 0.42 << 0 << QStringList {};
        QTest::newRow("payments without isList")
            << payments << 12340000.0 << 24
            << QStringList { u"Maya Lindqvist"_s, u"ops@harbourlight.io"_s, u"Tomas R."_s };
        QTest::newRow("ci runs") << runs << 56.0 << 0
                                 << QStringList { u"CI"_s, u"Deploy the API"_s, u"Version and publish"_s };
        QTest::newRow("generic list") << list << 56.0 << 0
                                      << QStringList { u"TOP_PAGES 1"_s, u"TOP_PAGES 2"_s, u"TOP_PAGES 3"_s };
        QTest::newRow("bytes") << catalogueMetric(u"storage"_s, MetricUnit::bytes) << 4200000.0 << 24 << QStringList {};
        QTest::newRow("duration") << catalogueMetric(u"p95"_s, MetricUnit::duration) << 9000.0 << 24 << QStringList {};
    }

    void samplePreviews()
    {
        QFETCH(MetricDescriptor, metric);
        QFETCH(double, base);
        QFETCH(int, points);
        QFETCH(QStringList, itemLabels);

        const MetricSeries s = SamplePreview::series(metric);

        QCOMPARE(s.value, base);
        QCOMPARE(s.previousValue, std::optional(base * 0.8));
        // The change is the base less the previous value: 56 - 44.8 = 11.2 for a base of 56. The
        // percentage is the same 25.6 in every row.
        QCOMPARE(s.delta, std::optional(MetricDelta { base * 0.2, 25.6 }));
        QCOMPARE(s.currency, metric.unit == MetricUnit::currency ? std::optional(u"USD"_s) : std::nullopt);
        QCOMPARE(s.points.size(), points);
        for (qsizetype i = 0; i < s.points.size(); ++i) {
            // The day is padded to two digits, so the points run from day 01 to day 24 of one
            // month, a day apart.
            QCOMPARE(s.points.at(i).t, u"2026-01-%1T00:00:00Z"_s.arg(i + 1, 2, 10, QChar(u'0')));
            // The lower bound is included and the upper one is not. For the duration base of 9000
            // the points lie from 4950 up to, but not at, 11700.
            QVERIFY(s.points.at(i).v >= base * 0.55 && s.points.at(i).v < base * 1.3);
        }
        QCOMPARE(s.points, SamplePreview::series(metric).points); // the same curve every time
        QStringList labels;
        for (const MetricListItem& item : s.items.value_or(QList<MetricListItem> {}))
            labels << item.label;
        QCOMPARE(labels, itemLabels);
        // The loop above treats missing items as an empty list, so this line tells the two apart:
        // a metric without a list must have no items at all.
        QCOMPARE(s.items.has_value(), !itemLabels.isEmpty());
    }

    void sampleListItemsCarryTheirStates()
    {
        const QList<MetricListItem> runs = SamplePreview::listItems(catalogueMetric(u"ci_runs"_s));
        QCOMPARE(runs.at(1).status, std::optional(u"failure"_s));
        QCOMPARE(runs.at(2).state, std::optional(MetricListItemState::running));
        MetricDescriptor list = catalogueMetric(u"x"_s);
        list.isList = true;
        const QList<MetricListItem> generic = SamplePreview::listItems(list);
        // Generic items run from newest to oldest, one day apart, so the third is two days before
        // the first.
        QCOMPARE(generic.at(0).t, u"2026-01-27T11:40:00Z"_s);
        QCOMPARE(generic.at(2).t, u"2026-01-25T11:40:00Z"_s);
        QVERIFY(!generic.at(0).detail && !generic.at(0).amount && !generic.at(0).state);
        QCOMPARE(SamplePreview::listItems(catalogueMetric(u"recent_payments"_s)).at(2).amount, std::optional(29900.0));
    }
};

} // namespace bl::test

// No widgets are created here, so a QCoreApplication is enough and the tests run without a
// display.
QTEST_GUILESS_MAIN(bl::test::TestWidgetCatalogue)
#include "tst_widget_catalogue.moc"
