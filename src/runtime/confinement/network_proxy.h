#pragma once

#include "base/clock.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace bl {

// One connection a sandboxed run asked its proxy for.
struct NetworkCall {
    enum class Outcome { connected, refused, failed };

    QString host;
    int port = 0;
    Outcome outcome = Outcome::refused;
    QString failure; // why it failed: "ECONNREFUSED", "ENOTFOUND"…
    qint64 bytesSent = 0; // to the host
    qint64 bytesReceived = 0;
    double ms = 0; // from the request to the end of the connection, or to now while it is open

    bool operator==(const NetworkCall&) const = default;

    // "api.example.com:443 connected 312B out 5120B in 143ms", "evil.test:443 refused",
    // "api.example.com:443 failed ECONNREFUSED 3ms".
    QString logLine() const;
};

// A sandboxed run's only way out: a local socket in the run's private folder, bound into its
// sandbox. Each connection asks with one line "<host> <port>" and is answered "ok" (and then
// relayed both ways) or "error <code> <text>". Only the allowed hosts (by name, letter case and a
// final dot aside) are reached, on ports 1 to 65535; names are resolved here, outside the sandbox.
// Every request is recorded. Destroying the proxy ends every connection, so the run's deadline
// holds for them.
class NetworkProxy : public QObject {
public:
    NetworkProxy(QStringList allowedHosts, Clock& clock, QObject* parent = nullptr);
    ~NetworkProxy() override;

    // Listens on `socketPath`, a file in a folder only the user can enter. False when it cannot.
    bool listen(const QString& socketPath);

    // Every request so far, in order; open connections with their figures so far.
    QList<NetworkCall> calls() const;

    // "api.example.com" as the runner script compares names: lower case, without brackets or a
    // final dot.
    static QString normalisedHost(const QString& host);

private:
    struct Tunnel;

    void accept();
    void readRequest(Tunnel* tunnel);
    void open(Tunnel* tunnel, const QString& host, int port);
    void refuse(Tunnel* tunnel, const QString& code, const QString& text, NetworkCall::Outcome outcome);
    void relay(Tunnel* tunnel);
    void close(Tunnel* tunnel);
    void settle(Tunnel* tunnel);

    QSet<QString> m_allowed;
    Clock* m_clock;
    QLocalServer* m_server;
    QList<NetworkCall> m_calls;
    QList<Tunnel*> m_tunnels;
    bool m_stopping = false;
};

} // namespace bl
