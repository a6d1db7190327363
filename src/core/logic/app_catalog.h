#pragma once

#include "core/records/custom_app_icon.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace bl {

// How an outside service (or a custom app) is shown: name, symbol and colours.
struct MetricApp {
    QString id;
    QString name;
    QString symbol;
    QString accentHex; // "RRGGBB", no "#"
    std::optional<QString> chartHex;
    std::optional<CustomAppIcon> customIcon;
    std::optional<QString> customIconFile; // path of a custom app's icon image

    static constexpr QStringView customID = u"custom";
    static constexpr QStringView unknownID = u"unknown";

    // A custom app shows the "custom" entry's look, or that of the app whose icon it borrows.
    static MetricApp forCustomApp(const QString& id, const QString& name, const std::optional<CustomAppIcon>& icon,
        const std::optional<QString>& iconFile);

    bool operator==(const MetricApp&) const = default;
};

size_t qHash(const MetricApp& app, size_t seed = 0);

namespace AppCatalog {

    // The built-in apps, in display order.
    const QList<MetricApp>& all();

    // The app to show for an id; never fails. Ids are matched lower-cased, `extra` (custom apps,
    // keyed by lower-case id) before the built-in list; an unknown id gets a plain made-up app.
    MetricApp app(const std::optional<QString>& id, const QHash<QString, MetricApp>& extra = {});

} // namespace AppCatalog

} // namespace bl
