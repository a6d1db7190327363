/*
 * Reads and writes whole files and creates private folders, reporting failure through return
 * values. Writing makes the parent folder if needed, fills a temporary file and renames it on
 * commit. Reading comes in two forms: a plain one with an optional size limit, and a guarded one
 * that works on a raw descriptor so it can check the file's type before reading.
 */
#include "base/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace bl {

Q_LOGGING_CATEGORY(lcFiles, "brightledger.files")

bool ensurePrivateFolder(const QString& path)
{
    QDir dir(path);
    if (!dir.exists()) {
        // Missing parents are made first, by recursion; the comparison stops it at the root, which
        // is its own parent.
        const QString parent = QFileInfo(dir.absolutePath()).path();
        if (parent != dir.absolutePath() && !QFileInfo::exists(parent) && !ensurePrivateFolder(parent))
            return false;
        if (!QDir().mkdir(dir.absolutePath(), kPrivateFolder)) {
            // mkdir also fails when someone else created the folder in the meantime, which is as
            // good as success.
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
    // Set before any data is written, so the contents do not sit under a wider mode, such as one
    // taken over from an existing file.
    file.setPermissions(permissions);
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        // After this, the unfinished temporary file can no longer replace the old one.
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
    // A negative maxBytes means no limit.
    if (maxBytes >= 0 && file.size() > maxBytes)
        return std::nullopt;
    return file.readAll();
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes)
{
    // One byte beyond the cap shows a file that grew past it; the cap itself stays well inside qsizetype.
    maxBytes = std::clamp<qint64>(maxBytes, 0, std::numeric_limits<qint32>::max());
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> result;
    struct stat info { };
    // Asks the open descriptor, not the path, so the file checked is the one read even if the path
    // is replaced.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxBytes) {
        QByteArray bytes;
        bytes.resize(qsizetype(info.st_size));
        qsizetype filled = 0;
        bool failed = false;
        while (!failed) {
            if (filled == bytes.size()) {
                // A full buffer of maxBytes + 1 proves the file too large. With a cap of 100 and a
                // file that grew from 100 to 150 bytes, the buffer goes to 101, fills up and the
                // result is nullopt.
                if (bytes.size() >= maxBytes + 1)
                    break;
                // Even when the reported size was right, one more read is needed to see the end:
                // 3000 bytes under a cap of 10000 grow the buffer to 6000, the next read gives 0,
                // and truncate() restores 3000.
                bytes.resize(std::min<qint64>(maxBytes + 1, qMax<qint64>(bytes.size() * 2, 4096)));
            }
            const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failed = true;
            else if (n == 0)
                break;
            else
                filled += n;
        }
        if (!failed && filled <= maxBytes) {
            bytes.truncate(filled);
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

bool isInsideFolder(const QString& folder, const QString& candidate)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString path = QFileInfo(candidate).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so such a path is never inside.
    if (root.isEmpty() || path.isEmpty())
        return false;
    // The closing slash keeps `/data` from matching `/database/x`, or itself; the root folder
    // already ends in one.
    return path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

} // namespace bl
