/*
 * Asks D-Bus objects for their properties and subscribes to their change signals. The two queries
 * send an asynchronous call, wrap it in a watcher and hand the decoded reply to the callback; the
 * connect and disconnect pair build the same match from the same arguments, so one undoes the
 * other.
 */
#include "platform/activity/dbus_properties.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

using namespace Qt::StringLiterals;

namespace bl::DBusProperties {

void getAll(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
    QObject* receiver, std::function<void(std::optional<QVariantMap>)> done)
{
    auto call = QDBusMessage::createMethodCall(service, path, interfaceName.toString(), u"GetAll"_s);
    call << interface;
    // Parented to the receiver, so destroying the receiver also destroys the watcher and drops the
    // callback.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), receiver);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, receiver, [done = std::move(done)](QDBusPendingCallWatcher* w) {
            // Deferred, since the watcher is still emitting finished at this point.
            w->deleteLater();
            const QDBusPendingReply<QVariantMap> reply = *w;
            if (reply.isError())
                done(std::nullopt);
            else
                done(reply.value());
        });
}

void nameHasOwner(const QDBusConnection& bus, const QString& name, QObject* receiver, std::function<void(bool)> done)
{
    auto call = QDBusMessage::createMethodCall(
        u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s, u"NameHasOwner"_s);
    call << name;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), receiver);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, receiver, [done = std::move(done)](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<bool> reply = *w;
            // An error reply and a plain false both come out as false.
            done(!reply.isError() && reply.value());
        });
}

bool connectChanges(
    const QDBusConnection& bus, const QString& service, const QString& path, QObject* receiver, const char* slot)
{
    // connect() is not const, so it runs on a copy, which refers to the same underlying
    // connection.
    return QDBusConnection(bus).connect(
        service, path, interfaceName.toString(), changedSignal.toString(), receiver, slot);
}

void disconnectChanges(
    const QDBusConnection& bus, const QString& service, const QString& path, QObject* receiver, const char* slot)
{
    QDBusConnection(bus).disconnect(service, path, interfaceName.toString(), changedSignal.toString(), receiver, slot);
}

} // namespace bl::DBusProperties
