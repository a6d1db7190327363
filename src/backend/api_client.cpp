#include "backend/api_client.h"

#include "core/log_file.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoroNetworkReply>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace bl {

namespace detail {

    QUrl requestURL(const QUrl& baseURL, const QString& path, const QList<QueryItem>& query)
    {
        QUrl url = baseURL;
        QString encodedPath = baseURL.path(QUrl::FullyEncoded);
        while (encodedPath.endsWith(u'/'))
            encodedPath.chop(1);
        for (const QString& segment : path.split(u'/'))
            encodedPath += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(segment));
        url.setPath(encodedPath, QUrl::StrictMode);
        if (query.isEmpty()) {
            url.setQuery(QString());
        } else {
            QStringList items;
            for (const QueryItem& item : query) {
                QString text = QString::fromLatin1(QUrl::toPercentEncoding(item.name));
                if (item.value)
                    text += u'=' + QString::fromLatin1(QUrl::toPercentEncoding(*item.value));
                items.append(text);
            }
            url.setQuery(items.join(u'&'), QUrl::StrictMode);
        }
        return url;
    }

    QString requestDescription(const QString& method, const QString& path, const QList<QueryItem>& query)
    {
        QString description = method + u' ' + path;
        if (!query.isEmpty()) {
            QStringList items;
            for (const QueryItem& item : query)
                items.append(item.name + u'=' + item.value.value_or(QString()));
            description += u'?' + items.join(u'&');
        }
        return description;
    }

    qint64 retryAfterSeconds(const QByteArray& header)
    {
        constexpr qint64 fallback = 60;
        qsizetype i = 0;
        if (!header.isEmpty() && (header[0] == '+' || header[0] == '-'))
            i = 1;
        if (i == header.size())
            return fallback;
        for (qsizetype j = i; j < header.size(); ++j)
            if (header[j] < '0' || header[j] > '9')
                return fallback;
        bool ok = false;
        const qint64 value = header.toLongLong(&ok, 10);
        return ok ? value : fallback;
    }

    QString bodyExcerpt(const QByteArray& body)
    {
        // Decoded by hand: QString::fromUtf8 gives one U+FFFD per bad byte, and a character cut
        // at the 400th byte must show as one.
        const QByteArray bytes = body.left(400);
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
        const qsizetype n = bytes.size();
        QString out;
        out.reserve(n);
        qsizetype i = 0;
        while (i < n) {
            const unsigned char lead = p[i];
            if (lead < 0x80) {
                out.append(QLatin1Char(char(lead)));
                ++i;
                continue;
            }
            int length = 0;
            char32_t code = 0;
            unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
            if (lead >= 0xC2 && lead <= 0xDF) {
                length = 2;
                code = lead & 0x1F;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                length = 3;
                code = lead & 0x0F;
                if (lead == 0xE0)
                    low = 0xA0;
                if (lead == 0xED)
                    high = 0x9F;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                length = 4;
                code = lead & 0x07;
                if (lead == 0xF0)
                    low = 0x90;
                if (lead == 0xF4)
                    high = 0x8F;
            }
            // Take the longest valid prefix of a sequence; a bad or cut sequence is one U+FFFD.
            qsizetype taken = 1;
            bool complete = length > 0;
            for (int k = 1; k < length; ++k) {
                const qsizetype at = i + k;
                const unsigned char lo = k == 1 ? low : 0x80;
                const unsigned char hi = k == 1 ? high : 0xBF;
                if (at >= n || p[at] < lo || p[at] > hi) {
                    complete = false;
                    break;
                }
                code = (code << 6) | (p[at] & 0x3F);
                ++taken;
            }
            if (complete)
                out.append(QString::fromUcs4(&code, 1));
            else
                out.append(QChar::ReplacementCharacter);
            i += taken;
        }
        return out;
    }

    namespace {
        void checkFinite(const QJsonValue& value)
        {
            if (value.isDouble() && !std::isfinite(value.toDouble()))
                throw APIError::decoding(u"a number that is not finite cannot be encoded in JSON"_s);
            if (value.isArray())
                for (const QJsonValue& v : value.toArray())
                    checkFinite(v);
            if (value.isObject())
                for (const QJsonValue& v : value.toObject())
                    checkFinite(v);
        }
    } // namespace

    QByteArray encodeBody(const QJsonValue& body)
    {
        checkFinite(body);
        if (body.isObject())
            return QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        if (body.isArray())
            return QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
        throw APIError::decoding(u"a request body must be a JSON object or array"_s);
    }

    bool carriesTokenSafely(const QUrl& url)
    {
        if (url.scheme() == u"https")
            return true;
        if (url.scheme() != u"http")
            return false;
        const QString host = url.host();
        if (host == u"localhost")
            return true;
        const QHostAddress address(host);
        return !address.isNull() && address.isLoopback();
    }

} // namespace detail

namespace {

    bool sameOrigin(const QUrl& a, const QUrl& b)
    {
        return a.scheme() == b.scheme() && a.host() == b.host()
            && a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
    }

    // Failures of the connection or its proxy. Qt also raises content and protocol errors for
    // HTTP statuses (400 is ProtocolInvalidOperationError); those replies carry their status.
    bool isConnectionError(QNetworkReply::NetworkError error)
    {
        const int code = int(error);
        return code >= 1 && code <= 199;
    }

    bool isProtocolError(QNetworkReply::NetworkError error)
    {
        const int code = int(error);
        return code >= 301 && code <= 399;
    }

    bool isOffline(QNetworkReply::NetworkError error)
    {
        if (error == QNetworkReply::TemporaryNetworkFailureError || error == QNetworkReply::NetworkSessionFailedError)
            return true;
        const QNetworkInformation* info = QNetworkInformation::instance();
        return info && info->reachability() == QNetworkInformation::Reachability::Disconnected;
    }

    const char* const refusedRedirectProperty = "bl_refusedRedirect";
    const char* const stoppedProperty = "bl_stopped";

} // namespace

APIClient::APIClient(
    QUrl baseURL, TokenProviding* tokens, QNetworkAccessManager* session, LogFile* log, QObject* parent)
    : QObject(parent)
    , m_baseURL(std::move(baseURL))
    , m_tokens(tokens)
    , m_session(session)
    , m_log(log)
{
}

APIClient::~APIClient()
{
    // Aborting resumes the waiting requests at once; they must see the flag, not a half-destroyed client.
    m_stopping = true;
    const auto replies = m_replies;
    for (QNetworkReply* reply : replies) {
        reply->setProperty(stoppedProperty, true);
        reply->abort();
    }
}

QCoro::Task<QByteArray> APIClient::send(
    QString path, QString method, QList<QueryItem> query, std::optional<QJsonValue> body, bool isRetry)
{
    QPointer self(this);
    const QUrl url = detail::requestURL(m_baseURL, path, query);
    QNetworkRequest request(url);
    request.setTransferTimeout(int(m_timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    const QString description = detail::requestDescription(method, path, query);

    std::optional<QString> token;
    try {
        const std::optional<QString> provided = co_await m_tokens->token();
        token = provided;
    } catch (...) {
        token.reset();
    }
    if (!self || m_stopping)
        throw APIError::transport(u"the API client stopped"_s);
    if (token) {
        if (!detail::carriesTokenSafely(url)) {
            const QString reason = u"refusing to send the token over a connection that is not https"_s;
            writeLog(description + u" — transport: "_s + reason);
            throw APIError::transport(reason);
        }
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    }

    QByteArray bodyBytes;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        bodyBytes = detail::encodeBody(*body); // throws Decoding before anything is sent or logged
    }

    QElapsedTimer timer;
    timer.start();
    if (!m_session)
        throw APIError::transport(u"no HTTP session"_s);
    QNetworkReply* reply = nullptr;
    if (method == u"GET" && !body)
        reply = m_session->get(request);
    else if (body)
        reply = m_session->sendCustomRequest(request, method.toLatin1(), bodyBytes);
    else
        reply = m_session->sendCustomRequest(request, method.toLatin1(), static_cast<QIODevice*>(nullptr));
    m_replies.insert(reply);
    connect(reply, &QNetworkReply::redirected, reply, [reply, url](const QUrl& target) {
        if (sameOrigin(url, target)) {
            emit reply->redirectAllowed();
        } else {
            reply->setProperty(refusedRedirectProperty, true);
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });

    co_await reply;
    reply->deleteLater();
    if (!self || m_stopping || reply->property(stoppedProperty).toBool())
        throw APIError::transport(u"the API client stopped"_s);
    m_replies.remove(reply);

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->property(refusedRedirectProperty).toBool()) {
        const QString reason = u"refused a redirect to another origin"_s;
        writeLog(description + u" — transport: "_s + reason);
        throw APIError::transport(reason);
    }
    if (isConnectionError(error) || (isProtocolError(error) && !statusAttribute.isValid())) {
        if (isOffline(error)) {
            writeLog(description + u" — offline"_s);
            throw APIError::offline();
        }
        QString reason = reply->errorString();
        if (error == QNetworkReply::OperationCanceledError)
            reason = u"no data for %1 ms: %2"_s.arg(m_timeout.count()).arg(reason);
        writeLog(description + u" — transport: "_s + reason);
        throw APIError::transport(reason);
    }
    if (!statusAttribute.isValid()) {
        writeLog(description + u" — not an HTTP response"_s);
        throw APIError::transport(u"not an HTTP response"_s);
    }

    // Everything needed from the reply is read now: it is deleted once the event loop runs.
    const qint64 status = statusAttribute.toLongLong();
    const QByteArray replyBody = reply->readAll();
    const QByteArray retryAfter = reply->rawHeader("Retry-After");
    const qint64 milliseconds = timer.elapsed();
    QString line = u"%1 → %2 in %3ms"_s.arg(description).arg(status).arg(milliseconds);
    const bool success = status >= 200 && status <= 299;
    if (!success)
        line += u' ' + LogFile::redact(detail::bodyExcerpt(replyBody));
    writeLog(line);
    if (!self || m_stopping)
        throw APIError::transport(u"the API client stopped"_s);

    if (success)
        co_return replyBody;
    if (status == 429)
        throw APIError::rateLimited(detail::retryAfterSeconds(retryAfter));
    if (status == 401) {
        if (!isRetry)
            co_return co_await send(path, method, query, body, true);
        co_await m_tokens->clearToken(token);
        throw APIError::unauthorized();
    }
    const APIProblem problem = APIProblem::fromBody(replyBody);
    throw APIError::server(status, problem.code, problem.message);
}

void APIClient::writeLog(const QString& message)
{
    if (m_log)
        m_log->write(u"api"_s, message);
}

} // namespace bl
