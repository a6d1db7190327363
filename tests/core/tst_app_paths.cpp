/*
 * Checks where the app keeps its files, how two environment variables move those places, and how
 * the folder tree is created. TempHome supplies a throwaway home with both overrides pointing into
 * it, so a test about the defaults has to unset them first. The variables belong to the whole
 * process, so each test makes its own TempHome before touching them.
 */
#include "core/stores/app_paths.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

class TestAppPaths : public QObject {
    Q_OBJECT
private slots:
    void defaultsFollowXdg()
    {
        test::TempHome home;
        // With the overrides in place the XDG locations would not be used at all.
        qunsetenv("NOTCH_SUPPORT_DIR");
        qunsetenv("NOTCH_CACHE_DIR");
        QCOMPARE(AppPaths::supportDirectory(), home.file(u"data/Brightledger"_s));
        QCOMPARE(AppPaths::cachesDirectory(), home.file(u"xdg-cache/com.brightledger.app"_s));
        QCOMPARE(AppPaths::updatesDirectory(), home.file(u"xdg-cache/com.brightledger.app/Updates"_s));
        QCOMPARE(AppPaths::bundleIdentifier, u"com.brightledger.app");
    }

    // The given path is the support folder itself, with no app name appended, and the other
    // support paths hang below it. The cache must not move along, which the last check shows.
    void supportOverrideNamesTheRootItself()
    {
        test::TempHome home;
        qunsetenv("NOTCH_CACHE_DIR");
        const QString root = home.file(u"elsewhere"_s);
        qputenv("NOTCH_SUPPORT_DIR", root.toUtf8());
        QCOMPARE(AppPaths::supportDirectory(), root);
        QCOMPARE(AppPaths::settingsFile(), root + u"/settings.json"_s);
        QCOMPARE(AppPaths::layoutFile(), root + u"/layout.json"_s);
        QCOMPARE(AppPaths::alertsFile(), root + u"/alerts.json"_s);
        QCOMPARE(AppPaths::sessionFile(), root + u"/session.json"_s);
        QCOMPARE(AppPaths::pendingAuthFile(), root + u"/pending-auth.json"_s);
        QCOMPARE(AppPaths::metricsDirectory(), root + u"/metrics"_s);
        QCOMPARE(AppPaths::connectorsDirectory(), root + u"/connectors"_s);
        QCOMPARE(AppPaths::logsDirectory(), root + u"/logs"_s);
        QCOMPARE(AppPaths::pluginLogsDirectory(), root + u"/logs/plugins"_s);
        QCOMPARE(AppPaths::customAppLogsDirectory(), root + u"/logs/custom-apps"_s);
        QCOMPARE(AppPaths::cachesDirectory(), home.file(u"xdg-cache/com.brightledger.app"_s));
    }

    void cacheOverrideNamesTheRootItself()
    {
        test::TempHome home;
        qunsetenv("NOTCH_SUPPORT_DIR");
        QCOMPARE(AppPaths::metricsCacheDirectory(), home.cacheDir() + u"/metrics"_s);
        QCOMPARE(AppPaths::updatesDirectory(), home.cacheDir() + u"/Updates"_s);
        QCOMPARE(AppPaths::supportDirectory(), home.file(u"data/Brightledger"_s));
    }

    // The paths must be worked out on each call. Keeping the first result would make a later
    // change of the variable go unnoticed.
    void overrideIsReadOnEveryAccess()
    {
        test::TempHome home;
        const QString before = AppPaths::settingsFile();
        qputenv("NOTCH_SUPPORT_DIR", home.file(u"moved"_s).toUtf8());
        QVERIFY(AppPaths::settingsFile() != before);
        QCOMPARE(AppPaths::settingsFile(), home.file(u"moved/settings.json"_s));
    }

    void relativeAndEmptyOverridesResolveAgainstTheCurrentFolder()
    {
        test::TempHome home;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(home.path()));
        qputenv("NOTCH_SUPPORT_DIR", "rel/support");
        const QString relative = AppPaths::supportDirectory();
        // Set but empty is not the same as unset: it resolves to the current folder, not to the
        // default location.
        qputenv("NOTCH_SUPPORT_DIR", "");
        const QString empty = AppPaths::supportDirectory();
        // Restored before the comparisons, because a failed one returns at once and would leave
        // later tests in a temporary folder.
        QDir::setCurrent(previous);
        // The current folder may be reported with links resolved, so the expected path is put in
        // the same form.
        const QString canonicalHome = QFileInfo(home.path()).canonicalFilePath();
        QCOMPARE(QFileInfo(relative).absolutePath(), canonicalHome + u"/rel"_s);
        QCOMPARE(empty, canonicalHome);
    }

    void ensureDirectoriesBuildsThePrivateTree()
    {
        test::TempHome home;
        QCOMPARE(AppPaths::ensureDirectories(), std::nullopt);
        // A second run finds the tree already there and must still report no error.
        QCOMPARE(AppPaths::ensureDirectories(), std::nullopt);
        const QStringList folders { AppPaths::supportDirectory(), AppPaths::metricsDirectory(),
            AppPaths::connectorsDirectory(), AppPaths::logsDirectory(), AppPaths::pluginLogsDirectory(),
            AppPaths::customAppLogsDirectory(), AppPaths::metricsCacheDirectory(), AppPaths::updatesDirectory() };
        for (const QString& folder : folders) {
            QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
            // Only the owner may read, write or enter these folders.
            QCOMPARE(test::fileMode(folder), 0700);
        }
        // No file is created here: each owner writes its own.
        QVERIFY(!QFile::exists(AppPaths::settingsFile()));
        QCOMPARE(QDir(home.supportDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList { u"connectors"_s, u"logs"_s, u"metrics"_s }));
        // Sorting by name is case-sensitive, so "Updates" comes before "metrics". Comparing the
        // full listing also catches entries that should not be there.
        QCOMPARE(QDir(home.cacheDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList { u"Updates"_s, u"metrics"_s }));
    }

    void firstFailureStopsTheTree()
    {
        test::TempHome home;
        // A folder cannot be made below a plain file, whoever runs the test.
        QFile blocker(home.file(u"blocker"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("NOTCH_SUPPORT_DIR", home.file(u"blocker/support"_s).toUtf8());
        const auto error = AppPaths::ensureDirectories();
        QVERIFY(error.has_value());
        QVERIFY(error->contains(u"blocker/support"_s));
        // The support folder is made before the cache, so a missing cache folder proves that work
        // ended at the first error.
        QVERIFY(!QFileInfo::exists(home.cacheDir()));
    }
};

QTEST_GUILESS_MAIN(TestAppPaths)
#include "tst_app_paths.moc"
