#pragma once

#include "backend/api_error.h"
#include "backend/api_records.h"
#include "backend/connector_catalogue.h"
#include "backend/token_providing.h"
#include "base/json.h"
#include "core/records/alert.h"
#include "core/records/alert_settings.h"
#include "core/records/metric.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <type_traits>

class QNetworkAccessManager;

namespace bl {

class LogFile;

// One (name, optional value) pair of a URL query.
struct QueryItem {
    QString name;
    std::optional<QString> value;

    bool operator==(const QueryItem&) const = default;
};

namespace detail {

    // How a reply type is read: records by their fromJson, lists element by element.
    template <class T> struct ReplyDecoder {
        static T decode(const JsonReader& r) { return T::fromJson(r); }
    };
    template <class T> struct ReplyDecoder<QList<T>> {
        static QList<T> decode(const JsonReader& r) { return r.list(T::fromJson); }
    };

    // Reads a 2xx body into the reply type; anything else is APIError::Decoding.
    template <class T> T decodeReply(const QByteArray& body)
    {
        try {
            return ReplyDecoder<T>::decode(JsonReader::parse(body));
        } catch (const DecodingError& e) {
            throw APIError::decoding(e.description());
        }
    }

    template <class Body> QJsonValue bodyJson(const Body& body)
    {
        if constexpr (std::is_convertible_v<Body, QJsonValue>)
            return QJsonValue(body);
        else
            return QJsonValue(body.toJson());
    }

    // Pieces of the pipeline, exposed for tests.
    QUrl requestURL(const QUrl& baseURL, const QString& path, const QList<QueryItem>& query);
    QString requestDescription(const QString& method, const QString& path, const QList<QueryItem>& query);
    // The Retry-After seconds: a whole decimal integer with an optional sign, else 60.
    qint64 retryAfterSeconds(const QByteArray& header);
    // The first 400 bytes of a body as text, each invalid UTF-8 sequence one U+FFFD.
    QString bodyExcerpt(const QByteArray& body);
    // Compact JSON; a number that is not finite throws APIError::Decoding.
    QByteArray encodeBody(const QJsonValue& body);
    // A bearer token may travel only over https, or plain http to a loopback address.
    bool carriesTokenSafely(const QUrl& url);

    // The request of one attempt: idle timeout, redirects left to the caller, no authentication of
    // Qt's own, with a token the bearer header and no local cache, and for every method but GET
    // an unbuffered body of known length (`bodySize`, none: no body and no Content-Type).
    QNetworkRequest buildRequest(const QUrl& url, const QString& method, const std::optional<QString>& token,
        std::optional<qint64> bodySize, std::chrono::milliseconds timeout);

    // Redirects followed for one call before it fails.
    inline constexpr int maxRedirects = 20;
    // The method of the request a redirect leads to, as browsers do: 303 (and 301 or 302 after a
    // POST) go on as a GET without the body, 307 and 308 resend the same request. Nothing when
    // `status` is no redirect.
    std::optional<QString> redirectMethod(qint64 status, const QString& method);

    // What the network layer reported about one attempt.
    struct ReplyFacts {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;
        std::optional<qint64> status; // the HTTP status, when one arrived
        bool refusedRedirect = false;
    };
    // An attempt that ended without a status to classify: the end of its log line and its error.
    struct ExchangeFailure {
        QString logSuffix;
        APIError error;
    };
    // Nothing when the attempt has a status for classifyStatus.
    std::optional<ExchangeFailure> exchangeFailure(
        const ReplyFacts& facts, bool networkDown, std::chrono::milliseconds timeout);

    // What an answered attempt leads to.
    struct StatusOutcome {
        enum class Step { succeed, retry, forgetToken, fail };
        Step step;
        std::optional<APIError> error; // for forgetToken and fail
    };
    StatusOutcome classifyStatus(qint64 status, bool isRetry, const QByteArray& body, const QByteArray& retryAfter);

    // The log line of an answered attempt; a failure status adds the masked start of the body.
    QString exchangeLine(const QString& description, qint64 status, qint64 milliseconds, const QByteArray& body);

} // namespace detail

// The one client of the backend's JSON API. Every call runs the same pipeline: URL under the
// base URL, bearer token, JSON body, one log line per attempt, and the reply decoded into its
// record or turned into an APIError (the only exception any operation throws). A refused
// request is retried once; a second refusal makes the token provider forget the token.
// Each attempt writes one line to the log file under "api", with failure bodies masked.
//
// Lives on the main thread; requests interleave at their awaits, so several are in flight.
class APIClient : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultTimeout { 20000 };
    static constexpr qsizetype batchSize = 12;

    // `tokens`, `session` and `log` (when set) must outlive the client; the coordinator passes the log
    // file it owns.
    APIClient(
        QUrl baseURL, TokenProviding* tokens, QNetworkAccessManager* session, LogFile* log, QObject* parent = nullptr);
    ~APIClient() override;

    const QUrl& baseURL() const { return m_baseURL; }

    // The transport's idle timeout: no data for this long fails the request.
    std::chrono::milliseconds timeout() const { return m_timeout; }
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Generic operations. Paths are relative ("v1/me"); bodies are records with toJson() or JSON values.
    // Not coroutines themselves: a body becomes JSON before they return, and `request` owns the rest.
    template <class Reply> QCoro::Task<Reply> get(QString path, QList<QueryItem> query = {})
    {
        return request<Reply>(std::move(path), QStringLiteral("GET"), std::move(query), std::nullopt);
    }
    template <class Reply, class Body> QCoro::Task<Reply> post(QString path, const Body& body)
    {
        return request<Reply>(std::move(path), QStringLiteral("POST"), {}, detail::bodyJson(body));
    }
    // DELETE; `delete` itself is a C++ keyword.
    template <class Reply> QCoro::Task<Reply> del(QString path)
    {
        return request<Reply>(std::move(path), QStringLiteral("DELETE"), {}, std::nullopt);
    }
    template <class Reply, class Body> QCoro::Task<Reply> put(QString path, const Body& body)
    {
        return request<Reply>(std::move(path), QStringLiteral("PUT"), {}, detail::bodyJson(body));
    }
    template <class Reply, class Body> QCoro::Task<Reply> patch(QString path, const Body& body)
    {
        return request<Reply>(std::move(path), QStringLiteral("PATCH"), {}, detail::bodyJson(body));
    }
    template <class Reply>
    QCoro::Task<Reply> request(
        QString path, QString method, QList<QueryItem> query, std::optional<QJsonValue> body, bool isRetry = false)
    {
        const QByteArray reply
            = co_await send(std::move(path), std::move(method), std::move(query), std::move(body), isRetry);
        co_return detail::decodeReply<Reply>(reply);
    }

    // Endpoints.
    QCoro::Task<ConnectorCatalogue> fetchCatalogue();
    QCoro::Task<ConnectLink> startConnect(QString connectorId);
    QCoro::Task<ConnectStatus> connectStatus(QString connectorId);
    // Sent in sequential chunks of 12; the first failing chunk fails the whole call.
    QCoro::Task<QList<MetricResult>> queryBatch(QList<MetricQueryRequest> requests);
    QCoro::Task<MetricResult> query(QString integrationId, QString metric, Granularity granularity, TimeRange range,
        bool series, QMap<QString, QString> params);
    QCoro::Task<QList<Integration>> integrations();
    QCoro::Task<Integration> renameIntegration(QString integrationId, QString label);
    QCoro::Task<bool> deleteIntegration(QString integrationId);
    QCoro::Task<MeResponse> me();
    QCoro::Task<bool> revokeDevice();
    // "limit" always; "since", "before" and "integrationId" only when given.
    QCoro::Task<AlertFeedPage> alertPage(
        std::optional<qint64> since, std::optional<qint64> before, std::optional<QString> integrationId, qint64 limit);
    QCoro::Task<AlertCursor> alertCursor();
    QCoro::Task<AlertUnreadResponse> markReadUpToSeq(qint64 seq);
    QCoro::Task<AlertUnreadResponse> markReadIds(QList<QString> ids);
    QCoro::Task<AlertSettings> alertSettings();
    QCoro::Task<AlertSettings> saveAlertSettings(AlertSettings settings);

protected:
    // The pipeline: the body of a 2xx reply, or an APIError.
    virtual QCoro::Task<QByteArray> send(
        QString path, QString method, QList<QueryItem> query, std::optional<QJsonValue> body, bool isRetry);

private:
    QCoro::Task<std::optional<QString>> currentToken();
    QNetworkReply* start(const QNetworkRequest& request, const QString& method, const QByteArray& body);
    void writeLog(const QString& message);

    QUrl m_baseURL;
    TokenProviding* m_tokens;
    QPointer<QNetworkAccessManager> m_session;
    QPointer<LogFile> m_log;
    std::chrono::milliseconds m_timeout = defaultTimeout;
    QSet<QNetworkReply*> m_replies;
    bool m_stopping = false;
};

} // namespace bl
