#include "coordinator/environment/app_environment.h"

#include "backend/api_client.h"
#include "notch/model/notch_layout_model.h"

namespace bl {

QCoro::Task<void> AppEnvironment::refreshConnections()
{
    if (!m_isSignedIn)
        co_return;
    QPointer<AppEnvironment> self(this);
    std::optional<QList<Integration>> connections;
    try {
        const QList<Integration> listed = co_await m_api->integrations();
        connections = listed;
    } catch (...) {
    }
    if (gone(self))
        co_return;
    // A failed listing keeps what an earlier one found.
    if (!connections) {
        if (m_connectionsKnowledge == ConnectionsKnowledge::unknown)
            setConnectionsKnowledge(ConnectionsKnowledge::unreachable);
        co_return;
    }

    setConnectionsKnowledge(ConnectionsKnowledge::loaded);
    NotchTileData data = m_notchTileData;
    data.connectionNames.clear();
    for (const Integration& connection : *connections)
        data.connectionNames.insert(connection.id, connection.label);
    setNotchTileData(std::move(data));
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

QCoro::Task<bool> AppEnvironment::adoptNewConnections()
{
    if (!m_isSignedIn)
        co_return false;
    QPointer<AppEnvironment> self(this);
    if (m_connectionsKnowledge != ConnectionsKnowledge::loaded) {
        co_await refreshConnections();
        if (gone(self))
            co_return false;
    }
    // A provider with two or more connections is left for the user to choose.
    bool changed = false;
    const QList<NotchWidget> widgets = m_layoutModel->layout().widgets;
    for (const NotchWidget& widget : widgets) {
        if (widget.kind != WidgetKind::providerMetric || !widget.integrationId.value_or(QString()).isEmpty())
            continue;
        const QStringList ids = m_connectionsByProvider.value(widget.appId);
        if (ids.size() != 1)
            continue;
        NotchWidget adopted = widget;
        adopted.integrationId = ids.constFirst();
        m_layoutModel->replaceWidget(adopted);
        changed = true;
    }
    co_return changed;
}

void AppEnvironment::beginConfiguring(const QString& widgetID, bool isNew)
{
    m_notch->beginConfiguring(widgetID, isNew);
}

} // namespace bl
