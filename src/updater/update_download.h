#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>

class QNetworkAccessManager;

namespace bl {

// One download of an update archive into a file the caller names, with progress as a fraction.
// The body goes to a private partial file first, in `partialFolder` (the updates folder, which
// pruning clears of what a download killed midway leaves); the destination only ever holds a
// complete download. One start() per object.
class UpdateDownload {
public:
    // No data for this long fails the transfer.
    static constexpr std::chrono::milliseconds idleTimeout { 60000 };

    UpdateDownload(QNetworkAccessManager* session, QString partialFolder);

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Returns `to` once the file is there. Throws UpdateFeedError::unreachable("status <code>")
    // for an HTTP failure status and SystemError for transport and file failures (a full disk
    // says so). `onProgress`
    // gets written / expected bytes, unclamped, and is not called when the server sends no length.
    QCoro::Task<QString> start(QUrl from, QString to, std::function<void(double)> onProgress);

private:
    QPointer<QNetworkAccessManager> m_session;
    QString m_partialFolder;
    std::chrono::milliseconds m_timeout = idleTimeout;
};

} // namespace bl
