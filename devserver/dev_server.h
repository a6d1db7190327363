#pragma once

#include "devserver/dev_backend.h"
#include "devserver/http_listener.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace bl::dev {

// A request the server received, for tests to assert on.
struct RecordedRequest : HttpRequest {
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// How a test wants one route answered instead of (or before) the server's own answer.
struct ScriptedAnswer {
    std::optional<int> status; // absent: the server's own answer, after the delay
    QByteArray body;
    QByteArray contentType = "application/json";
    std::optional<QByteArray> retryAfter; // the Retry-After header, sent as given
    HeaderList headers;
    std::chrono::milliseconds delay { 0 };
    bool drop = false; // close the connection without answering (after the delay)
    int times = 1; // how many requests it answers; 0 or less: every request from now on

    static ScriptedAnswer reply(int status, QByteArray body = {});
    static ScriptedAnswer reply(int status, const QJsonObject& body);
    static ScriptedAnswer problem(int status, const QString& code, const QString& message);
    // Note: QNetworkAccessManager resends a GET once when its connection closes without an
    // answer, so a client sees that failure only from a second drop: use repeated(2) or sticky().
    // The API client never lets Qt resend its other requests.
    static ScriptedAnswer dropConnection();
    static ScriptedAnswer delayed(std::chrono::milliseconds delay); // the own answer, late

    ScriptedAnswer withRetryAfter(QByteArray value) const;
    ScriptedAnswer withDelay(std::chrono::milliseconds value) const;
    ScriptedAnswer withHeader(QByteArray name, QByteArray value) const;
    ScriptedAnswer withContentType(QByteArray value) const;
    ScriptedAnswer repeated(int count) const;
    ScriptedAnswer sticky() const { return repeated(0); }
};

struct DevServerOptions {
    quint64 seed = 1;
    // The instant the made-up data is anchored at; invalid: now, to the whole minute.
    QDateTime anchor;
};

// The local stand-in of the backend: every endpoint the client calls, the browser pages of
// sign-in and connecting, the notification feed and the update feed, on 127.0.0.1 only.
// It runs on the thread (and event loop) that made it.
class DevServer : public QObject {
    Q_OBJECT
public:
    explicit DevServer(DevServerOptions options = {}, QObject* parent = nullptr);
    ~DevServer() override;

    // Port 0 picks a free port. False when the port cannot be bound.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QUrl baseUrl() const; // http://127.0.0.1:<port>/
    QUrl url(const QString& path) const; // a path relative to baseUrl, e.g. "v1/me"

    // Scripting: answers are queued per route (method and path without the leading slash; an
    // empty method matches any, a path ending in "*" matches by prefix) and used in order.
    void script(const QString& method, const QString& path, const ScriptedAnswer& answer);
    void clearScripts();

    // The last `recordedLimit` requests received, in order (the control routes under "__dev/"
    // aside): a server left running keeps a bounded window, not every request for ever.
    static constexpr qsizetype recordedLimit = 1000;
    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QString& method, const QString& path) const;
    void clearRequests() { m_requests.clear(); }

    // Tokens and sign-in, as the code exchange would do them.
    QString issueToken(const QString& label = QStringLiteral("test device"));
    void acceptToken(const QString& token);
    // Approves a sign-in as the browser page does and returns the application's callback URL.
    QUrl approveSignIn(const QString& challenge, const QString& state);

    // The made-up data and its state, for tests that shape or inspect it.
    DevBackend& backend() { return *m_backend; }
    const DevBackend& backend() const { return *m_backend; }

signals:
    void requestReceived(const bl::dev::RecordedRequest& request);

private:
    struct Script {
        QString method;
        QString path;
        ScriptedAnswer answer;
        int remaining;
    };
    struct Route;

    void handle(const HttpRequest& request, const HttpExchange& exchange);
    HttpResponse dispatch(const HttpRequest& request);
    HttpResponse control(const HttpRequest& request);
    std::optional<ScriptedAnswer> takeScript(const HttpRequest& request);
    void play(const ScriptedAnswer& answer, const HttpRequest& request, const HttpExchange& exchange);
    bool authorized(const HttpRequest& request) const;
    void buildRoutes();

    DevServerOptions m_options;
    std::unique_ptr<DevBackend> m_backend;
    std::unique_ptr<HttpListener> m_listener;
    std::vector<Route> m_routes;
    QList<Script> m_scripts;
    QList<RecordedRequest> m_requests;
};

} // namespace bl::dev
