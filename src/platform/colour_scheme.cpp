#include "platform/colour_scheme.h"

#include "platform/portal_settings.h"
#include "platform/ui_log.h"

#include <QDBusMessage>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // A portal that does not answer at once is not waited for: the platform palette is there.
    constexpr int callTimeoutMs = 400;

    const QString appearance = u"org.freedesktop.appearance"_s;
    const QString colourSchemeKey = u"color-scheme"_s;

    std::optional<uint> unwrapped(const QVariant& value)
    {
        bool ok = false;
        const uint number = portal_settings::unwrapped(value).toUInt(&ok);
        return ok ? std::optional(number) : std::nullopt;
    }

    std::optional<uint> replyValue(const QDBusMessage& reply)
    {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        return unwrapped(reply.arguments().constFirst());
    }

} // namespace

PortalColourScheme::PortalColourScheme(QDBusConnection bus)
    : m_bus(std::move(bus))
{
    // The desktop announces a new scheme at once: open windows follow it without being shown again.
    // The slot's argument types are matched by name: the variant's must be known before the first
    // message that carries one.
    qRegisterMetaType<QDBusVariant>();
    if (m_bus.isConnected()
        && !m_bus.connect(portal_settings::service, portal_settings::path, portal_settings::settingsInterface,
            u"SettingChanged"_s, this, SLOT(settingChanged(QString, QString, QDBusVariant))))
        qCWarning(uiLog) << "cannot follow the desktop portal's colour scheme changes";
}

void PortalColourScheme::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != appearance || key != colourSchemeKey)
        return;
    const std::optional<uint> number = unwrapped(value.variant());
    m_announced = number ? fromPortalValue(*number) : std::nullopt;
    emit changed();
}

std::optional<ColourScheme> PortalColourScheme::fromPortalValue(uint value)
{
    if (value == 1)
        return ColourScheme::dark;
    if (value == 2)
        return ColourScheme::light;
    return std::nullopt;
}

std::optional<ColourScheme> PortalColourScheme::preferred()
{
    if (m_announced)
        return *m_announced;
    if (!m_bus.isConnected())
        return std::nullopt;
    const QVariantList args { appearance, colourSchemeKey };
    // ReadOne is the current method; portals before version 2 only have the deprecated Read.
    for (const QString& method : { u"ReadOne"_s, u"Read"_s }) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            portal_settings::service, portal_settings::path, portal_settings::settingsInterface, method);
        call.setArguments(args);
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
        if (const std::optional<uint> value = replyValue(reply))
            return fromPortalValue(*value);
        if (reply.type() == QDBusMessage::ErrorMessage
            && reply.errorName() != u"org.freedesktop.DBus.Error.UnknownMethod")
            return std::nullopt;
    }
    return std::nullopt;
}

ColourScheme resolveColourScheme(ColourSchemeSource& source, const QPalette& platform)
{
    if (const std::optional<ColourScheme> preferred = source.preferred())
        return *preferred;
    return platform.color(QPalette::Window).lightnessF() < platform.color(QPalette::WindowText).lightnessF()
        ? ColourScheme::dark
        : ColourScheme::light;
}

} // namespace bl
