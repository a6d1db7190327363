#pragma once

#include "backend/connector_catalogue.h"
#include "core/records/custom_app_icon.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace bl {

// The custom apps installed on this computer as catalogue entries, so that the widget browser and
// the settings panes list them beside the backend's connectors.
namespace LocalCatalogue {

    inline constexpr QStringView idPrefix = u"local.";
    inline constexpr QStringView groupId = u"custom";
    inline constexpr QStringView groupLabel = u"Custom";
    inline constexpr QStringView status = u"available";

    // One local custom app as the catalogue sees it; the coordinator builds these from the apps it loaded.
    struct LocalApp {
        QString id; // the app's own id, without the prefix
        QString name;
        QString tagline;
        QList<QString> keywords; // extra search words
        QList<MetricDescriptor> metrics;
        std::optional<CustomAppIcon> icon;
        std::optional<QUrl> iconFile; // the image file of a file icon

        bool operator==(const LocalApp&) const = default;

        ConnectorEntry catalogueEntry() const;
    };

    // "local." + the app's id.
    QString entryId(const QString& appId);
    // The entries of the apps, in the same order.
    QList<ConnectorEntry> entries(const QList<LocalApp>& apps);
    // The group "Custom" of the apps that offer metrics, in order; nothing when none does.
    std::optional<ConnectorCategoryGroup> customGroup(const QList<LocalApp>& apps);

} // namespace LocalCatalogue

} // namespace bl
