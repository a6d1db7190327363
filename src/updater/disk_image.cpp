#include "updater/disk_image.h"

#include "base/files.h"
#include "updater/helper/tool_process.h"
#include "updater/update_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace bl::DiskImage {

namespace {

    const QString tarTool = u"/usr/bin/tar"_s;

    // One C-quoted string starting at `at` ("..."), decoded; `at` moves past it.
    std::optional<QString> readQuoted(const QByteArray& line, qsizetype& at)
    {
        if (at >= line.size() || line[at] != '"')
            return std::nullopt;
        QByteArray bytes;
        for (++at; at < line.size(); ++at) {
            const char c = line[at];
            if (c == '"') {
                ++at;
                return QFile::decodeName(bytes);
            }
            if (c != '\\') {
                bytes.append(c);
                continue;
            }
            if (++at >= line.size())
                return std::nullopt;
            const char e = line[at];
            static constexpr std::pair<char, char> simple[]
                = { { 'a', '\a' }, { 'b', '\b' }, { 'f', '\f' }, { 'n', '\n' }, { 'r', '\r' }, { 't', '\t' },
                      { 'v', '\v' }, { '\\', '\\' }, { '"', '"' }, { '?', '?' }, { '\'', '\'' } };
            bool matched = false;
            for (const auto& [code, value] : simple)
                if (e == code) {
                    bytes.append(value);
                    matched = true;
                }
            if (matched)
                continue;
            if (e < '0' || e > '7')
                return std::nullopt;
            int value = 0;
            int digits = 0;
            while (digits < 3 && at < line.size() && line[at] >= '0' && line[at] <= '7') {
                value = value * 8 + (line[at] - '0');
                ++at;
                ++digits;
            }
            --at;
            bytes.append(char(value));
        }
        return std::nullopt;
    }

    // A member name, "/"-separated, with "." pieces and a trailing "/" dropped; nothing when it is
    // absolute, empty or climbs with "..".
    std::optional<QStringList> safePieces(const QString& name)
    {
        if (name.startsWith(u'/') || name.contains(QChar(0)))
            return std::nullopt;
        QStringList pieces;
        for (const QString& piece : name.split(u'/', Qt::SkipEmptyParts)) {
            if (piece == u".."_s)
                return std::nullopt;
            if (piece != u"."_s)
                pieces.append(piece);
        }
        if (pieces.isEmpty())
            return std::nullopt;
        return pieces;
    }

    // Whether `target`, read from the folder holding the link, stays inside the unpacking folder.
    bool linkStaysInside(const QStringList& linkPieces, const QString& target)
    {
        if (target.isEmpty() || target.startsWith(u'/'))
            return false;
        QStringList at = linkPieces.mid(0, linkPieces.size() - 1);
        for (const QString& piece : target.split(u'/', Qt::SkipEmptyParts)) {
            if (piece == u"."_s)
                continue;
            if (piece == u".."_s) {
                if (at.isEmpty())
                    return false;
                at.removeLast();
                continue;
            }
            at.append(piece);
        }
        return true;
    }

    QByteArray runTar(const QStringList& arguments, QString* failure)
    {
        const ToolResult tar = runToolToEnd(tarTool, arguments);
        if (!tar.started)
            throw SystemError(u"tar did not start: "_s + tar.startError);
        if (!tar.succeeded())
            *failure = u"tar exited "_s + QString::number(tar.exitStatus);
        return tar.output;
    }

} // namespace

QList<ArchiveEntry> parseListing(const QByteArray& listing)
{
    QList<ArchiveEntry> entries;
    for (const QByteArray& line : listing.split('\n')) {
        if (line.isEmpty())
            continue;
        const auto unreadable = [&line] {
            return DiskImageError::attachFailed(u"cannot read the listing line "_s + QString::fromUtf8(line));
        };
        qsizetype at = line.indexOf('"');
        if (at < 0)
            throw unreadable();
        ArchiveEntry entry { QChar::fromLatin1(line[0]), {}, {} };
        const std::optional<QString> name = readQuoted(line, at);
        if (!name)
            throw unreadable();
        entry.name = *name;
        const QByteArray rest = line.mid(at);
        const QByteArray arrow = entry.type == u'l' ? QByteArray(" -> ") : QByteArray(" link to ");
        if (entry.type == u'l' || entry.type == u'h') {
            if (!rest.startsWith(arrow))
                throw unreadable();
            qsizetype targetAt = at + arrow.size();
            const std::optional<QString> target = readQuoted(line, targetAt);
            if (!target || targetAt != line.size())
                throw unreadable();
            entry.target = *target;
        } else if (!rest.isEmpty()) {
            throw unreadable();
        }
        entries.append(entry);
    }
    return entries;
}

void checkEntries(const QList<ArchiveEntry>& entries)
{
    for (const ArchiveEntry& entry : entries) {
        const std::optional<QStringList> pieces = safePieces(entry.name);
        if (!pieces)
            throw DiskImageError::unsafeEntry(entry.name);
        switch (entry.type.unicode()) {
        case '-':
        case 'd':
            break;
        case 'l':
            if (!entry.target || !linkStaysInside(*pieces, *entry.target))
                throw DiskImageError::unsafeEntry(entry.name);
            break;
        case 'h':
            if (!entry.target || !safePieces(*entry.target))
                throw DiskImageError::unsafeEntry(entry.name);
            break;
        default:
            throw DiskImageError::unsafeEntry(entry.name);
        }
    }
}

QString attachDiskImage(const QString& archive, const QString& parent)
{
    QString failure;
    const QByteArray listing = runTar(
        { u"--list"_s, u"--verbose"_s, u"--numeric-owner"_s, u"--quoting-style=c"_s, u"-z"_s, u"-f"_s, archive },
        &failure);
    if (!failure.isEmpty())
        throw DiskImageError::attachFailed(failure);
    checkEntries(parseListing(listing));

    const QString mountPoint
        = QDir(parent).filePath(u"unpacked-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!ensurePrivateFolder(mountPoint))
        throw SystemError(u"cannot create "_s + mountPoint);
    runTar({ u"--extract"_s, u"-z"_s, u"-f"_s, archive, u"-C"_s, mountPoint, u"--no-same-owner"_s,
               u"--preserve-permissions"_s, u"--no-overwrite-dir"_s },
        &failure);
    if (!failure.isEmpty()) {
        detachDiskImage(mountPoint);
        throw DiskImageError::attachFailed(failure);
    }
    return mountPoint;
}

QString findApplication(const QString& mountPoint)
{
    const QDir folder(mountPoint);
    if (!folder.exists())
        throw SystemError(u"cannot list "_s + mountPoint);
    const QFileInfoList top
        = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (top.size() != 1 || !top.first().isDir() || top.first().isSymLink())
        throw DiskImageError::noApplication();
    return top.first().absoluteFilePath();
}

void detachDiskImage(const QString& mountPoint)
{
    if (!mountPoint.isEmpty())
        QDir(mountPoint).removeRecursively();
}

} // namespace bl::DiskImage
