#include "platform/colour_scheme.h"

#include <QDBusMessage>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // A portal that does not answer at once is not waited for: the platform palette is there.
    constexpr int callTimeoutMs = 400;

    // The reply's value, unwrapped from the one or two variants the portal versions put around it.
    std::optional<uint> replyValue(const QDBusMessage& reply)
    {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        QVariant value = reply.arguments().constFirst();
        for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>(); ++depth)
            value = value.value<QDBusVariant>().variant();
        bool ok = false;
        const uint number = value.toUInt(&ok);
        return ok ? std::optional(number) : std::nullopt;
    }

} // namespace

PortalColourScheme::PortalColourScheme(QDBusConnection bus)
    : m_bus(std::move(bus))
{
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
    if (!m_bus.isConnected())
        return std::nullopt;
    const QVariantList args { u"org.freedesktop.appearance"_s, u"color-scheme"_s };
    // ReadOne is the current method; portals before version 2 only have the deprecated Read.
    for (const QString& method : { u"ReadOne"_s, u"Read"_s }) {
        QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.portal.Desktop"_s,
            u"/org/freedesktop/portal/desktop"_s, u"org.freedesktop.portal.Settings"_s, method);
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
