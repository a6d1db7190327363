#include "updater/disk_image.h"

#include "base/files.h"
#include "updater/helper/tool_process.h"
#include "updater/update_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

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

    // tar reports every this many records it has read of the unpacked stream, each record this
    // large; on standard error, which it writes unbuffered.
    constexpr qint64 kRecordBytes = 10240;
    constexpr int kRecordsPerCheckpoint = 10;
    constexpr QByteArrayView kCheckpointMark = ": read records "; // after tar's name
    // What a member adds to the stream beyond its data: its header, long-name or extended
    // records, padding.
    constexpr qint64 kStreamBytesPerEntry = 4096;

    QString limitsText(const Limits& limits)
    {
        return u"more than %1 bytes or %2 entries"_s.arg(limits.bytes).arg(limits.entries);
    }

    // Follows a tar run: the records it has read (its checkpoints) and the members it has named
    // (a line each on standard output, which holds the count of entries to the limit). False once
    // the stream is longer than the limits allow or more members were named.
    class TarWatch {
    public:
        explicit TarWatch(const Limits& limits)
            : m_limits(limits)
        {
        }

        bool operator()(QByteArrayView output, QByteArrayView errors)
        {
            m_entries += output.count('\n');
            m_errors.append(errors);
            qsizetype start = 0;
            for (qsizetype end = m_errors.indexOf('\n'); end >= 0; end = m_errors.indexOf('\n', start)) {
                const QByteArrayView line = QByteArrayView(m_errors).sliced(start, end - start);
                if (const qsizetype mark = line.indexOf(kCheckpointMark); mark >= 0) {
                    bool ok = false;
                    const qint64 records = line.sliced(mark + kCheckpointMark.size()).toLongLong(&ok);
                    if (ok)
                        m_streamBytes = std::max(m_streamBytes, std::min(records, qint64(1) << 40) * kRecordBytes);
                }
                start = end + 1;
            }
            m_errors.remove(0, start);
            return m_entries <= m_limits.entries
                && m_streamBytes <= m_limits.bytes + (m_limits.entries + 1) * kStreamBytesPerEntry;
        }

    private:
        Limits m_limits;
        qint64 m_entries = 0;
        qint64 m_streamBytes = 0;
        QByteArray m_errors; // a line not yet ended
    };

    // Runs tar, stopped as soon as it passes `limits`; its standard output. Throws tooLarge when it
    // was stopped, attachFailed when it failed, SystemError when it did not start.
    QByteArray runTar(QStringList arguments, const Limits& limits)
    {
        arguments << u"--record-size=%1"_s.arg(kRecordBytes) << u"--checkpoint=%1"_s.arg(kRecordsPerCheckpoint)
                  << u"--checkpoint-action=echo=read records %u"_s;
        TarWatch watch(limits);
        const ToolResult tar = runToolToEnd(tarTool, arguments,
            [&watch](QByteArrayView output, QByteArrayView errors) { return watch(output, errors); });
        if (!tar.started)
            throw SystemError(u"tar did not start: "_s + tar.startError);
        if (tar.stopped)
            throw DiskImageError::tooLarge(limitsText(limits));
        if (!tar.succeeded())
            throw DiskImageError::attachFailed(u"tar exited "_s + QString::number(tar.exitStatus));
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
        ArchiveEntry entry { QChar::fromLatin1(line[0]), {}, {}, 0 };
        // Mode, owner, size, date and time; a device's size reads "major,minor".
        const QList<QByteArray> fields = line.first(at).simplified().split(' ');
        bool sized = fields.size() == 5;
        if (sized)
            entry.size = fields[2].toLongLong(&sized);
        if (!sized && entry.type == u'-')
            throw unreadable();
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

void checkSize(const QList<ArchiveEntry>& entries, const Limits& limits)
{
    qint64 bytes = 0;
    for (const ArchiveEntry& entry : entries) {
        // Compared before adding: a forged size near the integer's end cannot wrap the sum.
        if (entry.size < 0 || entry.size > limits.bytes - bytes)
            throw DiskImageError::tooLarge(limitsText(limits));
        bytes += entry.size;
    }
}

QString attachDiskImage(const QString& archive, const QString& parent, const Limits& limits)
{
    // Listing reads the whole stream too: a small archive of zeros is stopped here, before anything
    // is written.
    const QList<ArchiveEntry> entries = parseListing(
        runTar({ u"--list"_s, u"--verbose"_s, u"--numeric-owner"_s, u"--quoting-style=c"_s, u"-z"_s, u"-f"_s, archive },
            limits));
    checkEntries(entries);
    checkSize(entries, limits);

    const QString mountPoint
        = QDir(parent).filePath(u"unpacked-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!ensurePrivateFolder(mountPoint))
        throw SystemError(u"cannot create "_s + mountPoint);
    try {
        extractArchive(archive, mountPoint, limits);
    } catch (...) {
        detachDiskImage(mountPoint);
        throw;
    }
    return mountPoint;
}

void extractArchive(const QString& archive, const QString& folder, const Limits& limits)
{
    runTar({ u"--extract"_s, u"--verbose"_s, u"--quoting-style=c"_s, u"-z"_s, u"-f"_s, archive, u"-C"_s, folder,
               u"--no-same-owner"_s, u"--preserve-permissions"_s, u"--no-overwrite-dir"_s },
        limits);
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
