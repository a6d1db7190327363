// The proxy's loopback port, for a run confined by the kernel: requests that show the secret, and
// the connections they claim.
#include "core/stores/log.h"
#include "runtime/confinement/network_proxy.h"
#include "runtime/confinement/network_proxy_parts.h"

#include <QRandomGenerator>
#include <QTcpServer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    using namespace proxy;

    // Connections taken from the backlog before they show the secret or are claimed: each costs a
    // descriptor, and more wait in the kernel's backlog, which costs none here.
    constexpr qsizetype kMaxArrivals = 8;

    // In a time that does not depend on where the two differ.
    bool sameBytes(const QByteArray& shown, const QByteArray& expected)
    {
        if (shown.size() != expected.size())
            return false;
        unsigned char difference = 0;
        for (qsizetype i = 0; i < shown.size(); ++i)
            difference |= static_cast<unsigned char>(shown[i] ^ expected[i]);
        return difference == 0;
    }

} // namespace

bool NetworkProxy::listenOnLoopback()
{
    if (!m_port) {
        m_port = new QTcpServer(this);
        m_port->setMaxPendingConnections(int(kMaxArrivals));
        connect(m_port, &QTcpServer::newConnection, this, &NetworkProxy::acceptOnPort);
        quint32 words[8];
        QRandomGenerator::system()->fillRange(words);
        m_secret = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
    }
    if (m_port->isListening() || m_port->listen(QHostAddress::LocalHost, 0))
        return true;
    qCWarning(Log::plugins()).noquote() << "the run's network proxy cannot listen on loopback:"
                                        << m_port->errorString();
    return false;
}

quint16 NetworkProxy::loopbackPort() const { return m_port ? m_port->serverPort() : 0; }

void NetworkProxy::acceptOnPort()
{
    while (m_arrivals.size() < kMaxArrivals) {
        QTcpSocket* socket = m_port->nextPendingConnection();
        if (!socket)
            break;
        socket->setReadBufferSize(kHighWater); // what arrives before its claim, within a bound
        auto* arrival = new Arrival { socket, socket->peerPort(), new QObject(socket) };
        m_arrivals << arrival;
        QTimer::singleShot(m_limits.handshake, arrival->guard, [this, arrival] { dropArrival(arrival); });
        connect(socket, &QIODevice::readyRead, arrival->guard, [this, arrival] { inspect(arrival); });
        const auto waiting = std::ranges::find_if(m_tunnels,
            [arrival](const Tunnel* tunnel) { return tunnel->claimedPort == arrival->peerPort && !tunnel->client; });
        if (waiting != m_tunnels.end())
            claim(*waiting, arrival);
        else
            inspect(arrival);
    }
    if (m_arrivals.size() >= kMaxArrivals)
        m_port->pauseAccepting(); // until one is placed
}

void NetworkProxy::placed(Arrival* arrival)
{
    m_arrivals.removeOne(arrival);
    delete arrival->guard;
    delete arrival;
    m_port->resumeAccepting();
    if (m_port->hasPendingConnections())
        QMetaObject::invokeMethod(this, &NetworkProxy::acceptOnPort, Qt::QueuedConnection);
}

void NetworkProxy::inspect(Arrival* arrival)
{
    QTcpSocket* socket = arrival->socket;
    const qsizetype shown = m_secret.size() + 1;
    if (arrival->notRequest || socket->bytesAvailable() < shown)
        return;
    if (!sameBytes(socket->peek(shown), m_secret + '\n')) {
        arrival->notRequest = true; // the app's own bytes, kept for its claim
        return;
    }
    socket->skip(shown);
    placed(arrival);
    adopt(socket, true);
}

void NetworkProxy::dropArrival(Arrival* arrival)
{
    QTcpSocket* socket = arrival->socket;
    placed(arrival);
    socket->abort();
    socket->deleteLater();
}

void NetworkProxy::readClaim(Tunnel* tunnel)
{
    if (tunnel->client || tunnel->claimedPort != 0)
        return; // claimed, or waiting for its connection
    QIODevice* control = tunnel->control;
    if (!control->canReadLine()) {
        if (control->bytesAvailable() > kMaxRequest)
            refuseClaim(tunnel, u"the claim is not one line"_s);
        return;
    }
    const QStringList parts = QString::fromUtf8(control->readLine(kMaxRequest + 1)).trimmed().split(u' ');
    bool isNumber = false;
    const int port = parts.value(1).toInt(&isNumber);
    if (parts.size() != 2 || parts[0] != u"claim"_s || !isNumber || port < 1 || port > 65535) {
        refuseClaim(tunnel, u"the claim is not \"claim <port>\""_s);
        return;
    }
    tunnel->claimedPort = port;
    const auto arrived
        = std::ranges::find_if(m_arrivals, [port](const Arrival* arrival) { return arrival->peerPort == port; });
    if (arrived != m_arrivals.end()) {
        claim(tunnel, *arrived);
        return;
    }
    // Its connection may not have been taken from the backlog yet.
    QTimer::singleShot(m_limits.handshake, tunnel->guard, [this, tunnel, port] {
        if (!tunnel->client)
            refuseClaim(tunnel, u"no connection came from port "_s + QString::number(port));
    });
}

void NetworkProxy::claim(Tunnel* tunnel, Arrival* arrival)
{
    QTcpSocket* client = arrival->socket;
    placed(arrival);
    attach(tunnel, client);
    tunnel->control->write("ok\n");
    hangUp(tunnel->control);
    tunnel->relaying = true;
    relay(tunnel);
    if (tunnel->client->bytesAvailable() == 0 && client->state() == QAbstractSocket::UnconnectedState)
        clientEnded(tunnel); // gone before its claim
}

void NetworkProxy::refuseClaim(Tunnel* tunnel, const QString& text)
{
    tunnel->claimedPort = -1;
    if (tunnel->upstream) {
        tunnel->upstream->disconnect(this);
        tunnel->upstream->abort();
    }
    tunnel->control->write(u"error EPROTO %1\n"_s.arg(text).toUtf8());
    hangUp(tunnel->control); // the tunnel closes when it has gone
}

} // namespace bl
