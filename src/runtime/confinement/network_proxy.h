#pragma once

#include "base/clock.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class QIODevice;
class QLocalServer;
class QTcpServer;
class QTcpSocket;

namespace bl {

class HostLookups;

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
// relayed both ways) or "error <code> <text>"; "lookup <host>" asks for the host's addresses instead,
// answered "ok <address> <4|6> ..." with those a connection may reach. Only the allowed hosts (by name, letter case and
// a final dot aside) are reached, on ports 1 to 65535. A name is resolved here, outside the sandbox, once, by the
// proxy's own look-ups (HostLookups): the connection goes to the address checked. A loopback, private, link-local or
// unspecified address, or one of the machine's own interface addresses, is reached only when the manifest names that
// address itself, or for "localhost" when it is loopback, so an allowed name cannot lead to the user's local services.
// 0.0.0.0 and :: lead to loopback, as the kernel sends them. Every request is recorded. Destroying the proxy ends every
// connection and look-up, so the run's deadline holds for them.
//
// A run confined by the kernel without the sandbox reaches it on a loopback TCP port instead (see
// listenOnLoopback), the only port its kernel confinement lets it connect to. Anyone on the machine
// may connect there, so a connection is a request only when its first line is the run's secret;
// the same protocol follows. Once answered "ok", the request's connection says "claim <port>": the
// connection that the app's own socket made to the proxy's port from that local port is then
// relayed to the host (so TLS above it sees an ordinary socket), and the claim is answered "ok". A
// connection that shows neither the secret nor is claimed within `Limits::handshake` is closed.
class NetworkProxy : public QObject {
public:
    // What one run may hold of the application's descriptors: each open connection takes two.
    struct Limits {
        int maxOpen = 32; // connections open at once; more are hung up on unasked
        Milliseconds idle { 60000 }; // a connection with no traffic for this long is ended
        int lookups = 4; // name look-ups running at once
        Milliseconds lookupTimeout { 10000 }; // a look-up not answered by then fails with EAI_AGAIN
        Milliseconds handshake { 5000 }; // on the loopback port: to show the secret, or to be claimed
    };

    NetworkProxy(QStringList allowedHosts, Clock& clock, QObject* parent = nullptr);
    NetworkProxy(QStringList allowedHosts, Clock& clock, Limits limits, QObject* parent = nullptr);
    ~NetworkProxy() override;

    // Listens on `socketPath`, a file in a folder only the user can enter. False when it cannot.
    bool listen(const QString& socketPath);

    // Listens on an ephemeral port of 127.0.0.1 as well, for a run that shows `secret()`. False
    // when it cannot.
    bool listenOnLoopback();
    quint16 loopbackPort() const;
    // Random, made for each proxy; for the run alone, never logged.
    QByteArray secret() const { return m_secret; }

    // Every request so far, in order; open connections with their figures so far.
    QList<NetworkCall> calls() const;

    // Connections hung up on because `Limits::maxOpen` were open; only the first is logged.
    qsizetype turnedAway() const { return m_turnedAway; }

    // "api.example.com" as the runner script compares names: lower case, without brackets or a
    // final dot.
    static QString normalisedHost(const QString& host);

    // Loopback, private (IPv4 10/8, 172.16/12, 192.168/16, 100.64/10; IPv6 fc00::/7), link-local or
    // unspecified, IPv4 mapped into IPv6 included.
    static bool isLocalAddress(const QHostAddress& address);

private:
    struct Tunnel;
    struct Arrival;

    void accept();
    void adopt(QIODevice* control, bool claims);
    void attach(Tunnel* tunnel, QIODevice* client);
    void clientEnded(Tunnel* tunnel);
    void acceptOnPort();
    void inspect(Arrival* arrival);
    void placed(Arrival* arrival);
    void readClaim(Tunnel* tunnel);
    void claim(Tunnel* tunnel, Arrival* arrival);
    void dropArrival(Arrival* arrival);
    void refuseClaim(Tunnel* tunnel, const QString& text);
    void readRequest(Tunnel* tunnel);
    void open(Tunnel* tunnel, const QString& host);
    // "lookup <host>": the addresses a connection to `host` may reach, "ok <address> <4|6> ...".
    void answerLookup(Tunnel* tunnel, const QString& host);
    void resolved(Tunnel* tunnel, const QString& host, const QList<QHostAddress>& addresses, const QString& error);
    void connectNext(Tunnel* tunnel);
    // `own`: the machine's interface addresses, read at the first check that needs them.
    bool mayReach(const QString& host, const QHostAddress& address, std::optional<QList<QHostAddress>>& own) const;
    void touch(Tunnel* tunnel);
    void refuse(Tunnel* tunnel, const QString& code, const QString& text, NetworkCall::Outcome outcome);
    void relay(Tunnel* tunnel);
    void upstreamEnded(Tunnel* tunnel);
    void close(Tunnel* tunnel);
    void settle(Tunnel* tunnel);

    QSet<QString> m_allowed;
    QList<QHostAddress> m_allowedAddresses; // the allowed hosts that are addresses
    Clock* m_clock;
    Limits m_limits;
    qsizetype m_turnedAway = 0;
    QLocalServer* m_server;
    HostLookups* m_lookups;
    QList<NetworkCall> m_calls;
    QList<Tunnel*> m_tunnels;
    QTcpServer* m_port = nullptr;
    QByteArray m_secret;
    QList<Arrival*> m_arrivals; // connections to the loopback port not yet known as request or claimed
    bool m_stopping = false;
};

} // namespace bl
