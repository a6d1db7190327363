/*
 * Loads one app folder as a chain of checks in which the first failure ends the load and becomes
 * the reason the caller gets. The manifest is read once, and the same bytes are decoded and passed
 * to the digest, so both describe the same content. The smaller functions give a loaded app's icon
 * file and its path for display.
 */
#include "runtime/apps/connector_folder.h"

#include "runtime/apps/allowed_hosts.h"
#include "runtime/apps/app_folder.h"
#include "runtime/apps/folder_walk.h"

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
    // Cleaning drops a trailing slash, so "/home/me/" matches as "/home/me". A home of "/" would
    // match every absolute path and is left alone.
    const QString root = QDir::cleanPath(home);
    if (root.isEmpty() || root == u"/")
        return path;
    if (path == root)
        return u"~"_s;
    // The added slash keeps "/home/me2" from becoming "~2" when home is "/home/me".
    if (path.startsWith(root + u'/'))
        return u'~' + path.mid(root.size());
    return path;
}

Expected<ConnectorFolderContents, QString> loadConnectorFolder(
    const QString& name, const QString& folder, DigestCache* digests)
{
    const std::optional<QByteArray> manifestBytes = readAppFile(folder, u"manifest.json"_s);
    if (!manifestBytes)
        return Unexpected(u"No manifest.json in this folder."_s);
    ConnectorManifest manifest;
    try {
        manifest = ConnectorManifest::decode(*manifestBytes);
    } catch (const std::exception& error) {
        return Unexpected(manifestErrorMessage(error));
    }
    if (manifest.id != name)
        return Unexpected(
            u"This folder is named \""_s + name + u"\" but its manifest says \""_s + manifest.id + u"\"."_s);
    // Decoding takes any text as a host, so the entries are judged here.
    if (std::optional<QString> hosts = allowedHostsRefusal(manifest.allowedHosts))
        return Unexpected(std::move(*hosts));
    std::optional<QString> digest = folderDigest(folder, *manifestBytes, manifest.entry, digests);
    if (!digest)
        return Unexpected(missingEntryReason(manifest.entry));
    if (std::optional<QString> refusal = folderWalkRefusal(folder))
        return Unexpected(std::move(*refusal));
    return ConnectorFolderContents { std::move(manifest), std::move(*digest) };
}

} // namespace bl
