#pragma once

#include "runtime/apps/folder_registry.h"
#include "runtime/apps/plugin_manifest.h"
#include "runtime/apps/plugin_state.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <exception>
#include <optional>

namespace bl {

// One folder of the plugins folder. Its id is the folder's name, whatever the manifest says.
struct LoadedPlugin {
    QString id;
    QString directory;
    std::optional<PluginManifest> manifest; // none when manifest.json is missing or undecodable
    PluginState state;
    QString contentHash; // empty when invalid

    QString displayName() const { return manifest ? manifest->name : id; }

    bool operator==(const LoadedPlugin&) const = default;
};

// The installed metric plugins, sorted by name. A plugin is approved by its content digest:
// ready while the approved digest matches, modified once its files change. It only reads the
// plugin folders.
class PluginRegistry final : public FolderEntries<LoadedPlugin> {
    Q_OBJECT
    Q_PROPERTY(QList<LoadedPlugin> plugins READ plugins NOTIFY pluginsChanged)
public:
    PluginRegistry(QString root, QMap<QString, QString> approved, Clock& clock, QObject* parent = nullptr);

    const QList<LoadedPlugin>& plugins() const { return m_entries; }

    // `digests` spares hashing entry scripts that did not change since they were last hashed there.
    static QList<LoadedPlugin> scan(
        const QString& root, const QMap<QString, QString>& approved, DigestCache* digests = nullptr);
    // Nothing for a plain file or a hidden name.
    static std::optional<LoadedPlugin> load(
        const QString& path, const QMap<QString, QString>& approved, DigestCache* digests = nullptr);
    static QString manifestMessage(const std::exception& error);

signals:
    void pluginsChanged();

protected:
    QSet<QString> publish(const std::optional<QSet<QString>>& known) override;
    Scanner scanner() const override { return &PluginRegistry::scan; }
    void entriesChanged() override { emit pluginsChanged(); }
};

} // namespace bl
