/*
 * Maps settings panes to and from their text names. One table holds the raw values and feeds both
 * directions as well as the ordered list of panes. Names from outside go through
 * settingsPaneNamed, which tries the table first and the aliases second.
 */
#include "coordinator/settings_pane.h"

#include "base/enum_table.h"

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // A new pane needs a row here and a larger count, or it is missing from the lookups and the
    // list. Row order is the order allSettingsPanes returns.
    constexpr RawValueTable<SettingsPane, 8> paneTable { {
        { SettingsPane::general, u"general" },
        { SettingsPane::connections, u"connections" },
        { SettingsPane::apps, u"apps" },
        { SettingsPane::customApps, u"customApps" },
        { SettingsPane::notifications, u"notifications" },
        { SettingsPane::account, u"account" },
        { SettingsPane::updates, u"updates" },
        { SettingsPane::about, u"about" },
    } };

} // namespace

QString rawValue(SettingsPane pane) { return rawValueIn(paneTable, pane); }

template <> std::optional<SettingsPane> fromRawValue<SettingsPane>(QStringView raw) { return caseIn(paneTable, raw); }

const QList<SettingsPane>& allSettingsPanes()
{
    // Filled from the table on first use, so the list cannot drift from the raw values.
    static const QList<SettingsPane> all = [] {
        QList<SettingsPane> panes;
        for (const auto& [pane, raw] : paneTable)
            panes.append(pane);
        return panes;
    }();
    return all;
}

const QHash<QString, SettingsPane>& settingsPaneAliases()
{
    // Consulted only after the raw values, so an alias spelled like a raw value would have no
    // effect.
    static const QHash<QString, SettingsPane> aliases {
        { u"integrations"_s, SettingsPane::apps },
        { u"widgets"_s, SettingsPane::apps },
        { u"custom-apps"_s, SettingsPane::customApps },
        { u"custom-metrics"_s, SettingsPane::customApps },
        { u"alerts"_s, SettingsPane::notifications },
    };
    return aliases;
}

// "widgets" is no raw value but an alias, so it gives apps; "Widgets" matches neither and gives
// nothing.
std::optional<SettingsPane> settingsPaneNamed(QStringView name)
{
    if (const auto pane = fromRawValue<SettingsPane>(name))
        return pane;
    const auto& aliases = settingsPaneAliases();
    const auto it = aliases.find(name.toString());
    if (it == aliases.end())
        return std::nullopt;
    return *it;
}

} // namespace bl
