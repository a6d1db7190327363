/*
 * Turns an app's folder on disk into a LoadedConnector with a state. makeConnectorEntry() passes
 * over anything that is not a visible folder, has loadConnectorFolder() read and check the
 * manifest and entry file, then compares the grants the manifest needs with those approved
 * earlier. A folder that fails to load still gives an entry, whose invalid state carries the
 * reason.
 */
#include "runtime/connector_folder.h"

#include "runtime/app_folder.h"
#include "runtime/plugin_digest.h"

#include <QDir>
#include <QFileInfo>

namespace bl {

using namespace Qt::StringLiterals;

std::optional<QString> LoadedConnector::iconFile() const
{
    const std::optional<CustomAppIcon> appIcon = icon();
    return appIcon ? appIcon->fileURL(directory) : std::nullopt;
}

QString LoadedConnector::displayPath() const { return abbreviatedPath(directory, QDir::homePath()); }

QString abbreviatedPath(const QString& path, const QString& home)
{
    // Cleaning drops a trailing slash, so the comparisons below work for "/home/u/" too:
    // "/home/u/app" becomes "~/app", while "/home/u2" stays whole.
    const QString root = QDir::cleanPath(home);
    if (root.isEmpty() || root == u"/")
        return path;
    if (path == root)
        return u"~"_s;
    if (path.startsWith(root + u'/'))
        return u'~' + path.mid(root.size());
    return path;
}

std::expected<ConnectorFolderContents, QString> loadConnectorFolder(const QString& name, const QString& folder)
{
    const std::optional<QByteArray> manifestBytes = readAppFile(folder, u"manifest.json"_s);
    if (!manifestBytes)
        return std::unexpected(u"No manifest.json in this folder."_s);
    ConnectorManifest manifest;
    try {
        manifest = ConnectorManifest::decode(*manifestBytes);
    } catch (const std::exception& error) {
        return std::unexpected(manifestErrorMessage(error));
    }
    // The folder name is the key for approvals, so the manifest must not claim another id.
    if (manifest.id != name)
        return std::unexpected(
            u"This folder is named \""_s + name + u"\" but its manifest says \""_s + manifest.id + u"\"."_s);
    const std::optional<QByteArray> entryBytes = readAppFile(folder, manifest.entry);
    if (!entryBytes)
        return std::unexpected(missingEntryReason(manifest.entry));
    // Made from the same bytes that were decoded and checked above, not from a second read.
    const QString digest = PluginDigest::contentDigest(*manifestBytes, *entryBytes);
    return ConnectorFolderContents { std::move(manifest), digest };
}

std::optional<LoadedConnector> makeConnectorEntry(const QString& path, const QMap<QString, QString>& approvals)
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
    // Read before the manifest is moved out of `loaded` below.
    entry.grants = requiredGrants(loaded->manifest);
    entry.contentHash = loaded->contentHash;
    entry.manifest = std::move(loaded->manifest);

    const auto stored = approvals.constFind(name);
    if (stored == approvals.cend()) {
        entry.state = PluginState::pendingApproval();
        return entry;
    }
    // A text in no grants form is an approval from before grants existed: it approves what the
    // app asks for until the coordinator rewrites it.
    const std::optional<ConnectorGrants> approved = parseGrants(*stored);
    // Grants alone decide here, not contentHash: asking for the same or less than was approved
    // stays ready.
    if (!approved || approved->covers(entry.grants)) {
        entry.state = PluginState::ready();
        return entry;
    }
    entry.state = PluginState::modified();
    // Lists just what goes beyond the approval.
    entry.newGrants = entry.grants.additionPhrases(*approved);
    return entry;
}

} // namespace bl
