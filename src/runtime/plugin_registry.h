#pragma once

#include "base/clock.h"
#include "runtime/directory_watcher.h"
#include "runtime/plugin_manifest.h"
#include "runtime/plugin_state.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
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
class PluginRegistry final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<LoadedPlugin> plugins READ plugins NOTIFY pluginsChanged)
public:
    using AddedCallback = std::function<void(const QList<LoadedPlugin>&)>;

    PluginRegistry(QString root, QMap<QString, QString> approved, Clock& clock, QObject* parent = nullptr);
    ~PluginRegistry() override;

    const QList<LoadedPlugin>& plugins() const { return m_plugins; }
    const QString& root() const { return m_root; }
    const QMap<QString, QString>& approved() const { return m_approved; }
    const std::optional<QSet<QString>>& known() const { return m_known; }
    const DirectoryWatcher* watcher() const { return m_watcher.get(); }

    void setOnAdded(AddedCallback onAdded);
    void updateApprovals(QMap<QString, QString> approved);
    void reload();
    void startWatching();
    void stopWatching();

    static QList<LoadedPlugin> scan(const QString& root, const QMap<QString, QString>& approved);
    // Nothing for a plain file or a hidden name.
    static std::optional<LoadedPlugin> load(const QString& path, const QMap<QString, QString>& approved);
    static QString manifestMessage(const std::exception& error);

signals:
    void pluginsChanged();
    void approvedChanged();
    void knownChanged();
    void watcherChanged();
    void onAddedChanged();

private:
    QList<LoadedPlugin> m_plugins;
    QString m_root;
    QMap<QString, QString> m_approved;
    Clock& m_clock;
    std::unique_ptr<DirectoryWatcher> m_watcher;
    AddedCallback m_onAdded;
    std::optional<QSet<QString>> m_known;
};

} // namespace bl
