#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bl {

// The update arrives as a .tar.gz of the application folder. "Attaching" unpacks it with tar
// into a private folder, after refusing every entry that could land outside that folder and any
// archive that unpacks to more than its limits. Blocking; any thread.
namespace DiskImage {

    // What an archive may unpack to: many times a real build, far below what a small archive of
    // zeros can inflate to.
    struct Limits {
        qint64 bytes = qint64(512) << 20; // the members' sizes added up
        qint64 entries = 10'000;
    };

    // One member as `tar --list --verbose` describes it.
    struct ArchiveEntry {
        QChar type; // '-' file, 'd' folder, 'l' symbolic link, 'h' hard link, anything else as listed
        QString name;
        std::optional<QString> target; // links
        qint64 size = 0;

        bool operator==(const ArchiveEntry&) const = default;
    };

    // Reads GNU tar's verbose listing with C quoting. Throws DiskImageError::attachFailed for a
    // line it cannot read.
    QList<ArchiveEntry> parseListing(const QByteArray& listing);
    // Throws DiskImageError::unsafeEntry for an absolute name, a ".." component, a link leading
    // outside the unpacking folder, or a member that is neither file, folder nor link.
    void checkEntries(const QList<ArchiveEntry>& entries);

    // Throws DiskImageError::tooLarge when the members' sizes add up to more than `limits` allow.
    // (The entries are counted while tar runs.)
    void checkSize(const QList<ArchiveEntry>& entries, const Limits& limits);

    // Unpacks `archive` into a new private folder inside `parent` and returns that folder.
    // Throws DiskImageError, or SystemError when tar cannot be started or the folder not made;
    // nothing it unpacked is left then.
    QString attachDiskImage(const QString& archive, const QString& parent, const Limits& limits = {});
    // Unpacks `archive` into `folder` without looking at it first; tar is stopped as soon as it
    // has read more than `limits` allow (DiskImageError::tooLarge). What it unpacked stays.
    void extractArchive(const QString& archive, const QString& folder, const Limits& limits = {});
    // The unpacked folder's single top-level folder; anything else throws noApplication.
    QString findApplication(const QString& mountPoint);
    // Removes the unpacked folder; never fails.
    void detachDiskImage(const QString& mountPoint);

} // namespace DiskImage

} // namespace bl
