/*
 * Checks how NodeLocator turns version folder names into number keys, compares them and builds the
 * ordered list of paths where a node binary may be. The key and comparison tests work on plain
 * strings. The candidate test creates version folders in a temporary home and passes an
 * environment built from nothing, so Node installs and variables on the developer's machine cannot
 * change the outcome. Expected lists are compared whole, so the order of entries counts as much as
 * their presence.
 */
#include "runtime/runs/node_locator.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {
// Expected in each candidate list whether or not the files exist: after an override, before the
// version managers' folders.
const QStringList kFixed { u"/opt/homebrew/bin/node"_s, u"/usr/local/bin/node"_s, u"/usr/bin/node"_s };

// Both candidate forms of one version folder, relative to the home folder.
QStringList both(const QString& versionFolder)
{
    return { versionFolder + u"/bin/node"_s, versionFolder + u"/installation/bin/node"_s };
}
} // namespace

class TestNodeLocator : public QObject {
    Q_OBJECT
private slots:
    void versionKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<NodeLocator::VersionKey>("key");
        using Key = NodeLocator::VersionKey;
        QTest::newRow("nvm name") << u"v20.11.1"_s << Key { 20, 11, 1 };
        QTest::newRow("volta name") << u"20.11.1"_s << Key { 20, 11, 1 };
        QTest::newRow("prerelease") << u"v21.0.0-rc.1"_s << Key { 21, 0, 0, 1 };
        // A name with no number at all gives an empty key, not a key holding -1.
        QTest::newRow("no number") << u"vnext"_s << Key {};
        QTest::newRow("empty pieces dropped") << u"v20..1."_s << Key { 20, 1 };
        // A piece without a number keeps its place as -1, so 3 stays the third number; the empty
        // pieces of the row above vanish instead.
        QTest::newRow("piece without number") << u"v1.x.3"_s << Key { 1, -1, 3 };
        // The first piece is above the qint64 maximum of 9223372036854775807, so it counts as
        // having no number, while the 2 after it is still read.
        QTest::newRow("overflow") << u"v99999999999999999999.2"_s << Key { -1, 2 };
        QTest::newRow("largest") << u"v9223372036854775807"_s << Key { std::numeric_limits<qint64>::max() };
        // U+0663 is a digit to Unicode (Arabic-Indic three), but just 0 to 9 count here.
        QTest::newRow("non-ASCII digits") << u"v\u0663.1"_s << Key { -1, 1 };
        QTest::newRow("text before the number") << u"node-v18.2"_s << Key { 18, 2 };
    }
    void versionKeys()
    {
        QFETCH(QString, name);
        QFETCH(NodeLocator::VersionKey, key);
        QCOMPARE(NodeLocator::versionKey(name), key);
    }

    void comparisons_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("missing counts as zero") << u"v20.11"_s << u"v20.11.0"_s << 0;
        // As text "9" sorts after "11"; as numbers 9 is below 11, hence -1.
        QTest::newRow("numeric, not textual") << u"v20.9.0"_s << u"v20.11.1"_s << -1;
        QTest::newRow("newer major") << u"v21.0.0"_s << u"v20.99.99"_s << 1;
        QTest::newRow("with and without v") << u"20.11.1"_s << u"v20.11.1"_s << 0;
        QTest::newRow("empty key below any version") << u"vnext"_s << u"v0.0.1"_s << -1;
    }
    void comparisons()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(NodeLocator::compareVersions(a, b), order);
        // Swapping the arguments must flip the sign exactly, since a sort needs a consistent
        // order.
        QCOMPARE(NodeLocator::compareVersions(b, a), -order);
    }

    void candidates_data()
    {
        QTest::addColumn<QStringList>("folders"); // created under the home folder
        QTest::addColumn<QString>("override"); // NOTCH_NODE_PATH; a null text leaves it unset
        QTest::addColumn<QStringList>("expected"); // relative entries are under the home folder
        const QString nvm = u".nvm/versions/node/"_s;
        QTest::newRow("nothing installed") << QStringList {} << QString() << kFixed;
        QTest::newRow("empty override adds nothing") << QStringList {} << u""_s << kFixed;
        QTest::newRow("override first, unchanged")
            << QStringList {} << u"~/bin/node"_s << QStringList { u"~/bin/node"_s } + kFixed;
        // 20.11.1 has to precede 20.9.0. The folder `system` gives no candidate, yet `vnext` in
        // the next row does, so lacking a number is not what excludes a folder.
        QTest::newRow("nvm newest first, system skipped")
            << QStringList { nvm + u"v18.19.0"_s, nvm + u"v20.9.0"_s, nvm + u"v20.11.1"_s, nvm + u"system"_s }
            << QString() << kFixed + both(nvm + u"v20.11.1"_s) + both(nvm + u"v20.9.0"_s) + both(nvm + u"v18.19.0"_s);
        QTest::newRow("vnext after every real version") << QStringList { nvm + u"vnext"_s,
            nvm + u"v0.1.0"_s } << QString() << kFixed + both(nvm + u"v0.1.0"_s) + both(nvm + u"vnext"_s);
        QTest::newRow("volta without v") << QStringList { u".volta/tools/image/node/20.11.1"_s,
            u".volta/tools/image/node/.cache"_s }
                                         << QString() << kFixed + both(u".volta/tools/image/node/20.11.1"_s);
        // Versions are ordered within one manager, not across them: nvm's 16 comes before volta's
        // 22. The folders are created in the reverse order, so creation order cannot produce the
        // expected list.
        QTest::newRow("managers in order, fnm's home folder before its other one")
            << QStringList { u".volta/tools/image/node/22.0.0"_s,
                   u"Library/Application Support/fnm/node-versions/v19.0.0"_s,
                   u".local/share/fnm/node-versions/v18.0.0"_s, nvm + u"v16.0.0"_s }
            << u"/custom/node"_s
            << QStringList { u"/custom/node"_s } + kFixed + both(nvm + u"v16.0.0"_s)
                + both(u".local/share/fnm/node-versions/v18.0.0"_s)
                + both(u"Library/Application Support/fnm/node-versions/v19.0.0"_s)
                + both(u".volta/tools/image/node/22.0.0"_s);
    }
    void candidates()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, override);
        QFETCH(QStringList, expected);
        QTemporaryDir home;
        // Just the version folders are made, with no binary inside, so candidates are listed
        // without a check that the file exists.
        for (const QString& folder : folders)
            QVERIFY(QDir(home.path()).mkpath(folder));
        QProcessEnvironment environment;
        environment.insert(u"PATH"_s, u"/usr/bin"_s);
        // Testing for null rather than empty lets a row set the variable to an empty text, which
        // differs from leaving it unset.
        if (!override.isNull())
            environment.insert(u"NOTCH_NODE_PATH"_s, override);
        for (QString& entry : expected) {
            // The home path is known only at run time, so relative entries are completed here. An
            // entry starting with `~` stays as it is, because the override must come back
            // unexpanded.
            if (!entry.startsWith(u'/') && !entry.startsWith(u'~'))
                entry = home.path() + u'/' + entry;
        }
        QCOMPARE(NodeLocator::nodeCandidates(home.path(), environment), expected);
    }

    void unreadableFoldersListNothing()
    {
        QCOMPARE(NodeLocator::listDirectory(u"/nonexistent/folder"_s), QStringList {});
        QTemporaryDir home;
        // An existing path that is a plain file gives an empty list too, just like a missing
        // folder.
        QFile file(home.filePath(u"plain"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(NodeLocator::listDirectory(file.fileName()), QStringList {});
    }
};

QTEST_GUILESS_MAIN(TestNodeLocator)
#include "tst_node_locator.moc"
