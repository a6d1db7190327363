/*
 * Checks how a settings change spreads through a running environment and how newly found plugins
 * and apps are announced. An update goes through Preferences, which reloads the registries,
 * informs the other holders of the settings and saves the file after a delay on the test clock.
 * Approvals are part of those settings, so the tests look at the registries right after an update.
 * Notices go from the coordinator to the recording port and sound player, either from items built
 * in memory or from a folder that a watching registry finds.
 */
#include "core/logic/iso8601.h"
#include "core/records/alert_sound_player.h"
#include "core/stores/app_paths.h"
#include "core/stores/settings_store.h"
#include "environment_fixture.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/apps/plugin_registry.h"
#include "runtime/custom_app_fixture.h"
#include "support/recording_sound_player.h"
#include "updater/update_controller.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QtTest>

#include <algorithm>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// An app manifest with `metrics` metrics, named like the app.
QJsonObject appWithMetrics(const QString& id, int metrics)
{
    // The fixture's first metric serves as the pattern and is copied under the ids m0, m1 and so
    // on, since the copies need distinct ids. The result replaces the fixture's own list, so the
    // count is exactly the one asked for.
    QJsonObject manifest = appManifest(id);
    const QJsonObject first = manifest[u"metrics"_s].toArray().first().toObject();
    QJsonArray list;
    for (int m = 0; m < metrics; ++m) {
        QJsonObject metric = first;
        metric[u"id"_s] = u"m%1"_s.arg(m);
        list.append(metric);
    }
    manifest[u"metrics"_s] = list;
    return manifest;
}

// Builds an app in memory, with no folder behind it. The manifest still goes through JSON text and
// the real parser, so its metrics and name are read as they would be from disk. Without a manifest
// the state is invalid and the notice has just the id to go by.
LoadedConnector connectorItem(const QString& id, std::optional<QJsonObject> manifest)
{
    LoadedConnector app;
    app.id = id;
    if (manifest)
        app.manifest = ConnectorManifest::fromJson(JsonReader::parse(QJsonDocument(*manifest).toJson()));
    app.state = manifest ? PluginState::pendingApproval() : PluginState::invalid(u"no manifest"_s);
    return app;
}

// Without a name there is no manifest either, and a notice falls back on the id. An app id in the
// manifest becomes the provider of a notice about this one plugin.
LoadedPlugin pluginItem(const QString& id, std::optional<QString> name, std::optional<QString> appID = std::nullopt)
{
    LoadedPlugin plugin;
    plugin.id = id;
    if (name) {
        QJsonObject manifest = pluginManifest(*name);
        if (appID)
            manifest[u"appId"_s] = *appID;
        plugin.manifest = PluginManifest::fromJson(JsonReader::parse(QJsonDocument(manifest).toJson()));
    }
    plugin.state = PluginState::pendingApproval();
    return plugin;
}

// The pointer leads into the registry's own list, and a settings update reloads that list. Look
// the app up again after every update instead of keeping the pointer; null means that the registry
// has no such app.
const LoadedConnector* findApp(const AppEnvironment& env, const QString& id)
{
    const QList<LoadedConnector>& apps = env.connectors().connectors();
    const auto found = std::find_if(apps.cbegin(), apps.cend(), [&id](const LoadedConnector& a) { return a.id == id; });
    return found == apps.cend() ? nullptr : &*found;
}

} // namespace

class TestCustomAppSettings : public QObject, EnvironmentFixture {
    Q_OBJECT

    RecordingSoundPlayer m_sounds;

    // The player is a member shared by the tests of this class, so its record is cleared for each
    // environment. The environment gets just a pointer to it, which the member outlives.
    AppEnvironment& makeWithSounds()
    {
        m_sounds.played.clear();
        AppEnvironment::Dependencies deps = dependencies(serverInfo());
        deps.sounds = &m_sounds;
        m_env = std::make_unique<AppEnvironment>(std::move(deps));
        return *m_env;
    }

private slots:
    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    void enablingAnAppMakesItReadyInTheSameCall()
    {
        AppEnvironment& env = makeEnvironment();
        writeAppFolder(AppPaths::connectorsDirectory(), u"acme"_s, appManifest(u"acme"_s));
        // The folder was written after the environment was made. The empty update makes the
        // registries scan, so the app is found and waits for approval.
        env.preferences().updateSettings([](AppSettings&) {});
        const LoadedConnector* acme = findApp(env, u"acme"_s);
        QVERIFY(acme);
        QCOMPARE(acme->state, PluginState::pendingApproval());

        // A copy is taken because the update reloads the registry and may invalidate the pointer
        // while the approval is being set.
        const LoadedConnector pending = *acme;
        env.preferences().updateSettings([&pending](AppSettings& s) {
            CustomAppsCoordinator::setConnectorApproval(s, true, pending, pending.grants.serialized());
        });
        // The new state is there as soon as the update returns, with no event loop run in between.
        // The approval is stored as the text of the grants, which ties it to what the app asked
        // for at that time.
        QCOMPARE(findApp(env, u"acme"_s)->state, PluginState::ready());
        QCOMPARE(env.preferences().settings().approvedConnectors.value(u"acme"_s), pending.grants.serialized());
        QCOMPARE(env.connectors().approved(), env.preferences().settings().approvedConnectors);

        // Withdrawing an approval removes the entry instead of storing an empty one, so the app is
        // back to waiting.
        env.preferences().updateSettings(
            [&pending](AppSettings& s) { CustomAppsCoordinator::setConnectorApproval(s, false, pending, {}); });
        QCOMPARE(findApp(env, u"acme"_s)->state, PluginState::pendingApproval());
        QVERIFY(!env.preferences().settings().approvedConnectors.contains(u"acme"_s));
    }

    // One field changes; everything that holds a copy is told anyway.
    void anyChangeReachesEveryHolder()
    {
        AppEnvironment& env = makeEnvironment();
        QSignalSpy settingsChanged(&env.preferences(), &Preferences::settingsChanged);
        writeAppFolder(AppPaths::connectorsDirectory(), u"acme"_s, appManifest(u"acme"_s));
        writeAppFolder(AppPaths::metricsDirectory(), u"stars"_s, pluginManifest(u"Stars"_s));

        env.preferences().updateSettings([](AppSettings& s) {
            s.alertSound = AlertSound::glass;
            s.checkForUpdatesAutomatically = false;
        });
        // Two fields changed in one update, yet observers get a single signal. The same holds for
        // the port, which has been given the settings once.
        QCOMPARE(settingsChanged.size(), 1);
        QCOMPARE(env.preferences().settings().alertSound, AlertSound::glass);
        QCOMPARE(env.plugins().plugins().size(), 1);
        QCOMPARE(env.connectors().connectors().size(), 1);
        QVERIFY(env.notchFeed().notchTileData().appOverrides.contains(u"acme"_s));
        QCOMPARE(m_port->appliedSettings.size(), 1);
        QCOMPARE(m_port->appliedSettings.constLast().alertSound, AlertSound::glass);
        QVERIFY(!env.updates().automatic());

        // A change that alters nothing still reloads and re-applies; observers hear nothing.
        writeAppFolder(AppPaths::connectorsDirectory(), u"beta"_s, appManifest(u"beta"_s));
        // The new folder shows up although no setting changed, and the port is given the settings
        // a second time. Other tests rely on this to load folders with an empty update.
        env.preferences().updateSettings([](AppSettings&) {});
        QCOMPARE(settingsChanged.size(), 1);
        QVERIFY(findApp(env, u"beta"_s));
        QCOMPARE(m_port->appliedSettings.size(), 2);
    }

    void twoQuickChangesWriteTheFileOnce()
    {
        AppEnvironment& env = makeEnvironment();
        const QString file = AppPaths::settingsFile();
        QVERIFY(!QFileInfo::exists(file));
        env.preferences().updateSettings([](AppSettings& s) { s.hoverDwellMilliseconds = 300; });
        // The second change restarts the wait. With the changes at 0 and 400 ms, the file is still
        // missing at 800 ms and is there at 900 ms, which is 500 ms after the later one. Had the
        // first wait gone on, the file would have appeared at 500 ms.
        m_clock.advance(400ms);
        env.preferences().updateSettings([](AppSettings& s) { s.collapseDelayMilliseconds = 700; });
        m_clock.advance(400ms);
        QVERIFY2(!QFileInfo::exists(file), "the first change was saved on its own");
        m_clock.advance(100ms);
        QVERIFY(QFileInfo::exists(file));
        // A second store reads the file afresh, so both values are proven to be on disk and not
        // just in the memory of the first store.
        const SettingsStore reread(file, m_clock);
        QCOMPARE(reread.current().hoverDwellMilliseconds, qint64(300));
        QCOMPARE(reread.current().collapseDelayMilliseconds, qint64(700));
    }

    void legacyApprovalsOfReadyAppsAreRewritten()
    {
        AppEnvironment& env = makeEnvironment();
        writeAppFolder(AppPaths::connectorsDirectory(), u"acme"_s, appManifest(u"acme"_s));
        writeAppFolder(AppPaths::connectorsDirectory(), u"broken"_s, appManifest(u"other-id"_s));
        writeAppFolder(AppPaths::connectorsDirectory(), u"gamma"_s, appManifest(u"gamma"_s));
        // The three cases are an old approval of a valid app, an old approval of an app whose
        // manifest names another id, and one already in the grants form. The old text "true" still
        // makes the valid app ready before it is rewritten.
        env.preferences().updateSettings([](AppSettings& s) {
            s.approvedConnectors
                = { { u"acme"_s, u"true"_s }, { u"broken"_s, u"true"_s }, { u"gamma"_s, u"g1|hosts:|cred:|auth:"_s } };
        });
        QCOMPARE(findApp(env, u"acme"_s)->state, PluginState::ready());
        QVERIFY(findApp(env, u"broken"_s)->state.isInvalid());
        const QString acmeGrant = findApp(env, u"acme"_s)->grants.serialized();

        env.customApps().upgradeLegacyApprovals();
        // The rewrite is put off, so the old text is still there when the call returns. The next
        // line runs the event loop until the grants have replaced it.
        QCOMPARE(env.preferences().settings().approvedConnectors.value(u"acme"_s), u"true"_s); // not at once
        QTRY_COMPARE(env.preferences().settings().approvedConnectors.value(u"acme"_s), acmeGrant);
        // Broken is not ready, so it keeps its old text. Gamma is already in the grants form and
        // stays exactly as stored.
        QCOMPARE(env.preferences().settings().approvedConnectors.value(u"broken"_s), u"true"_s);
        QCOMPARE(env.preferences().settings().approvedConnectors.value(u"gamma"_s), u"g1|hosts:|cred:|auth:"_s);
        QCOMPARE(findApp(env, u"acme"_s)->state, PluginState::ready());
    }

    void notices_data()
    {
        QTest::addColumn<QList<LoadedPlugin>>("plugins");
        QTest::addColumn<QList<LoadedConnector>>("apps");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");

        QTest::newRow("one plugin without an app id")
            << QList { pluginItem(u"stars"_s, u"Stars"_s) } << QList<LoadedConnector>() << u"plugin-added-stars"_s
            << u"custom"_s << u"New widget added"_s << u"Stars — enable it in Settings to start it."_s;
        QTest::newRow("one plugin of an app")
            << QList { pluginItem(u"stars"_s, u"Stars"_s, u"github"_s) } << QList<LoadedConnector>()
            << u"plugin-added-stars"_s << u"github"_s << u"New widget added"_s
            << u"Stars — enable it in Settings to start it."_s;
        // The id lists the plugins in sorted order, "a-b", so it does not depend on which was
        // found first, while the body keeps the order received. With two plugins the provider is
        // "custom" even though one names github, and the unnamed one appears by its id.
        QTest::newRow("two plugins, received b then a")
            << QList { pluginItem(u"b"_s, u"Bee"_s, u"github"_s), pluginItem(u"a"_s, std::nullopt) }
            << QList<LoadedConnector>() << u"plugin-added-a-b"_s << u"custom"_s << u"2 new widgets added"_s
            << u"Bee, a — enable them in Settings."_s;
        // For apps the title counts metrics, since each can be a widget, while the body counts
        // apps. Three metrics of one app give "3 new widgets" but "enable it".
        QTest::newRow("one app, three metrics")
            << QList<LoadedPlugin>() << QList { connectorItem(u"acme"_s, appWithMetrics(u"acme"_s, 3)) }
            << u"connector-added-acme"_s << u"custom"_s << u"3 new widgets added"_s
            << u"App acme — enable it in Settings to start it."_s;
        QTest::newRow("one app, one metric")
            << QList<LoadedPlugin>() << QList { connectorItem(u"acme"_s, appWithMetrics(u"acme"_s, 1)) }
            << u"connector-added-acme"_s << u"custom"_s << u"New widget added"_s
            << u"App acme — enable it in Settings to start it."_s;
        // An app without a manifest has no metrics to count, so the title says 0, and the body
        // uses the folder's id as the name.
        QTest::newRow("one app without a manifest")
            << QList<LoadedPlugin>() << QList { connectorItem(u"wreck"_s, std::nullopt) } << u"connector-added-wreck"_s
            << u"custom"_s << u"0 new widgets added"_s << u"wreck — enable it in Settings to start it."_s;
        // The counts are added up, 2 + 1 = 3. The id is sorted again, acme before zeta, and the
        // body keeps the order received.
        QTest::newRow("two apps count their metrics")
            << QList<LoadedPlugin>()
            << QList { connectorItem(u"zeta"_s, appWithMetrics(u"zeta"_s, 2)),
                   connectorItem(u"acme"_s, appWithMetrics(u"acme"_s, 1)) }
            << u"connector-added-acme-zeta"_s << u"custom"_s << u"3 new widgets added"_s
            << u"App zeta, App acme — enable them in Settings."_s;
    }

    void notices()
    {
        QFETCH(QList<LoadedPlugin>, plugins);
        QFETCH(QList<LoadedConnector>, apps);
        QFETCH(QString, id);
        QFETCH(QString, provider);
        QFETCH(QString, title);
        QFETCH(QString, body);
        AppEnvironment& env = makeWithSounds();
        env.preferences().updateSettings([](AppSettings& s) {
            s.alertSound = AlertSound::ping;
            s.alertBannerSeconds = 6;
        });
        // Each row fills one list and leaves the other empty. Both calls are made, so the single
        // banner checked below also shows that an empty list announces nothing.
        env.customApps().announceNewPlugins(plugins);
        env.customApps().announceNewConnectors(apps);

        QCOMPARE(m_port->banners.size(), 1);
        const RecordingNotchPort::Banner& banner = m_port->banners.constFirst();
        QCOMPARE(banner.alert.id, id);
        QCOMPARE(banner.alert.provider, provider);
        QCOMPARE(banner.alert.title, title);
        QCOMPARE(banner.alert.body, body);
        QCOMPARE(banner.alert.typeId, u"plugin_added"_s);
        QCOMPARE(banner.alert.severity, AlertSeverity::info);
        QVERIFY(banner.alert.alert && !banner.alert.read && !banner.alert.integrationId);
        QCOMPARE(banner.alert.occurredAt, ISO8601::format(m_clock.now()));
        QCOMPARE(banner.alert.createdAt, ISO8601::format(m_clock.now()));
        QVERIFY(!banner.staysClosed);
        QCOMPARE(banner.seconds, 6.0);
        QCOMPARE(m_sounds.played, QList { AlertSound::ping });
        QVERIFY2(env.alertCentre().alertSnapshot().alerts.isEmpty() && env.alertCentre().alertSnapshot().unread == 0,
            "a notice never enters the inbox");
    }

    void noticesFollowTheBannerSettings_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<bool>("shown");
        QTest::newRow("banners off") << false << qint64(4) << false;
        // Zero seconds counts as off even with banners enabled, and one second is enough to show a
        // notice.
        QTest::newRow("zero seconds") << true << qint64(0) << false;
        QTest::newRow("one second") << true << qint64(1) << true;
    }

    void noticesFollowTheBannerSettings()
    {
        QFETCH(bool, enabled);
        QFETCH(qint64, seconds);
        QFETCH(bool, shown);
        AppEnvironment& env = makeWithSounds();
        env.preferences().updateSettings([=](AppSettings& s) {
            s.alertBannersEnabled = enabled;
            s.alertBannerSeconds = seconds;
            s.alertSound = AlertSound::glass;
        });
        env.customApps().announceNewPlugins({ pluginItem(u"stars"_s, u"Stars"_s) });
        env.customApps().announceNewPlugins({});
        QCOMPARE(m_port->banners.size(), shown ? 1 : 0);
        // The sound goes with the banner: a notice that is not shown is silent too, although a
        // sound is chosen in the settings.
        QCOMPARE(m_sounds.played.size(), shown ? 1 : 0);
    }

    // The registries report folders dropped in while the application runs; the first scan does not.
    void aFolderDroppedInWhileRunningIsAnnounced()
    {
        writeAppFolder(AppPaths::connectorsDirectory(), u"old"_s, appWithMetrics(u"old"_s, 1));
        AppEnvironment& env = makeWithSounds();
        env.preferences().updateSettings([](AppSettings& s) { s.alertSound = AlertSound::hero; });
        // The callbacks are in place before watching starts. A notice about the folder that was
        // already there would therefore be caught by the check that no banner has been shown.
        env.customApps().installNoticeCallbacks();
        env.connectors().startWatching();
        env.plugins().startWatching();
        QVERIFY(m_port->banners.isEmpty());

        writeAppFolder(AppPaths::connectorsDirectory(), u"fresh"_s, appWithMetrics(u"fresh"_s, 2));
        // The macro evaluates this expression again on each try. Every try moves the test clock by
        // 100 ms, so delays measured on that clock can pass, while the event loop in between
        // delivers the real file notifications. The limit of ten seconds is real time.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                m_clock.advance(100ms);
                return !m_port->banners.isEmpty();
            }(),
            10'000);
        // One banner for one folder: "old" is not announced late, and writing several files into
        // "fresh" does not give several notices. Its two metrics give the count in the title.
        QCOMPARE(m_port->banners.size(), 1);
        QCOMPARE(m_port->banners.constFirst().alert.id, u"connector-added-fresh"_s);
        QCOMPARE(m_port->banners.constFirst().alert.title, u"2 new widgets added"_s);
        QCOMPARE(m_sounds.played, QList { AlertSound::hero });
    }
};

QTEST_GUILESS_MAIN(TestCustomAppSettings)
#include "tst_custom_app_settings.moc"
