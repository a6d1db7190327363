#pragma once

#include "base/json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace bl {

// The panes of the settings window; `allSettingsPanes` lists them in this order.
enum class SettingsPane { general, connections, apps, customApps, notifications, account, updates, about };

QString rawValue(SettingsPane pane);
// Exact raw value, letter case included.
template <> std::optional<SettingsPane> fromRawValue<SettingsPane>(QStringView raw);
const QList<SettingsPane>& allSettingsPanes();
inline size_t qHash(SettingsPane pane, size_t seed = 0) noexcept { return ::qHash(int(pane), seed); }

// Other names a pane answers to from outside (links, developer switches).
const QHash<QString, SettingsPane>& settingsPaneAliases();

// The pane whose raw value is `name`, else the pane of that alias; both compared exactly.
std::optional<SettingsPane> settingsPaneNamed(QStringView name);

} // namespace bl
