/*
 * Passes one D-Bus signal on as activeChanged. start() subscribes and, as a separate step, asks
 * the bus whether the service has an owner; that answer decides only whether to log. stop() undoes
 * the subscription, and the destructor goes through it too.
 */
#include "platform/activity/screen_saver_watcher.h"

#include "platform/activity/activity_log.h"
#include "platform/activity/dbus_properties.h"

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    const QString screenSaverService = u"org.freedesktop.ScreenSaver"_s;
    const QString screenSaverPath = u"/org/freedesktop/ScreenSaver"_s;
    const char* activeSlot() { return SLOT(onActiveChanged(bool)); }

} // namespace

FreedesktopScreenSaverWatcher::FreedesktopScreenSaverWatcher(QDBusConnection bus, QObject* parent)
    : ScreenSaverWatcher(parent)
    , m_bus(std::move(bus))
{
}

FreedesktopScreenSaverWatcher::~FreedesktopScreenSaverWatcher() { stop(); }

void FreedesktopScreenSaverWatcher::start()
{
    if (m_connected)
        return;
    // Only the service's owner is heard, also one that starts later.
    m_connected = m_bus.connect(
        screenSaverService, screenSaverPath, screenSaverService, u"ActiveChanged"_s, this, activeSlot());
    // Once the absence has been logged the answer could change nothing, so a restart skips the
    // query.
    if (m_reportedMissing)
        return;
    DBusProperties::nameHasOwner(m_bus, screenSaverService, this, [this](bool present) {
        // Tested again here because a stop and a new start can leave two queries pending, both
        // sent before the first answer set the flag.
        if (present || m_reportedMissing)
            return;
        m_reportedMissing = true;
        qCInfo(activityLog) << "no screen saver service; display sleep keeps its default";
    });
}

void FreedesktopScreenSaverWatcher::stop()
{
    if (!m_connected)
        return;
    m_bus.disconnect(screenSaverService, screenSaverPath, screenSaverService, u"ActiveChanged"_s, this, activeSlot());
    m_connected = false;
}

void FreedesktopScreenSaverWatcher::onActiveChanged(bool active) { emit activeChanged(active); }

} // namespace bl
