/*
 * Decides whether motion is reduced from two optional inputs, an override and the desktop's value,
 * and signals only when the combined answer changes. Both setters go through update().
 * followDesktop() subscribes to the portal and then asks for the current value; the reply and
 * later change signals are parsed alike and inverted, because the desktop's key says that
 * animations are on.
 */
#include "platform/reduce_motion.h"

#include "platform/portal_settings.h"
#include "platform/ui_log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    const QString animationGroup = u"org.gnome.desktop.interface"_s;
    const QString animationKey = u"enable-animations"_s;

    std::optional<bool> animationsEnabled(const QVariant& wrapped)
    {
        // Anything but a bool counts as unknown, and the callers then leave the last desktop value
        // standing.
        const QVariant value = portal_settings::unwrapped(wrapped);
        if (value.metaType() != QMetaType::fromType<bool>())
            return std::nullopt;
        return value.toBool();
    }

} // namespace

ReduceMotion::ReduceMotion(QObject* parent)
    : QObject(parent)
{
}

// An override of false still wins over a desktop value of true; only an absent one lets the
// desktop decide.
bool ReduceMotion::enabled() const { return m_override.value_or(m_desktop.value_or(false)); }

void ReduceMotion::setSettingOverride(std::optional<bool> value) { update(value, m_desktop); }

void ReduceMotion::setDesktopValue(std::optional<bool> value) { update(m_override, value); }

void ReduceMotion::update(std::optional<bool> override, std::optional<bool> desktop)
{
    // The answer is compared before and after the store: under an override, a new desktop value is
    // kept but emits nothing.
    const bool before = enabled();
    m_override = override;
    m_desktop = desktop;
    if (enabled() != before)
        emit enabledChanged(enabled());
}

void ReduceMotion::followDesktop(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return;
    // The slot's signature is matched by type name, which needs the type registered first.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the read is sent, so that a change made while the read is under way is not
    // missed.
    QDBusConnection(bus).connect(portal_settings::service, portal_settings::path, portal_settings::settingsInterface,
        u"SettingChanged"_s, this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    auto call = QDBusMessage::createMethodCall(
        portal_settings::service, portal_settings::path, portal_settings::settingsInterface, u"Read"_s);
    call << animationGroup << animationKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QVariant> reply = *w;
        if (reply.isError()) {
            qCDebug(uiLog) << "no desktop animation setting:" << reply.error().message();
            return;
        }
        if (const auto on = animationsEnabled(reply.value()))
            setDesktopValue(!*on);
    });
}

void ReduceMotion::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != animationGroup || key != animationKey)
        return;
    if (const auto on = animationsEnabled(value.variant()))
        setDesktopValue(!*on);
}

} // namespace bl
