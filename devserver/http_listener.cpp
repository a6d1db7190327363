/*
 * Bridges Qt's HTTP server to a single handler function that works on plain request and reply
 * values. Each parsed request goes through toRequest into an HttpRequest, and the handler gets it
 * together with an HttpExchange wrapping the client's socket. The handler answers through that
 * exchange, either with respond, which writes the status line, headers and body by hand, or with
 * drop, which cuts the connection. An exception leaving the handler becomes a logged or plain 500
 * reply. Listening is bound to the IPv4 loopback address.
 */
#include "devserver/http_listener.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QTcpSocket>
#include <QUrlQuery>

#include <exception>

using namespace Qt::StringLiterals;

namespace bl::dev {

// Messages below warning level are off unless logging rules enable them.
Q_LOGGING_CATEGORY(lcDevServer, "brightledger.devserver", QtWarningMsg)

namespace {

    QByteArray methodName(QHttpServerRequest::Method method)
    {
        switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Head:
            return "HEAD";
        case QHttpServerRequest::Method::Options:
            return "OPTIONS";
        case QHttpServerRequest::Method::Patch:
            return "PATCH";
        case QHttpServerRequest::Method::Connect:
            return "CONNECT";
        case QHttpServerRequest::Method::Trace:
            return "TRACE";
        default:
            return "UNKNOWN";
        }
    }

    // Splits the path while it is still percent-encoded and decodes each segment afterwards, so an
    // encoded slash does not create an extra segment. "/v1/a%2Fb" gives the segments "v1" and
    // "a/b", while the joined path reads "v1/a/b"; use segments where that difference matters.
    HttpRequest toRequest(const QHttpServerRequest& in)
    {
        HttpRequest out;
        const QUrl url = in.url();
        out.method = methodName(in.method());
        const QString encodedPath = url.path(QUrl::FullyEncoded);
        out.rawTarget = encodedPath.toUtf8();
        if (url.hasQuery())
            out.rawTarget += '?' + url.query(QUrl::FullyEncoded).toUtf8();
        QStringList encodedSegments = encodedPath.split(u'/');
        // The leading slash yields an empty first piece, which is removed so that paths start
        // without a slash. "/" leaves one empty segment and thus an empty path.
        if (!encodedSegments.isEmpty() && encodedSegments.first().isEmpty())
            encodedSegments.removeFirst();
        for (const QString& segment : encodedSegments)
            out.segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));
        out.path = out.segments.join(u'/');
        const QUrlQuery query(url);
        // Pairs keep their order and repeated names stay in the list.
        for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
            out.query.append({ name, value });
        out.headers = in.headers();
        out.body = in.body();
        return out;
    }

    // Header values come from scripts too: a line break would split the reply.
    QByteArray headerSafe(QByteArray value)
    {
        value.replace('\r', ' ');
        value.replace('\n', ' ');
        return value;
    }

} // namespace

// Returns the first match, ignoring case. An absent header and one with an empty value both come
// back empty; hasHeader tells them apart.
QByteArray HttpRequest::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool HttpRequest::hasHeader(QByteArrayView name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Names match case-sensitively and the first of several equal names wins. nullopt means absent,
// whereas "?a=" yields an empty string for "a".
std::optional<QString> HttpRequest::queryValue(QStringView name) const
{
    for (const auto& [key, value] : query) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

HttpExchange::HttpExchange(QTcpSocket* socket)
    : m_socket(socket)
{
}

bool HttpExchange::isOpen() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

// Does nothing once the client has disconnected, which can happen before a delayed answer is due.
void HttpExchange::respond(const HttpResponse& response) const
{
    if (!isOpen())
        return;
    // 1xx, 204 and 304 carry no body by definition; anything else is framed by its length.
    const bool bodyless = response.status < 200 || response.status == 204 || response.status == 304;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += headerSafe(name) + ": " + headerSafe(value) + "\r\n";
    // An empty body still gets "Content-Length: 0", so the client knows the reply is complete
    // without waiting for the connection to close.
    if (!bodyless)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "\r\n";
    if (!bodyless)
        out += response.body;
    m_socket->write(out);
}

// Aborting closes at once and discards unsent data, so the client sees a broken connection instead
// of a reply.
void HttpExchange::drop() const
{
    if (isOpen())
        m_socket->abort();
}

class HttpListener::Server : public QAbstractHttpServer {
public:
    explicit Server(Handler handler)
        : m_handler(std::move(handler))
    {
    }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        const HttpExchange exchange(socket);
        // Exceptions are stopped here because they must not travel through Qt's event loop.
        try {
            m_handler(toRequest(request), exchange);
        } catch (const std::exception& error) {
            qCWarning(lcDevServer) << "request failed:" << error.what();
            exchange.respond({ 500, { { "Content-Type", "text/plain" } }, "internal error" });
        } catch (...) {
            exchange.respond({ 500, { { "Content-Type", "text/plain" } }, "internal error" });
        }
        // True tells the base class the request was taken, even if the handler has not answered
        // yet; false would lead to missingHandler.
        return true;
    }

    void missingHandler(const QHttpServerRequest&, QTcpSocket* socket) override
    {
        HttpExchange(socket).respond({ 404, {}, {} });
    }

private:
    Handler m_handler;
};

HttpListener::HttpListener(Handler handler, QObject* parent)
    : QObject(parent)
    , m_server(std::make_unique<Server>(std::move(handler)))
{
}

// Defaulted here because Server must be a complete type where its owner destroys it.
HttpListener::~HttpListener() = default;

bool HttpListener::listen(quint16 port)
{
    // The result is the port actually bound, so passing 0 stores the one the system picked; a
    // result of 0 means binding failed.
    m_port = m_server->listen(QHostAddress::LocalHost, port);
    return m_port != 0;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    // Unlisted codes still form a valid status line, such as "HTTP/1.1 418 Status".
    default:
        return "Status";
    }
}

} // namespace bl::dev
