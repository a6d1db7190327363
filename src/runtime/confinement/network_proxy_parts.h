#pragma once

// What the network proxy's two fronts share: its connections' state and how a socket of either
// kind is ended.
#include "runtime/confinement/network_proxy.h"

#include <QHostAddress>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QTimer>

namespace bl {

namespace proxy {

    inline constexpr qint64 kMaxRequest = 512;
    inline constexpr qint64 kChunk = 64 * 1024;
    // Bytes waiting to be written before the other side is read no further: a fast host and a slow
    // app keep no more than this here.
    inline constexpr qint64 kHighWater = 4 * kChunk;

    inline void abortSocket(QIODevice* socket)
    {
        if (auto* local = qobject_cast<QLocalSocket*>(socket))
            local->abort();
        else if (auto* tcp = qobject_cast<QAbstractSocket*>(socket))
            tcp->abort();
    }

    // Closes `socket` once what is still to be written has gone.
    inline void hangUp(QIODevice* socket)
    {
        if (auto* local = qobject_cast<QLocalSocket*>(socket))
            local->disconnectFromServer();
        else if (auto* tcp = qobject_cast<QAbstractSocket*>(socket))
            tcp->disconnectFromHost();
    }

    template <typename Slot> void onGone(QIODevice* socket, QObject* context, Slot slot)
    {
        if (auto* local = qobject_cast<QLocalSocket*>(socket))
            QObject::connect(local, &QLocalSocket::disconnected, context, std::move(slot));
        else if (auto* tcp = qobject_cast<QAbstractSocket*>(socket))
            QObject::connect(tcp, &QAbstractSocket::disconnected, context, std::move(slot));
    }

} // namespace proxy

struct NetworkProxy::Tunnel {
    QIODevice* control = nullptr; // where the request is read and answered
    // The app's bytes: the control connection itself on the local socket, the claimed connection on
    // the loopback port.
    QIODevice* client = nullptr;
    QTcpSocket* upstream = nullptr; // a child of control
    QTimer* idle = nullptr; // a child of control
    // A child of control, the receiver of everything that may arrive after the tunnel closed (the
    // look-up's answer, the idle timer, the next address's turn, the claim's wait): closing deletes
    // it first.
    QObject* guard = nullptr;
    qsizetype call = -1; // in m_calls, once asked
    Milliseconds started { 0 };
    QList<QHostAddress> candidates; // checked, still to try in order
    quint64 lookup = 0; // while the host is being looked up
    bool asked = false; // its one line is read
    bool claims = false; // on the loopback port: its client is a connection it claims
    int claimedPort = 0; // the claim read (-1: a claim refused)
    bool decided = false; // the call's outcome is known
    bool connected = false; // to the host
    bool idledOut = false;
    bool relaying = false;
    bool clientGone = false;
    bool upstreamGone = false;
};

// A connection to the loopback port that has neither shown the secret nor been claimed yet.
struct NetworkProxy::Arrival {
    QTcpSocket* socket = nullptr;
    quint16 peerPort = 0;
    QObject* guard = nullptr; // a child of socket, for its wait and its bytes until it is placed
    bool notRequest = false; // its first bytes are not the secret: it can only be claimed
};

} // namespace bl
