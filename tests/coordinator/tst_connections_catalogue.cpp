/*
 * Drives ConnectionsCatalogue against the fixture's server and checks its results at three ends:
 * its own accessors, the tile data pushed to the port, and the layout file. Three jobs are
 * covered: listing connections by provider, giving widgets without a connection the one that fits,
 * and merging the server's connector catalogue with locally installed apps. Layouts and app
 * folders are written before the environment is made, the registry is reloaded before its apps are
 * used, and signIn precedes whatever asks the server. The last test feeds the same kind of entries
 * to AlertCentre.
 */
#include "core/stores/app_paths.h"
#include "environment_fixture.h"
#include "notch/model/notch_layout_model.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/apps/plugin_registry.h"
#include "runtime/custom_app_fixture.h"
#include "support/coordinator_test_access.h"
#include "support/coro.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

namespace {

// The app stays stripe whatever the kind. In the adoption test a custom metric or a divider is
// therefore left out because of its kind, not because no stripe connection exists.
NotchWidget widgetOfKind(const QString& id, WidgetKind kind, const std::optional<QString>& connection)
{
    NotchWidget w = metricWidget(id, u"stripe"_s, connection, u"revenue"_s);
    w.kind = kind;
    return w;
}

// Holds the fields a metric needs in a manifest, with only id and shape left to the caller. The
// methodology "How" is checked again later as the help text of the descriptor.
QJsonObject metricOfShape(const QString& id, const QJsonObject& shape)
{
    return { { u"id"_s, id }, { u"label"_s, u"L"_s }, { u"shortLabel"_s, u"S"_s }, { u"unit"_s, u"count"_s },
        { u"shape"_s, shape }, { u"methodology"_s, u"How"_s } };
}

} // namespace

class TestConnectionsCatalogue : public QObject, EnvironmentFixture {
    Q_OBJECT

private slots:
    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    // Runs the listing twice, signed out and then signed in. The first must leave the knowledge at
    // unknown, which is different from unreachable: not asking is no failure.
    void connectionsAreListedByProvider()
    {
        AppEnvironment& env = makeEnvironment();
        run(env.connections().refreshConnections());
        QVERIFY(m_server->requests().isEmpty()); // signed out: nothing asked
        QCOMPARE(env.connections().connectionsKnowledge(), AppEnvironment::ConnectionsKnowledge::unknown);

        signIn();
        run(env.connections().refreshConnections());

        ConnectionsCatalogue::ConnectionsByProvider expected;
        QHash<QString, QString> names;
        // The expectation is built from the server's own list in its own order, so the ids under a
        // provider must keep the order in which they were listed. The names go from connection id
        // to label, as the tiles receive them.
        for (const dev::Integration& i : m_server->backend().integrationList()) {
            expected[i.provider].append(i.id);
            names.insert(i.id, i.label);
        }
        QCOMPARE(env.connections().connectionsKnowledge(), AppEnvironment::ConnectionsKnowledge::loaded);
        QCOMPARE(env.connections().connectionsByProvider(), expected);
        QCOMPARE(m_port->lastTileData().connectionNames, names);
    }

    // A failure turns unknown into unreachable but does not lower loaded, because an earlier list
    // is still worth using.
    void aFailedListingKeepsWhatWasKnown_data()
    {
        using K = AppEnvironment::ConnectionsKnowledge;
        QTest::addColumn<K>("before");
        QTest::addColumn<K>("after");
        QTest::newRow("never listed") << K::unknown << K::unreachable;
        QTest::newRow("listed before") << K::loaded << K::loaded;
        QTest::newRow("failed before") << K::unreachable << K::unreachable;
    }

    void aFailedListingKeepsWhatWasKnown()
    {
        QFETCH(AppEnvironment::ConnectionsKnowledge, before);
        QFETCH(AppEnvironment::ConnectionsKnowledge, after);
        AppEnvironment& env = makeEnvironment();
        signIn();
        const ConnectionsCatalogue::ConnectionsByProvider known { { u"stripe"_s, { u"int_1"_s } } };
        CoordinatorTestAccess::setConnectionsKnowledge(env, before);
        // The same map is set in every row, including the one that was never listed, to show that
        // a failure leaves the map alone whatever the knowledge was.
        CoordinatorTestAccess::setConnectionsByProvider(env, known);
        m_server->script(u"GET"_s, u"v1/integrations"_s, dev::ScriptedAnswer::reply(500).sticky());
        // Does more than silence the output: Qt Test fails the function when the announced warning
        // does not arrive. The pattern is anchored at the start only, so text may follow the
        // status.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(u"^could not list the connections: server\\(status: 500"_s));

        run(env.connections().refreshConnections());

        QCOMPARE(env.connections().connectionsKnowledge(), after);
        QCOMPARE(env.connections().connectionsByProvider(), known);
    }

    // Stripe has one connection and github has two. A missing id and an empty one both count as no
    // connection, so a and b take int_s, while gh stays empty because nothing decides between
    // int_g1 and int_g2.
    void widgetsWithoutAConnectionAdoptTheOnlyOne()
    {
        writeLayout({ widgetOfKind(u"a"_s, WidgetKind::providerMetric, std::nullopt),
            widgetOfKind(u"b"_s, WidgetKind::providerMetric, u""_s),
            widgetOfKind(u"custom"_s, WidgetKind::customMetric, std::nullopt),
            widgetOfKind(u"divider"_s, WidgetKind::divider, std::nullopt),
            metricWidget(u"gh"_s, u"github"_s, std::nullopt, u"stars"_s) });
        AppEnvironment& env = makeEnvironment();
        signIn();
        // Marked as loaded so that adoption works from the map below. Otherwise it would list
        // first and replace these made-up ids with the server's.
        CoordinatorTestAccess::setConnectionsKnowledge(env, AppEnvironment::ConnectionsKnowledge::loaded);
        CoordinatorTestAccess::setConnectionsByProvider(
            env, { { u"stripe"_s, { u"int_s"_s } }, { u"github"_s, { u"int_g1"_s, u"int_g2"_s } } });

        QVERIFY(run(env.connections().adoptNewConnections()));

        QHash<QString, std::optional<QString>> connections;
        for (const NotchWidget& w : env.layoutModel().layout().widgets)
            connections.insert(w.id, w.integrationId);
        QCOMPARE(connections.value(u"a"_s), std::optional(u"int_s"_s));
        QCOMPARE(connections.value(u"b"_s), std::optional(u"int_s"_s));
        QCOMPARE(connections.value(u"custom"_s), std::optional<QString>());
        QCOMPARE(connections.value(u"divider"_s), std::optional<QString>());
        QCOMPARE(connections.value(u"gh"_s), std::optional<QString>());
        // Saved at once.
        QFile file(AppPaths::layoutFile());
        // The file is read right after adoption has finished, so the new ids have to be on disk by
        // then and not at some later save.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("int_s"));

        // Nothing left to adopt.
        QVERIFY(!run(env.connections().adoptNewConnections()));
    }

    // No map is set by hand here, so the id found in the widget at the end can only come from a
    // listing made by adoption itself.
    void adoptionListsTheConnectionsFirstWhenTheyAreNotLoaded()
    {
        const dev::Integration& connection = onlyConnection();
        writeLayout({ metricWidget(u"a"_s, connection.provider, std::nullopt, connection.availableMetrics.first()) });
        AppEnvironment& env = makeEnvironment();
        // Signed out there is nothing to list and nothing known, so adoption reports no change.
        // The widget is still without a connection for the second attempt.
        QVERIFY(!run(env.connections().adoptNewConnections())); // signed out
        signIn();
        // Unreachable is not final: the next adoption tries the server again.
        CoordinatorTestAccess::setConnectionsKnowledge(env, AppEnvironment::ConnectionsKnowledge::unreachable);

        QVERIFY(run(env.connections().adoptNewConnections()));
        QCOMPARE(env.layoutModel().layout().widgets.constFirst().integrationId, std::optional(connection.id));
    }

    // Three passes over the same environment: a first load, a repeat that must be silent, and a
    // load without a server. The custom app has one series metric and one scalar, of which only
    // the series takes a time window.
    void theCatalogueGivesTimeWindowsAndLinks()
    {
        // The lambda is called on the spot, because the manifest has to be complete before the
        // folder is written.
        writeAppFolder(AppPaths::connectorsDirectory(), u"Acme"_s, [] {
            QJsonObject manifest = appManifest(u"Acme"_s);
            manifest.insert(u"metrics"_s,
                QJsonArray { metricOfShape(u"sales"_s, { { u"kind"_s, u"series"_s } }),
                    metricOfShape(u"now"_s, { { u"kind"_s, u"scalar"_s } }) });
            return manifest;
        }());
        AppEnvironment& env = makeEnvironment();
        // The folder was written directly to disk, so the registry has to scan before the
        // catalogue can see Acme.
        env.connectors().reload();
        signIn();

        run(env.connections().reloadCatalogue());
        // A copy, not a reference, since its links are compared again after the catalogue has been
        // reloaded two more times.
        const NotchTileData loaded = m_port->lastTileData();
        // Custom metrics are keyed as custom/app/metric and provider metrics as provider/metric,
        // so an installed app cannot collide with a provider of the same name.
        QVERIFY(loaded.timeWindowedMetrics.contains(u"custom/Acme/sales"_s));
        QVERIFY(!loaded.timeWindowedMetrics.contains(u"custom/Acme/now"_s));
        QVERIFY(loaded.timeWindowedMetrics.contains(u"stripe/revenue"_s));
        QCOMPARE(loaded.widgetLinks.byMetric.value(u"stripe/revenue"_s), u"https://dashboard.stripe.com/payments"_s);
        QCOMPARE(loaded.widgetLinks.byApp.value(u"stripe"_s), u"https://dashboard.stripe.com"_s);

        // An unchanged catalogue is not pushed again.
        const qsizetype pushes = m_port->tileData.size();
        run(env.connections().reloadCatalogue());
        QCOMPARE(m_port->tileData.size(), pushes);

        // Unreachable: the custom keys alone, and the links of the last success.
        m_server->script(u"GET"_s, u"v1/connectors"_s, dev::ScriptedAnswer::dropConnection().sticky());
        run(env.connections().reloadCatalogue());
        // Time windows and links fail differently. The windows are rebuilt from what is at hand,
        // so stripe/revenue is gone and the custom series remains, while the links are kept whole.
        QCOMPARE(m_port->lastTileData().timeWindowedMetrics, QSet { u"custom/Acme/sales"_s });
        QCOMPARE(m_port->lastTileData().widgetLinks, loaded.widgetLinks);
    }

    void installedAppsLookAsTheirManifestsSay()
    {
        writeAppFolder(AppPaths::connectorsDirectory(), u"MyApp"_s, appManifest(u"MyApp"_s));
        // An empty folder without a manifest. It must not give an override, which the exact key
        // set below confirms.
        QDir().mkpath(AppPaths::connectorsDirectory() + u"/broken"_s);
        AppEnvironment& env = makeEnvironment();
        env.connectors().reload();

        env.connections().rebuildAppCatalogue();

        const NotchTileData::AppOverrides overrides = m_port->lastTileData().appOverrides;
        // One app gives two keys, with and without the local prefix, and both are lower case. The
        // id inside keeps its spelling: MyApp is found under myapp and local.myapp but calls
        // itself local.MyApp.
        QCOMPARE(QSet(overrides.keyBegin(), overrides.keyEnd()), (QSet { u"local.myapp"_s, u"myapp"_s }));
        QCOMPARE(overrides.value(u"myapp"_s), overrides.value(u"local.myapp"_s));
        QCOMPARE(overrides.value(u"myapp"_s).id, u"local.MyApp"_s);
        QCOMPARE(overrides.value(u"myapp"_s).name, u"App MyApp"_s);
        // Waiting for approval: a look on its tiles, but not offered in the catalogue.
        QVERIFY(ConnectionsCatalogue::localApps(env.connectors().connectors()).isEmpty());
    }

    // The columns after the shape are what the descriptor should say. A series can be compared
    // without asking for it, a total does so here with its compare flag, and shapes without
    // granularities get day alone.
    void aCustomMetricInTheCatalogue_data()
    {
        QTest::addColumn<QJsonObject>("shape");
        QTest::addColumn<QList<Granularity>>("granularities");
        QTest::addColumn<bool>("series");
        QTest::addColumn<bool>("compare");
        QTest::addColumn<bool>("isList");

        const QJsonArray weekly { u"week"_s, u"month"_s };
        QTest::newRow("series") << QJsonObject { { u"kind"_s, u"series"_s }, { u"granularities"_s, weekly } }
                                << QList { Granularity::week, Granularity::month } << true << true << false;
        QTest::newRow("total with compare")
            << QJsonObject { { u"kind"_s, u"total"_s }, { u"granularities"_s, weekly }, { u"compare"_s, true } }
            << QList { Granularity::week, Granularity::month } << false << true << false;
        QTest::newRow("scalar") << QJsonObject { { u"kind"_s, u"scalar"_s } } << QList { Granularity::day } << false
                                << false << false;
        QTest::newRow("list") << QJsonObject { { u"kind"_s, u"list"_s } } << QList { Granularity::day } << false
                              << false << true;
    }

    void aCustomMetricInTheCatalogue()
    {
        QFETCH(QJsonObject, shape);
        QFETCH(QList<Granularity>, granularities);
        QFETCH(bool, series);
        QFETCH(bool, compare);
        QFETCH(bool, isList);
        QJsonObject json = metricOfShape(u"sales"_s, shape);
        // The parameter type is deliberately one that does not exist. The metric must still load,
        // with the parameter kept and shown as a secret.
        json.insert(u"params"_s,
            QJsonArray { QJsonObject { { u"key"_s, u"region"_s }, { u"label"_s, u"Region"_s },
                { u"type"_s, u"telepathy"_s }, { u"required"_s, false } } });
        const ConnectorMetricDescriptor metric = ConnectorMetricDescriptor::fromJson(JsonReader(json));

        const MetricDescriptor d = ConnectionsCatalogue::localMetricDescriptor(u"Acme"_s, metric);

        // There is no custom prefix here, unlike in the tile data: the descriptor id is just app
        // and metric.
        QCOMPARE(d.id, u"Acme/sales"_s);
        QCOMPARE(d.granularities, granularities);
        QCOMPARE(d.supportsSeries, series);
        QCOMPARE(d.supportsCompare, compare);
        QCOMPARE(d.isList, std::optional(isList));
        QCOMPARE(d.help, std::optional(u"How"_s));
        QCOMPARE(d.params->constFirst().type, u"secret"_s); // a kind this version does not know
    }

    // Covers two maps filled from the same entries: alert definitions by provider, and provider by
    // connection id.
    void theAlertCentreLearnsProvidersFromTheCatalogue()
    {
        const auto entry = [](const QString& id, std::optional<QList<AlertDefinition>> notifications,
                               const QStringList& connections) {
            ConnectorEntry e;
            e.id = id;
            e.notifications = std::move(notifications);
            for (const QString& c : connections)
                e.connections.append({ c, c, u"ok"_s });
            return e;
        };
        AlertDefinition payment;
        payment.id = u"payment"_s;
        AppEnvironment& env = makeEnvironment();
        QSignalSpy definitionsChanged(&env.alertCentre(), &AlertCentre::alertDefinitionsChanged);

        // The three entries differ in their notifications: one definition, an empty list and none
        // at all. Only stripe ends up with definitions. The connection int_1 appears under both
        // stripe and polar on purpose.
        const QList<ConnectorEntry> entries { entry(u"stripe"_s, QList { payment }, { u"int_1"_s }),
            entry(u"github"_s, QList<AlertDefinition>(), { u"int_2"_s }),
            entry(u"polar"_s, std::nullopt, { u"int_1"_s }) };
        // Absorbed twice with equal content, so the single signal counted below shows that the
        // second pass was recognised as no change.
        env.alertCentre().absorbCatalogue(entries);
        env.alertCentre().absorbCatalogue(entries);

        QCOMPARE(
            env.alertCentre().alertDefinitions(), (AlertCentre::AlertDefinitions { { u"stripe"_s, { payment } } }));
        // The later entry wins, so int_1 belongs to polar. Polar and github are recorded although
        // neither brings a definition.
        QCOMPARE(env.alertCentre().providerByIntegration(),
            (AlertCentre::ProviderByIntegration { { u"int_1"_s, u"polar"_s }, { u"int_2"_s, u"github"_s } }));
        QCOMPARE(definitionsChanged.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestConnectionsCatalogue)
#include "tst_connections_catalogue.moc"
