#pragma once

#include <QMetaObject>
#include <QObject>

namespace bl {

// The network as far as it matters for polling: usable at all, paid by the byte, or held back.
struct NetworkPath {
    bool satisfied = true;
    bool expensive = false;
    bool constrained = false;

    bool operator==(const NetworkPath&) const = default;
};

// The network path, and word when it changes. An interface so tests can fake it.
class NetworkStatusSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Also reports the present path once, shortly after.
    virtual void start() = 0;
    // Nothing is reported after stop.
    virtual void stop() = 0;

    virtual NetworkPath path() const = 0;

signals:
    void changed();
};

// Qt's network information (NetworkManager, else GLib's monitor): offline only when it says
// disconnected, expensive when the connection is metered, never constrained. Without a backend the
// path stays online and that is logged once.
class QtNetworkStatusSource final : public NetworkStatusSource {
    Q_OBJECT

public:
    using NetworkStatusSource::NetworkStatusSource;
    ~QtNetworkStatusSource() override;

    void start() override;
    void stop() override;
    NetworkPath path() const override;

private:
    QMetaObject::Connection m_reachability;
    QMetaObject::Connection m_metered;
    quint64 m_generation = 0;
    bool m_running = false;
    bool m_reportedMissing = false;
};

} // namespace bl
