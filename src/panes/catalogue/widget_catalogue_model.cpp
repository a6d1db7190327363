/*
 * Fetches the backend's catalogue, drops entries without metrics, appends the group built from the
 * local custom apps, and publishes the result first as category groups and then as one flat Loaded
 * list. When the fetch fails, local entries alone still count as loaded; only without them does
 * the state become Failed. The lookups read that flat list, so they find nothing in any other
 * state.
 */
#include "panes/catalogue/widget_catalogue_model.h"

#include "backend/api_client.h"
#include "backend/local_catalogue.h"
#include "coordinator/environment/environment_ref.h"
#include "runtime/apps/connector_registry.h"

#include <QPointer>

namespace bl {

WidgetCatalogueModel::WidgetCatalogueModel(QObject* parent)
    : QObject(parent)
{
}

void WidgetCatalogueModel::setState(State state)
{
    m_state = std::move(state);
    emit stateChanged();
}

void WidgetCatalogueModel::setCategoryGroups(QList<ConnectorCategoryGroup> groups)
{
    if (groups == m_categoryGroups)
        return;
    m_categoryGroups = std::move(groups);
    emit categoryGroupsChanged();
}

static QList<ConnectorEntry> flattened(const QList<ConnectorCategoryGroup>& groups)
{
    QList<ConnectorEntry> entries;
    for (const ConnectorCategoryGroup& group : groups)
        entries.append(group.connectors);
    return entries;
}

QCoro::Task<void> WidgetCatalogueModel::load(AppEnvironment* env, CancelToken token)
{
    // The model or the environment can be destroyed while the fetch is suspended, so both are
    // watched from before the first co_await and checked before a member is touched again.
    QPointer<WidgetCatalogueModel> self(this);
    const EnvironmentRef environment(*env);
    std::optional<ConnectorCatalogue> catalogue;
    try {
        ConnectorCatalogue fetched = co_await env->api().fetchCatalogue();
        catalogue = std::move(fetched);
    } catch (...) {
        catalogue.reset();
    }
    if (!self || environment.gone() || token.isCancelled())
        co_return;
    if (catalogue) {
        QList<ConnectorCategoryGroup> groups;
        for (const ConnectorCategoryGroup& group : catalogue->categories) {
            ConnectorCategoryGroup kept { group.id, group.label, {} };
            for (const ConnectorEntry& entry : group.connectors) {
                // A category with two entries holding 0 and 3 metrics keeps the second; one whose
                // entries all have 0 is dropped whole, so no empty heading reaches the sidebar.
                if (!entry.metrics.isEmpty())
                    kept.connectors.append(entry);
            }
            if (!kept.connectors.isEmpty())
                groups.append(std::move(kept));
        }
        groups.append(localCatalogueEntries(*environment));
        // Groups go in before the state, so a slot on stateChanged already reads the groups that
        // match the new entries.
        setCategoryGroups(std::move(groups));
        setState({ State::Loaded { flattened(m_categoryGroups) } });
        // The alert centre is given the catalogue as fetched, not the filtered groups with the
        // local apps.
        environment->alertCentre().absorbCatalogue(catalogue->allConnectors());
        co_return;
    }
    QList<ConnectorCategoryGroup> local = localCatalogueEntries(*environment);
    if (!local.isEmpty()) {
        // Flattened first, because the next line moves the groups away.
        QList<ConnectorEntry> entries = flattened(local);
        setCategoryGroups(std::move(local));
        setState({ State::Loaded { std::move(entries) } });
    } else {
        setState({ State::Failed { failureText.toString() } });
    }
}

std::optional<ConnectorEntry> WidgetCatalogueModel::entry(const QString& id) const
{
    const auto* loaded = std::get_if<State::Loaded>(&m_state.value);
    if (!loaded)
        return std::nullopt;
    for (const ConnectorEntry& candidate : loaded->entries) {
        if (candidate.id == id)
            return candidate;
    }
    return std::nullopt;
}

std::optional<MetricDescriptor> WidgetCatalogueModel::localMetric(const QString& id) const
{
    const auto* loaded = std::get_if<State::Loaded>(&m_state.value);
    if (!loaded)
        return std::nullopt;
    for (const ConnectorEntry& candidate : loaded->entries) {
        // A backend metric with the same id is passed over: only entries with the local prefix are
        // searched.
        if (!candidate.id.startsWith(LocalCatalogue::idPrefix))
            continue;
        for (const MetricDescriptor& metric : candidate.metrics) {
            if (metric.id == id)
                return metric;
        }
    }
    return std::nullopt;
}

QList<ConnectorCategoryGroup> WidgetCatalogueModel::localCatalogueEntries(const AppEnvironment& env)
{
    const std::optional<ConnectorCategoryGroup> group
        = LocalCatalogue::customGroup(ConnectionsCatalogue::localApps(env.connectors().connectors()));
    if (!group)
        return {};
    return { *group };
}

} // namespace bl
