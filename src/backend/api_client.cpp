/*
 * Sends HTTP requests to the backend and turns their outcome into the reply body or a thrown
 * APIError. A request runs through send(), which fetches the token, follows redirects itself
 * within one origin, and then judges first the connection and after it the status. The detail
 * functions make these decisions from plain values, without touching the client. A first 401 leads
 * to one more attempt with the token asked for anew, and a second one clears the token. Replies
 * under way are kept in m_replies so that the destructor can abort them.
 */
#include "backend/api_client.h"

#include "core/stores/log_file.h"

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
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;

namespace bl {

namespace detail {

    // Each path segment is encoded on its own, so a slash separates and other reserved characters
    // are data: base path "/v1/" with "alerts/a b" gives "/v1/alerts/a%20b". The path is expected
    // without a leading slash, which would add an empty segment and so a double slash.
    QUrl requestURL(const QUrl& baseURL, const QString& path, const QList<QueryItem>& query)
    {
        QUrl url = baseURL;
        QString encodedPath = baseURL.path(QUrl::FullyEncoded);
        while (encodedPath.endsWith(u'/'))
            encodedPath.chop(1);
        for (const QString& segment : path.split(u'/'))
            encodedPath += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(segment));
        // The text is already encoded. In the default mode QUrl would take its percent signs
        // literally and turn "%20" into "%2520".
        url.setPath(encodedPath, QUrl::StrictMode);
        if (query.isEmpty()) {
            // A null string removes the query together with its question mark, so one in the base
            // URL is not inherited.
            url.setQuery(QString());
        } else {
            QStringList items;
            for (const QueryItem& item : query) {
                QString text = QString::fromLatin1(QUrl::toPercentEncoding(item.name));
                // An item without a value is sent as the bare name, while an empty value is sent
                // as "name=".
                if (item.value)
                    text += u'=' + QString::fromLatin1(QUrl::toPercentEncoding(*item.value));
                items.append(text);
            }
            url.setQuery(items.join(u'&'), QUrl::StrictMode);
        }
        return url;
    }

    // Plain text for the log: nothing is percent-encoded, and an item without a value looks like
    // one with an empty value.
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

    // Takes a whole number with an optional sign and falls back to 60 seconds for everything else:
    // "120" gives 120, while an empty header, "+", "1.5", an HTTP date or a number too large for
    // 64 bits gives 60. "-5" comes back as -5, so the caller has to cope with negative waits.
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
            // The range is narrowed below for four lead bytes: E0 and F0 exclude overlong forms,
            // ED excludes surrogates, and F4 keeps the code at or below U+10FFFF.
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
            // A byte that cannot start a sequence leaves length at 0, so the loop is skipped and
            // that single byte becomes one U+FFFD.
            bool complete = length > 0;
            for (int k = 1; k < length; ++k) {
                const qsizetype at = i + k;
                const unsigned char lo = k == 1 ? low : 0x80;
                const unsigned char hi = k == 1 ? high : 0xBF;
                // For E2 82 41 the second byte fits and the third does not. Two bytes are taken
                // and shown as one U+FFFD, and 41 is then decoded separately as "A".
                if (at >= n || p[at] < lo || p[at] > hi) {
                    complete = false;
                    break;
                }
                // Each further byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC, the
                // euro sign.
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
        // JSON has no NaN or infinity, and QJsonDocument would silently write null in their place.
        // The recursion finds such numbers at any depth.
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
        // Reached for a bare string, number, boolean or null, because QJsonDocument holds only an
        // object or an array at its top.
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

    // Gives the method for the next hop, or nothing when the status is not a redirect to follow,
    // as with 300 or 304. A 302 turns POST into GET but leaves PUT alone, whereas a 303 turns both
    // into GET.
    std::optional<QString> redirectMethod(qint64 status, const QString& method)
    {
        switch (status) {
        case 301:
        case 302:
            return method == u"POST" ? u"GET"_s : method;
        case 303:
            return method == u"HEAD" ? method : u"GET"_s;
        case 307:
        case 308:
            return method;
        default:
            return std::nullopt;
        }
    }

} // namespace detail

namespace {

    // Missing ports are filled in with the scheme's default, so an https host with no port matches
    // the same host with port 443.
    bool sameOrigin(const QUrl& a, const QUrl& b)
    {
        return a.scheme() == b.scheme() && a.host() == b.host()
            && a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
    }

    // A failure of the connection itself. Qt also raises proxy, authentication, content and
    // protocol errors for plain HTTP statuses (a 407 from the backend is ProxyAuthentication-
    // RequiredError, a 400 ProtocolInvalidOperationError): a reply that carries its status is the
    // server's answer, whatever Qt calls it.
    bool isConnectionFailure(QNetworkReply::NetworkError error, bool hasStatus)
    {
        // Qt numbers its errors in blocks: 1 to 99 for the connection, 101 to 199 for proxies, 301
        // to 399 for the protocol. The last two count only when no status arrived.
        const int code = int(error);
        // Lost before any answer; Qt could not send it again (see OneShotBody).
        if ((code >= 1 && code <= 99) || error == QNetworkReply::ContentReSendError)
            return true;
        return !hasStatus && ((code >= 101 && code <= 199) || (code >= 301 && code <= 399));
    }

    // While the system reports no network, a connection failure counts as offline whatever its own
    // code says.
    bool isOffline(QNetworkReply::NetworkError error, bool networkDown)
    {
        return networkDown || error == QNetworkReply::TemporaryNetworkFailureError
            || error == QNetworkReply::NetworkSessionFailedError;
    }

    const char* const stoppedProperty = "bl_stopped";

    APIError stopped() { return APIError::transport(u"the API client stopped"_s); }

    // A request body Qt can read once and never rewind. Qt resends a request by itself when its
    // connection closes before the answer (a reused keep-alive connection, or any other); for a
    // request that changes something that resend would deliver it twice. Without a rewind the
    // resend fails with ContentReSendError, before anything more reaches the server.
    class OneShotBody final : public QIODevice {
    public:
        explicit OneShotBody(QByteArray data)
            : m_data(std::move(data))
        {
            open(QIODevice::ReadOnly);
        }
        bool isSequential() const override { return true; }
        // Bytes that Qt has peeked at are already counted in m_read but still wait in the base
        // class's buffer, so both amounts are added.
        qint64 bytesAvailable() const override { return m_data.size() - m_read + QIODevice::bytesAvailable(); }
        // Qt rewinds for a resend, and on every 307 or 308 answer (failing the reply when it
        // cannot). Only an answered redirect may rewind; APIClient::send then sends the next hop
        // with a body of its own.
        bool reset() override
        {
            // APIClient::start makes the reply the parent. Before an answer has arrived the status
            // reads as 0, and the rewind is refused.
            const auto* reply = qobject_cast<const QNetworkReply*>(parent());
            const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
            if (status != 307 && status != 308 && status != 301 && status != 302 && status != 303)
                return false;
            m_read = 0;
            close(); // drops what Qt peeked into the device's own buffer
            return open(QIODevice::ReadOnly);
        }

    protected:
        qint64 readData(char* data, qint64 maxSize) override
        {
            const qint64 n = std::min<qint64>(maxSize, m_data.size() - m_read);
            // -1 tells Qt that the body has ended. A read of zero bytes with data still left
            // returns 0, so that it is not taken for the end.
            if (n <= 0)
                return m_read == m_data.size() ? -1 : 0;
            std::memcpy(data, m_data.constData() + m_read, size_t(n));
            m_read += n;
            return n;
        }
        qint64 writeData(const char*, qint64) override { return -1; }

    private:
        QByteArray m_data;
        qint64 m_read = 0;
    };

} // namespace

namespace detail {

    // No bodySize means no body and no content type, yet a method other than GET still declares a
    // length of 0.
    QNetworkRequest buildRequest(const QUrl& url, const QString& method, const std::optional<QString>& token,
        std::optional<qint64> bodySize, std::chrono::milliseconds timeout)
    {
        QNetworkRequest request(url);
        // Limits the time without any data moving, not the length of the whole exchange, so a slow
        // but steady download is not cut off.
        request.setTransferTimeout(int(timeout.count()));
        // Followed in APIClient::send: Qt's own following could report a stale error of the
        // first connection on the reply of the second.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (token) {
            request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
            // Goes past any cache, so that an answer fetched under one token is not served for
            // another.
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        }
        if (bodySize)
            request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        if (method != u"GET") {
            // Streamed from a OneShotBody, so Qt never sends it twice; Qt needs the length for that.
            request.setHeader(QNetworkRequest::ContentLengthHeader, bodySize.value_or(0));
            request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        }
        // Qt's own authentication (Basic, Digest, NTLM, Negotiate) would answer a 401 by resending
        // the request with other credentials; the bearer token is the only one we send.
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        return request;
    }

    // Nothing returned means that a status arrived, and send() relies on this when it dereferences
    // facts.status. The refused redirect is tested first because its reply may carry no error at
    // all.
    std::optional<ExchangeFailure> exchangeFailure(
        const ReplyFacts& facts, bool networkDown, std::chrono::milliseconds timeout)
    {
        if (facts.refusedRedirect) {
            const QString reason = u"refused a redirect to another origin"_s;
            return ExchangeFailure { u" — transport: "_s + reason, APIError::transport(reason) };
        }
        if (isConnectionFailure(facts.error, facts.status.has_value())) {
            if (isOffline(facts.error, networkDown))
                return ExchangeFailure { u" — offline"_s, APIError::offline() };
            QString reason = facts.errorString;
            // An expired transfer timeout reaches us as a cancelled operation. Aborts by the
            // destructor do not get this far, since send() throws for them earlier.
            if (facts.error == QNetworkReply::OperationCanceledError)
                reason = u"no data for %1 ms: %2"_s.arg(timeout.count()).arg(reason);
            else if (facts.error == QNetworkReply::ContentReSendError)
                reason = u"the connection closed before the server answered"_s;
            return ExchangeFailure { u" — transport: "_s + reason, APIError::transport(reason) };
        }
        if (!facts.status)
            return ExchangeFailure { u" — not an HTTP response"_s, APIError::transport(u"not an HTTP response"_s) };
        return std::nullopt;
    }

    // A 401 is retried once, because the provider may have a newer token by then; if the retry is
    // refused as well, the token is to be forgotten. Statuses with no case of their own, including
    // a 304 or a redirect without a target, end as server errors.
    StatusOutcome classifyStatus(qint64 status, bool isRetry, const QByteArray& body, const QByteArray& retryAfter)
    {
        using Step = StatusOutcome::Step;
        if (status >= 200 && status <= 299)
            return { Step::succeed, std::nullopt };
        if (status == 429)
            return { Step::fail, APIError::rateLimited(retryAfterSeconds(retryAfter)) };
        if (status == 401)
            return isRetry ? StatusOutcome { Step::forgetToken, APIError::unauthorized() }
                           : StatusOutcome { Step::retry, std::nullopt };
        const APIProblem problem = APIProblem::fromBody(body);
        return { Step::fail, APIError::server(status, problem.code, problem.message) };
    }

    // The body is added for failures only, cut to 400 bytes and redacted; the bodies of successful
    // replies stay out of the log.
    QString exchangeLine(const QString& description, qint64 status, qint64 milliseconds, const QByteArray& body)
    {
        QString line = u"%1 → %2 in %3ms"_s.arg(description).arg(status).arg(milliseconds);
        if (status < 200 || status > 299)
            line += u' ' + LogFile::redact(bodyExcerpt(body));
        return line;
    }

} // namespace detail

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
    // Iterates over a copy, since abort() runs the waiting coroutines in the middle of the loop
    // and they must not disturb it.
    const auto replies = m_replies;
    for (QNetworkReply* reply : replies) {
        // Must come before abort(), which may resume send() before it returns.
        reply->setProperty(stoppedProperty, true);
        reply->abort();
    }
}

// The parameters are taken by value because the coroutine outlives the caller's expression and
// needs them again for a retry. Only the call from within passes isRetry as true.
QCoro::Task<QByteArray> APIClient::send(
    QString path, QString method, QList<QueryItem> query, std::optional<QJsonValue> body, bool isRetry)
{
    QPointer self(this);
    const QUrl url = detail::requestURL(m_baseURL, path, query);
    const QString description = detail::requestDescription(method, path, query);
    const std::optional<QString> token = co_await currentToken();
    // The order counts: once self is null, m_stopping belongs to a destroyed object and must not
    // be read.
    if (!self || m_stopping)
        throw stopped();
    if (token && !detail::carriesTokenSafely(url)) {
        const QString reason = u"refusing to send the token over a connection that is not https"_s;
        writeLog(description + u" — transport: "_s + reason);
        throw APIError::transport(reason);
    }
    // Encoded first: a body that cannot be encoded fails before anything is sent or logged.
    QByteArray bodyBytes = body ? detail::encodeBody(*body) : QByteArray();
    bool hasBody = body.has_value();

    QElapsedTimer timer;
    // Measures all hops together, but not the wait for the token. A retry starts a timer of its
    // own.
    timer.start();
    QUrl target = url;
    QString hopMethod = method;
    QNetworkReply* reply = nullptr;
    detail::ReplyFacts facts;
    for (int hop = 0;; ++hop) {
        const QNetworkRequest request = detail::buildRequest(
            target, hopMethod, token, hasBody ? std::optional<qint64>(bodyBytes.size()) : std::nullopt, m_timeout);
        reply = start(request, hopMethod, bodyBytes);
        co_await reply;
        // Scheduled before the checks, so the reply is also freed when they throw.
        reply->deleteLater();
        if (!self || m_stopping || reply->property(stoppedProperty).toBool())
            throw stopped();
        m_replies.remove(reply);

        // Everything needed from the reply is read now: it is deleted once the event loop runs.
        facts = detail::ReplyFacts { reply->error(), reply->errorString(), std::nullopt, false };
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (statusAttribute.isValid())
            facts.status = statusAttribute.toLongLong();
        const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        const std::optional<QString> nextMethod
            = facts.status ? detail::redirectMethod(*facts.status, hopMethod) : std::nullopt;
        // Ends the loop on a final answer, a redirect without a target or a lost connection.
        // Passing true keeps proxy and protocol codes, which Qt also raises for plain statuses,
        // from stopping a redirect.
        if (!nextMethod || location.isEmpty() || isConnectionFailure(facts.error, true))
            break;
        const QUrl next = target.resolved(location);
        // Compared with the first URL and not the previous hop. The token goes out with each hop,
        // so the scheme and host checked above must hold for all of them.
        if (!sameOrigin(url, next)) {
            facts.refusedRedirect = true;
            break;
        }
        // hop starts at 0, so at most maxRedirects requests go out. With a limit of 3, redirects
        // from hops 0 and 1 are followed and one from hop 2 ends the exchange.
        if (hop + 1 >= detail::maxRedirects) {
            // This code lies in the block from 1 to 99, so exchangeFailure() reports it as a
            // failed connection and the redirect's status is never judged.
            facts = detail::ReplyFacts { QNetworkReply::TooManyRedirectsError, u"too many redirects"_s, std::nullopt,
                false };
            break;
        }
        // A changed method means GET, which goes out without the old body. If the method stays,
        // the bytes are kept and start() wraps them in a fresh OneShotBody.
        if (*nextMethod != hopMethod) {
            hopMethod = *nextMethod;
            bodyBytes.clear();
            hasBody = false;
        }
        target = next;
    }
    const QNetworkInformation* info = QNetworkInformation::instance();
    // Without a loaded backend instance() is null, and the network then counts as up.
    const bool networkDown = info && info->reachability() == QNetworkInformation::Reachability::Disconnected;
    if (const auto failure = detail::exchangeFailure(facts, networkDown, m_timeout)) {
        writeLog(description + failure->logSuffix);
        throw failure->error;
    }
    // Read before the next co_await, while the deferred deletion of the reply cannot have run yet.
    const QByteArray replyBody = reply->readAll();
    const QByteArray retryAfter = reply->rawHeader("Retry-After");
    writeLog(detail::exchangeLine(description, *facts.status, timer.elapsed(), replyBody));
    if (!self || m_stopping)
        throw stopped();

    const detail::StatusOutcome outcome = detail::classifyStatus(*facts.status, isRetry, replyBody, retryAfter);
    switch (outcome.step) {
    case detail::StatusOutcome::Step::succeed:
        co_return replyBody;
    case detail::StatusOutcome::Step::retry:
        // Starts over from the original path and method, not from the last redirect target, and
        // asks the provider for the token again. Passing true limits this to one repetition.
        co_return co_await send(path, method, query, body, true);
    case detail::StatusOutcome::Step::forgetToken:
        // Hands over the token this attempt was sent with, which is empty if it had none. The
        // Unauthorized error is thrown afterwards.
        co_await m_tokens->clearToken(token);
        break;
    case detail::StatusOutcome::Step::fail:
        break;
    }
    throw *outcome.error;
}

QCoro::Task<std::optional<QString>> APIClient::currentToken()
{
    // A provider that fails counts as signed out: the request goes without a token.
    try {
        const std::optional<QString> provided = co_await m_tokens->token();
        co_return provided;
    } catch (...) {
    }
    co_return std::nullopt;
}

QNetworkReply* APIClient::start(const QNetworkRequest& request, const QString& method, const QByteArray& body)
{
    if (!m_session)
        throw APIError::transport(u"no HTTP session"_s);
    QNetworkReply* reply = nullptr;
    // A GET may be resent by Qt without changing anything on the server, so it needs no
    // OneShotBody.
    if (method == u"GET") {
        reply = body.isEmpty() ? m_session->get(request) : m_session->sendCustomRequest(request, "GET", body);
    } else {
        auto* device = new OneShotBody(body);
        reply = m_session->sendCustomRequest(request, method.toLatin1(), device);
        // The parent link frees the body with its reply and is also how reset() finds the HTTP
        // status.
        device->setParent(reply);
    }
    // From here the destructor can abort the request; send() takes it out again once it has
    // finished.
    m_replies.insert(reply);
    return reply;
}

void APIClient::writeLog(const QString& message)
{
    // Logging is optional: without a log file the message is dropped.
    if (m_log)
        m_log->write(u"api"_s, message);
}

} // namespace bl
