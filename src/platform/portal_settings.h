#pragma once

// The desktop portal's Settings interface, read for the colour scheme and for the animation setting.
#include <QString>
#include <QVariant>

namespace bl::portal_settings {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// A value without the variants around it: one or two, depending on the portal's version.
QVariant unwrapped(QVariant value);

} // namespace bl::portal_settings
