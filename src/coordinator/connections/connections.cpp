/*
 * Turns the backend's flat list of connections into two views: a label per connection id in the
 * notch feed, and the ids per provider kept here. The setters emit only when the value differs
 * from the one held. Adoption works from the ids per provider and lists first unless a listing has
 * already loaded. Both coroutines check after an await that the object still exists and its
 * lifetime is not cancelled before they touch a member again.
 */
#include "coordinator/connections/connections_catalogue.h"

#include "coordinator/environment/app_environment.h"

#include "backend/api_client.h"
#include "coordinator/coordinator_log.h"
#include "coordinator/error_text.h"
#include "notch/model/notch_layout_model.h"

namespace bl {

ConnectionsCatalogue::ConnectionsCatalogue(AppEnvironment& env, CancelToken lifetime, QObject* parent)
    : QObject(parent)
    , m_env(env)
    , m_lifetime(std::move(lifetime))
{
}

NotchFeed& ConnectionsCatalogue::feed() const { return m_env.notchFeed(); }

void ConnectionsCatalogue::setCatalogueRevision(qint64 revision)
{
    if (m_catalogueRevision == revision)
        return;
    m_catalogueRevision = revision;
    emit catalogueRevisionChanged();
}

void ConnectionsCatalogue::setConnectionsByProvider(ConnectionsByProvider connections)
{
    if (m_connectionsByProvider == connections)
        return;
    m_connectionsByProvider = std::move(connections);
    emit connectionsByProviderChanged();
}

void ConnectionsCatalogue::setConnectionsKnowledge(ConnectionsKnowledge knowledge)
{
    if (m_connectionsKnowledge == knowledge)
        return;
    m_connectionsKnowledge = knowledge;
    emit connectionsKnowledgeChanged();
}

// Only the revision moves here; the connections held stay as they are until refreshConnections
// runs.
void ConnectionsCatalogue::connectionCompletedInBrowser() { setCatalogueRevision(m_catalogueRevision + 1); }

void ConnectionsCatalogue::accountSwitched() { setCatalogueRevision(m_catalogueRevision + 1); }

void ConnectionsCatalogue::forgetConnections()
{
    // Knowledge drops to unknown before the groups empty, so a slot on the second signal does not
    // take the empty groups for a loaded result.
    setConnectionsKnowledge(ConnectionsKnowledge::unknown);
    setConnectionsByProvider({});
    // Changed on a copy and handed back whole, which leaves the other tile data as it was.
    NotchTileData data = feed().notchTileData();
    data.connectionNames.clear();
    feed().setNotchTileData(std::move(data));
}

QHash<QString, QList<Integration>> ConnectionsCatalogue::groupConnectionsByProvider(
    const QList<Integration>& connections)
{
    QHash<QString, QList<Integration>> groups;
    for (const Integration& connection : connections)
        groups[connection.provider].append(connection);
    return groups;
}

QCoro::Task<void> ConnectionsCatalogue::refreshConnections()
{
    if (!m_env.signInSession().isSignedIn())
        co_return;
    QPointer<ConnectionsCatalogue> self(this);
    std::optional<QList<Integration>> connections;
    try {
        const QList<Integration> listed = co_await m_env.api().integrations();
        connections = listed;
    } catch (...) {
        qCWarning(appLog()).noquote() << "could not list the connections:" << errorText(std::current_exception());
    }
    if (gone(self))
        co_return;
    // A failed listing keeps what an earlier one found.
    if (!connections) {
        // Unreachable replaces only unknown; once a listing has loaded, a later failure leaves
        // loaded in place.
        if (m_connectionsKnowledge == ConnectionsKnowledge::unknown)
            setConnectionsKnowledge(ConnectionsKnowledge::unreachable);
        co_return;
    }

    setConnectionsKnowledge(ConnectionsKnowledge::loaded);
    NotchTileData data = feed().notchTileData();
    data.connectionNames.clear();
    for (const Integration& connection : *connections)
        data.connectionNames.insert(connection.id, connection.label);
    feed().setNotchTileData(std::move(data));
    // Connections a, b, c listed with providers x, y, x become x: [a, c] and y: [b].
    ConnectionsByProvider byProvider;
    const QHash<QString, QList<Integration>> groups = groupConnectionsByProvider(*connections);
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        QStringList ids;
        for (const Integration& connection : group.value())
            ids.append(connection.id);
        byProvider.insert(group.key(), ids);
    }
    setConnectionsByProvider(std::move(byProvider));
}

QCoro::Task<bool> ConnectionsCatalogue::adoptNewConnections()
{
    if (!m_env.signInSession().isSignedIn())
        co_return false;
    QPointer<ConnectionsCatalogue> self(this);
    // Unreachable counts as not loaded too, so adoption tries the listing again. If that fails as
    // well, the groups are empty and the loop below changes nothing.
    if (m_connectionsKnowledge != ConnectionsKnowledge::loaded) {
        co_await refreshConnections();
        if (gone(self))
            co_return false;
    }
    // A provider with two or more connections is left for the user to choose.
    bool changed = false;
    // The loop replaces widgets in the layout, so it walks its own copy of the list.
    const QList<NotchWidget> widgets = m_env.layoutModel().layout().widgets;
    for (const NotchWidget& widget : widgets) {
        // A missing id and an empty one both mean that the widget has no connection yet.
        if (widget.kind != WidgetKind::providerMetric || !widget.integrationId.value_or(QString()).isEmpty())
            continue;
        // An unlisted provider yields an empty list, which the size test skips too.
        const QStringList ids = m_connectionsByProvider.value(widget.appId);
        if (ids.size() != 1)
            continue;
        NotchWidget adopted = widget;
        adopted.integrationId = ids.constFirst();
        m_env.layoutModel().replaceWidget(adopted);
        changed = true;
    }
    co_return changed;
}

void ConnectionsCatalogue::beginConfiguring(const QString& widgetID, bool isNew)
{
    m_env.notch().beginConfiguring(widgetID, isNew);
}

} // namespace bl
