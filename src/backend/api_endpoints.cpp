/*
 * Turns each backend operation into a method, path, query and body for the generic get, post, put,
 * patch and del, which all end in `request` and `send`. The reply comes back decoded as the record
 * named in the template argument. An APIError thrown there passes through these coroutines
 * uncaught. Arguments are taken by value, so the coroutine frame keeps its own copies while a call
 * is suspended.
 */
#include "backend/api_client.h"

using namespace Qt::StringLiterals;

namespace bl {

QCoro::Task<ConnectorCatalogue> APIClient::fetchCatalogue()
{
    co_return co_await get<ConnectorCatalogue>(u"v1/connectors"_s);
}

QCoro::Task<ConnectLink> APIClient::startConnect(QString connectorId)
{
    const EmptyBody body;
    co_return co_await post<ConnectLink>(u"v1/connect/"_s + connectorId, body);
}

QCoro::Task<ConnectStatus> APIClient::connectStatus(QString connectorId)
{
    co_return co_await get<ConnectStatus>(u"v1/connect/"_s + connectorId + u"/status"_s);
}

QCoro::Task<QList<MetricResult>> APIClient::queryBatch(QList<MetricQueryRequest> requests)
{
    // An empty request list skips the loop and returns an empty result without contacting the
    // backend.
    QList<MetricResult> results;
    // One chunk at a time: the backend never sees two batches of one call at once.
    for (qsizetype start = 0; start < requests.size(); start += batchSize) {
        // `mid` stops at the end of the list, so 30 requests go out as 12, 12 and 6.
        const MetricBatchBody body { requests.mid(start, batchSize) };
        const MetricBatchResponse reply = co_await post<MetricBatchResponse>(u"v1/metrics/batch"_s, body);
        // Appending chunk by chunk keeps results in chunk order. If a later chunk throws, the
        // results gathered so far are lost with the frame.
        results.append(reply.results);
    }
    co_return results;
}

QCoro::Task<MetricResult> APIClient::query(QString integrationId, QString metric, Granularity granularity,
    TimeRange range, bool series, QMap<QString, QString> params)
{
    // The five fixed items come first. The "p." prefix below keeps caller parameters apart from
    // them: a key "metric" is sent as "p.metric".
    QList<QueryItem> items {
        { u"integrationId"_s, integrationId },
        { u"metric"_s, metric },
        { u"granularity"_s, rawValue(granularity) },
        { u"range"_s, rawValue(range) },
        { u"series"_s, series ? u"1"_s : u"0"_s },
    };
    // QMap iterates in ascending key order.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        items.append({ u"p."_s + it.key(), it.value() });
    co_return co_await get<MetricResult>(u"v1/metrics/query"_s, items);
}

QCoro::Task<QList<Integration>> APIClient::integrations()
{
    co_return co_await get<QList<Integration>>(u"v1/integrations"_s);
}

QCoro::Task<Integration> APIClient::renameIntegration(QString integrationId, QString label)
{
    // A QJsonObject converts to QJsonValue, so `bodyJson` takes it as it is; records go through
    // their toJson().
    const QJsonObject body { { u"label"_s, label } };
    co_return co_await patch<Integration>(u"v1/integrations/"_s + integrationId, body);
}

QCoro::Task<bool> APIClient::deleteIntegration(QString integrationId)
{
    const OKResponse reply = co_await del<OKResponse>(u"v1/integrations/"_s + integrationId);
    co_return reply.ok;
}

QCoro::Task<MeResponse> APIClient::me() { co_return co_await get<MeResponse>(u"v1/me"_s); }

QCoro::Task<bool> APIClient::revokeDevice()
{
    const QJsonObject body;
    const OKResponse reply = co_await post<OKResponse>(u"v1/desktop/revoke"_s, body);
    co_return reply.ok;
}

QCoro::Task<AlertFeedPage> APIClient::alertPage(
    std::optional<qint64> since, std::optional<qint64> before, std::optional<QString> integrationId, qint64 limit)
{
    QList<QueryItem> items { { u"limit"_s, QString::number(limit) } };
    // Presence decides, not the value: a `since` of 0 is still sent as "since=0".
    if (since)
        items.append({ u"since"_s, QString::number(*since) });
    if (before)
        items.append({ u"before"_s, QString::number(*before) });
    if (integrationId)
        items.append({ u"integrationId"_s, *integrationId });
    co_return co_await get<AlertFeedPage>(u"v1/notifications"_s, items);
}

QCoro::Task<AlertCursor> APIClient::alertCursor() { co_return co_await get<AlertCursor>(u"v1/notifications/cursor"_s); }

QCoro::Task<AlertUnreadResponse> APIClient::markReadUpToSeq(qint64 seq)
{
    // Both mark-read calls post to the same path and differ only in which member is set: the
    // sequence number here, the id list in `markReadIds`.
    const MarkReadRequest body { seq, std::nullopt };
    co_return co_await post<AlertUnreadResponse>(u"v1/notifications/read"_s, body);
}

QCoro::Task<AlertUnreadResponse> APIClient::markReadIds(QList<QString> ids)
{
    const MarkReadRequest body { std::nullopt, std::move(ids) };
    co_return co_await post<AlertUnreadResponse>(u"v1/notifications/read"_s, body);
}

QCoro::Task<AlertSettings> APIClient::alertSettings()
{
    co_return co_await get<AlertSettings>(u"v1/notifications/settings"_s);
}

QCoro::Task<AlertSettings> APIClient::saveAlertSettings(AlertSettings settings)
{
    // The returned settings are those decoded from the reply, not the argument handed back.
    co_return co_await put<AlertSettings>(u"v1/notifications/settings"_s, settings);
}

} // namespace bl
