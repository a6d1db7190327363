/*
 * Turns the custom apps of this computer into catalogue entries and decides as which app an entry
 * is shown. LocalApp::catalogueEntry builds the record, and both entries and customGroup go
 * through it, but customGroup passes over apps without metrics. The prefix that entryId puts
 * before the id is what ConnectorEntry::metricApp later tests to tell a local entry from the
 * others.
 */
#include "backend/local_catalogue.h"

#include "core/logic/app_catalog.h"

using namespace Qt::StringLiterals;

namespace bl {

namespace LocalCatalogue {

    QString entryId(const QString& appId) { return idPrefix.toString() + appId; }

    ConnectorEntry LocalApp::catalogueEntry() const
    {
        ConnectorEntry entry;
        entry.id = entryId(id);
        entry.name = name;
        entry.category = groupId.toString();
        entry.tagline = tagline;
        entry.docsUrl = QString();
        entry.accentColor = AppCatalog::app(MetricApp::customID.toString()).accentHex;
        // The two fixed words let a search for "custom" or "local" find local apps whatever their
        // own keywords are.
        entry.keywords = QList<QString> { u"custom"_s, u"local"_s } + keywords;
        entry.authMode = u"api_key"_s;
        entry.metrics = metrics;
        entry.status = status.toString();
        entry.minAppVersion = u"0.0.0"_s;
        entry.customIcon = icon;
        entry.customIconFile = iconFile;
        return entry;
    }

    QList<ConnectorEntry> entries(const QList<LocalApp>& apps)
    {
        QList<ConnectorEntry> out;
        out.reserve(apps.size());
        for (const LocalApp& app : apps)
            out.append(app.catalogueEntry());
        return out;
    }

    std::optional<ConnectorCategoryGroup> customGroup(const QList<LocalApp>& apps)
    {
        QList<ConnectorEntry> offering;
        for (const LocalApp& app : apps)
            if (!app.metrics.isEmpty())
                offering.append(app.catalogueEntry());
        if (offering.isEmpty())
            return std::nullopt;
        return ConnectorCategoryGroup { groupId.toString(), groupLabel.toString(), offering };
    }

} // namespace LocalCatalogue

MetricApp ConnectorEntry::metricApp() const
{
    const bool local = id.startsWith(LocalCatalogue::idPrefix);
    // Either icon field is enough. An icon file without a local path still shows the app under its
    // own id and name, with iconPath left empty.
    if (local && (customIcon || customIconFile)) {
        // MetricApp keeps a file path; a location that is not a local file has no path to show.
        std::optional<QString> iconPath;
        if (customIconFile && customIconFile->isLocalFile())
            iconPath = customIconFile->toLocalFile();
        return MetricApp::forCustomApp(id, name, customIcon, iconPath);
    }
    return AppCatalog::app(local ? MetricApp::customID.toString() : id);
}

} // namespace bl
