/*
 * Finds this process's logind session and turns its property changes into lockedChanged and
 * activeChanged. start() asks for the session's path without blocking; the answer goes to watch(),
 * which subscribes to that object, and onPropertiesChanged() picks out the two properties. Start
 * and stop both raise m_generation, which ties an answer to the run that asked for it.
 */
#include "platform/activity/session_watcher.h"

#include "platform/activity/activity_log.h"
#include "platform/activity/dbus_properties.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    const QString logindService = u"org.freedesktop.login1"_s;
    const QString sessionInterface = u"org.freedesktop.login1.Session"_s;
    const char* changedSlot() { return SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)); }

} // namespace

LogindSessionWatcher::LogindSessionWatcher(QDBusConnection bus, QObject* parent)
    : SessionWatcher(parent)
    , m_bus(std::move(bus))
{
}

LogindSessionWatcher::~LogindSessionWatcher() { stop(); }

void LogindSessionWatcher::start()
{
    if (m_running)
        return;
    m_running = true;
    const quint64 generation = ++m_generation;
    auto call = QDBusMessage::createMethodCall(
        logindService, u"/org/freedesktop/login1"_s, u"org.freedesktop.login1.Manager"_s, u"GetSession"_s);
    call << u"auto"_s;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // After start (1), stop (2) and start (3), the first call's answer still carries 1 and is
        // dropped; only the answer carrying 3 may subscribe.
        if (generation != m_generation)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (!reply.isError()) {
            watch(reply.value().path());
            return;
        }
        if (!m_reportedMissing) {
            m_reportedMissing = true;
            qCInfo(activityLog).noquote()
                << u"no logind session (%1); screen lock and session state keep their defaults"_s.arg(
                       reply.error().message());
        }
    });
}

void LogindSessionWatcher::watch(const QString& path)
{
    // The path is kept only when the subscription succeeded, so a non-empty m_path means stop()
    // has something to undo.
    if (DBusProperties::connectChanges(m_bus, logindService, path, this, changedSlot()))
        m_path = path;
}

void LogindSessionWatcher::stop()
{
    m_running = false;
    // Raised even when no path is known yet: a GetSession call may still be pending, and its
    // answer must not subscribe after the stop.
    ++m_generation;
    if (m_path.isEmpty())
        return;
    DBusProperties::disconnectChanges(m_bus, logindService, m_path, this, changedSlot());
    m_path.clear();
}

void LogindSessionWatcher::onPropertiesChanged(
    const QString& interface, const QVariantMap& values, const QStringList& /*invalidated*/)
{
    if (interface != sessionInterface)
        return;
    // A change message need not carry both properties. A missing one means no news, not false, so
    // nothing is emitted for it.
    if (const auto locked = values.find(u"LockedHint"_s); locked != values.end())
        emit lockedChanged(locked->toBool());
    if (const auto active = values.find(u"Active"_s); active != values.end())
        emit activeChanged(active->toBool());
}

} // namespace bl
