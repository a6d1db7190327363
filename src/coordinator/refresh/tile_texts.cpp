#include "coordinator/environment/app_environment.h"

#include "backend/api_error.h"
#include "backend/api_records.h"
#include "base/overloaded.h"
#include "core/logic/app_catalog.h"
#include "core/stores/log_file.h"

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    const QString unreachable = u"Could not reach Bright Ledger"_s;

    QString quoted(const QString& text) { return u'"' + text + u'"'; }
    QString quoted(const std::optional<QString>& text) { return text ? quoted(*text) : u"nil"_s; }

    // The case name first, then its values with their labels.
    QString caseText(const APIError& error)
    {
        return std::visit(
            overloaded {
                [](const APIError::RateLimited& e) { return u"rateLimited(retryAfter: %1)"_s.arg(e.retryAfter); },
                [](const APIError::Server& e) {
                    return u"server(status: %1, code: %2, message: %3)"_s.arg(e.status).arg(
                        quoted(e.code), quoted(e.message));
                },
                [](const APIError::Transport& e) { return u"transport(description: %1)"_s.arg(quoted(e.description)); },
                [](const APIError::Decoding& e) { return u"decoding(description: %1)"_s.arg(quoted(e.description)); },
                [](const APIError::Unauthorized&) { return u"unauthorized"_s; },
                [](const APIError::Offline&) { return u"offline"_s; },
            },
            error.value());
    }

    QString errorText(const std::exception_ptr& error)
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const APIError& e) {
            return caseText(e);
        } catch (const std::exception& e) {
            return QString::fromLocal8Bit(e.what());
        } catch (...) {
        }
        return u"unknown error"_s;
    }

} // namespace

TileState AppEnvironment::unconnectedTileState(const NotchWidget& widget) const
{
    switch (m_connectionsKnowledge) {
    case ConnectionsKnowledge::unknown:
        return TileState::loading();
    case ConnectionsKnowledge::loaded:
        if (!m_connectionsByProvider.value(widget.appId).isEmpty())
            return TileState::needsSetup(u"Pick a connection"_s);
        return TileState::needsSetup(u"Connect "_s + AppCatalog::app(widget.appId).name);
    case ConnectionsKnowledge::unreachable:
        break;
    }
    return TileState::failed(unreachable);
}

TileState AppEnvironment::metricFailureTileState(const MetricFailure& failure)
{
    // The message exactly as the backend sent it; the retry-after only reaches the log.
    if (failure.code == MetricErrorCode::unsupported)
        return TileState::needsSetup(failure.message);
    return TileState::failed(failure.message);
}

TileState AppEnvironment::tileMessage(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const APIError& e) {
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

void AppEnvironment::logMetricFailure(const NotchWidget& widget, const MetricFailure& failure)
{
    const QString suffix = failure.retryAfterSeconds ? u", retry in %1s"_s.arg(*failure.retryAfterSeconds) : QString();
    const QString granularity = MetricQueryRequest::fromWidget(widget).granularity.value_or(QString());
    m_logFile->write(u"metric"_s,
        widget.appId + u'/' + widget.metric.value_or(u"?"_s) + u' ' + rawValue(widget.range) + u" ["_s + granularity
            + u"] → "_s + rawValue(failure.code) + u": "_s + failure.message + suffix);
}

void AppEnvironment::logBatchFailure(qsizetype requests, const std::exception_ptr& error)
{
    m_logFile->write(u"metric"_s, u"batch of %1 failed: "_s.arg(requests) + errorText(error));
}

} // namespace bl
