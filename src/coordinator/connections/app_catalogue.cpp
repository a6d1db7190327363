/*
 * Turns the locally loaded apps and the server's catalogue into what the notch tiles and the local
 * catalogue show. Two methods update the feed's tile data: one replaces the apps' looks, the other
 * the links and the set of metrics that follow a time range. Each copies the present data, changes
 * its own fields and hands the whole back, so neither disturbs the other's part. The remaining
 * methods convert app manifests into the descriptor types that server metrics use.
 */
#include "coordinator/connections/connections_catalogue.h"

#include "coordinator/environment/app_environment.h"

#include "backend/api_client.h"
#include "base/overloaded.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/apps/plugin_registry.h"
#include "runtime/runs/connector_scheduler.h"

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    std::optional<QUrl> iconFileURL(const LoadedConnector& app)
    {
        const std::optional<QString> path = app.iconFile();
        return path ? std::optional(QUrl::fromLocalFile(*path)) : std::nullopt;
    }

    AuthField authField(const ConnectorAuthField& field)
    {
        AuthField f;
        f.key = field.key;
        f.label = field.label;
        // A kind this version does not know is offered masked.
        f.type = field.type == ConnectorAuthField::Kind::unknown ? u"secret"_s : rawValue(field.type);
        f.required = field.required;
        f.placeholder = field.placeholder;
        f.help = field.help;
        f.pattern = field.pattern;
        // Left unset when the manifest gives no options, which stays distinct from an empty list.
        if (field.options) {
            QList<AuthFieldOption> options;
            for (const ConnectorAuthField::Option& option : *field.options)
                options.append({ option.value, option.label });
            f.options = options;
        }
        f.defaultValue = field.defaultValue;
        return f;
    }

    // Series, totals and lists honour the widget's range; scalars and unknown shapes do not.
    bool isTimeWindowed(const ConnectorMetricShape& shape)
    {
        return std::holds_alternative<ConnectorMetricShape::Series>(shape.value)
            || std::holds_alternative<ConnectorMetricShape::Total>(shape.value)
            || std::holds_alternative<ConnectorMetricShape::List>(shape.value);
    }

} // namespace

// The looks are rebuilt whole, so a removed app loses its override. Apps without a manifest are
// skipped, having no name or icon to show.
void ConnectionsCatalogue::rebuildAppCatalogue()
{
    NotchTileData::AppOverrides overrides;
    for (const LoadedConnector& app : m_env.connectors().connectors()) {
        if (!app.manifest)
            continue;
        const QString entryID = LocalCatalogue::entryId(app.id);
        const MetricApp look = MetricApp::forCustomApp(entryID, app.manifest->name, app.manifest->icon, app.iconFile());
        // Each look is stored under both the entry id and the bare app id, in lower case, so a
        // lookup must lower its key too.
        overrides.insert(entryID.toLower(), look);
        overrides.insert(app.id.toLower(), overrides.value(entryID.toLower()));
    }
    NotchTileData data = feed().notchTileData();
    data.appOverrides = std::move(overrides);
    feed().setNotchTileData(std::move(data));
}

// Collects the keys of local plugins and apps first, then adds those of the server's metrics if
// the catalogue arrives.
QCoro::Task<void> ConnectionsCatalogue::reloadCatalogue()
{
    QPointer<ConnectionsCatalogue> self(this);
    QSet<QString> windowed;
    for (const LoadedPlugin& plugin : m_env.plugins().plugins()) {
        if (plugin.manifest && plugin.manifest->supportsSeries)
            windowed.insert(u"custom/"_s + plugin.id);
    }
    for (const LoadedConnector& app : m_env.connectors().connectors()) {
        if (!app.manifest)
            continue;
        for (const ConnectorMetricDescriptor& metric : app.manifest->metrics) {
            if (isTimeWindowed(metric.shape))
                windowed.insert(u"custom/"_s + CustomMetricRef { app.id, metric.id }.key());
        }
    }

    std::optional<ConnectorCatalogue> catalogue;
    try {
        const ConnectorCatalogue fetched = co_await m_env.api().fetchCatalogue();
        // Stays empty when the fetch throws, which is how the code below knows the server was not
        // reached.
        catalogue = fetched;
    } catch (...) {
    }
    if (gone(self))
        co_return;
    // Copied after the wait, not before: app looks rebuilt in the meantime would otherwise be
    // overwritten with old ones.
    NotchTileData data = feed().notchTileData();
    // Unreachable: the custom keys still count, and tiles keep the links of the last success.
    if (catalogue) {
        // Starts empty, so a link the catalogue no longer has is dropped.
        WidgetLink::Catalogue links;
        for (const ConnectorEntry& entry : catalogue->allConnectors()) {
            if (entry.dashboardUrl)
                links.byApp.insert(entry.id, *entry.dashboardUrl);
            for (const MetricDescriptor& metric : entry.metrics) {
                // An entry "shop" with a metric "sales" gives "shop/sales". Local keys begin with
                // "custom/" instead.
                const QString key = entry.id + u'/' + metric.id;
                // Comparing needs a range as well, so a metric that offers only comparison is also
                // included.
                if (metric.supportsSeries || metric.supportsCompare)
                    windowed.insert(key);
                if (metric.linkTemplate)
                    links.byMetric.insert(key, *metric.linkTemplate);
            }
        }
        data.widgetLinks = std::move(links);
    }
    data.timeWindowedMetrics = std::move(windowed);
    // Pushed only when something changed: a refresh must not repaint an unchanged panel.
    feed().setNotchTileData(std::move(data));
}

QList<LocalCatalogue::LocalApp> ConnectionsCatalogue::localApps(const QList<LoadedConnector>& connectors)
{
    QList<LocalCatalogue::LocalApp> apps;
    for (const LoadedConnector& app : connectors) {
        // Stricter than the tile looks above: an app must also be ready to be listed here, not
        // merely have a manifest.
        if (!app.state.isReady() || !app.manifest)
            continue;
        LocalCatalogue::LocalApp local;
        local.id = app.id;
        local.name = app.manifest->name;
        local.tagline = app.manifest->description;
        for (const ConnectorMetricDescriptor& metric : app.manifest->metrics)
            local.metrics.append(localMetricDescriptor(app.id, metric));
        local.icon = app.manifest->icon;
        local.iconFile = iconFileURL(app);
        apps.append(local);
    }
    return apps;
}

MetricDescriptor ConnectionsCatalogue::localMetricDescriptor(
    const QString& appID, const ConnectorMetricDescriptor& metric)
{
    MetricDescriptor d;
    // The same key that reloadCatalogue puts after "custom/", so the two must be built alike for a
    // metric to be found as time-windowed.
    d.id = CustomMetricRef { appID, metric.id }.key();
    d.label = metric.label;
    d.shortLabel = metric.shortLabel;
    d.unit = metric.unit;
    // The default for shapes that bring no granularities of their own; series and totals replace
    // it below.
    d.granularities = { Granularity::day };
    // Only a series sets supportsSeries. A total can be compared but not drawn over time, and
    // every other shape, lists included, falls to the last handler and keeps the defaults.
    std::visit(overloaded {
                   [&d](const ConnectorMetricShape::Series& s) {
                       d.granularities = s.granularities;
                       d.supportsSeries = true;
                       d.supportsCompare = s.compare;
                   },
                   [&d](const ConnectorMetricShape::Total& s) {
                       d.granularities = s.granularities;
                       d.supportsCompare = s.compare;
                   },
                   [](const auto&) {},
               },
        metric.shape.value);
    // The manifest's methodology text serves twice, as the help here and as the methodology below.
    d.help = metric.methodology;
    if (metric.params) {
        QList<AuthField> params;
        for (const ConnectorAuthField& field : *metric.params)
            params.append(authField(field));
        d.params = params;
    }
    d.methodology = metric.methodology;
    d.linkTemplate = metric.linkTemplate;
    d.isList = std::holds_alternative<ConnectorMetricShape::List>(metric.shape.value);
    return d;
}

} // namespace bl
