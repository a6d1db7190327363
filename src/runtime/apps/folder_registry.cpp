/*
 * Keeps the state of a folder registry that does not depend on the entry type. A reload raises the
 * generation, has the derived class's publish scan and compare on the calling thread, then stores
 * the returned ids for the next comparison. Changes seen by the watcher go through
 * reloadInBackground instead, and its result counts only while the generation it started with is
 * still current.
 */
#include "runtime/apps/folder_registry.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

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

std::optional<QString> appFolderName(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isDir() || info.fileName().startsWith(u'.'))
        return std::nullopt;
    return info.fileName();
}

FolderRegistry::FolderRegistry(QString root, QMap<QString, QString> approved, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_root(std::move(root))
    , m_approved(std::move(approved))
    , m_clock(clock)
{
    // One scan at a time, and the thread kept: watcher reloads come in bursts.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

FolderRegistry::~FolderRegistry() = default;

void FolderRegistry::updateApprovals(QMap<QString, QString> approved)
{
    if (approved != m_approved) {
        m_approved = std::move(approved);
        emit approvedChanged();
    }
    reload();
}

void FolderRegistry::reload()
{
    // Raised before the scan, so a background scan still running is dropped when it arrives:
    // started as 4, it meets 5.
    ++m_generation;
    setKnown(publish(m_known));
}

void FolderRegistry::setKnown(const QSet<QString>& ids)
{
    // Before the first reload m_known is unset and differs even from an empty set, so an empty
    // folder is still stored and signalled once.
    if (m_known != ids) {
        m_known = ids;
        emit knownChanged();
    }
}

void FolderRegistry::startWatching()
{
    reload();
    m_watcher = std::make_unique<DirectoryWatcher>(
        m_root,
        [self = QPointer(this)] {
            // Nothing at all once the registry is gone.
            if (self)
                self->reloadInBackground();
        },
        m_clock);
    emit watcherChanged();
}

void FolderRegistry::stopWatching()
{
    ++m_generation;
    m_watcher.reset();
    emit watcherChanged();
}

} // namespace bl
