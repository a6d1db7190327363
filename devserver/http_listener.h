#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace bl::dev {

Q_DECLARE_LOGGING_CATEGORY(lcDevServer)

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as it came off the wire. `path` has no leading slash and is split into
// percent-decoded segments, so an id holding an encoded "/" stays one segment.
struct HttpRequest {
    QByteArray method;
    QString path;
    QStringList segments;
    QList<QPair<QString, QString>> query; // decoded, in the order sent
    QByteArray rawTarget; // the request target exactly as encoded by the client
    HeaderList headers; // as sent, names in their own letter case
    QByteArray body;

    // The first header of that name, compared without regard to case; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    std::optional<QString> queryValue(QStringView name) const;
};

struct HttpResponse {
    int status = 200;
    HeaderList headers;
    QByteArray body;
};

// The answering end of one request. It holds the connection weakly: a client that went away
// before the answer is simply not answered.
class HttpExchange {
public:
    explicit HttpExchange(QTcpSocket* socket);

    void respond(const HttpResponse& response) const;
    // Closes the connection without answering, as a crashed or unreachable backend would.
    void drop() const;
    bool isOpen() const;

private:
    QPointer<QTcpSocket> m_socket;
};

// Our wrapper over QtHttpServer (a technical preview in Qt 6.4): Qt parses requests, we write
// the answers ourselves, so status, headers, timing and dropped connections are fully ours.
// Listens on the loopback interface only.
class HttpListener : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest&, const HttpExchange&)>;

    explicit HttpListener(Handler handler, QObject* parent = nullptr);
    ~HttpListener() override;

    // 0 picks a free port. False when the port cannot be bound.
    bool listen(quint16 port);
    quint16 port() const { return m_port; }

private:
    class Server;
    std::unique_ptr<Server> m_server;
    quint16 m_port = 0;
};

QByteArray reasonPhrase(int status);

} // namespace bl::dev
