/*
 * Decides what a tile shows when there is no figure for it, and writes the log lines for failed
 * metric queries. The input is either the connections catalogue, a failure the backend returned
 * for one metric, or an exception that ended a request. Each is reduced to loading, needs setup
 * (the user can act) or failed. The tile functions only return a state and the log functions only
 * write, so a caller that wants both must call both.
 */
#include "coordinator/refresh/tile_refresher.h"

#include "coordinator/environment/app_environment.h"

#include "backend/api_error.h"
#include "backend/api_records.h"
#include "base/overloaded.h"
#include "coordinator/error_text.h"
#include "core/logic/app_catalog.h"
#include "core/stores/log_file.h"

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Shared by the unreachable catalogue, the transport and offline errors, and exceptions that
    // are not an APIError, so these look the same on a tile.
    const QString unreachable = u"Could not reach Bright Ledger"_s;

} // namespace

// What is known about the connections comes first: until the catalogue has loaded, an empty
// provider list proves nothing, so the tile must not ask the user to connect.
TileState TileRefresher::unconnectedTileState(const NotchWidget& widget) const
{
    const ConnectionsCatalogue& connections = m_env.connections();
    switch (connections.connectionsKnowledge()) {
    case ConnectionsCatalogue::ConnectionsKnowledge::unknown:
        return TileState::loading();
    case ConnectionsCatalogue::ConnectionsKnowledge::loaded:
        // value() gives an empty list for a provider without an entry, so "no entry" and "no
        // connections" both lead to the Connect text.
        if (!connections.connectionsByProvider().value(widget.appId).isEmpty())
            return TileState::needsSetup(u"Pick a connection"_s);
        return TileState::needsSetup(u"Connect "_s + AppCatalog::app(widget.appId).name);
    case ConnectionsCatalogue::ConnectionsKnowledge::unreachable:
        break;
    }
    return TileState::failed(unreachable);
}

// The unsupported code becomes a setup prompt, every other code a failure. fetchWidget handles
// notFound itself and does not send it here.
TileState TileRefresher::metricFailureTileState(const MetricFailure& failure)
{
    // The message exactly as the backend sent it; the retry-after only reaches the log.
    if (failure.code == MetricErrorCode::unsupported)
        return TileState::needsSetup(failure.message);
    return TileState::failed(failure.message);
}

// Rethrows the stored exception to recover its type. A null pointer and a foreign exception both
// fall through to the last return, so callers get a state in every case.
TileState TileRefresher::tileMessage(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const APIError& e) {
        // There is no catch-all lambda, so a new kind of APIError does not compile until it is
        // given a wording here.
        return std::visit(
            overloaded {
                [](const APIError::RateLimited&) {
                    return TileState::failed(u"Too many requests — retrying shortly"_s);
                },
                [](const APIError::Server& server) {
                    return TileState::failed(server.message.value_or(u"Bright Ledger refused that request"_s));
                },
                [](const APIError::Transport&) { return TileState::failed(unreachable); },
                [](const APIError::Decoding&) { return TileState::failed(u"Could not read that response"_s); },
                [](const APIError::Unauthorized&) { return TileState::needsSetup(u"Sign in again"_s); },
                [](const APIError::Offline&) { return TileState::failed(unreachable); },
            },
            e.value());
    } catch (...) {
    }
    return TileState::failed(unreachable);
}

void TileRefresher::logMetricFailure(const NotchWidget& widget, const MetricFailure& failure)
{
    // A retry-after of 30 gives ", retry in 30s"; without one the line simply ends after the
    // message.
    const QString suffix = failure.retryAfterSeconds ? u", retry in %1s"_s.arg(*failure.retryAfterSeconds) : QString();
    const QString granularity = MetricQueryRequest::fromWidget(widget).granularity.value_or(QString());
    // A widget of app "stripe" without a metric starts the line with "stripe/?"; an absent
    // granularity leaves the brackets empty.
    m_env.logFile().write(u"metric"_s,
        widget.appId + u'/' + widget.metric.value_or(u"?"_s) + u' ' + rawValue(widget.range) + u" ["_s + granularity
            + u"] → "_s + rawValue(failure.code) + u": "_s + failure.message + suffix);
}

void TileRefresher::logBatchFailure(qsizetype requests, const std::exception_ptr& error)
{
    m_env.logFile().write(u"metric"_s, u"batch of %1 failed: "_s.arg(requests) + errorText(error));
}

} // namespace bl
