#include "coordinator/refresh/tile_refresher.h"

#include "coordinator/environment/app_environment.h"

#include "backend/api_client.h"
#include "backend/api_records.h"
#include "backend/metrics_cache.h"
#include "coordinator/developer_switches.h"
#include "coordinator/placeholder_states.h"
#include "notch/model/notch_layout_model.h"

#include <algorithm>
#include <utility>

namespace bl {

namespace {

    // Its figure comes from the backend, whatever its kind.
    bool isBackendWidget(const NotchWidget& widget)
    {
        return !widget.integrationId.value_or(QString()).isEmpty() && !widget.metric.value_or(QString()).isEmpty();
    }

    // Both absent, or equal.
    bool sameEntry(const TileRefresher::TileStates& a, const TileRefresher::TileStates& b, const QString& id)
    {
        const auto left = a.constFind(id);
        const auto right = b.constFind(id);
        if (left == a.cend() || right == b.cend())
            return (left == a.cend()) == (right == b.cend());
        return *left == *right;
    }

} // namespace

QCoro::Task<void> TileRefresher::performRefresh(bool force)
{
    // Demo tiles are set once at start and never fetched.
    if (DeveloperSwitches::isDemoMode())
        co_return;
    QPointer<TileRefresher> self(this);
    spawn(m_env.connections().refreshConnections(), QStringLiteral("connections refresh"));
    spawn(m_env.connections().reloadCatalogue(), QStringLiteral("catalogue reload"));

    const QList<NotchWidget> widgets = m_env.layoutModel().layout().widgets;
    if (!m_env.signInSession().isSignedIn()) {
        showSignInPlaceholders(false);
        co_return;
    }

    QList<NotchWidget> backend;
    QSet<QString> handled;
    for (const NotchWidget& widget : widgets) {
        if (isBackendWidget(widget)) {
            backend.append(widget);
            handled.insert(widget.id);
        } else if (widget.kind == WidgetKind::customMetric) {
            handled.insert(widget.id); // the custom-app run fills these
        }
    }
    TileStates unconnected = m_states;
    for (const NotchWidget& widget : widgets) {
        if (!handled.contains(widget.id))
            unconnected.insert(widget.id, unconnectedTileState(widget));
    }
    setStates(std::move(unconnected));
    // Not awaited: the refresh never waits for Node.js, and successive runs may overlap.
    spawn(m_env.customApps().runCustomApps(), QStringLiteral("custom-app run"));
    if (backend.isEmpty()) {
        pushStates();
        co_return;
    }

    // Cached figures first, only for tiles that show nothing yet: a shown figure never flashes
    // back to loading.
    TileStates expected = m_states;
    TileStates working = expected;
    for (const NotchWidget& widget : backend) {
        const auto entry = working.constFind(widget.id);
        if (entry != working.cend() && !entry->isLoading())
            continue;
        const std::optional<MetricSeries> cached = m_env.cache().cachedSeries(widget.id, widget.range, widget.params);
        working.insert(widget.id, cached ? TileState::value(*cached) : TileState::loading());
    }
    applyTileStates(working, backend, expected);

    QSet<QString> ids;
    QList<MetricQueryRequest> requests;
    for (const NotchWidget& widget : backend) {
        ids.insert(widget.id);
        requests.append(MetricQueryRequest::fromWidget(widget));
    }
    setRefreshingIDs(ids);
    expected = m_states;

    std::optional<QList<MetricResult>> results;
    std::exception_ptr error;
    try {
        const QList<MetricResult> answer = co_await m_env.api().queryBatch(requests);
        results = answer;
    } catch (...) {
        error = std::current_exception();
    }
    if (gone(self))
        co_return;

    if (error) {
        logBatchFailure(requests.size(), error);
        const TileState message = tileMessage(error);
        for (const NotchWidget& widget : backend) {
            if (!working.value(widget.id).series())
                working.insert(widget.id, message);
        }
        applyTileStates(working, backend, expected);
        setRefreshingIDs({});
        co_return;
    }
    // An answer that does not pair up with the questions cannot be applied to any of them.
    if (results->size() != requests.size()) {
        setRefreshingIDs({});
        co_return;
    }

    QList<std::pair<QString, QString>> repairs; // widget id, its dead connection
    for (qsizetype i = 0; i < backend.size(); ++i) {
        const NotchWidget& widget = backend.at(i);
        const MetricResult& result = results->at(i);
        if (const MetricSeries* series = result.series()) {
            working.insert(widget.id, TileState::value(*series));
            // The same series again is not written again.
            if (m_env.cache().cachedSeries(widget.id, widget.range, widget.params) != *series)
                m_env.cache().storeSeries(*series, widget.id, widget.range, widget.params);
            continue;
        }
        const MetricFailure& failure = *result.failure();
        logMetricFailure(widget, failure);
        if (failure.code == MetricErrorCode::notFound) {
            working.insert(widget.id, unconnectedTileState(widget));
            if (force)
                repairs.append({ widget.id, widget.integrationId.value_or(QString()) });
            continue;
        }
        // The last good figure of the same metric and range stays; the failure is only logged.
        const TileState shown = working.value(widget.id);
        const MetricSeries* figure = shown.series();
        if (figure && widget.metric == figure->metric && widget.range == figure->range)
            continue;
        working.insert(widget.id, metricFailureTileState(failure));
    }
    applyTileStates(working, backend, expected);

    if (!repairs.isEmpty()) {
        dropDeadConnections(repairs);
        const bool adopted = co_await m_env.connections().adoptNewConnections();
        if (gone(self))
            co_return;
        if (adopted) {
            co_await performRefresh(false);
            if (gone(self))
                co_return;
        }
    }
    setRefreshingIDs({});
}

void TileRefresher::dropDeadConnections(const QList<std::pair<QString, QString>>& repairs)
{
    // Read now, not from before the batch: an edit made meanwhile stays, and a widget that was
    // given another connection keeps it.
    for (const std::pair<QString, QString>& repair : repairs) {
        // Named references: Clang 14 cannot capture a structured binding in a lambda.
        const QString& id = repair.first;
        const QString& deadConnection = repair.second;
        const QList<NotchWidget>& current = m_env.layoutModel().layout().widgets;
        const auto widget
            = std::find_if(current.cbegin(), current.cend(), [&id](const NotchWidget& w) { return w.id == id; });
        if (widget == current.cend() || widget->integrationId.value_or(QString()) != deadConnection)
            continue;
        NotchWidget repaired = *widget;
        repaired.integrationId.reset();
        m_env.layoutModel().replaceWidget(repaired);
    }
}

void TileRefresher::applyTileStates(
    const TileStates& newStates, const QList<NotchWidget>& widgets, const TileStates& expected)
{
    QHash<QString, MetricQueryRequest> current;
    for (const NotchWidget& widget : m_env.layoutModel().layout().widgets) {
        if (!current.contains(widget.id))
            current.insert(widget.id, MetricQueryRequest::fromWidget(widget));
    }
    TileStates states = m_states;
    for (const NotchWidget& widget : widgets) {
        const auto next = newStates.constFind(widget.id);
        const auto now = current.constFind(widget.id);
        if (next == newStates.cend() || now == current.cend())
            continue;
        // Removed, re-ranged or re-pointed meanwhile, or written by another path: not ours to write.
        if (*now != MetricQueryRequest::fromWidget(widget) || !sameEntry(states, expected, widget.id))
            continue;
        states.insert(widget.id, *next);
    }
    setStates(std::move(states));
    pushStates();
}

} // namespace bl
