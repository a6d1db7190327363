/*
 * Turns each plugin folder under the root into a LoadedPlugin with a state. A scan runs load on
 * every listed path, and publish passes the sorted list on to be compared with the current one.
 * load works from its arguments alone: manifest, hosts, entry digest and links are checked in
 * turn, and the first failure ends it with a reason. Only a folder that passes them all is
 * compared with its approval.
 */
#include "runtime/apps/plugin_registry.h"

#include "runtime/apps/allowed_hosts.h"
#include "runtime/apps/app_folder.h"
#include "runtime/apps/folder_walk.h"

namespace bl {

using namespace Qt::StringLiterals;

PluginRegistry::PluginRegistry(QString root, QMap<QString, QString> approved, Clock& clock, QObject* parent)
    : FolderEntries(std::move(root), std::move(approved), clock, parent)
{
}

QSet<QString> PluginRegistry::publish(const std::optional<QSet<QString>>& known)
{
    return publishEntries(scan(root(), approved(), &digests()), known);
}

QList<LoadedPlugin> PluginRegistry::scan(
    const QString& root, const QMap<QString, QString>& approved, DigestCache* digests)
{
    return scanFolders(root, approved, digests, &PluginRegistry::load);
}

std::optional<LoadedPlugin> PluginRegistry::load(
    const QString& path, const QMap<QString, QString>& approved, DigestCache* digests)
{
    const std::optional<QString> folderName = appFolderName(path);
    if (!folderName)
        return std::nullopt;
    const QString& name = *folderName;

    LoadedPlugin plugin;
    // Approvals are looked up by this folder name too, so a renamed folder no longer finds its
    // approval. From here on a plugin is returned even when invalid, which keeps it in the list
    // with its reason.
    plugin.id = name;
    plugin.directory = path;
    const std::optional<QByteArray> manifestBytes = readAppFile(path, u"manifest.json"_s);
    if (!manifestBytes) {
        plugin.state = PluginState::invalid(u"No manifest.json in this folder."_s);
        return plugin;
    }
    try {
        plugin.manifest = PluginManifest::decode(*manifestBytes);
    } catch (const std::exception& error) {
        plugin.state = PluginState::invalid(manifestMessage(error));
        return plugin;
    }
    // The manifest stays set from here on, also when a later check makes the plugin invalid.
    if (std::optional<QString> hosts = allowedHostsRefusal(plugin.manifest->allowedHosts)) {
        plugin.state = PluginState::invalid(std::move(*hosts));
        return plugin;
    }
    const std::optional<QString> digest = folderDigest(path, *manifestBytes, plugin.manifest->entry, digests);
    if (!digest) {
        plugin.state = PluginState::invalid(missingEntryReason(plugin.manifest->entry));
        return plugin;
    }
    if (std::optional<QString> refusal = folderWalkRefusal(path)) {
        plugin.state = PluginState::invalid(std::move(*refusal));
        return plugin;
    }
    // Set only after every check, so an invalid plugin does not carry this digest.
    plugin.contentHash = *digest;
    const auto stored = approved.constFind(name);
    // No entry means pending. If the approval holds digest A, an unchanged folder gives A and is
    // ready; editing the manifest or the script gives B and modified.
    if (stored == approved.cend())
        plugin.state = PluginState::pendingApproval();
    else if (*stored == plugin.contentHash)
        plugin.state = PluginState::ready();
    else
        plugin.state = PluginState::modified();
    return plugin;
}

QString PluginRegistry::manifestMessage(const std::exception& error) { return manifestErrorMessage(error); }

} // namespace bl
