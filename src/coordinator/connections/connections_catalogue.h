#pragma once

#include "backend/api_records.h"
#include "backend/local_catalogue.h"
#include "base/cancel.h"
#include "coordinator/connections/connect_flows.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

namespace bl {

class AppEnvironment;
class NotchFeed;
struct ConnectorMetricDescriptor;
struct LoadedConnector;

// The user's connections and what the tiles need of the catalogue: listing the connections,
// giving provider widgets their only connection, the revision the catalogue's views reload on,
// the connect flows under way, the custom apps' looks, the time-windowed metrics and the tile
// links. The state is read-only outside. Main thread only.
class ConnectionsCatalogue : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 catalogueRevision READ catalogueRevision NOTIFY catalogueRevisionChanged)
    Q_PROPERTY(bl::ConnectionsCatalogue::ConnectionsByProvider connectionsByProvider READ connectionsByProvider NOTIFY
            connectionsByProviderChanged)
    Q_PROPERTY(bl::ConnectionsCatalogue::ConnectionsKnowledge connectionsKnowledge READ connectionsKnowledge NOTIFY
            connectionsKnowledgeChanged)

public:
    // Whether `connectionsByProvider` can be trusted: nothing listed yet, listed, or the first
    // listing failed.
    enum class ConnectionsKnowledge { unknown, loaded, unreachable };
    Q_ENUM(ConnectionsKnowledge)
    using ConnectionsByProvider = QHash<QString, QStringList>; // provider id to connection ids, listed order

    // `lifetime` is the coordinator's: cancelled when it begins to go.
    ConnectionsCatalogue(AppEnvironment& env, CancelToken lifetime, QObject* parent = nullptr);

    // Raised by one whenever the views that depend on the catalogue or the account must reload.
    qint64 catalogueRevision() const { return m_catalogueRevision; }
    const ConnectionsByProvider& connectionsByProvider() const { return m_connectionsByProvider; }
    ConnectionsKnowledge connectionsKnowledge() const { return m_connectionsKnowledge; }
    // The connect flows the panes started, which outlive their panes.
    ConnectFlows& connectFlows() { return m_connectFlows; }

    // ----- Connections

    // Lists the user's connections again; signed out it does nothing.
    QCoro::Task<void> refreshConnections();
    // Gives each provider widget without a connection its provider's only connection; true when a
    // widget changed.
    QCoro::Task<bool> adoptNewConnections();
    void beginConfiguring(const QString& widgetID, bool isNew);
    // The browser reported a connection made: the catalogue's views reload.
    void connectionCompletedInBrowser();
    // Someone signed in or out: the catalogue's views reload.
    void accountSwitched();
    // Signed out: nothing is known of any connection any more.
    void forgetConnections();
    // The connections by provider, each group in the order given.
    static QHash<QString, QList<Integration>> groupConnectionsByProvider(const QList<Integration>& connections);

    // ----- App catalogue and tile hints

    // How the installed custom apps look on their tiles, for the notch.
    void rebuildAppCatalogue();
    // The time-windowed metrics and the tile links, from the apps and the backend's catalogue.
    QCoro::Task<void> reloadCatalogue();
    // The ready custom apps with a manifest, as catalogue apps, in registry order.
    static QList<LocalCatalogue::LocalApp> localApps(const QList<LoadedConnector>& connectors);
    static MetricDescriptor localMetricDescriptor(const QString& appID, const ConnectorMetricDescriptor& metric);

signals:
    void catalogueRevisionChanged();
    void connectionsByProviderChanged();
    void connectionsKnowledgeChanged();

private:
    friend struct CoordinatorTestAccess;

    void setCatalogueRevision(qint64 revision);
    void setConnectionsByProvider(ConnectionsByProvider connections);
    void setConnectionsKnowledge(ConnectionsKnowledge knowledge);
    NotchFeed& feed() const;

    // After an await: the coordinator is gone or going, so nothing of it may be touched.
    static bool gone(const QPointer<ConnectionsCatalogue>& self) { return !self || self->m_lifetime.isCancelled(); }

    AppEnvironment& m_env;
    CancelToken m_lifetime;
    qint64 m_catalogueRevision = 0;
    ConnectionsByProvider m_connectionsByProvider;
    ConnectionsKnowledge m_connectionsKnowledge = ConnectionsKnowledge::unknown;
    ConnectFlows m_connectFlows;
};

} // namespace bl
