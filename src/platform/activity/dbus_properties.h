#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace bl::DBusProperties {

inline constexpr QStringView interfaceName = u"org.freedesktop.DBus.Properties";
inline constexpr QStringView changedSignal = u"PropertiesChanged";

// Asks for every property of `interface` on an object without blocking. `done` runs on the
// receiver's thread with the properties, or nothing when the call failed; it is never called once
// the receiver is gone.
void getAll(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
    QObject* receiver, std::function<void(std::optional<QVariantMap>)> done);

// Whether a name has an owner on the bus, asked without blocking; false when the bus cannot say.
void nameHasOwner(const QDBusConnection& bus, const QString& name, QObject* receiver, std::function<void(bool)> done);

// Connects `slot` (signature "(QString,QVariantMap,QStringList)") to the object's PropertiesChanged
// signal, sent by the owner of `service` only. True when the bus accepted the match.
bool connectChanges(
    const QDBusConnection& bus, const QString& service, const QString& path, QObject* receiver, const char* slot);
void disconnectChanges(
    const QDBusConnection& bus, const QString& service, const QString& path, QObject* receiver, const char* slot);

} // namespace bl::DBusProperties
