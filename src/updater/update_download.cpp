/*
 * Streams an update archive over HTTP into a uniquely named partial file and renames it to the
 * caller's destination at the end. While the coroutine waits for the reply, the readyRead handler
 * writes chunks as they arrive. A write failure is kept in a shared string and aborts the
 * transfer, so the code after the wait can report it. That code checks the write error, then the
 * HTTP status, then the transport error, and removes the partial file on each failure.
 */
#include "updater/update_download.h"

#include "base/files.h"
#include "updater/update_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <QCoroNetworkReply>

#include <cerrno>
#include <memory>
#include <optional>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Writes the whole of `bytes`; the reason when that fails. A full disk says so: QFile reports
    // a write the disk cut short as an unknown error.
    std::optional<QString> writeAll(int fd, QByteArrayView bytes)
    {
        // write() may take only part of the data: if 4 of 10 bytes are accepted, the loop goes on
        // with the remaining 6. Empty input succeeds without a call.
        while (!bytes.isEmpty()) {
            const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
            // A signal interrupted the call before anything was written, so the same bytes are
            // tried again.
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && errno == ENOSPC)
                return u"the disk is full"_s;
            if (written <= 0)
                return written < 0 ? qt_error_string(errno) : u"nothing could be written"_s;
            bytes = bytes.sliced(written);
        }
        return std::nullopt;
    }

} // namespace

UpdateDownload::UpdateDownload(QNetworkAccessManager* session, QString partialFolder)
    : m_session(session)
    , m_partialFolder(std::move(partialFolder))
{
}

QCoro::Task<QString> UpdateDownload::start(QUrl from, QString to, std::function<void(double)> onProgress)
{
    if (!m_session)
        throw SystemError(u"no HTTP session"_s);
    ensurePrivateFolder(m_partialFolder);
    const QString temporary
        = QDir(m_partialFolder)
              .filePath(u"notch-update-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // Shared with the readyRead handler, which lives until the reply is deleted and so can outlast
    // this coroutine.
    auto file = std::make_shared<QFile>(temporary);
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile))
        throw SystemError(file->errorString());

    QNetworkRequest request(from);
    request.setTransferTimeout(int(m_timeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // deleteLater because the coroutine may resume from inside one of the reply's own signals,
    // where deleting it directly is not allowed.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        m_session->get(request), [](QNetworkReply* r) { r->deleteLater(); });
    QNetworkReply* raw = reply.get();

    // Only a success body is written; a failure status leaves the temporary file empty.
    auto writeError = std::make_shared<QString>();
    const auto successful = [raw] {
        const int code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return code >= 200 && code <= 299;
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, file, writeError, successful] {
        // Read even when the bytes are then dropped, so an error page does not pile up in the
        // reply's buffer.
        const QByteArray chunk = raw->readAll();
        if (!writeError->isEmpty() || !successful())
            return;
        // Goes through the descriptor, past QFile's buffer, so that errno is at hand.
        if (std::optional<QString> failure = writeAll(file->handle(), chunk)) {
            *writeError = std::move(*failure);
            // Ends the wait below; the reason must already be stored by then.
            raw->abort();
        }
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [onProgress](qint64 received, qint64 total) {
        if (total >= 1 && onProgress)
            onProgress(double(received) / double(total));
    });

    co_await raw;

    const auto fail = [&file, &temporary](const QString& reason) {
        file->close();
        QFile::remove(temporary);
        return SystemError(reason);
    };
    // Comes first because abort() also sets the reply's error, which would hide the real reason.
    if (!writeError->isEmpty())
        throw fail(*writeError);
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Tested before error(), since Qt also reports statuses such as 404 as errors and they would
    // end up as SystemError. fail() is called here only for its cleanup.
    if (status.isValid() && !successful()) {
        fail({});
        throw UpdateFeedError::unreachable(u"status "_s + QString::number(status.toInt()));
    }
    if (raw->error() != QNetworkReply::NoError)
        throw fail(raw->errorString());
    if (!status.isValid())
        throw fail(u"no HTTP response"_s);
    // Picks up bytes still buffered in the reply when it finished.
    if (const std::optional<QString> failure = writeAll(file->handle(), raw->readAll()))
        throw fail(*failure);
    file->close();

    ensurePrivateFolder(QFileInfo(to).absolutePath());
    // QFile::rename refuses an existing target.
    QFile::remove(to);
    QFile moving(temporary);
    if (!moving.rename(to)) {
        const QString reason = moving.errorString();
        QFile::remove(temporary);
        throw SystemError(reason);
    }
    co_return to;
}

} // namespace bl
