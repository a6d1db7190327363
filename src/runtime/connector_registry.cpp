/*
 * Keeps a list of app folders in step with the disk and the stored approvals. Start-up, approval
 * changes and watcher notices lead to reload(), which scans the root, publishes the list if it
 * differs, then reports ids the previous reload did not have. makeEntry() derives each entry's
 * state by comparing the grants its manifest requires with the approved text, so an approval is
 * about grants here, not file content.
 */
#include "runtime/connector_registry.h"

#include "runtime/folder_listing.h"

#include <QFileInfo>
#include <QPointer>

namespace bl {

ConnectorRegistry::ConnectorRegistry(QString root, QMap<QString, QString> approved, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_root(std::move(root))
    , m_approved(std::move(approved))
    , m_clock(clock)
{
}

ConnectorRegistry::~ConnectorRegistry() = default;

void ConnectorRegistry::setOnAdded(AddedCallback onAdded)
{
    m_onAdded = std::move(onAdded);
    emit onAddedChanged();
}

void ConnectorRegistry::updateApprovals(QMap<QString, QString> approved)
{
    if (approved != m_approved) {
        m_approved = std::move(approved);
        emit approvedChanged();
    }
    reload();
}

void ConnectorRegistry::reload()
{
    QList<LoadedConnector> list = scan(m_root, m_approved);
    if (list != m_connectors) {
        m_connectors = list;
        emit connectorsChanged();
    }
    // Compared before m_known is replaced below, or nothing would ever count as new. With a and b
    // known and a, b, c listed, only c is reported; an app removed in one reload and back in a
    // later one is reported again.
    const QList<LoadedConnector> added = addedSince(list, m_known);
    if (!added.isEmpty() && m_onAdded)
        m_onAdded(added);
    const QSet<QString> ids = idsOf(list);
    // An unset m_known differs from an empty set, so a first reload of an empty folder still
    // stores a baseline and the next app counts as added.
    if (m_known != ids) {
        m_known = ids;
        emit knownChanged();
    }
}

void ConnectorRegistry::startWatching()
{
    reload();
    m_watcher = std::make_unique<DirectoryWatcher>(
        m_root,
        [self = QPointer(this)] {
            // A fresh turn of the event loop, and nothing at all once the registry is gone.
            if (self)
                QMetaObject::invokeMethod(self, &ConnectorRegistry::reload, Qt::QueuedConnection);
        },
        m_clock);
    emit watcherChanged();
}

void ConnectorRegistry::stopWatching()
{
    m_watcher.reset();
    emit watcherChanged();
}

QMap<QString, QString> ConnectorRegistry::upgradedLegacyApprovals() const
{
    QMap<QString, QString> upgraded;
    for (const LoadedConnector& connector : m_connectors) {
        if (!connector.state.isReady())
            continue;
        const auto stored = m_approved.constFind(connector.id);
        // Text that parses as grants is already in the current form and is left out.
        if (stored != m_approved.cend() && !parseGrants(*stored))
            upgraded.insert(connector.id, connector.grants.serialized());
    }
    return upgraded;
}

QList<LoadedConnector> ConnectorRegistry::scan(const QString& root, const QMap<QString, QString>& approved)
{
    QList<LoadedConnector> list;
    for (const QString& path : listFolderEntries(root))
        if (auto entry = makeEntry(path, approved))
            list.append(std::move(*entry));
    sortByDisplayName(list, [](const LoadedConnector& c) { return c.displayName(); });
    return list;
}

std::optional<LoadedConnector> ConnectorRegistry::makeEntry(const QString& path, const QMap<QString, QString>& approved)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return std::nullopt;
    const QString name = info.fileName();
    if (name.startsWith(u'.'))
        return std::nullopt;

    LoadedConnector entry;
    entry.id = name;
    entry.directory = path;
    auto loaded = loadConnectorFolder(name, path);
    if (!loaded) {
        entry.state = PluginState::invalid(loaded.error());
        return entry;
    }
    // Must come before the manifest is moved out of the loaded folder below.
    entry.grants = requiredGrants(loaded->manifest);
    entry.contentHash = loaded->contentHash;
    entry.manifest = std::move(loaded->manifest);

    const auto stored = approved.constFind(name);
    if (stored == approved.cend()) {
        entry.state = PluginState::pendingApproval();
        return entry;
    }
    // A text in no grants form is an approval from before grants existed: it approves what the
    // app asks for until the coordinator rewrites it.
    const std::optional<ConnectorGrants> granted = parseGrants(*stored);
    // A changed content hash alone does not withdraw approval: an app that now asks for the same
    // or less stays ready.
    if (!granted || granted->covers(entry.grants)) {
        entry.state = PluginState::ready();
        return entry;
    }
    entry.state = PluginState::modified();
    entry.newGrants = entry.grants.additionPhrases(*granted);
    return entry;
}

} // namespace bl
