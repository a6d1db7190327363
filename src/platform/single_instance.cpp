/*
 * Makes one process the listener on a local socket and lets later launches hand it their
 * arguments. claim() takes a lock file, tries forward(), and calls listen() only when nobody is
 * there. On the listening side accept() gives each connection a Peer, read() feeds arriving bytes
 * to consume(), and a complete message is acknowledged before launched() carries its URLs. A
 * message is a big-endian 32-bit argument count, then a 32-bit length and UTF-8 bytes for each
 * argument; the reply is one byte.
 */
#include "platform/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    Q_LOGGING_CATEGORY(lcLaunch, "brightledger.launch")

    constexpr char acknowledged = 1;
    constexpr int forwardAttempts = 3;

    void appendLength(QByteArray& out, quint32 value)
    {
        char bytes[4];
        qToBigEndian(value, bytes);
        out.append(bytes, 4);
    }

    // Reads four bytes unchecked, so callers test the size first.
    quint32 lengthAt(const QByteArray& bytes) { return qFromBigEndian<quint32>(bytes.constData()); }

    // Qt's waits take a negative time as no limit, hence the floor of 0.
    int remainingMilliseconds(const QDeadlineTimer& deadline) { return int(qMax<qint64>(deadline.remainingTime(), 0)); }

    // Ours, a real folder (not a link to one), and closed to everybody else.
    std::optional<QString> unsafeFolderReason(const QString& folder)
    {
        struct stat st { };
        if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
            return u"cannot inspect %1: %2"_s.arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        if (!S_ISDIR(st.st_mode))
            return u"%1 is not a folder"_s.arg(folder);
        if (st.st_uid != ::getuid())
            return u"%1 belongs to another user"_s.arg(folder);
        // One group or other bit is enough to refuse the folder: 0750 & 077 leaves 050, while 0700
        // leaves 0.
        if ((st.st_mode & 077) != 0)
            return u"%1 is open to other users"_s.arg(folder);
        return std::nullopt;
    }

} // namespace

std::optional<QUrl> appURL(const QString& argument)
{
    const QUrl url(argument, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(appURLScheme, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return url;
}

QList<QUrl> appURLs(const QStringList& arguments)
{
    QList<QUrl> urls;
    for (const QString& argument : arguments) {
        if (const auto url = appURL(argument))
            urls.append(*url);
        else
            qCWarning(lcLaunch) << "dropped a launch argument: not a brightledger URL";
    }
    return urls;
}

// The reading progress of one connection, kept between readyRead signals because a message can
// arrive in pieces.
struct SingleInstance::Peer {
    QByteArray buffer;
    std::optional<quint32> remaining; // arguments still to come; unknown until the count has arrived
    qint64 skipping = 0; // bytes of a too-long argument still to discard
    QStringList arguments;
};

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    // Closing the server drops its connections, whose handlers must not run into a half-destroyed object.
    if (m_server) {
        for (QLocalSocket* socket : m_server->findChildren<QLocalSocket*>())
            socket->disconnect(this);
    }
}

Expected<QString, QString> SingleInstance::socketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative XDG_RUNTIME_DIR is invalid and ignored, as the base-directory rules say.
    const QString folder = !runtime.isEmpty() && QDir::isAbsolutePath(runtime)
        ? QDir(runtime).filePath(u"brightledger"_s)
        : QDir(QDir::tempPath()).filePath(u"brightledger-%1"_s.arg(::getuid()));
    // An existing folder is no error at this point; the check below decides whether it can be
    // used.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return Unexpected(u"cannot create %1: %2"_s.arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    if (const auto reason = unsafeFolderReason(folder))
        return Unexpected(*reason);
    return folder;
}

QString SingleInstance::socketPath() const { return QDir(m_folder).filePath(u"instance"_s); }

bool SingleInstance::isListening() const { return m_server && m_server->isListening(); }

SingleInstance::Claim SingleInstance::claim(const QStringList& arguments, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    // Two launches at once must not both find nobody and both listen: the lock makes the look
    // and the listen one step. A lock left by a process that died is taken over.
    QLockFile lock(socketPath() + u".lock"_s);
    // At 0 a lock does not expire by age, so a slow launch that is still alive keeps it.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(remainingMilliseconds(deadline))) {
        qCWarning(lcLaunch) << "another launch holds" << lock.fileName();
        return Claim::failed;
    }
    // The attempts share one deadline, and the lock is held until return, so listen() has finished
    // before another launch can look.
    for (int attempt = 0; attempt < forwardAttempts; ++attempt) {
        switch (forward(arguments, deadline)) {
        case Forward::delivered:
            return Claim::forwarded;
        case Forward::nobody:
            return listen() ? Claim::primary : Claim::failed;
        case Forward::noAnswer:
            qCWarning(lcLaunch) << "the running instance did not answer";
            return Claim::failed;
        case Forward::hungUp:
            break; // the running instance is quitting: look again
        }
    }
    qCWarning(lcLaunch) << "the running instance hung up" << forwardAttempts << "times";
    return Claim::failed;
}

SingleInstance::Forward SingleInstance::forward(const QStringList& arguments, const QDeadlineTimer& deadline) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(remainingMilliseconds(deadline))) {
        // These two errors mean that no process is listening. A timeout must not count as nobody,
        // since listen() would then remove the socket of an instance that is merely slow.
        const auto error = socket.error();
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
            ? Forward::nobody
            : Forward::noAnswer;
    }
    // The receiver refuses the whole message when its count exceeds maxArguments, so the surplus
    // is cut here.
    const QStringList sent = arguments.mid(0, maxArguments);
    if (sent.size() < arguments.size())
        qCWarning(lcLaunch) << "forwarding only the first" << maxArguments << "of" << arguments.size() << "arguments";
    // A single argument "ab" becomes ten bytes: 00 00 00 01, then 00 00 00 02, then 61 62.
    QByteArray message;
    appendLength(message, quint32(sent.size()));
    for (const QString& argument : sent) {
        const QByteArray bytes = argument.toUtf8();
        appendLength(message, quint32(bytes.size()));
        message.append(bytes);
    }
    socket.write(message);
    // One wait may write only part of the message. If it fails on a closed socket, the instance
    // went away and claim() may look again; on an open one the answer is given up.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remainingMilliseconds(deadline)))
            return socket.state() == QLocalSocket::UnconnectedState ? Forward::hungUp : Forward::noAnswer;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(remainingMilliseconds(deadline)))
            return socket.state() == QLocalSocket::UnconnectedState ? Forward::hungUp : Forward::noAnswer;
    }
    // Starting from 0 makes a failed read count as hung up.
    char answer = 0;
    socket.getChar(&answer);
    return answer == acknowledged ? Forward::delivered : Forward::hungUp;
}

bool SingleInstance::listen()
{
    auto server = std::make_unique<QLocalServer>();
    // Nobody answered on it, so whatever is there was left by an instance that is gone.
    QLocalServer::removeServer(socketPath());
    if (!server->listen(socketPath())) {
        qCWarning(lcLaunch) << "cannot listen on" << socketPath() << server->errorString();
        return false;
    }
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    // Stored only once listening works, so a failed attempt leaves m_server as it was.
    m_server = std::move(server);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        m_peers.insert(socket, std::make_shared<Peer>());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_peers.remove(socket);
            socket->deleteLater();
        });
        // Bytes that arrived before readyRead was connected may raise no further signal, so they
        // are read now.
        read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket)
{
    // The shared pointer keeps the Peer alive after it leaves the map, since its arguments are
    // needed until the end of this method. A socket no longer in the map has been dealt with, and
    // its later signals end here.
    const std::shared_ptr<Peer> peer = m_peers.value(socket);
    if (!peer)
        return;
    peer->buffer.append(socket->readAll());
    switch (consume(*peer)) {
    case Reading::more:
        return;
    case Reading::refused:
        m_peers.remove(socket);
        socket->abort();
        return;
    case Reading::done:
        break;
    }
    m_peers.remove(socket);
    socket->write(&acknowledged, 1);
    // Unlike abort(), this lets the pending acknowledgement go out before the connection closes.
    socket->disconnectFromServer();
    emit launched(appURLs(peer->arguments));
}

// Takes as many whole pieces as the buffer holds. An incomplete one stays in place and the state
// in the Peer tells the next call where to resume, so a message may be split at any byte.
SingleInstance::Reading SingleInstance::consume(Peer& peer)
{
    for (;;) {
        if (!peer.remaining) {
            if (peer.buffer.size() < 4)
                return Reading::more;
            const quint32 count = lengthAt(peer.buffer);
            peer.buffer.remove(0, 4);
            if (count > maxArguments) {
                qCWarning(lcLaunch) << "refused a launch of" << count << "arguments: too many";
                return Reading::refused;
            }
            peer.remaining = count;
            continue;
        }
        if (peer.skipping > 0) {
            // With 5000 bytes to skip and 4096 buffered, 4096 go now and the next read drops the
            // other 904.
            const qsizetype dropped = qMin<qsizetype>(peer.skipping, peer.buffer.size());
            peer.buffer.remove(0, dropped);
            peer.skipping -= dropped;
            if (peer.skipping > 0)
                return Reading::more;
            // A skipped argument still counts as received; otherwise the reader would wait for one
            // that never comes.
            --*peer.remaining;
            continue;
        }
        // A count of 0 ends here at once, so a launch without arguments is still acknowledged and
        // announced.
        if (*peer.remaining == 0)
            return Reading::done;
        if (peer.buffer.size() < 4)
            return Reading::more;
        const quint32 length = lengthAt(peer.buffer);
        // Tested before waiting for the body, so that an overlong argument is discarded as it
        // arrives instead of being collected first.
        if (length > maxArgumentBytes) {
            qCWarning(lcLaunch) << "dropped a launch argument of" << length << "bytes: too long";
            peer.buffer.remove(0, 4);
            peer.skipping = length;
            continue;
        }
        if (peer.buffer.size() < 4 + qsizetype(length))
            return Reading::more;
        const QByteArray bytes = peer.buffer.mid(4, length);
        peer.buffer.remove(0, 4 + qsizetype(length));
        --*peer.remaining;
        // Text that is not valid UTF-8 costs only this one argument; the length prefix has already
        // placed the reader at the next.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError())
            qCWarning(lcLaunch) << "dropped a launch argument: not UTF-8";
        else
            peer.arguments.append(text);
    }
}

} // namespace bl
