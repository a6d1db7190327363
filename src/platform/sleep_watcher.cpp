#include "platform/sleep_watcher.h"

using namespace Qt::StringLiterals;

namespace bl {

LogindSleepWatcher::LogindSleepWatcher(const QDBusConnection& bus, QObject* parent)
    : SleepWatcher(parent)
{
    if (!bus.isConnected())
        return;
    // Naming the service makes the bus deliver the signal only from logind itself.
    m_connected = QDBusConnection(bus).connect(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
        u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s, this, SLOT(onPrepareForSleep(bool)));
}

void LogindSleepWatcher::onPrepareForSleep(bool start)
{
    if (start)
        emit aboutToSleep();
    else
        emit woke();
}

} // namespace bl
