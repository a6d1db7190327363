#include "runtime/runs/connector_scheduler.h"
#include "runtime/runs/plugin_scheduler.h"

#include "runtime/custom_app_fixture.h"

#include <QJsonDocument>
#include <QTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

const QDateTime kT(QDate(2026, 1, 31), QTime(9, 0), Qt::UTC);

LoadedConnector app(const QString& id, qint64 interval, PluginState state = PluginState::ready())
{
    LoadedConnector connector;
    connector.id = id;
    connector.state = state;
    connector.contentHash = u"aaaa"_s;
    connector.manifest = ConnectorManifest::decode(QJsonDocument(test::appManifest(id)).toJson());
    connector.manifest->refreshIntervalSeconds = interval;
    return connector;
}

LoadedPlugin plugin(const QString& id, qint64 interval, PluginState state = PluginState::ready())
{
    LoadedPlugin loaded;
    loaded.id = id;
    loaded.state = state;
    loaded.contentHash = u"aaaa"_s;
    loaded.manifest = PluginManifest::decode(QJsonDocument(test::pluginManifest(id)).toJson());
    loaded.manifest->refreshIntervalSeconds = interval;
    return loaded;
}

} // namespace

class TestRunSchedulers : public QObject {
    Q_OBJECT

private slots:
    // One table for both schedulers: they share the rule.
    void dueRule_data()
    {
        QTest::addColumn<PluginState>("state");
        QTest::addColumn<bool>("hasManifest");
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<std::optional<qint64>>("ranMsBefore"); // none: never ran
        QTest::addColumn<bool>("changed"); // content changed since the run
        QTest::addColumn<bool>("due");

        const auto never = std::optional<qint64>();
        const auto ago = [](qint64 ms) { return std::optional(ms); };
        QTest::newRow("fresh and ready") << PluginState::ready() << true << qint64(300) << never << false << true;
        QTest::newRow("pending") << PluginState::pendingApproval() << true << qint64(300) << never << false << false;
        QTest::newRow("modified") << PluginState::modified() << true << qint64(300) << ago(0) << true << false;
        QTest::newRow("invalid") << PluginState::invalid(u"x"_s) << true << qint64(300) << never << false << false;
        QTest::newRow("no manifest") << PluginState::ready() << false << qint64(300) << never << false << false;
        QTest::newRow("30 s asked, 59 s passed")
            << PluginState::ready() << true << qint64(30) << ago(59'000) << false << false;
        QTest::newRow("30 s asked, 60 s passed: the floor")
            << PluginState::ready() << true << qint64(30) << ago(60'000) << false << true;
        QTest::newRow("300 s, exactly") << PluginState::ready() << true << qint64(300) << ago(300'000) << false << true;
        QTest::newRow("300 s, 299.9 s") << PluginState::ready() << true << qint64(300) << ago(299'900) << false
                                        << false;
        QTest::newRow("content changed a second ago")
            << PluginState::ready() << true << qint64(300) << ago(1000) << true << true;
        QTest::newRow("clock went back") << PluginState::ready() << true << qint64(30) << ago(-120'000) << false
                                         << false;
    }
    void dueRule()
    {
        QFETCH(PluginState, state);
        QFETCH(bool, hasManifest);
        QFETCH(qint64, interval);
        QFETCH(std::optional<qint64>, ranMsBefore);
        QFETCH(bool, changed);
        QFETCH(bool, due);

        LoadedConnector connector = app(u"acme"_s, interval);
        LoadedPlugin loaded = plugin(u"stars"_s, interval);
        ConnectorScheduler connectors;
        PluginScheduler plugins;
        if (ranMsBefore) {
            connectors.markRan(connector, kT.addMSecs(-*ranMsBefore));
            plugins.markRan(loaded, kT.addMSecs(-*ranMsBefore));
        }
        connector.state = loaded.state = state;
        if (!hasManifest) {
            connector.manifest.reset();
            loaded.manifest.reset();
        }
        if (changed)
            connector.contentHash = loaded.contentHash = u"bbbb"_s;
        QCOMPARE(connectors.isDue(connector, kT), due);
        QCOMPARE(plugins.isDue(loaded, kT), due);
    }

    void forgetAndPrune()
    {
        ConnectorScheduler scheduler;
        const LoadedConnector a = app(u"a"_s, 300);
        const LoadedConnector b = app(u"b"_s, 300);
        scheduler.markRan(a, kT);
        scheduler.markRan(b, kT);
        scheduler.forget(u"a"_s);
        QVERIFY(scheduler.isDue(a, kT.addSecs(1)));
        QVERIFY(!scheduler.isDue(b, kT.addSecs(1)));
        scheduler.prune({ u"a"_s });
        QVERIFY(scheduler.isDue(b, kT.addSecs(1))); // removed and installed again
        scheduler.markRan(a, kT);
        scheduler.prune({});
        QVERIFY(scheduler.records().isEmpty());

        PluginScheduler plugins;
        const QList<LoadedPlugin> list { plugin(u"x"_s, 300), plugin(u"y"_s, 300),
            plugin(u"z"_s, 300, PluginState::pendingApproval()) };
        plugins.markRan(list[0], kT);
        QCOMPARE(plugins.duePlugins(list, kT.addSecs(10)), QList<LoadedPlugin> { list[1] });
        plugins.prune({ u"y"_s });
        QCOMPARE(plugins.duePlugins(list, kT.addSecs(10)), (QList<LoadedPlugin> { list[0], list[1] }));
        // A mark later than now keeps the plugin waiting until the interval has passed since it.
        plugins.markRan(list[1], kT.addSecs(100));
        QVERIFY(!plugins.isDue(list[1], kT.addSecs(399)));
        QVERIFY(plugins.isDue(list[1], kT.addSecs(400)));
    }

    void metricReferences_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<QString>>("appId");
        QTest::addColumn<QString>("metricId");
        QTest::newRow("app and metric") << u"weather/temp"_s << std::optional(u"weather"_s) << u"temp"_s;
        QTest::newRow("metric with a slash") << u"weather/temp/max"_s << std::optional(u"weather"_s) << u"temp/max"_s;
        QTest::newRow("no app") << u"temp"_s << std::optional<QString>() << u"temp"_s;
        QTest::newRow("leading slash") << u"/temp"_s << std::optional<QString>() << u"/temp"_s;
        QTest::newRow("trailing slash") << u"weather/"_s << std::optional<QString>() << u"weather/"_s;
    }
    void metricReferences()
    {
        QFETCH(QString, key);
        QFETCH(std::optional<QString>, appId);
        QFETCH(QString, metricId);
        const CustomMetricRef ref = CustomMetricRef::parse(key);
        QCOMPARE(ref, (CustomMetricRef { appId, metricId }));
        QCOMPARE(ref.key(), key);
        QCOMPARE(qHash(ref), qHash(CustomMetricRef { appId, metricId }));
    }
};

QTEST_GUILESS_MAIN(TestRunSchedulers)
#include "tst_run_schedulers.moc"
