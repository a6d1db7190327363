#pragma once

#include "updater/latest_manifest.h"

#include <QPointer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace bl {

// Which build is the newest one published: "v1/updates/latest" on the backend, and when that
// cannot be reached, "desktop/latest.json" on the asset host. Holds no mutable state.
class UpdateFeed {
public:
    static constexpr std::chrono::milliseconds requestTimeout { 15000 };

    // `session` must outlive the feed's requests.
    UpdateFeed(QUrl api, QUrl mirror, QNetworkAccessManager* session);

    const QUrl& api() const { return m_api; }
    const QUrl& mirror() const { return m_mirror; }
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // The manifest, or nothing when no build is published (404). Throws UpdateFeedError only.
    QCoro::Task<std::optional<LatestManifest>> fetchLatest() const;
    // One request to one absolute URL.
    QCoro::Task<std::optional<LatestManifest>> fetchManifest(QUrl url) const;

    // `path` appended to a base URL's path.
    static QUrl appending(const QUrl& base, const QString& path);

private:
    // Takes everything by value, so a request may outlive the feed that started it.
    static QCoro::Task<std::optional<LatestManifest>> request(
        QUrl url, QPointer<QNetworkAccessManager> session, std::chrono::milliseconds timeout);

    QUrl m_api;
    QUrl m_mirror;
    QPointer<QNetworkAccessManager> m_session;
    std::chrono::milliseconds m_timeout = requestTimeout;
};

} // namespace bl
