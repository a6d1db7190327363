#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bl {

// The update arrives as a .tar.gz of the application folder. "Attaching" unpacks it with tar
// into a private folder, after refusing every entry that could land outside that folder.
// Blocking; any thread.
namespace DiskImage {

    // One member as `tar --list --verbose` describes it.
    struct ArchiveEntry {
        QChar type; // '-' file, 'd' folder, 'l' symbolic link, 'h' hard link, anything else as listed
        QString name;
        std::optional<QString> target; // links

        bool operator==(const ArchiveEntry&) const = default;
    };

    // Reads GNU tar's verbose listing with C quoting. Throws DiskImageError::attachFailed for a
    // line it cannot read.
    QList<ArchiveEntry> parseListing(const QByteArray& listing);
    // Throws DiskImageError::unsafeEntry for an absolute name, a ".." component, a link leading
    // outside the unpacking folder, or a member that is neither file, folder nor link.
    void checkEntries(const QList<ArchiveEntry>& entries);

    // Unpacks `archive` into a new private folder inside `parent` and returns that folder.
    // Throws DiskImageError, or SystemError when tar cannot be started or the folder not made.
    QString attachDiskImage(const QString& archive, const QString& parent);
    // The unpacked folder's single top-level folder; anything else throws noApplication.
    QString findApplication(const QString& mountPoint);
    // Removes the unpacked folder; never fails.
    void detachDiskImage(const QString& mountPoint);

} // namespace DiskImage

} // namespace bl
