#pragma once

#include "base/clock.h"
#include "runtime/connector_folder.h"
#include "runtime/directory_watcher.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace bl {

// The installed custom apps, one entry per folder of the connectors folder, sorted by name.
// Observers hear of a change only when a reload gives a different list.
class ConnectorRegistry final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<LoadedConnector> connectors READ connectors NOTIFY connectorsChanged)
public:
    using AddedCallback = std::function<void(const QList<LoadedConnector>&)>;

    ConnectorRegistry(QString root, QMap<QString, QString> approved, Clock& clock, QObject* parent = nullptr);
    ~ConnectorRegistry() override;

    const QList<LoadedConnector>& connectors() const { return m_connectors; }
    const QString& root() const { return m_root; }
    const QMap<QString, QString>& approved() const { return m_approved; }
    // The ids the previous reload published; none before the first reload.
    const std::optional<QSet<QString>>& known() const { return m_known; }
    const DirectoryWatcher* watcher() const { return m_watcher.get(); }

    // Told of apps that appear from the second reload on.
    void setOnAdded(AddedCallback onAdded);

    // Stores the approvals and reloads, also when they did not change.
    void updateApprovals(QMap<QString, QString> approved);
    void reload();
    // Reloads, then follows the folder (a watcher held before is dropped).
    void startWatching();
    // Drops the watcher and its pending reload.
    void stopWatching();

    // Approvals stored in the form before grants, for the ready apps that hold one, rewritten as
    // the grants those apps ask for today. Changes nothing itself.
    QMap<QString, QString> upgradedLegacyApprovals() const;

    static QList<LoadedConnector> scan(const QString& root, const QMap<QString, QString>& approved);
    // The entry for one listed path: nothing for a plain file or a hidden name, an invalid entry
    // for an unusable folder, else the app with its approval state.
    static std::optional<LoadedConnector> makeEntry(const QString& path, const QMap<QString, QString>& approved);

signals:
    void connectorsChanged();
    void approvedChanged();
    void knownChanged();
    void watcherChanged();
    void onAddedChanged();

private:
    QList<LoadedConnector> m_connectors;
    QString m_root;
    QMap<QString, QString> m_approved;
    Clock& m_clock;
    std::unique_ptr<DirectoryWatcher> m_watcher;
    AddedCallback m_onAdded;
    std::optional<QSet<QString>> m_known;
};

} // namespace bl
