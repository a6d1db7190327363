#pragma once

#include "base/expected.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QDeadlineTimer;
class QLocalServer;
class QLocalSocket;

namespace bl {

// The scheme of the URLs the browser sends back to the application.
inline constexpr QStringView appURLScheme = u"brightledger";

// Launch arguments are outside input: only a valid absolute URL of our own scheme is routed.
std::optional<QUrl> appURL(const QString& argument);
// The app URLs among launch arguments, in order; every other argument is dropped with one log line.
QList<QUrl> appURLs(const QStringList& arguments);

// One running instance per user: the first launch listens on a local socket in a folder only the
// user can enter; a later launch hands its arguments to it and exits. Main thread.
//
// On the socket a launch sends a 32-bit big-endian count of arguments, then each argument as a
// 32-bit big-endian length and its UTF-8 bytes; the running instance answers one byte, 1, once it
// has read them all.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maxArgumentBytes = 8192;
    static constexpr quint32 maxArguments = 64;
    static constexpr std::chrono::milliseconds defaultTimeout { 5000 };

    enum class Claim {
        primary, // this process is the running instance and listens from now on
        forwarded, // the running instance took the arguments: this launch is done
        failed, // neither: an instance holds the socket but did not answer, or listening failed
    };

    // `folder` holds the socket and its lock (see socketFolder()).
    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/brightledger, or, without a usable XDG_RUNTIME_DIR, "brightledger-<uid>" in
    // the system temp folder: made 0700 when missing, and refused unless it is a real folder owned
    // by this user that nobody else may enter. The error text says why it was refused.
    static Expected<QString, QString> socketFolder();

    // Blocking, all waits together bounded by `timeout`: call it once, once the application object
    // exists and before its event loop runs. A socket that nobody answers on (left by an instance
    // that crashed) is replaced. The instance routes its own launch's URLs itself (appURLs).
    Claim claim(const QStringList& arguments, std::chrono::milliseconds timeout = defaultTimeout);

    QString socketPath() const;
    bool isListening() const;

signals:
    // A later launch, with the URLs among its arguments; none for a plain second launch.
    void launched(const QList<QUrl>& urls);

private:
    struct Peer;
    enum class Forward { delivered, nobody, hungUp, noAnswer };
    enum class Reading { more, done, refused };

    Forward forward(const QStringList& arguments, const QDeadlineTimer& deadline) const;
    bool listen();
    void accept();
    void read(QLocalSocket* socket);
    // Takes whole arguments off the peer's buffer until it runs dry or the launch is complete.
    static Reading consume(Peer& peer);

    QString m_folder;
    std::unique_ptr<QLocalServer> m_server;
    QHash<QLocalSocket*, std::shared_ptr<Peer>> m_peers;
};

} // namespace bl
