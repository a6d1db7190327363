/*
 * Refetches a single tile after its widget was edited, without querying for the others when that
 * can be avoided. An edit shows the loading state at once, waits out the debounce, then runs one
 * query whose answer goes to the tile states and the cache. Whatever one query cannot settle is
 * handed to a full refresh. The refresher can be destroyed during any wait, so the coroutines
 * check a QPointer after each co_await before they touch members again.
 */
#include "coordinator/refresh/tile_refresher.h"

#include "coordinator/environment/app_environment.h"

#include "backend/api_client.h"
#include "backend/metrics_cache.h"
#include "coordinator/developer_switches.h"
#include "notch/model/notch_layout_model.h"

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace bl {

namespace {

    // Swallows a burst of edits: only the last one fetches.
    constexpr Milliseconds editDebounce = 250ms;

} // namespace

// The loading state goes out before the debounce starts, so the tile reacts to every edit even
// though the fetch is delayed.
void TileRefresher::refreshWidget(const QString& id)
{
    TileStates states = m_states;
    states.insert(id, TileState::loading());
    setStates(std::move(states));
    pushStates();
    // The lambda holds a QPointer and not a bare this, because it leads into a coroutine that can
    // still be waiting when the refresher is destroyed.
    QPointer<TileRefresher> self(this);
    m_pendingRefresh.start([self, id](CancelToken token) { return debounceWidgetRefresh(self, id, token); },
        QStringLiteral("widget refresh"));
}

// Takes its parameters by value: the coroutine frame then owns them, where references could dangle
// after the first suspension.
QCoro::Task<void> TileRefresher::debounceWidgetRefresh(QPointer<TileRefresher> self, QString id, CancelToken token)
{
    if (gone(self))
        co_return;
    // Fetched while self is known to be alive, since the arguments of the sleep need it before the
    // wait.
    Clock* clock = &self->m_env.clock();
    const bool waited = co_await sleepFor(*clock, editDebounce, token);
    if (!waited || token.isCancelled() || gone(self))
        co_return;
    co_await self->fetchWidget(std::move(id), token);
}

// The same fetch without the debounce; the fresh token is shared with nobody here, so nothing in
// this code cancels it.
QCoro::Task<void> TileRefresher::performWidgetRefresh(QString id)
{
    co_await fetchWidget(std::move(id), CancelToken());
}

QCoro::Task<void> TileRefresher::fetchWidget(QString id, CancelToken token)
{
    // Must be made before the first co_await, while this is certainly valid; afterwards it is the
    // only way to tell.
    QPointer<TileRefresher> self(this);
    const QList<NotchWidget>& widgets = m_env.layoutModel().layout().widgets;
    const auto found
        = std::find_if(widgets.cbegin(), widgets.cend(), [&id](const NotchWidget& w) { return w.id == id; });
    // Copies the widget out of the layout, because the list may change or be reallocated while the
    // query is running.
    const std::optional<NotchWidget> widget = found == widgets.cend() ? std::nullopt : std::optional(*found);
    // What a single query cannot serve goes to a full refresh: custom apps, dividers, no
    // connection, signed out, demo.
    if (DeveloperSwitches::isDemoMode() || !m_env.signInSession().isSignedIn() || !widget
        || widget->integrationId.value_or(QString()).isEmpty() || widget->metric.value_or(QString()).isEmpty()) {
        co_await requestRefresh(true);
        co_return;
    }

    // From here on, every return with the refresher still alive clears the set again, or the tile
    // would stay marked as refreshing.
    setRefreshingIDs({ id });
    std::optional<MetricResult> result;
    bool failed = false;
    try {
        const MetricResult answer = co_await m_env.api().query(*widget->integrationId, *widget->metric,
            defaultGranularity(widget->range), widget->range, widget->chart != ChartKind::none, widget->params);
        result = answer;
    } catch (...) {
        // Only a flag is set here, because C++ does not allow co_await inside a catch handler; the
        // full refresh follows below.
        failed = true;
    }
    if (gone(self))
        co_return;
    // Checked before the answer is used, so a result for settings that have since been edited does
    // not reach the tile or the cache.
    if (token.isCancelled()) {
        setRefreshingIDs({});
        co_return;
    }
    if (failed) {
        // The full refresh puts a cached figure or its own wording of the error on the tile.
        co_await requestRefresh(true);
        if (gone(self))
            co_return;
        setRefreshingIDs({});
        co_return;
    }

    // The pointer refers into result, which lives in the coroutine frame, so it stays valid across
    // the awaits below.
    if (const MetricFailure* failure = result->failure()) {
        logMetricFailure(*widget, *failure);
        if (failure->code == MetricErrorCode::notFound) {
            // The full refresh takes the dead connection off the widget.
            co_await requestRefresh(true);
            if (gone(self))
                co_return;
        } else {
            TileStates states = m_states;
            states.insert(id, metricFailureTileState(*failure));
            setStates(std::move(states));
            pushStates();
        }
        setRefreshingIDs({});
        co_return;
    }

    const MetricSeries& series = *result->series();
    // Copied after the query and not before it, so changes other refreshes made to the states in
    // the meantime are kept.
    TileStates states = m_states;
    states.insert(id, TileState::value(series));
    setStates(std::move(states));
    pushStates();
    // An unchanged series is not stored again. The key includes range and params, so an edited
    // widget does not compare against figures for its old settings.
    if (m_env.cache().cachedSeries(id, widget->range, widget->params) != series)
        m_env.cache().storeSeries(series, id, widget->range, widget->params);
    setRefreshingIDs({});
}

} // namespace bl
