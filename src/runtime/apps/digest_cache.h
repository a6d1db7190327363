#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>

namespace bl {

// A file as stat describes it. Writing to a file changes its change time, so two equal
// identities mean the same content, unless both writes fell within one tick of the file
// system's clock (see DigestCache).
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0; // since the epoch
    qint64 changedNs = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The content digests of one registry's app folders, so that a reload hashes only the entry
// scripts that changed. A registry scans on its own thread as well as on the main thread, so
// every call may come from either.
class DigestCache {
public:
    // How long after its last change a file must have been hashed for its digest to be reused:
    // file times come from a clock that ticks every few milliseconds, so a file hashed within
    // the tick of its last write could be written again with an unchanged identity. Files whose
    // times have whole seconds only wait at least two seconds.
    static constexpr std::chrono::milliseconds kSettleTime { 100 };

    explicit DigestCache(std::chrono::nanoseconds settleTime = kSettleTime);
    void setSettleTime(std::chrono::nanoseconds settleTime);

    // The digest of the app folder `folder` (see PluginDigest) over `manifest` and the entry
    // script `entry`, read under the rules of readAppFile; nothing when the entry cannot be read.
    // The entry is read and hashed only when it changed since the folder's last digest.
    std::optional<QString> digest(const QString& folder, const QByteArray& manifest, const QString& entry);

    // Forgets the folders that are not among `folders`.
    void retain(const QSet<QString>& folders);

    bool contains(const QString& folder) const;
    // How many entry scripts were read and hashed so far.
    quint64 hashCount() const;

private:
    struct Record {
        QString entryPath; // resolved
        FileIdentity identity;
        QByteArray manifest;
        QString digest;
        qint64 hashedAtNs = 0;
    };

    // The record's digest when it still describes the folder; nothing otherwise.
    std::optional<QString> reusable(const QString& folder, const QString& entryPath, const FileIdentity& identity,
        const QByteArray& manifest) const;

    mutable std::mutex m_mutex;
    std::chrono::nanoseconds m_settleTime;
    QHash<QString, Record> m_records; // by folder
    quint64 m_hashCount = 0;
};

// The digest of an app folder: through `digests` when given, else read and hashed at once.
std::optional<QString> folderDigest(
    const QString& folder, const QByteArray& manifest, const QString& entry, DigestCache* digests);

} // namespace bl
