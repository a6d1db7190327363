/*
 * Builds the small application folders and archives that the updater tests sign, publish and
 * unpack. A folder is written file by file with fixed permissions, and archiveOf later packs it
 * with the system's tar and returns the bytes. A file that cannot be written, or a tool that exits
 * with an error, ends the whole test program through qFatal.
 */
#include "update_fixture.h"

#include "base/files.h"
#include "base/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace bl::test {

// A fixture that cannot write its files has nothing to test: stop at once.
void writeOrFail(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    if (const auto error = writeFileAtomically(path, bytes, permissions))
        qFatal("could not write %s: %s", qPrintable(path), qPrintable(*error));
}

void runOrFail(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    // -1 waits without a time limit, so packing a large folder does not run into the default
    // timeout.
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(tool), process.readAllStandardError().constData());
}

QString writeAppFolder(
    const QString& parent, const QString& name, const QString& version, qint64 build, const QByteArray& publicKey)
{
    const QDir root(QDir(parent).filePath(name));
    QDir().mkpath(root.filePath(u"bin"_s));
    QDir().mkpath(root.filePath(u"share/brightledger"_s));
    // The build number is stored as a string and the key in Base64, as JSON cannot hold raw bytes.
    const QJsonObject info { { u"CFBundleShortVersionString"_s, version },
        { u"CFBundleVersion"_s, QString::number(build) },
        { u"BLUpdatePublicKey"_s, QString::fromLatin1(publicKey.toBase64()) } };
    // Mode 0644; the script below adds the execute bits and gets 0755.
    const auto readable
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    writeOrFail(root.filePath(u"share/brightledger/Info.json"_s), toJsonBytes(info), readable);
    writeOrFail(root.filePath(u"share/brightledger/notes.txt"_s), "Bright Ledger " + version.toUtf8() + "\n", readable);
    // The script finds the folder through its own path and not the working directory, so the file
    // lands in the install it was started from.
    writeOrFail(root.filePath(u"bin/brightledger"_s), "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/../launched\"\n",
        readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    return root.absolutePath();
}

QByteArray archiveOf(const QString& folder)
{
    QTemporaryDir scratch;
    const QString out = scratch.filePath(u"archive.tar.gz"_s);
    const QFileInfo info(folder);
    // With -C the names start at the folder itself: /tmp/a/app is stored as app/..., without the
    // path above it.
    runOrFail(u"/usr/bin/tar"_s, { u"-czf"_s, out, u"-C"_s, info.absolutePath(), info.fileName() });
    // The bytes are read before scratch goes out of scope and deletes the archive.
    return readFile(out).value_or(QByteArray());
}

} // namespace bl::test
