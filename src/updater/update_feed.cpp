/*
 * Fetches the latest update manifest from the API and turns to the mirror only when the API is
 * unreachable. Both addresses, and fetchManifest, go through request(), which sorts each reply
 * into a manifest, nothing for a 404, or an unreachable or malformed error. The kind of error
 * decides whether the mirror is tried.
 */
#include "updater/update_feed.h"

#include "core/stores/log.h"
#include "updater/update_errors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoroNetworkReply>

#include <memory>

using namespace Qt::StringLiterals;

namespace bl {

UpdateFeed::UpdateFeed(QUrl api, QUrl mirror, QNetworkAccessManager* session)
    : m_api(std::move(api))
    , m_mirror(std::move(mirror))
    , m_session(session)
{
}

QUrl UpdateFeed::appending(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString basePath = base.path();
    // Adds the separating slash only where it is missing: "/base" and "/base/" both give
    // "/base/v1/updates/latest". `path` must therefore not start with one.
    if (!basePath.endsWith(u'/'))
        basePath += u'/';
    url.setPath(basePath + path);
    return url;
}

QCoro::Task<std::optional<LatestManifest>> UpdateFeed::fetchLatest() const
{
    // Copied: the feed may be gone when the first request ends.
    const QUrl mirror = appending(m_mirror, u"desktop/latest.json"_s);
    const QPointer<QNetworkAccessManager> session = m_session;
    const std::chrono::milliseconds timeout = m_timeout;
    try {
        const std::optional<LatestManifest> latest
            = co_await request(appending(m_api, u"v1/updates/latest"_s), session, timeout);
        co_return latest;
    } catch (const UpdateFeedError& error) {
        // A malformed manifest goes straight to the caller; the mirror does not stand in for it.
        if (error.kind() != UpdateFeedError::Kind::unreachable)
            throw;
        qCInfo(Log::updater()).noquote() << u"update feed unreachable (%1); trying the mirror"_s.arg(error.text());
    }
    // Outside the handler because C++ does not allow co_await in a catch block.
    const std::optional<LatestManifest> mirrored = co_await request(mirror, session, timeout);
    co_return mirrored;
}

QCoro::Task<std::optional<LatestManifest>> UpdateFeed::fetchManifest(QUrl url) const
{
    // Not a coroutine itself: request() is static and takes its arguments by value, so the
    // returned task does not depend on this feed.
    return request(std::move(url), m_session, m_timeout);
}

QCoro::Task<std::optional<LatestManifest>> UpdateFeed::request(
    QUrl url, QPointer<QNetworkAccessManager> session, std::chrono::milliseconds timeout)
{
    QNetworkRequest get(url);
    get.setTransferTimeout(int(timeout.count()));
    get.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    get.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (!session)
        throw UpdateFeedError::unreachable(u"no HTTP session"_s);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        session->get(get), [](QNetworkReply* r) { r->deleteLater(); });
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw UpdateFeedError::unreachable(reply->errorString());
        throw UpdateFeedError::unreachable(u"no HTTP response"_s);
    }
    const int code = status.toInt();
    // Must precede the range check, or a 404 would count as unreachable and send fetchLatest to
    // the mirror.
    if (code == 404)
        co_return std::nullopt;
    if (code < 200 || code > 299)
        throw UpdateFeedError::unreachable(u"status "_s + QString::number(code));
    // A transfer cut short after the headers is a transport failure, not a malformed body.
    if (reply->error() != QNetworkReply::NoError)
        throw UpdateFeedError::unreachable(reply->errorString());
    try {
        co_return LatestManifest::fromJson(JsonReader::parse(reply->readAll()));
    } catch (const DecodingError& error) {
        // Rethrown as the feed's own error type, so fetchLatest can tell a bad body from a failed
        // transfer.
        throw UpdateFeedError::malformed(error.description());
    }
}

} // namespace bl
