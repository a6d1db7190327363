#pragma once

#include "coordinator/settings_pane.h"

#include <QList>
#include <QString>

#include <optional>

namespace bl {

// The sidebar's title and symbol of a pane.
QString paneTitle(SettingsPane pane);
QString paneSymbol(SettingsPane pane);

// One titled group of sidebar rows.
struct SettingsSidebarGroup {
    std::optional<QString> title;
    QList<SettingsPane> panes;
};

// Data first, then the app itself: not the declaration order of the panes.
const QList<SettingsSidebarGroup>& settingsSidebarGroups();

} // namespace bl
