/*
 * Spares rehashing unchanged entry scripts by keeping one record per app folder with the script's
 * path, stat identity, manifest, digest and time of hashing. DigestCache::digest resolves the
 * entry, takes its identity and asks reusable whether the record still holds; if not, it reads,
 * hashes and replaces the record. The mutex guards the records, settle time and counter, but is
 * released while a script is read and hashed, so two threads may hash the same folder and the
 * later insert stays.
 */
#include "runtime/apps/digest_cache.h"

#include "base/files.h"
#include "runtime/apps/app_folder.h"
#include "runtime/apps/plugin_digest.h"

#include <QFile>

#include <algorithm>
#include <iterator>

#include <sys/stat.h>

namespace bl {

namespace {

    constexpr qint64 kNsPerSecond = 1'000'000'000;

    qint64 nanoseconds(const struct timespec& time) { return qint64(time.tv_sec) * kNsPerSecond + time.tv_nsec; }

    // The identity of a regular file of at most `maxBytes`; nothing for anything else.
    std::optional<FileIdentity> regularFileIdentity(const QString& path, qint64 maxBytes)
    {
        struct stat info { };
        if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)
            || info.st_size > maxBytes)
            return std::nullopt;
        return FileIdentity { quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
            nanoseconds(info.st_mtim), nanoseconds(info.st_ctim) };
    }

    qint64 nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

} // namespace

DigestCache::DigestCache(std::chrono::nanoseconds settleTime)
    : m_settleTime(settleTime)
{
}

void DigestCache::setSettleTime(std::chrono::nanoseconds settleTime)
{
    const std::lock_guard lock(m_mutex);
    m_settleTime = settleTime;
}

std::optional<QString> DigestCache::reusable(
    const QString& folder, const QString& entryPath, const FileIdentity& identity, const QByteArray& manifest) const
{
    const std::lock_guard lock(m_mutex);
    const auto record = m_records.constFind(folder);
    if (record == m_records.cend() || record->entryPath != entryPath || record->identity != identity
        || record->manifest != manifest)
        return std::nullopt;
    qint64 settle = m_settleTime.count();
    // A change time on a whole second may come from a file system without finer times, so the wait
    // grows to two seconds: changed at 5.0 s and hashed at 6.5 s leaves 1.5 s, too little to
    // reuse.
    if (identity.changedNs % kNsPerSecond == 0)
        settle = std::max(settle, 2 * kNsPerSecond);
    // Measured from change to hashing, not to now. With the default 100 ms, a script hashed 40 ms
    // after its change is hashed again on the next call, and that later time then lets the digest
    // be reused. A clock set back gives a negative gap, which also counts as unsettled.
    if (record->hashedAtNs - identity.changedNs < settle)
        return std::nullopt;
    return record->digest;
}

std::optional<QString> DigestCache::digest(const QString& folder, const QByteArray& manifest, const QString& entry)
{
    const std::optional<QString> path = resolveAppFile(folder, entry);
    if (!path)
        return std::nullopt;
    // Taken before reading: a write during the read leaves a newer identity than the one kept.
    const std::optional<FileIdentity> identity = regularFileIdentity(*path, kMaxAppFileBytes);
    if (!identity)
        return std::nullopt;
    if (std::optional<QString> known = reusable(folder, *path, *identity, manifest))
        return known;

    const std::optional<QByteArray> bytes = readRegularFile(*path, kMaxAppFileBytes);
    if (!bytes)
        return std::nullopt;
    QString digest = PluginDigest::contentDigest(manifest, *bytes);
    // Read after hashing, so a write during the read counts as within the settle time.
    const qint64 hashedAt = nowNs();
    const std::lock_guard lock(m_mutex);
    m_records.insert(folder, Record { *path, *identity, manifest, digest, hashedAt });
    ++m_hashCount;
    return digest;
}

void DigestCache::retain(const QSet<QString>& folders)
{
    const std::lock_guard lock(m_mutex);
    // Both branches yield the next element, since erase returns the iterator after the removed
    // one.
    for (auto record = m_records.begin(); record != m_records.end();)
        record = folders.contains(record.key()) ? std::next(record) : m_records.erase(record);
}

bool DigestCache::contains(const QString& folder) const
{
    const std::lock_guard lock(m_mutex);
    return m_records.contains(folder);
}

quint64 DigestCache::hashCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_hashCount;
}

std::optional<QString> folderDigest(
    const QString& folder, const QByteArray& manifest, const QString& entry, DigestCache* digests)
{
    if (digests)
        return digests->digest(folder, manifest, entry);
    const std::optional<QByteArray> bytes = readAppFile(folder, entry);
    if (!bytes)
        return std::nullopt;
    return PluginDigest::contentDigest(manifest, *bytes);
}

} // namespace bl
