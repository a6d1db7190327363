/*
 * Tests the file helpers on real temporary folders, including the mode bits, links and special
 * files of a Unix system. Writing makes private files and folders and reports an error as a value,
 * with an empty result for success. The reading and path checks must turn down whatever is not a
 * regular file of allowed size or leads out of the folder.
 */
#include "base/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/temp_home.h"

#include <sys/stat.h>

using namespace bl;

class TestFiles : public QObject {
    Q_OBJECT
private slots:
    void writesWithPrivatePermissions()
    {
        QTemporaryDir dir;
        // Neither "a" nor "b" exists yet, so the write has to make the folders too.
        const QString path = dir.filePath(QStringLiteral("a/b/settings.json"));
        QCOMPARE(writeFileAtomically(path, "{}"), std::nullopt);
        QCOMPARE(readFile(path), std::optional<QByteArray>("{}"));
        QCOMPARE(test::fileMode(path), 0600);
        QCOMPARE(test::fileMode(dir.filePath(QStringLiteral("a/b"))), 0700);
    }

    void existingFoldersKeepTheirMode()
    {
        QTemporaryDir dir;
        // Sets 0755 on purpose: a temporary folder starts out as 0700, and tightening it by
        // mistake would then go unnoticed.
        QFile::setPermissions(dir.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
        QVERIFY(ensurePrivateFolder(dir.filePath(QStringLiteral("new/inner"))));
        QCOMPARE(test::fileMode(dir.path()), 0755);
        QCOMPARE(test::fileMode(dir.filePath(QStringLiteral("new"))), 0700);
        QCOMPARE(test::fileMode(dir.filePath(QStringLiteral("new/inner"))), 0700);
    }

    void failedWriteLeavesOldFileWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("alerts.json"));
        QVERIFY(!writeFileAtomically(path, "old"));
        QDir(dir.path()).mkdir(QStringLiteral("blocked"));
        // A target that is a folder cannot be replaced by the rename.
        const QString folderTarget = dir.filePath(QStringLiteral("blocked"));
        // The value is the error. The folder must survive the attempt, and so must the file next
        // to it.
        QVERIFY(writeFileAtomically(folderTarget, "new").has_value());
        QVERIFY(QFileInfo(folderTarget).isDir());
        QCOMPARE(readFile(path), std::optional<QByteArray>("old"));
    }

    void insideFolderResolvesLinks()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir(QStringLiteral("app"));
        QFile f(dir.filePath(QStringLiteral("app/icon.png")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QFile outside(dir.filePath(QStringLiteral("secret")));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.close();
        // The link lies inside "app" but leads to a file outside it.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("secret")), dir.filePath(QStringLiteral("app/link"))));
        const QString app = dir.filePath(QStringLiteral("app"));
        QVERIFY(isInsideFolder(app, dir.filePath(QStringLiteral("app/icon.png"))));
        // What counts is where a path ends up: the link and the ".." both lead to "secret". A
        // missing file can't be resolved and so counts as outside.
        QVERIFY(!isInsideFolder(app, dir.filePath(QStringLiteral("app/link"))));
        QVERIFY(!isInsideFolder(app, dir.filePath(QStringLiteral("app/../secret"))));
        QVERIFY(!isInsideFolder(app, dir.filePath(QStringLiteral("app/missing"))));
        // The root already ends in a slash, so a prefix check that added another would look for
        // "//" and miss.
        QVERIFY(isInsideFolder(QStringLiteral("/"), dir.filePath(QStringLiteral("app/icon.png"))));
    }

    void regularFilesOnlyAndNoneTooLarge()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("f"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("12345") == 5);
        f.close();
        // The limit is inclusive: 5 bytes pass with 5, while with 4 the result is nothing at all
        // rather than the first 4 bytes.
        QCOMPARE(readRegularFile(file, 5), std::optional(QByteArray("12345")));
        QCOMPARE(readRegularFile(file, 4), std::nullopt);
        QCOMPARE(readRegularFile(dir.path(), 1024), std::nullopt);
        QCOMPARE(readRegularFile(dir.filePath(QStringLiteral("missing")), 1024), std::nullopt);
        // Neither a pipe without a writer nor an endless device holds the caller up.
        const QString fifo = dir.filePath(QStringLiteral("pipe"));
        // Opening a pipe for reading normally blocks until someone opens it for writing, so a
        // plain open would hang the test here.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QCOMPARE(readRegularFile(fifo, 1024), std::nullopt);
        QCOMPARE(readRegularFile(QStringLiteral("/dev/zero"), 1024), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
