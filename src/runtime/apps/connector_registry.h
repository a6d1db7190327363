#pragma once

#include "runtime/apps/connector_folder.h"
#include "runtime/apps/folder_registry.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace bl {

// The installed custom apps, one entry per folder of the connectors folder, sorted by name.
// Observers hear of a change only when a reload gives a different list.
class ConnectorRegistry final : public FolderEntries<LoadedConnector> {
    Q_OBJECT
    Q_PROPERTY(QList<LoadedConnector> connectors READ connectors NOTIFY connectorsChanged)
public:
    ConnectorRegistry(QString root, QMap<QString, QString> approved, Clock& clock, QObject* parent = nullptr);

    const QList<LoadedConnector>& connectors() const { return m_entries; }

    // Approvals stored in the form before grants, for the ready apps that hold one, rewritten as
    // the grants those apps ask for today. Changes nothing itself.
    QMap<QString, QString> upgradedLegacyApprovals() const;

    // `digests` spares hashing entry scripts that did not change since they were last hashed there.
    static QList<LoadedConnector> scan(
        const QString& root, const QMap<QString, QString>& approved, DigestCache* digests = nullptr);
    // The entry for one listed path: nothing for a plain file or a hidden name, an invalid entry
    // for an unusable folder, else the app with its approval state.
    static std::optional<LoadedConnector> makeEntry(
        const QString& path, const QMap<QString, QString>& approved, DigestCache* digests = nullptr);

signals:
    void connectorsChanged();

protected:
    QSet<QString> publish(const std::optional<QSet<QString>>& known) override;
    Scanner scanner() const override { return &ConnectorRegistry::scan; }
    void entriesChanged() override { emit connectorsChanged(); }
};

} // namespace bl
