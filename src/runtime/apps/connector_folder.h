#pragma once

#include "base/expected.h"
#include "runtime/apps/connector_grants.h"
#include "runtime/apps/connector_manifest.h"
#include "runtime/apps/digest_cache.h"
#include "runtime/apps/plugin_state.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace bl {

// One folder of the connectors folder as the rest of the application sees it. A snapshot of one
// reload; nothing in it is updated in place.
struct LoadedConnector {
    QString id; // the folder's name
    QString directory;
    std::optional<ConnectorManifest> manifest; // absent exactly when the state is invalid
    PluginState state;
    QString contentHash; // empty when invalid
    ConnectorGrants grants; // what the manifest asks for
    QStringList newGrants; // what it asks for beyond the approval; only when modified

    QString displayName() const { return manifest ? manifest->name : id; }
    qsizetype metricCount() const { return manifest ? manifest->metrics.size() : 0; }
    std::optional<CustomAppIcon> icon() const { return manifest ? manifest->icon : std::nullopt; }
    std::optional<QString> iconFile() const;
    // The folder's path with the home folder shown as "~".
    QString displayPath() const;

    bool operator==(const LoadedConnector&) const = default;
};

// `path` with a leading `home` replaced by "~"; only a whole leading path component counts.
QString abbreviatedPath(const QString& path, const QString& home);

struct ConnectorFolderContents {
    ConnectorManifest manifest;
    QString contentHash;
};

// Reads and checks one app folder that must be named `name`: the manifest, its id against the
// name, the entry script, then the digest (through `digests` when given). A failure gives the
// reason text shown to the user.
Expected<ConnectorFolderContents, QString> loadConnectorFolder(
    const QString& name, const QString& folder, DigestCache* digests = nullptr);

} // namespace bl
