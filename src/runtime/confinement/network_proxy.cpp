/*
 * Lets an app reach only the hosts its manifest allows, through a local socket on which it asks
 * with one line of text. A request passes from readRequest through open and resolved to
 * connectNext, which tries the permitted addresses in turn; relay then copies bytes both ways
 * until one side ends. The state of a request lives in a Tunnel, which close takes out of the list
 * and frees, while its record in m_calls stays behind for the log. Everything runs from socket and
 * timer signals, so handlers must expect that either end has already gone.
 */
#include "runtime/confinement/network_proxy.h"

#include "core/stores/log.h"
#include "runtime/confinement/host_lookups.h"
#include "runtime/confinement/network_proxy_parts.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QNetworkInterface>
#include <QPointer>
#include <QTcpServer>

#include <algorithm>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    using namespace proxy;

    constexpr qsizetype kMaxHostLength = 255;

    // `name` as an address, when it is written as one: "2130706433" or "127.1" are names here, as
    // they are to the manifest's reader, whatever getaddrinfo makes of them.
    std::optional<QHostAddress> literalAddress(const QString& name)
    {
        const QHostAddress address(name);
        if (address.isNull() || (address.protocol() == QAbstractSocket::IPv4Protocol && address.toString() != name))
            return std::nullopt;
        return address;
    }

    bool sameAddress(const QHostAddress& a, const QHostAddress& b)
    {
        return a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
    }

    QString failureCode(QAbstractSocket::SocketError error)
    {
        switch (error) {
        case QAbstractSocket::HostNotFoundError:
            return u"ENOTFOUND"_s;
        case QAbstractSocket::ConnectionRefusedError:
            return u"ECONNREFUSED"_s;
        case QAbstractSocket::SocketTimeoutError:
            return u"ETIMEDOUT"_s;
        case QAbstractSocket::NetworkError:
            return u"ENETUNREACH"_s;
        case QAbstractSocket::RemoteHostClosedError:
            return u"ECONNRESET"_s;
        case QAbstractSocket::SocketAccessError:
            return u"EACCES"_s;
        default:
            return u"EIO"_s;
        }
    }

    // Moves what `from` holds to `to` while `to` keeps up; everything once `from` has ended.
    void pump(QIODevice* from, QIODevice* to, qint64& counter, bool all = false)
    {
        // The high-water check is the back-pressure: when `to` is slow, bytes stay in `from`,
        // whose read buffer is limited, and so its sender is slowed too. The bytesWritten handlers
        // call pump again once there is room. `all` skips the check for a last flush, when no
        // later signal from `from` would bring the rest.
        while (from->bytesAvailable() > 0 && (all || to->bytesToWrite() < kHighWater)) {
            const QByteArray chunk = from->read(kChunk);
            if (chunk.isEmpty())
                break;
            to->write(chunk);
            counter += chunk.size();
        }
    }

} // namespace

QString NetworkCall::logLine() const
{
    const QString target = host + u':' + QString::number(port);
    const QString time = QString::number(qint64(ms)) + u"ms"_s;
    // A connected call gives, for example, "example.org:443 connected 120B out 4096B in 35ms". A
    // refused one carries no time and no code.
    switch (outcome) {
    case Outcome::connected:
        return target + u" connected "_s + QString::number(bytesSent) + u"B out "_s + QString::number(bytesReceived)
            + u"B in "_s + time;
    case Outcome::failed:
        return target + u" failed "_s + failure + u' ' + time;
    case Outcome::refused:
        break;
    }
    return target + u" refused"_s;
}

NetworkProxy::NetworkProxy(QStringList allowedHosts, Clock& clock, QObject* parent)
    : NetworkProxy(std::move(allowedHosts), clock, Limits {}, parent)
{
}

NetworkProxy::NetworkProxy(QStringList allowedHosts, Clock& clock, Limits limits, QObject* parent)
    : QObject(parent)
    , m_clock(&clock)
    , m_limits(limits)
    , m_server(new QLocalServer(this))
    , m_lookups(new HostLookups({ limits.lookups, limits.lookupTimeout }, this))
{
    // Entries are normalised like the requests, or the two would not match. Those written as
    // addresses are also kept as addresses, so that mayReach can compare them by value with what a
    // name resolves to.
    for (const QString& host : allowedHosts) {
        const QString name = normalisedHost(host);
        m_allowed.insert(name);
        if (const std::optional<QHostAddress> address = literalAddress(name))
            m_allowedAddresses << *address;
    }
    // Takes effect when the socket is created, so it has to come before listen.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &NetworkProxy::accept);
}

NetworkProxy::~NetworkProxy()
{
    // Makes close return at once, so nothing can change the list or free a tunnel while the loop
    // below walks it.
    m_stopping = true;
    for (Tunnel* tunnel : std::as_const(m_tunnels)) {
        for (QIODevice* socket : { tunnel->control, tunnel->client, static_cast<QIODevice*>(tunnel->upstream) }) {
            if (socket) {
                socket->disconnect(this);
                abortSocket(socket);
            }
        }
        delete tunnel;
    }
    m_tunnels.clear();
    for (Arrival* arrival : std::as_const(m_arrivals)) {
        arrival->socket->disconnect(this);
        arrival->socket->abort();
        delete arrival;
    }
    m_arrivals.clear();
    m_server->close();
    if (m_port)
        m_port->close();
}

QString NetworkProxy::normalisedHost(const QString& host)
{
    QString name = host.toLower();
    // "[::1]" becomes "::1", and "Example.ORG." becomes "example.org", so the spellings of one
    // host meet in the same entry.
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    if (name.endsWith(u'.'))
        name.chop(1);
    return name;
}

bool NetworkProxy::isLocalAddress(const QHostAddress& given)
{
    bool isV4 = false;
    const quint32 v4 = given.toIPv4Address(&isV4); // mapped ones too
    if (isV4) {
        const QHostAddress address(v4);
        for (const auto& [network, bits] : { std::pair { "0.0.0.0", 8 }, { "10.0.0.0", 8 }, { "100.64.0.0", 10 },
                 { "127.0.0.0", 8 }, { "169.254.0.0", 16 }, { "172.16.0.0", 12 }, { "192.168.0.0", 16 } }) {
            if (address.isInSubnet(QHostAddress(QString::fromLatin1(network)), bits))
                return true;
        }
        return false;
    }
    // A null address counts as local, so one that could not be read does not pass as public.
    if (given.isNull() || given.isLoopback() || given.isLinkLocal() || given == QHostAddress(QHostAddress::AnyIPv6))
        return true;
    return given.isInSubnet(QHostAddress(u"fc00::"_s), 7) || given.isInSubnet(QHostAddress(u"fec0::"_s), 10);
}

bool NetworkProxy::listen(const QString& socketPath)
{
    if (m_server->listen(socketPath))
        return true;
    qCWarning(Log::plugins()).noquote() << "the run's network proxy cannot listen:" << m_server->errorString();
    return false;
}

QList<NetworkCall> NetworkProxy::calls() const
{
    QList<NetworkCall> calls = m_calls;
    const double now = double(m_clock->elapsed().count());
    for (const Tunnel* tunnel : m_tunnels) {
        // The time of a call is otherwise written when it settles. For one still relaying it is
        // worked out here, in the returned copy only: started at 2000 and asked at 5500, it shows
        // 3500 ms.
        if (tunnel->call >= 0 && tunnel->relaying)
            calls[tunnel->call].ms = now - double(tunnel->started.count());
    }
    return calls;
}

void NetworkProxy::accept()
{
    // Several connections may be pending by the time the signal is handled, so all of them are
    // taken.
    while (QLocalSocket* client = m_server->nextPendingConnection()) {
        client->setReadBufferSize(kHighWater);
        adopt(client, false);
    }
}

void NetworkProxy::adopt(QIODevice* control, bool claims)
{
    if (m_tunnels.size() >= m_limits.maxOpen) {
        // Only the first connection turned away is logged; the count goes on without filling the
        // log.
        if (m_turnedAway++ == 0)
            qCWarning(Log::plugins()).noquote()
                << "network proxy: more than" << m_limits.maxOpen << "connections open at once; hanging up on more";
        abortSocket(control); // its descriptor goes now, not on the next turn of the event loop
        control->deleteLater();
        return;
    }
    auto* tunnel = new Tunnel;
    tunnel->control = control;
    tunnel->claims = claims;
    m_tunnels << tunnel;
    // Stands for the life of the tunnel in callbacks that may come late. close deletes it first,
    // which drops queued calls bound to it and clears the QPointers that look-up answers test
    // before they touch the tunnel.
    tunnel->guard = new QObject(control);
    tunnel->idle = new QTimer(control);
    tunnel->idle->setSingleShot(true);
    tunnel->idle->setInterval(int(m_limits.idle.count()));
    connect(tunnel->idle, &QTimer::timeout, tunnel->guard, [this, tunnel] {
        tunnel->idledOut = true;
        // The sockets are copied out because close frees the tunnel. They outlive that call, as
        // close leaves their deletion to the event loop, and are then aborted without waiting for
        // unsent data.
        QIODevice* asked = tunnel->control;
        QIODevice* app = tunnel->client;
        close(tunnel);
        abortSocket(asked);
        if (app && app != asked)
            abortSocket(app);
    });
    tunnel->idle->start();
    if (claims) {
        connect(control, &QIODevice::readyRead, this, [this, tunnel] {
            touch(tunnel);
            readRequest(tunnel);
        });
        // Once its connection is claimed, the request's own may go.
        onGone(control, this, [this, tunnel] {
            if (!tunnel->client)
                close(tunnel);
        });
    } else {
        attach(tunnel, control);
    }
    // Bytes that came before readyRead was connected would raise no signal of their own.
    if (control->bytesAvailable() > 0)
        readRequest(tunnel);
}

void NetworkProxy::attach(Tunnel* tunnel, QIODevice* client)
{
    tunnel->client = client;
    connect(client, &QIODevice::readyRead, this, [this, tunnel] {
        touch(tunnel);
        // Before relaying, bytes are a request only if they come on the control connection. On a
        // claimed connection they stay in the buffer until relay pumps them.
        if (!tunnel->relaying) {
            if (tunnel->client == tunnel->control)
                readRequest(tunnel);
        } else if (!tunnel->upstreamGone) {
            pump(tunnel->client, tunnel->upstream, m_calls[tunnel->call].bytesSent);
        }
    });
    // Bytes left in the upstream's buffer by a slow client may bring no further readyRead, so
    // progress in writing to the client has to draw them.
    connect(client, &QIODevice::bytesWritten, this, [this, tunnel] {
        touch(tunnel);
        if (tunnel->relaying)
            pump(tunnel->upstream, tunnel->client, m_calls[tunnel->call].bytesReceived);
    });
    onGone(client, this, [this, tunnel] { clientEnded(tunnel); });
}

void NetworkProxy::clientEnded(Tunnel* tunnel)
{
    tunnel->clientGone = true;
    // With no upstream left to deliver to, the tunnel can go at once. Otherwise the app's last
    // bytes are handed over first, and the upstream's own end then leads to upstreamEnded, which
    // closes the tunnel.
    if (!tunnel->relaying || tunnel->upstreamGone) {
        close(tunnel);
        return;
    }
    pump(tunnel->client, tunnel->upstream, m_calls[tunnel->call].bytesSent, true);
    tunnel->upstream->disconnectFromHost(); // after what is still to be written
}

void NetworkProxy::readRequest(Tunnel* tunnel)
{
    if (tunnel->asked) {
        if (tunnel->claims && tunnel->connected)
            readClaim(tunnel);
        return; // asked already: the answer is on its way
    }
    QIODevice* client = tunnel->control;
    if (!client->canReadLine()) {
        // Without a line end the buffer could fill for ever, so past kMaxRequest it is refused;
        // below that the rest is awaited.
        if (client->bytesAvailable() > kMaxRequest)
            refuse(tunnel, u"EPROTO"_s, u"the request is not one line"_s, NetworkCall::Outcome::refused);
        return;
    }
    const QString line = QString::fromUtf8(client->readLine(kMaxRequest + 1)).trimmed();
    // Two forms are taken: "lookup example.org" asks for addresses, and "example.org 443" for a
    // connection. Anything behind the line stays unread and becomes the first bytes relayed.
    const QStringList parts = line.split(u' ');
    tunnel->asked = true;
    if (parts.size() == 2 && parts.constFirst() == u"lookup"_s) {
        answerLookup(tunnel, normalisedHost(parts.constLast()).left(kMaxHostLength));
        return;
    }
    bool isNumber = false;
    // value gives an empty string for a part that is not there, so a line of one word reaches the
    // check below and is refused there.
    const int port = parts.value(1).toInt(&isNumber);
    const QString host = normalisedHost(parts.value(0)).left(kMaxHostLength);
    NetworkCall call;
    call.host = host;
    call.port = isNumber ? port : 0;
    // Recorded before the checks, so refused requests are listed too. The tunnel keeps an index
    // because appending may move the records; entries must therefore not be removed or reordered.
    m_calls << call;
    tunnel->call = m_calls.size() - 1;
    tunnel->started = m_clock->elapsed();
    if (parts.size() != 2 || host.isEmpty() || !isNumber || port < 1 || port > 65535)
        refuse(tunnel, u"EPROTO"_s, u"the request is not \"<host> <port>\""_s, NetworkCall::Outcome::refused);
    else if (!m_allowed.contains(host))
        refuse(tunnel, u"blocked"_s, host + u" is not in the allowedHosts of manifest.json"_s,
            NetworkCall::Outcome::refused);
    else
        open(tunnel, host);
}

void NetworkProxy::open(Tunnel* tunnel, const QString& host)
{
    if (const std::optional<QHostAddress> address = literalAddress(host)) {
        resolved(tunnel, host, { *address }, QString());
        return;
    }
    // Resolved once: the address checked is the address connected to. Never in Qt's shared look-up
    // pool, which the application's own requests need.
    tunnel->lookup = m_lookups->lookup(
        host, [this, tunnel, host, guard = QPointer(tunnel->guard)](const HostLookups::Answer& answer) {
            // Has to come before any use of `tunnel`, which is freed once the guard is gone.
            if (!guard)
                return; // closed: cancelled already
            tunnel->lookup = 0;
            resolved(tunnel, host, answer.addresses, answer.error);
        });
}

void NetworkProxy::answerLookup(Tunnel* tunnel, const QString& host)
{
    if (host.isEmpty() || !m_allowed.contains(host)) {
        refuse(tunnel, u"blocked"_s, host + u" is not in the allowedHosts of manifest.json"_s,
            NetworkCall::Outcome::refused);
        return;
    }
    const auto answer = [this, tunnel, host](const QList<QHostAddress>& addresses, const QString& error) {
        if (!error.isEmpty() || addresses.isEmpty()) {
            const QString code = error.isEmpty() ? u"ENOTFOUND"_s : error;
            refuse(tunnel, code, u"getaddrinfo "_s + code + u' ' + host, NetworkCall::Outcome::failed);
            return;
        }
        // The addresses a connection to the name may reach, and no other: the app learns nothing here
        // that it could not learn by connecting.
        std::optional<QList<QHostAddress>> own;
        QString reply = u"ok"_s;
        for (const QHostAddress& address : addresses) {
            if (!mayReach(host, address, own))
                continue;
            const bool isV4 = address.protocol() == QAbstractSocket::IPv4Protocol;
            reply += u' ' + address.toString() + (isV4 ? u" 4"_s : u" 6"_s);
        }
        if (reply == u"ok"_s) {
            refuse(tunnel, u"local"_s,
                host + u" leads to the local address "_s + addresses.constFirst().toString()
                    + u", which the allowedHosts of manifest.json do not name"_s,
                NetworkCall::Outcome::refused);
            return;
        }
        tunnel->control->write((reply + u'\n').toUtf8());
        hangUp(tunnel->control); // after the answer
    };
    if (const std::optional<QHostAddress> address = literalAddress(host)) {
        answer({ *address }, QString());
        return;
    }
    tunnel->lookup
        = m_lookups->lookup(host, [tunnel, answer, guard = QPointer(tunnel->guard)](const HostLookups::Answer& found) {
              if (!guard)
                  return; // closed: cancelled already
              tunnel->lookup = 0;
              answer(found.addresses, found.error);
          });
}

bool NetworkProxy::mayReach(
    const QString& host, const QHostAddress& address, std::optional<QList<QHostAddress>>& own) const
{
    // A public address that is not one of this machine's own needs no more than the host's place
    // in the list. `own` is filled on first need and kept by the caller, so the interfaces are
    // read at most once for one answer.
    if (!isLocalAddress(address)) {
        // Read for each connection, so that an address the machine gains counts.
        if (!own)
            own = QNetworkInterface::allAddresses();
        if (std::ranges::none_of(*own, [&address](const QHostAddress& mine) { return sameAddress(mine, address); }))
            return true;
    }
    if (host == u"localhost"_s)
        return address.isLoopback();
    return std::ranges::any_of(
        m_allowedAddresses, [&address](const QHostAddress& allowed) { return sameAddress(allowed, address); });
}

void NetworkProxy::resolved(
    Tunnel* tunnel, const QString& host, const QList<QHostAddress>& addresses, const QString& lookupError)
{
    const int port = m_calls[tunnel->call].port;
    if (!lookupError.isEmpty() || addresses.isEmpty()) {
        const QString code = lookupError.isEmpty() ? u"ENOTFOUND"_s : lookupError;
        refuse(tunnel, code, u"getaddrinfo "_s + code + u' ' + host, NetworkCall::Outcome::failed);
        return;
    }
    std::optional<QList<QHostAddress>> own;
    for (const QHostAddress& address : addresses) {
        if (mayReach(host, address, own))
            tunnel->candidates << address;
    }
    if (tunnel->candidates.isEmpty()) {
        refuse(tunnel, u"local"_s,
            host + u" leads to the local address "_s + addresses.constFirst().toString()
                + u", which the allowedHosts of manifest.json do not name"_s,
            NetworkCall::Outcome::refused);
        return;
    }
    auto* upstream = new QTcpSocket(tunnel->control);
    tunnel->upstream = upstream;
    upstream->setReadBufferSize(kHighWater);
    connect(upstream, &QTcpSocket::connected, this, [this, tunnel] {
        NetworkCall& call = m_calls[tunnel->call];
        call.outcome = NetworkCall::Outcome::connected;
        // Tells close that the outcome stands, so it does not turn the call into a failure.
        tunnel->decided = true;
        tunnel->connected = true;
        qCInfo(Log::plugins()).noquote() << "network proxy: connected to"
                                         << call.host + u':' + QString::number(call.port);
        // Written before any relaying starts, so the answer comes ahead of the host's own bytes.
        tunnel->control->write("ok\n");
        if (tunnel->claims) {
            readClaim(tunnel); // it may have come with the request
            return;
        }
        tunnel->relaying = true;
        relay(tunnel);
    });
    connect(upstream, &QTcpSocket::errorOccurred, this, [this, tunnel, host, port](QAbstractSocket::SocketError error) {
        if (tunnel->connected)
            return; // the end of a connection: disconnected follows, or is seen once claimed
        // Only the error of the last address tried is reported; earlier ones are passed over.
        if (!tunnel->candidates.isEmpty()) {
            connectNext(tunnel); // as a connection to a name tries each of its addresses
            return;
        }
        // The app reads, for example, "error ECONNREFUSED connect ECONNREFUSED example.org:443".
        const QString code = failureCode(error);
        refuse(tunnel, code, u"connect "_s + code + u' ' + host + u':' + QString::number(port),
            NetworkCall::Outcome::failed);
    });
    connectNext(tunnel);
}

void NetworkProxy::connectNext(Tunnel* tunnel)
{
    // The list must not be empty; both callers check that first.
    const QHostAddress address = tunnel->candidates.takeFirst();
    // Queued: the socket may be inside its own error signal.
    QMetaObject::invokeMethod(
        tunnel->guard,
        [upstream = tunnel->upstream, address, port = quint16(m_calls[tunnel->call].port)] {
            // Clears what the previous attempt left, so the same socket can be used for the next
            // address.
            upstream->abort();
            upstream->connectToHost(address, port);
        },
        Qt::QueuedConnection);
}

void NetworkProxy::touch(Tunnel* tunnel)
{
    // Starting a running timer restarts it, so the idle time counts from the last traffic in
    // either direction.
    if (tunnel->guard)
        tunnel->idle->start();
}

void NetworkProxy::relay(Tunnel* tunnel)
{
    QTcpSocket* upstream = tunnel->upstream;
    connect(upstream, &QTcpSocket::readyRead, this, [this, tunnel] {
        touch(tunnel);
        pump(tunnel->upstream, tunnel->client, m_calls[tunnel->call].bytesReceived);
    });
    connect(upstream, &QTcpSocket::bytesWritten, this, [this, tunnel] {
        touch(tunnel);
        if (!tunnel->clientGone)
            pump(tunnel->client, tunnel->upstream, m_calls[tunnel->call].bytesSent);
    });
    connect(upstream, &QTcpSocket::disconnected, this, [this, tunnel] { upstreamEnded(tunnel); });
    // Whatever the app sent behind its request, and the host before a claim.
    pump(tunnel->client, upstream, m_calls[tunnel->call].bytesSent);
    pump(upstream, tunnel->client, m_calls[tunnel->call].bytesReceived);
    // The host may have hung up before the claim, when nothing listened for disconnected. That
    // signal will not come again, so the end is handled here, after the pumps.
    if (upstream->state() == QAbstractSocket::UnconnectedState)
        upstreamEnded(tunnel);
}

void NetworkProxy::upstreamEnded(Tunnel* tunnel)
{
    // Set first, so that when the client ends in its turn, clientEnded closes the tunnel instead
    // of writing to an upstream that has gone.
    tunnel->upstreamGone = true;
    settle(tunnel);
    if (tunnel->clientGone) {
        close(tunnel);
        return;
    }
    pump(tunnel->upstream, tunnel->client, m_calls[tunnel->call].bytesReceived, true);
    hangUp(tunnel->client); // after what is still to be written
}

void NetworkProxy::refuse(Tunnel* tunnel, const QString& code, const QString& text, NetworkCall::Outcome outcome)
{
    // Look-ups, and lines too long to read, have no record, so they only get the answer. The
    // tunnel is not freed here; that follows when the control connection ends.
    if (tunnel->call >= 0) {
        NetworkCall& call = m_calls[tunnel->call];
        call.outcome = outcome;
        call.failure = outcome == NetworkCall::Outcome::failed ? code : QString();
        tunnel->decided = true;
        settle(tunnel);
        qCInfo(Log::plugins()).noquote() << "network proxy:" << call.logLine();
    }
    tunnel->control->write(u"error %1 %2\n"_s.arg(code, text).toUtf8());
    hangUp(tunnel->control); // after the answer
}

void NetworkProxy::settle(Tunnel* tunnel)
{
    if (tunnel->call >= 0)
        m_calls[tunnel->call].ms = double((m_clock->elapsed() - tunnel->started).count());
}

void NetworkProxy::close(Tunnel* tunnel)
{
    // Several signals can report the same end. The first call removes the tunnel; a later one
    // compares only the pointer, finds nothing and returns.
    if (m_stopping || !m_tunnels.removeOne(tunnel))
        return;
    delete std::exchange(tunnel->guard, nullptr);
    tunnel->idle->stop();
    if (tunnel->lookup)
        m_lookups->cancel(std::exchange(tunnel->lookup, 0));
    if (tunnel->call >= 0 && !tunnel->decided) {
        // Given up by the app while it was being looked up or connected: a failure, not a refusal.
        NetworkCall& call = m_calls[tunnel->call];
        call.outcome = NetworkCall::Outcome::failed;
        call.failure = tunnel->idledOut ? u"ETIMEDOUT"_s : u"ECONNABORTED"_s;
        tunnel->decided = true;
        settle(tunnel);
        qCInfo(Log::plugins()).noquote() << "network proxy:" << call.logLine();
    } else if (tunnel->connected && !tunnel->upstreamGone) {
        settle(tunnel);
    }
    // The handlers are cut off before the abort below, whose signals would otherwise re-enter them
    // with this tunnel.
    tunnel->control->disconnect(this);
    if (tunnel->upstream) {
        tunnel->upstream->disconnect(this);
        tunnel->upstream->abort();
    }
    if (tunnel->client && tunnel->client != tunnel->control) {
        tunnel->client->disconnect(this);
        tunnel->client->deleteLater();
        abortSocket(tunnel->control); // the claim's answer has gone, or no longer matters
    }
    tunnel->control->deleteLater(); // with its upstream: this may run inside one of its signals
    // Callers must not touch the tunnel after close returns.
    delete tunnel;
}

} // namespace bl
