/*
 * Checks how SettingsStore reads its file, delays and merges saves, and copes with a refused
 * write. A change shows in current() at once and reaches the disk 500 ms after the last change, or
 * immediately through flush(). Time comes from a ManualClock that moves only when a test advances
 * it, so the limits are tested to the millisecond without waiting. Files live in a temporary
 * folder made for the test, and several tests delete the saved file to see whether another write
 * follows.
 */
#include "core/stores/settings_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Lets AppSettings be a column in the test data tables, which hold their values as QVariant.
Q_DECLARE_METATYPE(bl::AppSettings)

namespace {

// The file is flushed and closed when f goes out of scope, so it can be read as soon as this
// returns. A failed open ends only this helper, not the calling test, though the failure is
// recorded.
void writeText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Starts from the defaults, so a table row names only the fields that should differ from them.
AppSettings with(const std::function<void(AppSettings&)>& change)
{
    AppSettings s;
    change(s);
    return s;
}

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
private slots:
    void missingFileGivesDefaultsAndNoWriteUntilAChange()
    {
        QTemporaryDir dir;
        // The support folder does not exist yet; the first save has to create it.
        const QString path = dir.filePath(u"support/settings.json"_s);
        ManualClock clock;
        SettingsStore store(path, clock);
        const AppSettings loaded = store.current();
        QCOMPARE(loaded, AppSettings {});
        QCOMPARE(loaded.schemaVersion, 1);
        QVERIFY(loaded.displayPolicy == NotchDisplayPolicy::builtIn());
        QVERIFY(loaded.showInFullscreen && !loaded.showMenuBarIcon && loaded.launchAtLogin);
        QCOMPARE(loaded.alertBannerSeconds, 4);
        QCOMPARE(loaded.alertSound, AlertSound::none);
        QCOMPARE(loaded.reduceMotionOverride, std::nullopt);
        // Well past the save delay, so a write started by loading alone would show.
        clock.advance(10s);
        QVERIFY(!QFile::exists(path));

        store.update([](AppSettings& s) { s.showMenuBarIcon = true; });
        // One millisecond short of the delay; the next step completes the 500 ms.
        clock.advance(499ms);
        QVERIFY(!QFile::exists(path));
        clock.advance(1ms);
        QVERIFY(QFile::exists(path));
        struct stat st { };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask strips the file type bits, leaving the permissions: read and write for the
        // owner and nothing for others.
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    void readsKeyByKey_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<AppSettings>("expected");
        // A bad value costs only its own key: showMenuBarIcon falls back to its default while
        // alertBannerSeconds is still read.
        QTest::newRow("wrong type beside a good key")
            << QByteArray(R"({"showMenuBarIcon":"yes","alertBannerSeconds":10})")
            << with([](AppSettings& s) { s.alertBannerSeconds = 10; });
        QTest::newRow("top level list") << QByteArray("[1,2]") << AppSettings {};
        QTest::newRow("not json") << QByteArray(R"({"alertBannerSeconds":)") << AppSettings {};
        // Sound names are case-sensitive: "Hero" falls back to the default, while "hero" in the
        // next row is accepted.
        QTest::newRow("sound outside the list") << QByteArray(R"({"alertSound":"Hero","launchAtLogin":false})")
                                                << with([](AppSettings& s) { s.launchAtLogin = false; });
        QTest::newRow("sound") << QByteArray(R"({"alertSound":"hero"})")
                               << with([](AppSettings& s) { s.alertSound = AlertSound::hero; });
        QTest::newRow("sound of another type") << QByteArray(R"({"alertSound":3})") << AppSettings {};
        // A policy has to hold exactly one key. With two the default is used, and the rest of the
        // file still counts.
        QTest::newRow("policy with two keys")
            << QByteArray(R"({"displayPolicy":{"builtIn":{},"followsMouse":{}},"showInFullscreen":false})")
            << with([](AppSettings& s) { s.showInFullscreen = false; });
        QTest::newRow("specific screen") << QByteArray(R"({"displayPolicy":{"specific":{"_0":3}}})")
                                         << with([](AppSettings& s) {
                                                s.displayPolicy = NotchDisplayPolicy::specific(3);
                                            });
        // A dictionary is read whole or not at all: the number under b also loses the good entry
        // a, but approvedPlugins is unaffected.
        QTest::newRow("one bad dictionary value")
            << QByteArray(R"({"approvedConnectors":{"a":"grant","b":1},"approvedPlugins":{"p":"sha256:ab"}})")
            << with([](AppSettings& s) {
                   s.approvedPlugins = { { u"p"_s, u"sha256:ab"_s } };
               });
        QTest::newRow("schema version kept")
            << QByteArray(R"({"schemaVersion":7})") << with([](AppSettings& s) { s.schemaVersion = 7; });
        // 1.5 is not rounded or cut to an integer; the key falls back to its default.
        QTest::newRow("fractional integer")
            << QByteArray(R"({"hoverDwellMilliseconds":1.5,"collapseDelayMilliseconds":300})")
            << with([](AppSettings& s) { s.collapseDelayMilliseconds = 300; });
        QTest::newRow("no range checks") << QByteArray(R"({"collapseDelayMilliseconds":-5,"alertBannerSeconds":0})")
                                         << with([](AppSettings& s) {
                                                s.collapseDelayMilliseconds = -5;
                                                s.alertBannerSeconds = 0;
                                            });
        QTest::newRow("null keeps the default")
            << QByteArray(R"({"launchAtLogin":null,"reduceMotionOverride":null})") << AppSettings {};
        // false is a value of its own here, different from no override at all. The unknown key is
        // ignored.
        QTest::newRow("override false") << QByteArray(R"({"reduceMotionOverride":false,"futureKey":{"x":1}})")
                                        << with([](AppSettings& s) { s.reduceMotionOverride = false; });
    }

    void readsKeyByKey()
    {
        QFETCH(QByteArray, file);
        QFETCH(AppSettings, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"settings.json"_s);
        writeText(path, file);
        ManualClock clock;
        SettingsStore store(path, clock);
        QVERIFY(store.current() == expected);
        // Loading writes nothing, not even over a damaged file.
        clock.advance(5s);
        // Compared byte for byte, so even rewriting the same settings in another layout would
        // fail.
        QCOMPARE(contents(path), file);
    }

    void writesSortedPrettyJsonWithoutAnUnsetOverride()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"settings.json"_s);
        // With no override set the key is left out entirely, not written as null.
        SettingsStore::write(AppSettings {}, path);
        const QString text = QString::fromUtf8(contents(path));
        QVERIFY(!text.contains(u"reduceMotionOverride"_s));
        // The line break and four spaces pin down the indentation of a top-level key.
        QVERIFY(text.contains(u"\n    \"alertSound\": \"none\""_s));
        QVERIFY(text.contains(u"\"builtIn\": {\n"_s));

        SettingsStore::write(with([](AppSettings& s) { s.reduceMotionOverride = false; }), path);
        const QString withOverride = QString::fromUtf8(contents(path));
        const QStringList order { u"alertBannerSeconds"_s, u"alertBannersEnabled"_s, u"alertSound"_s,
            u"approvedConnectors"_s, u"approvedPlugins"_s, u"checkForUpdatesAutomatically"_s,
            u"collapseDelayMilliseconds"_s, u"displayPolicy"_s, u"hoverDwellMilliseconds"_s, u"launchAtLogin"_s,
            u"reduceMotionOverride"_s, u"schemaVersion"_s, u"showInFullscreen"_s, u"showMenuBarIcon"_s };
        // indexOf gives -1 for a missing key, which is not greater than this start value, so even
        // a missing first key fails.
        qsizetype last = -1;
        for (const QString& key : order) {
            // The leading line break and indentation match only top-level keys, not a name nested
            // deeper.
            const qsizetype at = withOverride.indexOf(u"\n    \""_s + key + u"\": "_s);
            QVERIFY2(at > last, qPrintable(key));
            last = at;
        }
        QVERIFY(withOverride.contains(u"\"reduceMotionOverride\": false"_s));
    }

    void burstOfChangesGivesOneWrite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"settings.json"_s);
        ManualClock clock;
        SettingsStore store(path, clock);
        // Each change restarts the delay. With changes at 0, 100 and 200 ms the save is due at 700
        // ms, so nothing may exist at 699 ms, although the first change alone would have been
        // saved at 500 ms.
        store.update([](AppSettings& s) { s.hoverDwellMilliseconds = 150; });
        clock.advance(100ms);
        store.update([](AppSettings& s) { s.alertSound = AlertSound::glass; });
        clock.advance(100ms);
        store.update([](AppSettings& s) { s.approvedPlugins.insert(u"p"_s, u"d"_s); });
        clock.advance(499ms);
        QVERIFY(!QFile::exists(path));
        clock.advance(1ms);
        // A missing or unreadable file decodes to the defaults here, so the comparisons below also
        // show that the file was written.
        const AppSettings saved = decodeOr(contents(path), AppSettings {}, AppSettings::fromJson);
        QCOMPARE(saved.hoverDwellMilliseconds, 150);
        QCOMPARE(saved.alertSound, AlertSound::glass);
        QCOMPARE(saved.approvedPlugins.value(u"p"_s), u"d"_s);

        // Nothing else was pending: no second write follows.
        QVERIFY(QFile::remove(path));
        // With the file gone, any further write would bring it back.
        clock.advance(10s);
        QVERIFY(!QFile::exists(path));

        // A save pending when the store goes away is dropped with it.
        {
            // Shares the path and the clock with the first store, which has nothing pending, so a
            // file appearing later could come only from this one. A caller that needs the last
            // change kept has to flush before destroying the store.
            SettingsStore doomed(path, clock);
            doomed.update([](AppSettings& s) { s.launchAtLogin = false; });
        }
        clock.advance(10s);
        QVERIFY(!QFile::exists(path));
    }

    void flushWritesAtOnceAndCancelsTheDelayedSave()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"settings.json"_s);
        ManualClock clock;
        SettingsStore store(path, clock);
        store.update([](AppSettings& s) { s.showInFullscreen = false; });
        store.flush();
        QCOMPARE(decodeOr(contents(path), AppSettings {}, AppSettings::fromJson).showInFullscreen, false);
        // The change made before the flush had started a delayed save; removing the file shows
        // whether that save still fires once its time has passed.
        QVERIFY(QFile::remove(path));
        clock.advance(2s);
        QVERIFY(!QFile::exists(path));
    }

    void refusedSaveIsLoggedAndRetriedByTheNextChange_data()
    {
        QTest::addColumn<bool>("flush");
        QTest::newRow("delayed save") << false;
        QTest::newRow("flush") << true;
    }

    void refusedSaveIsLoggedAndRetriedByTheNextChange()
    {
        QFETCH(bool, flush);
        QTemporaryDir dir;
        // A plain file where the folder should be: refused even for root.
        const QString blocker = dir.filePath(u"support"_s);
        // The save needs support to be a folder, so it fails for as long as this file is there.
        writeText(blocker, "x");
        const QString path = dir.filePath(u"support/settings.json"_s);
        ManualClock clock;
        SettingsStore store(path, clock);

        // Has to be registered before the save that triggers it. QtTest also fails the test if the
        // warning never comes, so this checks the log as well as quieting it. The pattern asks for
        // the path and some reason after the dash.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(u"^could not save "_s + QRegularExpression::escape(path) + u" - \\S"_s));
        store.update([](AppSettings& s) { s.hoverDwellMilliseconds = 150; });
        // Both ways of saving have to fail alike: a warning, no file, and the change still held in
        // memory.
        if (flush)
            store.flush();
        else
            clock.advance(SettingsStore::saveDelay);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(store.current().hoverDwellMilliseconds, 150);

        // Clearing the way does not start a save by itself; the next change does. The whole record
        // is written then, so the 150 from the refused save arrives together with the new sound.
        QVERIFY(QFile::remove(blocker));
        store.update([](AppSettings& s) { s.alertSound = AlertSound::glass; });
        clock.advance(SettingsStore::saveDelay);
        const AppSettings saved = decodeOr(contents(path), AppSettings {}, AppSettings::fromJson);
        QCOMPARE(saved.hoverDwellMilliseconds, 150);
        QCOMPARE(saved.alertSound, AlertSound::glass);
    }

    void survivesARestart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"support/settings.json"_s);
        ManualClock clock;
        // Fields such as launchAtLogin and alertBannerSeconds are set away from their defaults, so
        // one lost on the way to the file and back would show as a mismatch.
        const AppSettings changed = with([](AppSettings& s) {
            s.schemaVersion = 7;
            // Larger than a signed 32-bit integer can hold (2147483647), so a narrower step in
            // writing or reading would change the screen number.
            s.displayPolicy = NotchDisplayPolicy::specific(4'000'000'000u);
            s.showInFullscreen = false;
            s.showMenuBarIcon = true;
            s.launchAtLogin = false;
            s.hoverDwellMilliseconds = 250;
            s.collapseDelayMilliseconds = 400;
            s.reduceMotionOverride = true;
            s.approvedPlugins = { { u"weather"_s, u"sha256:00ff"_s } };
            s.approvedConnectors = { { u"acme"_s, u"v1|network|secrets"_s }, { u"zeta"_s, u"g"_s } };
            s.checkForUpdatesAutomatically = false;
            s.alertBannerSeconds = 9;
            s.alertBannersEnabled = false;
            s.alertSound = AlertSound::submarine;
        });
        {
            SettingsStore store(path, clock);
            store.update([&changed](AppSettings& s) { s = changed; });
            // Needed before the scope ends, because a save still pending is dropped with the
            // store.
            store.flush();
        }
        SettingsStore reopened(path, clock);
        QVERIFY(reopened.current() == changed);
        // Reading must not take the record out of the store.
        QVERIFY(reopened.current() == changed);
    }
};

// Needs no display, only the event loop object that QCoreApplication provides.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
