/*
 * Passes Qt's network information on as a NetworkPath. start() loads the backend and forwards its
 * two change signals as changed(), stop() cuts both, and path() reads the backend afresh on each
 * call, so no path is cached here.
 */
#include "platform/activity/network_status.h"

#include "platform/activity/activity_log.h"

#include <QNetworkInformation>

namespace bl {

QtNetworkStatusSource::~QtNetworkStatusSource() { stop(); }

void QtNetworkStatusSource::start()
{
    if (m_running)
        return;
    // Qt keeps one backend for the process; the first source to start loads it.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) {
        if (!m_reportedMissing) {
            m_reportedMissing = true;
            qCInfo(activityLog) << "no network information backend; the network counts as online";
        }
        return;
    }
    // Set only once a backend exists, so after a failed load a later start() tries again.
    m_running = true;
    auto* info = QNetworkInformation::instance();
    m_reachability = connect(info, &QNetworkInformation::reachabilityChanged, this, &NetworkStatusSource::changed);
    m_metered = connect(info, &QNetworkInformation::isMeteredChanged, this, &NetworkStatusSource::changed);
    // The present path arrives like any later one: after start has returned.
    QMetaObject::invokeMethod(
        this,
        [this, generation = ++m_generation] {
            // A start, stop, start in one turn of the event loop queues two calls: the first holds
            // generation 1 while the member is already 2, so one changed() goes out, not two.
            if (m_running && generation == m_generation)
                emit changed();
        },
        Qt::QueuedConnection);
}

void QtNetworkStatusSource::stop()
{
    m_running = false;
    disconnect(m_reachability);
    disconnect(m_metered);
}

NetworkPath QtNetworkStatusSource::path() const
{
    const auto* info = QNetworkInformation::instance();
    if (!info)
        return {};
    // Unknown reachability also counts as satisfied, since the test is for Disconnected alone.
    return NetworkPath {
        .satisfied = info->reachability() != QNetworkInformation::Reachability::Disconnected,
        .expensive = info->isMetered(),
        .constrained = false,
    };
}

} // namespace bl
