/*
 * Supplies the title, symbol and sidebar position of each settings pane. The settings window
 * builds its rows from the groups and asks for the title and symbol of every pane it finds there.
 */
#include "settings/settings_sidebar.h"

#include "platform/symbols.h"

using namespace Qt::StringLiterals;

namespace bl {

QString paneTitle(SettingsPane pane)
{
    // No default case, so a compiler with switch warnings on can point out a pane that lacks a
    // title. A value outside the enum gets an empty string.
    switch (pane) {
    case SettingsPane::general:
        return u"General"_s;
    case SettingsPane::connections:
        return u"Connections"_s;
    case SettingsPane::apps:
        return u"Apps"_s;
    case SettingsPane::customApps:
        return u"Custom Apps"_s;
    case SettingsPane::notifications:
        return u"Notifications"_s;
    case SettingsPane::account:
        return u"Account"_s;
    case SettingsPane::updates:
        return u"Updates"_s;
    case SettingsPane::about:
        return u"About"_s;
    }
    return {};
}

QString paneSymbol(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::general:
        return u"gearshape"_sym;
    case SettingsPane::connections:
        return u"link"_sym;
    case SettingsPane::apps:
        return u"square.grid.2x2"_sym;
    case SettingsPane::customApps:
        return u"curlybraces"_sym;
    case SettingsPane::notifications:
        return u"bell"_sym;
    case SettingsPane::account:
        return u"person.crop.circle"_sym;
    case SettingsPane::updates:
        return u"arrow.triangle.2.circlepath"_sym;
    case SettingsPane::about:
        return u"info.circle"_sym;
    }
    return {};
}

const QList<SettingsSidebarGroup>& settingsSidebarGroups()
{
    // Built on the first call and kept, so the returned reference stays valid. A pane left out of
    // both lists gets no row, and the window then has nothing to highlight for it.
    static const QList<SettingsSidebarGroup> groups {
        { u"Data"_s,
            { SettingsPane::connections, SettingsPane::apps, SettingsPane::customApps, SettingsPane::notifications } },
        { u"App"_s, { SettingsPane::account, SettingsPane::general, SettingsPane::updates, SettingsPane::about } },
    };
    return groups;
}

} // namespace bl
