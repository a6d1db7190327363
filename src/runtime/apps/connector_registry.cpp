/*
 * Turns the folders below a root into custom app entries, each with a state that follows from the
 * stored approval texts. publish scans with the registry's digest cache and hands the list to the
 * base class; for each folder makeEntry loads manifest and hash, works out the grants the app
 * needs and compares them with the stored ones. Approvals in the older text form are accepted
 * there, and upgradedLegacyApprovals collects their replacements.
 */
#include "runtime/apps/connector_registry.h"

namespace bl {

ConnectorRegistry::ConnectorRegistry(QString root, QMap<QString, QString> approved, Clock& clock, QObject* parent)
    : FolderEntries(std::move(root), std::move(approved), clock, parent)
{
}

QSet<QString> ConnectorRegistry::publish(const std::optional<QSet<QString>>& known)
{
    return publishEntries(scan(root(), approved(), &digests()), known);
}

QMap<QString, QString> ConnectorRegistry::upgradedLegacyApprovals() const
{
    QMap<QString, QString> upgraded;
    for (const LoadedConnector& connector : connectors()) {
        if (!connector.state.isReady())
            continue;
        const auto stored = approved().constFind(connector.id);
        if (stored != approved().cend() && !parseGrants(*stored))
            upgraded.insert(connector.id, connector.grants.serialized());
    }
    return upgraded;
}

QList<LoadedConnector> ConnectorRegistry::scan(
    const QString& root, const QMap<QString, QString>& approved, DigestCache* digests)
{
    return scanFolders(root, approved, digests, &ConnectorRegistry::makeEntry);
}

std::optional<LoadedConnector> ConnectorRegistry::makeEntry(
    const QString& path, const QMap<QString, QString>& approved, DigestCache* digests)
{
    const std::optional<QString> folderName = appFolderName(path);
    if (!folderName)
        return std::nullopt;
    const QString& name = *folderName;

    LoadedConnector entry;
    entry.id = name;
    entry.directory = path;
    auto loaded = loadConnectorFolder(name, path, digests);
    if (!loaded) {
        entry.state = PluginState::invalid(loaded.error());
        return entry;
    }
    // Set before the approval check, so pending and modified entries carry their grants too, and
    // before the manifest is moved out of the loaded folder.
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
    // Only grants are compared, not contentHash: an app whose script changed stays ready while the
    // stored grants cover what it asks for.
    if (!granted || granted->covers(entry.grants)) {
        entry.state = PluginState::ready();
        return entry;
    }
    entry.state = PluginState::modified();
    entry.newGrants = entry.grants.additionPhrases(*granted);
    return entry;
}

} // namespace bl
