#pragma once

#include "core/logic/app_catalog.h"
#include "core/records/tile_state.h"
#include "core/records/widget.h"
#include "core/records/widget_link.h"
#include "core/stores/service_origins.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace bl {

// What the application keeps current for the panel, apart from the tiles. Set whole; a write that
// changes nothing tells no one.
struct NotchPanelInputs {
    bool isSignedIn = true;
    bool isSigningIn = false;
    std::optional<QUrl> unopenedSignInPage; // the sign-in page the browser could not be made to open
    qint64 unreadAlertCount = 0;
    std::optional<QString> availableUpdate; // the version on offer
    QUrl siteURL { ServiceOrigins::site.toString() };

    bool operator==(const NotchPanelInputs&) const = default;
};

// What the tiles and the refresh button show. Set whole; a write that changes nothing tells no one,
// so pushing an unchanged map leaves the grid alone.
struct NotchTileData {
    using TileStates = QHash<QString, TileState>; // by widget id
    using AppOverrides = QHash<QString, MetricApp>; // by lower-case app id
    using ConnectionNames = QHash<QString, QString>; // by connection id

    TileStates states;
    QSet<QString> refreshingIDs;
    bool isRefreshing = false;
    ConnectionNames connectionNames;
    QSet<QString> timeWindowedMetrics;
    AppOverrides appOverrides;
    WidgetLink::Catalogue widgetLinks;

    bool operator==(const NotchTileData&) const = default;
};

// The application's panes, each built fresh for the panel to own. One left unset shows an empty
// pane.
struct NotchPaneFactories {
    std::function<std::unique_ptr<QWidget>(const NotchWidget&)> configuratorPanel;
    std::function<std::unique_ptr<QWidget>()> browserPanel;
    std::function<std::unique_ptr<QWidget>()> alertCentrePanel;
};

} // namespace bl
