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

QTEST_GUILESS_MAIN(TestInstallTree)
#include "tst_install_tree.moc"
