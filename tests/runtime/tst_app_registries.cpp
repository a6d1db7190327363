/*
 * Tests how the connector and plugin registries turn a folder of app folders into a sorted list
 * with states, and whom they tell about changes. Apps are written to a temporary folder, then
 * loaded by a direct reload, by updateApprovals, by a background scan or by the folder watcher.
 * The watcher's delays run on a ManualClock that the tests move by hand, while inotify and the
 * scan thread need real time and a turning event loop. The clock is declared before each registry
 * that refers to it and so outlives it. Counts of signals, callbacks and hashes show what a reload
 * did or left out.
 */
#include "runtime/apps/connector_registry.h"
#include "runtime/apps/plugin_registry.h"

#include "runtime/custom_app_fixture.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

QJsonObject named(QJsonObject manifest, const QString& name)
{
    manifest[u"name"_s] = name;
    return manifest;
}

// Keeps the order of the list, so a comparison checks the sorting as well as the members.
template <class T> QStringList idsOf(const QList<T>& items)
{
    QStringList ids;
    for (const T& item : items)
        ids.append(item.id);
    return ids;
}

// Waits until the watcher's batch is open, lets inotify deliver the rest of the burst, then
// moves the clock; the reload itself runs on the next turn of the event loop.
void settle(ManualClock& clock, Milliseconds by)
{
    // A sleeper shows that the watcher has begun to wait on the clock. Time moved before that
    // would not count towards its delay. The 60 ms are real time, since inotify does not follow
    // the manual clock.
    QTRY_VERIFY(clock.sleeperCount() > 0);
    QTest::qWait(60);
    clock.advance(by);
    QCoreApplication::processEvents();
}

// The change time moves with each write and, unlike the modification time, cannot be set by a
// program. Today's values are near 1.8e18 ns, well within a qint64. A path that cannot be examined
// gives -1.
qint64 changeTimeNs(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
}

// Writes `bytes` over the file in place, as often as it takes for its change time to move: file
// times tick every few milliseconds.
void rewriteInPlace(const QString& path, const QByteArray& bytes)
{
    const qint64 before = changeTimeNs(path);
    do {
        // ReadWrite does not truncate: the file stays the same one, and with as many bytes it
        // keeps its size, so only its times tell of the write. Fewer bytes would leave the old
        // tail in place. A failed QVERIFY returns from the helper and so also ends the loop.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.write(bytes) == bytes.size());
        file.close();
        if (changeTimeNs(path) == before)
            QThread::msleep(1);
    } while (changeTimeNs(path) == before);
}

// Reloads on the calling thread, or as the watcher does, on the registry's own.
void reloadOn(FolderRegistry& registry, bool background)
{
    if (!background) {
        registry.reload();
        return;
    }
    registry.reloadInBackground();
    // The wait turns the event loop, which lets the result from the scan's thread arrive. Callers
    // read the registry's list straight afterwards.
    QTRY_VERIFY(!registry.isScanning());
}

} // namespace

class TestAppRegistries : public QObject {
    Q_OBJECT
private slots:
    void firstReloadRecordsLaterReloadsReport()
    {
        QTemporaryDir dir;
        ManualClock clock;
        for (const QString& id : { u"a"_s, u"b"_s, u"c"_s })
            test::writeAppFolder(dir.path(), id, test::appManifest(id));
        ConnectorRegistry registry(dir.path(), {}, clock);
        QList<QStringList> reported;
        registry.setOnAdded([&](const QList<LoadedConnector>& added) { reported.append(idsOf(added)); });
        // This is the first reload: updateApprovals loads the folders itself. It fills `known` and
        // reports nothing, as apps found at the start are not new.
        registry.updateApprovals({});
        QCOMPARE(registry.known(), std::optional(QSet<QString> { u"a"_s, u"b"_s, u"c"_s }));
        QVERIFY(reported.isEmpty());

        test::writeAppFolder(dir.path(), u"d"_s, test::appManifest(u"d"_s));
        registry.reload();
        QCOMPARE(reported, QList<QStringList> { { u"d"_s } });
        // `d` is known by now, so a further reload does not call back again. `reported` holds one
        // list for each call, and its size counts the calls.
        registry.reload();
        QCOMPARE(reported.size(), 1);
    }

    void anEmptyFirstReloadStillCounts()
    {
        QTemporaryDir dir;
        ManualClock clock;
        // The folder does not exist yet. The reload still counts as the first: `known` becomes an
        // empty set, not nothing, and apps that come later are therefore reported as added.
        ConnectorRegistry registry(dir.filePath(u"missing"_s), {}, clock);
        QList<QStringList> reported;
        registry.setOnAdded([&](const QList<LoadedConnector>& added) { reported.append(idsOf(added)); });
        registry.reload();
        QVERIFY(registry.connectors().isEmpty());
        QCOMPARE(registry.known(), std::optional(QSet<QString> {}));
        test::writeAppFolder(dir.filePath(u"missing"_s), u"zed"_s, named(test::appManifest(u"zed"_s), u"Zed"_s));
        test::writeAppFolder(dir.filePath(u"missing"_s), u"amp"_s, named(test::appManifest(u"amp"_s), u"Amp"_s));
        registry.reload();
        // Both apps come in one call, sorted, though `zed` was written first. The parentheses
        // around the inner list keep the macro from splitting its arguments at the comma.
        QCOMPARE(reported, QList<QStringList> { (QStringList { u"amp"_s, u"zed"_s }) });
    }

    void listingSortingAndSkipping()
    {
        QTemporaryDir dir;
        ManualClock clock;
        test::writeAppFolder(dir.path(), u"beta"_s, named(test::appManifest(u"beta"_s), u"beta"_s));
        test::writeAppFolder(dir.path(), u"Alpha"_s, named(test::appManifest(u"Alpha"_s), u"Alpha"_s));
        test::writeAppFolder(dir.path(), u"zeta"_s, test::appManifest(u"other"_s)); // invalid: wrong id
        test::writeAppFolder(dir.path(), u".hidden"_s, test::appManifest(u".hidden"_s));
        test::writeBytes(dir.filePath(u"notes.txt"_s), "x");
        ConnectorRegistry registry(dir.path(), {}, clock);
        QSignalSpy changed(&registry, &ConnectorRegistry::connectorsChanged);
        registry.reload();
        // The hidden folder and the plain file are left out, while the invalid app is listed. Its
        // id is the folder's name, `zeta`, although its manifest says `other`.
        QCOMPARE(idsOf(registry.connectors()), (QStringList { u"Alpha"_s, u"beta"_s, u"zeta"_s }));
        QVERIFY(registry.connectors()[2].state.isInvalid());
        QCOMPARE(changed.count(), 1);

        QSignalSpy known(&registry, &ConnectorRegistry::knownChanged);
        registry.reload(); // same list: nobody is told
        QCOMPARE(changed.count(), 1);
        QCOMPARE(known.count(), 0);
    }

    void equalDisplayNamesAreBothListed()
    {
        QTemporaryDir dir;
        ManualClock clock;
        test::writeAppFolder(dir.path(), u"one"_s, named(test::appManifest(u"one"_s), u"Same"_s));
        test::writeAppFolder(dir.path(), u"two"_s, named(test::appManifest(u"two"_s), u"same"_s));
        const QList<LoadedConnector> list = ConnectorRegistry::scan(dir.path(), {});
        // Compared as a set: the names differ only in case, and the test leaves open which app
        // comes first.
        const QStringList ids = idsOf(list);
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()), (QSet<QString> { u"one"_s, u"two"_s }));
    }

    void approvalsReloadAndLegacyUpgrade()
    {
        QTemporaryDir dir;
        ManualClock clock;
        for (const QString& id : { u"legacy"_s, u"current"_s, u"pending"_s, u"grown"_s })
            test::writeAppFolder(dir.path(), id, test::appManifest(id));
        // What the test manifest asks for, in the form an approval is stored. An approval equal to
        // it holds; `grown` was approved with an empty host list, so the host it asks for now is
        // more than was granted.
        const QString asked = u"g1|hosts:api.example.com|cred:|auth:token"_s;
        ConnectorRegistry registry(dir.path(), {}, clock);
        QSignalSpy approvedChanged(&registry, &ConnectorRegistry::approvedChanged);
        const QMap<QString, QString> approvals { { u"legacy"_s, u"yes"_s }, { u"current"_s, asked },
            { u"grown"_s, u"g1|hosts:|cred:|auth:token"_s } };
        registry.updateApprovals(approvals);
        QCOMPARE(approvedChanged.count(), 1);
        // Only the old-style "yes" is offered for an upgrade, to the text of what the app asks for
        // now. `current` has that form already, and `pending` has no approval to upgrade.
        QCOMPARE(registry.upgradedLegacyApprovals(), (QMap<QString, QString> { { u"legacy"_s, asked } }));
        QCOMPARE(
            registry.connectors()[idsOf(registry.connectors()).indexOf(u"grown"_s)].state, PluginState::modified());

        QSignalSpy changed(&registry, &ConnectorRegistry::connectorsChanged);
        QMap<QString, QString> upgraded = approvals;
        // insert replaces the "yes" of `legacy` under the same key, as a caller that stores the
        // upgrade would. The next update then finds nothing left to upgrade.
        upgraded.insert(registry.upgradedLegacyApprovals());
        registry.updateApprovals(upgraded);
        QVERIFY(registry.upgradedLegacyApprovals().isEmpty());
        QCOMPARE(changed.count(), 0); // the legacy app was ready before and is now
        registry.updateApprovals(upgraded); // reloads even when nothing changed
        QCOMPARE(approvedChanged.count(), 2);
    }

    void startingToWatchTwiceKeepsOneWatcher()
    {
        QTemporaryDir dir;
        ManualClock clock;
        ConnectorRegistry registry(dir.filePath(u"connectors"_s), {}, clock);
        registry.startWatching();
        // A QPointer turns null when its object is destroyed. It shows below that the second start
        // deletes the first watcher before it returns, so two never report the same change.
        QPointer<const DirectoryWatcher> first(registry.watcher());
        // Starting to watch creates a missing folder.
        QVERIFY(QFileInfo(dir.filePath(u"connectors"_s)).isDir());
        registry.startWatching();
        QVERIFY(!first);
        QVERIFY(registry.watcher());
        registry.stopWatching();
        QVERIFY(!registry.watcher());
    }

    // Copying an app in, folder by folder and file by file, reloads once, 0.7 s after it ends.
    void aBurstOfChangesReloadsOnce()
    {
        QTemporaryDir dir;
        ManualClock clock;
        ConnectorRegistry registry(dir.path(), {}, clock);
        QList<QStringList> reported;
        registry.setOnAdded([&](const QList<LoadedConnector>& added) { reported.append(idsOf(added)); });
        // No reload is asked for in this test, yet `weather` is reported as added later on.
        // Starting to watch must therefore already have recorded the empty folder as the first
        // state.
        registry.startWatching();
        QSignalSpy changed(&registry, &ConnectorRegistry::connectorsChanged);

        QJsonObject manifest = test::appManifest(u"weather"_s);
        // An entry script in a subfolder makes the watcher follow folders that appear while it is
        // watching.
        manifest[u"entry"_s] = u"dist/index.mjs"_s;
        test::writeAppFolder(dir.path(), u"weather"_s, manifest);
        settle(clock, Milliseconds(200));
        test::writeBytes(dir.filePath(u"weather/dist/extra/more.mjs"_s), "more");
        // The second write comes with the clock at 200 ms. This step takes it to 200 + 499 = 699
        // ms, still without a reload; the one millisecond below makes it 700, and the reload
        // comes.
        settle(clock, Milliseconds(499));
        QCOMPARE(changed.count(), 0);
        clock.advance(Milliseconds(1));
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(registry.connectors().size(), 1);
        QCOMPARE(reported, QList<QStringList> { { u"weather"_s } });
        QTest::qWait(60); // reading the folders back is no change
        // A reload wrongly left waiting would be due within these five seconds and raise the count
        // to 2.
        clock.advance(std::chrono::seconds(5));
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 1);
    }

    void aDroppedRegistryIgnoresItsWatcher()
    {
        QTemporaryDir dir;
        ManualClock clock;
        auto registry = std::make_unique<ConnectorRegistry>(dir.path(), QMap<QString, QString> {}, clock);
        registry->startWatching();
        test::writeAppFolder(dir.path(), u"app"_s, test::appManifest(u"app"_s));
        // The registry must go while a delay is pending, or the test would show nothing. Its
        // destruction has to cancel that sleeper: one that stayed on the clock would wake for an
        // object that is gone.
        QTRY_VERIFY(clock.sleeperCount() > 0);
        registry.reset();
        QCOMPARE(clock.sleeperCount(), 0);
        clock.advance(std::chrono::seconds(1));
        QCoreApplication::processEvents();
    }

    void pluginsLoad()
    {
        QTemporaryDir dir;
        ManualClock clock;
        test::writeAppFolder(dir.path(), u"beta"_s, test::pluginManifest(u"beta"_s), "b");
        test::writeAppFolder(dir.path(), u"Alpha"_s, test::pluginManifest(u"Alpha"_s), "a");
        test::writeAppFolder(dir.path(), u".cache"_s, test::pluginManifest(u"cache"_s));
        QDir(dir.path()).mkpath(u"empty"_s);
        QJsonObject noEntry = test::pluginManifest(u"Lost"_s);
        noEntry[u"entry"_s] = u"lib/main.mjs"_s;
        // With no bytes for the entry, the script that the manifest names is not there, which the
        // expected state of `lost` relies on.
        test::writeAppFolder(dir.path(), u"lost"_s, noEntry, QByteArray());
        test::writeBytes(dir.filePath(u"stray.json"_s), "{}");

        // An approval that matches no digest. `beta` must come out as modified, while `Alpha`,
        // with no approval at all, is pending.
        const QMap<QString, QString> approvals { { u"beta"_s, u"0000"_s } };
        const QList<LoadedPlugin> plugins = PluginRegistry::scan(dir.path(), approvals);
        QCOMPARE(idsOf(plugins), (QStringList { u"Alpha"_s, u"beta"_s, u"empty"_s, u"Lost"_s.toLower() }));
        QCOMPARE(plugins[0].state, PluginState::pendingApproval());
        QCOMPARE(plugins[0].manifest->id, u"stars"_s); // the folder name is the id, not this
        QCOMPARE(plugins[1].state, PluginState::modified());
        // A folder without a manifest is listed as invalid, not skipped as the hidden `.cache` is.
        // It has neither manifest nor digest.
        QCOMPARE(plugins[2].state, PluginState::invalid(u"No manifest.json in this folder."_s));
        QVERIFY(!plugins[2].manifest);
        QVERIFY(plugins[2].contentHash.isEmpty());
        QCOMPARE(plugins[3].state, PluginState::invalid(u"lib/main.mjs is missing."_s));
        // The manifest was read and is kept, though the app is invalid. Without a script there is
        // no digest, and so nothing an approval could match.
        QVERIFY(plugins[3].manifest);
        QVERIFY(plugins[3].contentHash.isEmpty());
    }

    void aPluginIsApprovedByItsDigest()
    {
        QTemporaryDir dir;
        ManualClock clock;
        const QString folder = test::writeAppFolder(dir.path(), u"stars"_s, test::pluginManifest(u"Stars"_s), "v1");
        PluginRegistry registry(dir.path(), {}, clock);
        registry.updateApprovals({});
        QCOMPARE(registry.plugins()[0].state, PluginState::pendingApproval());
        const QString digest = registry.plugins()[0].contentHash;
        // Approvals are keyed by the folder's name and hold the digest the user agreed to. Once
        // the script changes, the stored digest no longer matches, and the plugin stays modified
        // until the new one is approved.
        registry.updateApprovals({ { u"stars"_s, digest } });
        QCOMPARE(registry.plugins()[0].state, PluginState::ready());

        test::writeBytes(folder + u"/index.mjs"_s, "v2");
        registry.reload();
        QCOMPARE(registry.plugins()[0].state, PluginState::modified());
        registry.updateApprovals({ { u"stars"_s, registry.plugins()[0].contentHash } });
        QCOMPARE(registry.plugins()[0].state, PluginState::ready());
    }

    void aReloadHashesOnlyWhatChanged_data()
    {
        QTest::addColumn<bool>("background");
        QTest::newRow("reload") << false;
        QTest::newRow("watcher's reload") << true;
    }

    // An unchanged entry script keeps its digest without being read; one written over with as many
    // bytes gets a new digest, and its approval no longer holds.
    void aReloadHashesOnlyWhatChanged()
    {
        QFETCH(bool, background);
        QTemporaryDir dir;
        ManualClock clock;
        const QString folder = test::writeAppFolder(dir.path(), u"stars"_s, test::pluginManifest(u"Stars"_s), "v1;");
        test::writeAppFolder(dir.path(), u"moon"_s, test::pluginManifest(u"Moon"_s), "moon;");
        PluginRegistry registry(dir.path(), {}, clock);
        // With no settle time, a digest of a file written just now is kept at once. Otherwise the
        // fresh scripts would be hashed again at the next reload and the counts below would not
        // hold.
        registry.digests().setSettleTime(std::chrono::nanoseconds(0));
        reloadOn(registry, background);
        QCOMPARE(registry.digests().hashCount(), quint64(2));
        // Index 1 is `stars`: the list is sorted, and Moon comes first.
        const QString first = registry.plugins()[1].contentHash;
        registry.updateApprovals({ { u"stars"_s, first } });
        reloadOn(registry, background);
        // Two reloads have passed since the first count, one inside updateApprovals and one here,
        // and neither hashed anything.
        QCOMPARE(registry.digests().hashCount(), quint64(2));
        QCOMPARE(registry.plugins()[1].state, PluginState::ready());

        // "v2;" has the same three bytes in length as "v1;", so the size alone cannot show the
        // change. The count goes from 2 to 3: `stars` is hashed again and `moon` keeps its digest.
        rewriteInPlace(folder + u"/index.mjs"_s, "v2;");
        reloadOn(registry, background);
        QCOMPARE(registry.digests().hashCount(), quint64(3));
        // A scan made apart from this registry must agree with the digest it holds.
        QCOMPARE(registry.plugins()[1].contentHash, PluginRegistry::scan(dir.path(), {})[1].contentHash);
        QVERIFY(registry.plugins()[1].contentHash != first);
        QCOMPARE(registry.plugins()[1].state, PluginState::modified());

        // So does a manifest that changed while the script did not.
        QJsonObject renamed = test::pluginManifest(u"Stars"_s);
        // Changes the manifest alone. The count still goes from 3 to 4 and the digest differs, so
        // a plugin's digest covers its manifest as well as its script.
        renamed[u"shortLabel"_s] = u"Sky"_s;
        test::writeBytes(folder + u"/manifest.json"_s, QJsonDocument(renamed).toJson());
        const QString second = registry.plugins()[1].contentHash;
        reloadOn(registry, background);
        QCOMPARE(registry.digests().hashCount(), quint64(4));
        QVERIFY(registry.plugins()[1].contentHash != second);
    }

    // A folder that goes takes its digest along; one that comes back is hashed again.
    void digestsFollowTheFolders()
    {
        QTemporaryDir dir;
        ManualClock clock;
        const QString acme = test::writeAppFolder(dir.path(), u"acme"_s, test::appManifest(u"acme"_s));
        const QString beta = test::writeAppFolder(dir.path(), u"beta"_s, test::appManifest(u"beta"_s));
        ConnectorRegistry registry(dir.path(), {}, clock);
        registry.digests().setSettleTime(std::chrono::nanoseconds(0));
        registry.reload();
        QVERIFY(registry.digests().contains(acme));
        QVERIFY(registry.digests().contains(beta));

        QVERIFY(QDir(beta).removeRecursively());
        registry.reload();
        QVERIFY(registry.digests().contains(acme));
        QVERIFY(!registry.digests().contains(beta));
        // hashCount tells how many hashes were ever made, not how many are held: it stays at 2
        // though the digest of `beta` is gone.
        QCOMPARE(registry.digests().hashCount(), quint64(2));
        test::writeAppFolder(dir.path(), u"beta"_s, test::appManifest(u"beta"_s));
        registry.reload();
        // One more for the returned `beta`, while `acme` still uses its first digest: 2 + 1 = 3.
        QCOMPARE(registry.digests().hashCount(), quint64(3));
    }

    // A script hashed within the settle time of its last write may be written again within the
    // same tick of the file times: it is read again at the next reload.
    void aScriptHashedRightAfterItsWriteIsReadAgain()
    {
        QTemporaryDir dir;
        ManualClock clock;
        test::writeAppFolder(dir.path(), u"acme"_s, test::appManifest(u"acme"_s));
        ConnectorRegistry registry(dir.path(), {}, clock);
        // An hour makes the file written above too fresh at both reloads. One app and two reloads
        // give two hashes; with a settle time of zero it would be one.
        registry.digests().setSettleTime(std::chrono::hours(1));
        registry.reload();
        registry.reload();
        QCOMPARE(registry.digests().hashCount(), quint64(2));
    }

    // A watcher's scan that finishes after a newer reload describes older approvals: dropped.
    void aBackgroundScanNeverUndoesANewerReload()
    {
        QTemporaryDir dir;
        ManualClock clock;
        const QString folder = test::writeAppFolder(dir.path(), u"stars"_s, test::pluginManifest(u"Stars"_s), "v1");
        PluginRegistry registry(dir.path(), {}, clock);
        registry.reload();
        test::writeBytes(folder + u"/index.mjs"_s, "v2");
        // Taken by a separate scan, so the registry itself has not yet seen "v2" and its digest
        // can be approved while the background scan runs.
        const QString digest = PluginRegistry::scan(dir.path(), {})[0].contentHash;

        // The order matters: this scan starts with no approvals, and updateApprovals then reloads
        // on the calling thread with the new digest. If the late result were taken over, the
        // plugin would lose its ready state.
        registry.reloadInBackground();
        QVERIFY(registry.isScanning());
        registry.updateApprovals({ { u"stars"_s, digest } });
        QTRY_VERIFY(!registry.isScanning());
        QCOMPARE(registry.plugins()[0].state, PluginState::ready());

        // Gone while its scan runs: the scan's answer goes nowhere.
        auto doomed = std::make_unique<PluginRegistry>(dir.path(), QMap<QString, QString> {}, clock);
        doomed->reloadInBackground();
        doomed.reset();
        // Real time for the scan to end and the event loop to deliver its answer. There is no
        // value to compare: the test passes when nothing touches the destroyed registry.
        QTest::qWait(20);
    }

    void aPluginCopiedInWhileWatchingIsReportedOnce()
    {
        QTemporaryDir dir;
        ManualClock clock;
        test::writeAppFolder(dir.path(), u"old"_s, test::pluginManifest(u"Old"_s));
        PluginRegistry registry(dir.path(), {}, clock);
        QList<QStringList> reported;
        registry.setOnAdded([&](const QList<LoadedPlugin>& added) { reported.append(idsOf(added)); });
        // The first reload records `old`, so starting to watch afterwards does not report it as
        // added.
        registry.updateApprovals({});
        registry.startWatching();
        QVERIFY(reported.isEmpty());
        QSignalSpy changed(&registry, &PluginRegistry::pluginsChanged);

        test::writeAppFolder(dir.path(), u"new"_s, test::pluginManifest(u"New"_s));
        // With a single burst the whole delay shows: nothing at 699 ms, and the reload at 699 + 1
        // = 700. The report holds `new` alone.
        settle(clock, Milliseconds(699));
        QCOMPARE(changed.count(), 0);
        clock.advance(Milliseconds(1));
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(reported, QList<QStringList> { { u"new"_s } });
        registry.stopWatching();
    }
};

// Needs no display, but does start a QCoreApplication, whose event loop the watcher, the
// background scans and the QTRY checks depend on.
QTEST_GUILESS_MAIN(TestAppRegistries)
#include "tst_app_registries.moc"
