#include "base/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace bl {

Q_LOGGING_CATEGORY(lcFiles, "brightledger.files")

bool ensurePrivateFolder(const QString& path)
{
    QDir dir(path);
    if (!dir.exists()) {
        const QString parent = QFileInfo(dir.absolutePath()).path();
        if (parent != dir.absolutePath() && !QFileInfo::exists(parent) && !ensurePrivateFolder(parent))
            return false;
        if (!QDir().mkdir(dir.absolutePath(), kPrivateFolder)) {
            return dir.exists();
        }
        // mkdir's mode passes through the umask: set it outright. A folder that already existed is
        // the user's (an override may name any folder) and keeps its mode.
        QFile::setPermissions(dir.absolutePath(), kPrivateFolder);
    }
    return true;
}

std::optional<QString> writeFileAtomically(
    const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir() && !ensurePrivateFolder(folder))
        return QStringLiteral("cannot create folder %1").arg(folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.setPermissions(permissions);
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    QFile::setPermissions(path, permissions);
    return std::nullopt;
}

bool saveFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    const std::optional<QString> error = writeFileAtomically(path, bytes, permissions);
    if (error)
        qCWarning(lcFiles).noquote() << "could not save" << path << "-" << *error;
    return !error;
}

std::optional<QByteArray> readFile(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (maxBytes >= 0 && file.size() > maxBytes)
        return std::nullopt;
    return file.readAll();
}

bool isInsideFolder(const QString& folder, const QString& candidate)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString path = QFileInfo(candidate).canonicalFilePath();
    if (root.isEmpty() || path.isEmpty())
        return false;
    return path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

} // namespace bl
