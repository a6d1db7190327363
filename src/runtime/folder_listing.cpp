/*
 * Turns a folder into the unsorted paths that both registries' scans load one by one, leaving the
 * sorting to them.
 */
#include "runtime/folder_listing.h"

#include <QDir>

namespace bl {

QStringList listFolderEntries(const QString& root)
{
    const QDir dir(root);
    QStringList paths;
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted))
        if (!name.startsWith(u'.'))
            paths.append(dir.filePath(name));
    return paths;
}

} // namespace bl
