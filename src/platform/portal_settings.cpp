#include "platform/portal_settings.h"

#include <QDBusVariant>

namespace bl::portal_settings {

QVariant unwrapped(QVariant value)
{
    // A few layers at the most: a peer that nests deeper is not a portal.
    for (int depth = 0; depth < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace bl::portal_settings
