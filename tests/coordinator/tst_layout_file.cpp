/*
 * Runs LayoutFile's load and save against a real layout.json in a temporary home, and checks both
 * the layout returned and what is left on disk. A test usually puts bytes in place with
 * writeLayoutFile(), loads, and then looks at the file, its inode and the list of set-aside
 * copies. The inode tells a rewritten file from an untouched one even when the bytes are equal.
 * The clock stays at its starting time, so the stamp in a set-aside name is known in advance.
 */
#include "coordinator/layout_file.h"
#include "support/scoped_variable.h"

#include "base/clock.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

#include <sys/stat.h>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

namespace {

// The size is fixed at twoByOne, so tiles packed side by side in one row start at columns 0, 2, 4
// and so on.
NotchWidget tile(const QString& id, qint64 col, qint64 row, qint64 position)
{
    NotchWidget w;
    w.id = id;
    w.appId = u"stripe"_s;
    w.metric = u"mrr"_s;
    w.size = WidgetSize::twoByOne;
    w.col = col;
    w.row = row;
    w.position = position;
    return w;
}

// QJsonDocument::toJson() indents by default, so this form has line breaks. The migration test
// relies on that to tell its input from the compact rewrite.
QByteArray encoded(const NotchLayout& layout) { return QJsonDocument(layout.toJson()).toJson(); }

// Identity of the file on disk: an atomic write replaces it with a new one.
ino_t inode(const QString& path)
{
    struct stat st { };
    // A failed stat gives 0, so equal results mean an untouched file only while the file exists.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

Q_DECLARE_METATYPE(NotchLayout)

class TestLayoutFile : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    ManualClock m_clock; // 2025-01-01 00:00 UTC

    QString layoutPath() const { return QDir(m_home->supportDir()).filePath(u"layout.json"_s); }
    // Creates the support folder first, since a new TempHome has none. A failing QVERIFY returns
    // from this helper only, not from the test that called it.
    void writeLayoutFile(const QByteArray& bytes)
    {
        QVERIFY(QDir().mkpath(m_home->supportDir()));
        QFile f(layoutPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened reads as empty, the same as a file of zero bytes.
    QByteArray layoutFileBytes() const
    {
        QFile f(layoutPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList setAside() const
    {
        return QDir(m_home->supportDir()).entryList({ u"layout.json.bad-*"_s }, QDir::Files);
    }

private slots:
    void init() { m_home = std::make_unique<TempHome>(); }
    void cleanup() { m_home.reset(); }

    void missingFileGivesTheDefaultAndWritesNothing()
    {
        const NotchLayout layout = LayoutFile::loadLayout(m_clock);
        QCOMPARE(layout, NotchLayout(1, 0, 2, {}));
        QVERIFY(!QFile::exists(layoutPath()));
    }

    void cleanFileIsReturnedAsStored_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<NotchLayout>("expected");

        QTest::newRow("empty object") << QByteArray("{}") << LayoutFile::defaultLayout();
        // Columns and rows are returned as stored, even where they would not pack that way.
        const NotchLayout stored(1, 7, 3, { tile(u"b"_s, 4, 2, 0), tile(u"a"_s, 0, 0, 1) });
        QTest::newRow("layout") << encoded(stored) << stored;
    }

    void cleanFileIsReturnedAsStored()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(NotchLayout, expected);
        writeLayoutFile(bytes);
        // Taken before the load, so that a rewrite with identical bytes would still show as a
        // changed inode.
        const ino_t before = inode(layoutPath());

        QCOMPARE(LayoutFile::loadLayout(m_clock), expected);
        QCOMPARE(layoutFileBytes(), bytes);
        QCOMPARE(inode(layoutPath()), before);
        QVERIFY(setAside().isEmpty());
    }

    void undecodableFileIsSetAsideAndTheDefaultApplies_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The rows fail at different depths: cut-off JSON, valid JSON with a string for a number,
        // a widget whose id is a number, and no bytes at all.
        QTest::newRow("not JSON") << QByteArray("{\"rows\": 2,");
        QTest::newRow("wrong type") << QByteArray(R"({"rows": "two"})");
        QTest::newRow("bad widget") << QByteArray(R"({"widgets": [{"id": 5}]})");
        QTest::newRow("empty file") << QByteArray();
    }

    void undecodableFileIsSetAsideAndTheDefaultApplies()
    {
        QFETCH(QByteArray, bytes);
        writeLayoutFile(bytes);
        // Has to be set up before the load. The test also fails if this message never comes, so
        // the warning itself is part of what is checked.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                uR"(^layout\.json could not be read \(.+\); kept as layout\.json\.bad-20250101T000000Z, )"
                u"using the default layout$"_s));
        // Turns any further warning into a failure; the one expected above is consumed first and
        // does not count.
        QTest::failOnWarning(QRegularExpression(u".*"_s));

        QCOMPARE(LayoutFile::loadLayout(m_clock), LayoutFile::defaultLayout());

        QCOMPARE(setAside(), QStringList { u"layout.json.bad-20250101T000000Z"_s });
        QFile kept(QDir(m_home->supportDir()).filePath(setAside().first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);

        // The first save writes a fresh file beside the kept one.
        const NotchLayout edited(1, 1, 2, { tile(u"a"_s, 0, 0, 0) });
        LayoutFile::saveLayout(edited);
        QCOMPARE(LayoutFile::loadLayout(m_clock), edited);
        // Still one copy: loading the newly saved file set nothing more aside.
        QCOMPARE(setAside().size(), 1);
    }

    // By position the widgets are starter-mrr 0, early 1, late 2. With the starter gone, early
    // moves from column 4 to 0 and late, two columns further, lands at 2.
    void legacyStarterWidgetsAreDroppedAndTheRestRepackedOnce()
    {
        // "starter-mrr" first, then two widgets stored at columns 4 and 2, out of position order.
        writeLayoutFile(encoded(NotchLayout(
            1, 3, 2, { tile(u"starter-mrr"_s, 0, 0, 0), tile(u"late"_s, 2, 0, 2), tile(u"early"_s, 4, 0, 1) })));

        const NotchLayout migrated = LayoutFile::loadLayout(m_clock);

        QCOMPARE(migrated.schemaVersion, qint64(1));
        // The migration is not counted as an edit: the revision stays at the stored 3.
        QCOMPARE(migrated.revision, qint64(3));
        QCOMPARE(migrated.widgets.size(), 2);
        QCOMPARE(migrated.widgets[0].id, u"early"_s);
        QCOMPARE(migrated.widgets[0].col, qint64(0));
        QCOMPARE(migrated.widgets[1].id, u"late"_s);
        QCOMPARE(migrated.widgets[1].col, qint64(2));
        QCOMPARE(migrated.widgets[1].row, qint64(0));

        // Written at once, compact, and left alone by the next read.
        const QByteArray written = layoutFileBytes();
        QVERIFY(!written.contains('\n'));
        QCOMPARE(NotchLayout::fromJson(JsonReader::parse(written)), migrated);
        // The inode after the migration is the new reference; a second migration would replace the
        // file and change it.
        const ino_t rewritten = inode(layoutPath());
        QCOMPARE(LayoutFile::loadLayout(m_clock), migrated);
        QCOMPARE(inode(layoutPath()), rewritten);
    }

    void saveCreatesThePrivateFileThatLoadsBack()
    {
        // Shows that the save has to make the folder as well as the file.
        QVERIFY(!QFile::exists(m_home->supportDir()));
        const NotchLayout layout(1, 4, 3, { tile(u"a"_s, 0, 0, 0), tile(u"b"_s, 2, 0, 1) });
        LayoutFile::saveLayout(layout);
        QCOMPARE(fileMode(layoutPath()), 0600);
        QCOMPARE(LayoutFile::loadLayout(m_clock), layout);
    }

    void demoModeNeverWritesTheUsersFile()
    {
        const QByteArray legacy
            = encoded(NotchLayout(1, 0, 2, { tile(u"starter-subs"_s, 0, 0, 0), tile(u"a"_s, 2, 0, 1) }));
        writeLayoutFile(legacy);
        const ScopedVariable demo("NOTCH_DEBUG_DEMO", "1");

        // The migration still applies in memory, but the file keeps the user's widgets.
        QCOMPARE(LayoutFile::loadLayout(m_clock).widgets.size(), 1);
        LayoutFile::saveLayout(NotchLayout(1, 9, 2, {}));
        // One comparison covers both ways the file could have changed: the migrating load and the
        // explicit save.
        QCOMPARE(layoutFileBytes(), legacy);

        // Nothing overwrites a bad file in demo mode, so it stays where it is.
        writeLayoutFile("not json");
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(uR"(^layout\.json could not be read \(.+\); demo mode leaves it as it is$)"_s));
        QCOMPARE(LayoutFile::loadLayout(m_clock), LayoutFile::defaultLayout());
        QCOMPARE(layoutFileBytes(), QByteArray("not json"));
        QVERIFY(setAside().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLayoutFile)
#include "tst_layout_file.moc"
