#include "platform/autostart.h"
#include "support/temp_home.h"
#include "updater/helper/app_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

QString run(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Only what the programs carry themselves tells where their libraries are.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"LD_LIBRARY_PATH"_s);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.waitForFinished(120000);
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

QStringList valuesOf(const QByteArray& text, const QByteArray& key)
{
    QStringList values;
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(key + '='))
            values.append(QString::fromUtf8(line.mid(key.size() + 1)));
    return values;
}

} // namespace

class TestInstallTree : public QObject {
    Q_OBJECT

private slots:
    void installTreeHoldsEveryPart();
    void xdgOpenHandsTheInstalledEntryALink();
};

void TestInstallTree::installTreeHoldsEveryPart()
{
    QTemporaryDir dir;
    // Blanks and a percent sign, which the desktop file must quote.
    const QString prefix = dir.filePath(u"Bright Ledger 100%/prefix"_s);
    int status = 0;
    const QString output = run(
        QStringLiteral(BL_CMAKE), { u"--install"_s, QStringLiteral(BL_BINARY_DIR), u"--prefix"_s, prefix }, &status);
    QVERIFY2(status == 0, qPrintable(output));
    const QDir tree(prefix);

    QStringList executables { u"bin/brightledger-update-helper"_s, u"libexec/brightledger/runner-reaper"_s };
#ifdef BL_INSTALLS_APP
    executables.append(executablePath.toString());
#endif
    for (const QString& path : executables)
        QVERIFY2(QFileInfo(tree.filePath(path)).isExecutable(), qPrintable(path));

    // The programs load from the tree alone: every library of ours they need, those of a build of
    // shared modules included, resolves inside the prefix, and the helper starts (its usage line).
    const QString builtTree = QDir(QStringLiteral(BL_BINARY_DIR)).canonicalPath();
    for (const QString& path : executables) {
        const QString libraries = run(u"ldd"_s, { tree.filePath(path) }, &status);
        QVERIFY2(!libraries.contains(u"not found"_s), qPrintable(path + u":\n"_s + libraries));
        QVERIFY2(!libraries.contains(builtTree), qPrintable(path + u":\n"_s + libraries));
        for (const QString& line : libraries.split(u'\n')) {
            // "\tlibbl_core.so => <path> (0x…)"; the path may hold blanks.
            if (!line.trimmed().startsWith(u"libbl_"_s))
                continue;
            const qsizetype from = line.indexOf(u" => "_s) + 4;
            const QString library = QFileInfo(line.mid(from, line.lastIndexOf(u" ("_s) - from)).canonicalFilePath();
            QVERIFY2(library.startsWith(QDir(prefix).canonicalPath() + u"/lib/brightledger/"_s), qPrintable(line));
        }
    }
    const QString usage = run(tree.filePath(u"bin/brightledger-update-helper"_s), {}, &status);
    QCOMPARE(status, 2);
    QVERIFY2(usage.startsWith(u"brightledger-update-helper: usage: "_s), qPrintable(usage));
    for (const QString& path :
        { u"share/brightledger/runner.cjs"_s, u"share/icons/hicolor/scalable/apps/brightledger.svg"_s })
        QVERIFY2(QFileInfo(tree.filePath(path)).isFile(), qPrintable(path));

    // Info.json: version and build of this build, the key and base URLs it was configured with.
    const std::optional<QJsonObject> info = readInfoJson(prefix);
    QVERIFY(info);
    const AppInfo app = AppInfo::fromJson(*info);
    QCOMPARE(app.version, QStringLiteral(BL_VERSION));
    QCOMPARE(app.build, QByteArray(BL_BUILD).toLongLong());
    QCOMPARE(info->value(u"BLUpdatePublicKey"_s).toString(), QStringLiteral(BL_CONFIGURED_UPDATE_KEY));
    for (const QString& key : { u"BLAPIBaseURL"_s, u"BLAssetsBaseURL"_s, u"BLAppBaseURL"_s })
        QVERIFY2(info->value(key).isString(), qPrintable(key));

    // The desktop file: valid, handling our URL scheme, starting the executable of this prefix.
    const QString desktopFile = tree.filePath(u"share/applications/brightledger.desktop"_s);
    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing: run scripts/setup");
    const QString complaints = run(validator, { desktopFile }, &status);
    QVERIFY2(status == 0 && complaints.isEmpty(), qPrintable(complaints));
    QFile file(desktopFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray entry = file.readAll();
    QCOMPARE(valuesOf(entry, "Exec"),
        QStringList { *desktopExecValue(tree.filePath(executablePath.toString())) + u" %u"_s });
    QCOMPARE(valuesOf(entry, "Icon"),
        QStringList { tree.filePath(u"share/icons/hicolor/scalable/apps/brightledger.svg"_s) });
    QCOMPARE(valuesOf(entry, "MimeType"), QStringList { u"x-scheme-handler/brightledger;"_s });
}

// Under a window manager without a desktop environment (openbox), browsers hand our links to
// xdg-open, whose generic mode reads the desktop file's Exec itself: the installed entry must start
// what it names there. A stand-in behind the entry writes down what it was given.
void TestInstallTree::xdgOpenHandsTheInstalledEntryALink()
{
    const QString xdgOpen = QStandardPaths::findExecutable(u"xdg-open"_s);
    QVERIFY2(!xdgOpen.isEmpty(), "xdg-open is missing: run scripts/setup");
    QTemporaryDir dir;
    const QString prefix = dir.filePath(u"prefix"_s);
    int status = 0;
    const QString output = run(
        QStringLiteral(BL_CMAKE), { u"--install"_s, QStringLiteral(BL_BINARY_DIR), u"--prefix"_s, prefix }, &status);
    QVERIFY2(status == 0, qPrintable(output));

    const QString program = QDir(prefix).filePath(executablePath.toString());
    const QString received = dir.filePath(u"received"_s);
    QFile::remove(program);
    QFile standIn(program);
    QVERIFY(standIn.open(QIODevice::WriteOnly));
    standIn.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + received.toUtf8() + "'\n");
    standIn.close();
    QVERIFY(standIn.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // A home of its own whose only handler of our scheme is the installed entry.
    QVERIFY(QDir().mkpath(dir.filePath(u"config"_s)));
    QFile mimeApps(dir.filePath(u"config/mimeapps.list"_s));
    QVERIFY(mimeApps.open(QIODevice::WriteOnly));
    mimeApps.write("[Default Applications]\nx-scheme-handler/brightledger=brightledger.desktop\n");
    mimeApps.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : { u"XDG_CURRENT_DESKTOP"_s, u"DESKTOP_SESSION"_s, u"KDE_FULL_SESSION"_s,
             u"GNOME_DESKTOP_SESSION_ID"_s, u"MATE_DESKTOP_SESSION_ID"_s, u"WAYLAND_DISPLAY"_s })
        environment.remove(name);
    environment.insert(u"DE"_s, u"generic"_s);
    environment.insert(u"DISPLAY"_s, u":0"_s); // read, never connected to
    environment.insert(u"HOME"_s, dir.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
    environment.insert(u"XDG_CONFIG_DIRS"_s, dir.filePath(u"none"_s));
    environment.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s));
    environment.insert(u"XDG_DATA_DIRS"_s, QDir(prefix).filePath(u"share"_s));
    environment.insert(u"BROWSER"_s, u"false"_s); // no browser takes the link instead

    const QString link = u"brightledger://connected?integration=int_1&from=a b"_s;
    QProcess opener;
    opener.setProcessEnvironment(environment);
    opener.setProcessChannelMode(QProcess::MergedChannels);
    opener.start(xdgOpen, { link });
    QVERIFY(opener.waitForFinished(60000));
    QVERIFY2(opener.exitCode() == 0, opener.readAll().constData());
    QFile got(received);
    QVERIFY2(got.open(QIODevice::ReadOnly), "the entry's program never ran");
    // One argument: the link, whole.
    QCOMPARE(QString::fromUtf8(got.readAll()), u"1\n"_s + link + u"\n"_s);
}

QTEST_GUILESS_MAIN(TestInstallTree)
#include "tst_install_tree.moc"
