/*
 * Runs the plugins and connectors that the layout's custom-metric widgets show, and turns each
 * result or failure into a tile state. Plugins are awaited first, then connectors; each pass picks
 * its widgets, builds one runner and asks a schedule what is due. A plugin runs once per widget,
 * while a connector runs once per app with one request for each of its widgets. The coordinator
 * can be destroyed while a coroutine is suspended, so after a co_await its members are used only
 * once that has been ruled out. A pass that reaches its end pushes the states once.
 */
#include "coordinator/custom_apps/custom_apps_coordinator.h"

#include "coordinator/environment/app_environment.h"

#include "base/overloaded.h"
#include "notch/model/notch_layout_model.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/apps/plugin_registry.h"
#include "runtime/runs/connector_runner.h"
#include "runtime/runs/connector_scheduler.h"
#include "runtime/runs/host_credentials.h"
#include "runtime/runs/plugin_runner.h"
#include "runtime/runs/plugin_runner_error.h"
#include "runtime/runs/plugin_scheduler.h"
#include "runtime/runs/value_series.h"

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Keeps the parsed reference beside its widget, so grouping and lookup by app need not parse
    // the id again.
    struct CustomWidget {
        NotchWidget widget;
        CustomMetricRef ref;
    };

    // The custom-metric widgets of the layout, in order: those naming an app, or those naming a
    // plugin alone.
    QList<CustomWidget> customWidgets(const QList<NotchWidget>& widgets, bool namingApp)
    {
        QList<CustomWidget> found;
        for (const NotchWidget& widget : widgets) {
            if (widget.kind != WidgetKind::customMetric)
                continue;
            CustomMetricRef ref = CustomMetricRef::parse(widget.customMetricId.value_or(QString()));
            // Splits the widgets in two: a reference with an app id goes to the connector pass,
            // one without to the plugin pass. The app id is tested before the reference is moved
            // from.
            if (ref.appId.has_value() == namingApp)
                found.append({ widget, std::move(ref) });
        }
        return found;
    }

    // The first entry of each id, as the registries list them.
    template <class Entry> QHash<QString, Entry> byID(const QList<Entry>& entries)
    {
        QHash<QString, Entry> table;
        for (const Entry& entry : entries) {
            // QHash::insert replaces an existing value, so without this test the last entry of an
            // id would win instead of the first.
            if (!table.contains(entry.id))
                table.insert(entry.id, entry);
        }
        return table;
    }

} // namespace

QCoro::Task<void> CustomAppsCoordinator::runCustomApps()
{
    // Taken before the first suspension: once the coordinator is destroyed, `this` dangles, while
    // the QPointer reads as null.
    QPointer<CustomAppsCoordinator> self(this);
    co_await runPlugins();
    if (gone(self))
        co_return;
    co_await runConnectors();
}

std::function<bool(const QString&)> CustomAppsCoordinator::executableProbe() const
{
    // A probe set in the runner locations replaces the default. The explicit std::function gives
    // both branches of the conditional one type.
    return m_runnerLocations.isExecutable ? m_runnerLocations.isExecutable
                                          : std::function<bool(const QString&)>(isExecutableFile);
}

std::function<std::optional<QString>(const QString&)> CustomAppsCoordinator::approvalLookup()
{
    // The settings are read at each call, not when the runner is built, so an approval given or
    // withdrawn meanwhile counts. An app without an entry and a destroyed coordinator both give
    // nullopt.
    return [self = QPointer(this)](const QString& appID) -> std::optional<QString> {
        if (!self)
            return std::nullopt;
        const QMap<QString, QString>& approved = self->m_env.preferences().settings().approvedConnectors;
        const auto found = approved.constFind(appID);
        return found == approved.cend() ? std::nullopt : std::optional(*found);
    };
}

QCoro::Task<void> CustomAppsCoordinator::runPlugins()
{
    const QList<CustomWidget> widgets = customWidgets(m_env.layoutModel().layout().widgets, false);
    if (widgets.isEmpty())
        co_return;
    QPointer<CustomAppsCoordinator> self(this);
    const QHash<QString, LoadedPlugin> table = byID(m_env.plugins().plugins());
    m_env.pluginSchedule().prune(QSet<QString>(table.keyBegin(), table.keyEnd()));

    // An optional lets the constructor's exception be caught here while the runner itself lives on
    // past the try block.
    std::optional<PluginRunner> runner;
    try {
        // Asked at each run: a plugin must not be handed the secrets of an app installed meanwhile.
        InstalledAppIds appIDs = [self] {
            QSet<QString> ids;
            if (self) {
                for (const LoadedConnector& app : self->m_env.connectors().connectors())
                    ids.insert(app.id);
            }
            return ids;
        };
        runner.emplace(m_env.secrets(), std::move(appIDs), m_env.runtimeState(), m_env.clock(), m_runnerLocations.node,
            m_runnerLocations.script, executableProbe(), m_lifetime);
    } catch (...) {
        // Without a runner no plugin can run, so each widget of the pass gets the same text. The
        // push is made here because this return skips the one at the end.
        const QString text = runnerStartMessage(std::current_exception());
        for (const CustomWidget& entry : widgets)
            m_env.refresher().setTileState(entry.widget.id, TileState::failed(text));
        m_env.refresher().pushStates();
        co_return;
    }

    // Holds copies of widget and plugin, so a registry or layout that changes during a suspended
    // run leaves these pairs intact. A widget whose id matches no listed plugin is left out and
    // gets no state from this pass.
    QList<std::pair<NotchWidget, LoadedPlugin>> pairs;
    for (const CustomWidget& entry : widgets) {
        const auto plugin = table.constFind(entry.widget.customMetricId.value_or(QString()));
        if (entry.widget.customMetricId && plugin != table.cend())
            pairs.append({ entry.widget, *plugin });
    }
    QList<LoadedPlugin> candidates;
    for (const std::pair<NotchWidget, LoadedPlugin>& pair : pairs) {
        // Named references: Clang 14 cannot capture a structured binding in a lambda.
        const NotchWidget& widget = pair.first;
        const LoadedPlugin& plugin = pair.second;
        candidates.append(plugin);
        // States that need the user or cannot run are shown at once. A ready plugin keeps its
        // present tile state until its own run has ended.
        std::visit(overloaded {
                       [&](const PluginState::PendingApproval&) {
                           m_env.refresher().setTileState(widget.id, TileState::needsSetup(u"Enable in Settings"_s));
                       },
                       [&](const PluginState::Modified&) {
                           m_env.refresher().setTileState(widget.id, TileState::needsSetup(u"Changed — review it"_s));
                       },
                       [&](const PluginState::Invalid& invalid) {
                           m_env.refresher().setTileState(widget.id, TileState::failed(invalid.reason));
                       },
                       [](const PluginState::Ready&) {},
                   },
            plugin.state.value);
    }

    // Fixed before the first run: a plugin shown twice runs once for each widget.
    QSet<QString> due;
    // markRan below does not alter this set. With widgets A and B on one due plugin, A's run is
    // marked first, yet B still runs in the same pass.
    for (const LoadedPlugin& plugin : m_env.pluginSchedule().duePlugins(candidates, m_env.clock().now()))
        due.insert(plugin.id);
    for (const auto& [widget, plugin] : pairs) {
        // The manifest is dereferenced when the series is built, so a plugin without one is passed
        // over before it runs.
        if (!due.contains(plugin.id) || !plugin.manifest)
            continue;
        std::optional<PluginValue> value;
        // The error is only stored in the handler, because nothing may be written to a tile until
        // the coordinator is known to exist.
        std::exception_ptr error;
        try {
            const PluginValue result = co_await runner->run(plugin);
            value = result;
        } catch (...) {
            error = std::current_exception();
        }
        // Must come before the first use of m_env after the run. Returning here drops the result
        // and skips the push.
        if (gone(self))
            co_return;
        // A failed run waits its interval too.
        m_env.pluginSchedule().markRan(plugin, m_env.clock().now());
        if (value) {
            // The clock is read after the run, so the window ends when the answer arrived and not
            // when the pass began.
            const PluginWindow window = PluginWindow::ending(widget.range, m_env.clock().now());
            m_env.refresher().setTileState(widget.id,
                TileState::value(seriesFromPluginValue(*value, *plugin.manifest, window, m_env.clock().now())));
        } else {
            m_env.refresher().setTileState(widget.id, TileState::failed(runnerFailureMessage(error)));
        }
    }
    m_env.refresher().pushStates();
}

QCoro::Task<void> CustomAppsCoordinator::runConnectors()
{
    const QList<CustomWidget> widgets = customWidgets(m_env.layoutModel().layout().widgets, true);
    if (widgets.isEmpty())
        co_return;
    QPointer<CustomAppsCoordinator> self(this);
    m_env.connections().rebuildAppCatalogue();
    const QHash<QString, LoadedConnector> table = byID(m_env.connectors().connectors());
    m_env.connectorSchedule().prune(QSet<QString>(table.keyBegin(), table.keyEnd()));

    std::optional<ConnectorRunner> runner;
    try {
        // Takes the approval lookup where the plugin runner takes the installed app ids; the
        // locations, probe and lifetime are the same.
        runner.emplace(m_env.secrets(), approvalLookup(), m_env.runtimeState(), m_env.clock(), m_runnerLocations.node,
            m_runnerLocations.script, executableProbe(), m_lifetime);
    } catch (...) {
        const QString text = runnerStartMessage(std::current_exception());
        for (const CustomWidget& entry : widgets)
            m_env.refresher().setTileState(entry.widget.id, TileState::failed(text));
        m_env.refresher().pushStates();
        co_return;
    }

    // Groups the widgets so that each app is called once. Widgets of apps A, B, A give the order
    // A, B, with both A widgets in one group. The separate list is needed because a QHash has no
    // dependable order.
    QHash<QString, QList<CustomWidget>> groups;
    QStringList order; // layout order of first appearance
    for (const CustomWidget& entry : widgets) {
        // Dereferencing the app id is valid because customWidgets was asked for references that
        // name an app.
        if (!groups.contains(*entry.ref.appId))
            order.append(*entry.ref.appId);
        groups[*entry.ref.appId].append(entry);
    }

    for (const QString& appID : order) {
        const QList<CustomWidget> entries = groups.value(appID);
        const auto found = table.constFind(appID);
        if (found == table.cend()) {
            for (const CustomWidget& entry : entries)
                m_env.refresher().setTileState(entry.widget.id, TileState::failed(u"App not installed"_s));
            continue;
        }
        const LoadedConnector app = *found;
        // The state is worked out once and then given to each widget of the app. This comes before
        // the schedule check, so a blocked app shows its reason on each pass, due or not.
        std::optional<TileState> blocked;
        std::visit(
            overloaded {
                [&](const PluginState::PendingApproval&) { blocked = TileState::needsSetup(u"Enable in Settings"_s); },
                [&](const PluginState::Modified&) { blocked = TileState::needsSetup(u"Wants more access"_s); },
                [&](const PluginState::Invalid& invalid) { blocked = TileState::failed(invalid.reason); },
                [](const PluginState::Ready&) {},
            },
            app.state.value);
        if (blocked) {
            for (const CustomWidget& entry : entries)
                m_env.refresher().setTileState(entry.widget.id, *blocked);
            continue;
        }

        // A widget without a figure yet is served at once, whatever the schedule says.
        const TileRefresher::TileStates& states = m_env.refresher().states();
        // One tile that has no entry or is still loading makes the whole app run, including its
        // widgets that already show a figure. A failed tile does not count as waiting and is left
        // to the schedule.
        const bool waiting = std::any_of(entries.cbegin(), entries.cend(), [&states](const CustomWidget& entry) {
            const auto state = states.constFind(entry.widget.id);
            return state == states.cend() || state->isLoading();
        });
        if (!waiting && !m_env.connectorSchedule().isDue(app, m_env.clock().now()))
            continue;
        // Checked only for an app that would otherwise run now. Leaving here skips markRan, so the
        // app does not use up an interval without having run.
        if (const std::optional<QString> issue
            = hostCredentialIssue(app, m_env.clock().now(), m_env.runtimeState().credentials)) {
            for (const CustomWidget& entry : entries)
                m_env.refresher().setTileState(entry.widget.id, TileState::needsSetup(*issue));
            continue;
        }

        // The first descriptor of a metric id is kept. Without a manifest the table stays empty,
        // and each successful outcome below ends as an unknown metric.
        QHash<QString, ConnectorMetricDescriptor> descriptors;
        if (app.manifest) {
            for (const ConnectorMetricDescriptor& metric : app.manifest->metrics) {
                if (!descriptors.contains(metric.id))
                    descriptors.insert(metric.id, metric);
            }
        }
        QList<ConnectorMetricRequest> requests;
        for (const CustomWidget& entry : entries) {
            // The widget id serves as the request id. Two widgets showing the same metric over
            // different ranges thus get separate requests, and each outcome finds its way back to
            // its own tile.
            requests.append(ConnectorMetricRequest::make(entry.widget.id, entry.ref.metricId,
                PluginWindow::ending(entry.widget.range, m_env.clock().now()), entry.widget.params));
        }

        std::optional<QList<ConnectorMetricOutcome>> outcomes;
        std::exception_ptr error;
        try {
            const QList<ConnectorMetricOutcome> answer = co_await runner->fetchMetrics(app, requests);
            outcomes = answer;
        } catch (...) {
            error = std::current_exception();
        }
        if (gone(self))
            co_return;
        // Reached after a failed fetch too, so a failing app waits like one that answered, unless
        // one of its tiles is still waiting for a figure.
        m_env.connectorSchedule().markRan(app, m_env.clock().now());
        // An exception concerns the whole call, so all tiles of this app fail together; the loop
        // then goes on with the next app.
        if (!outcomes) {
            const QString text = runnerFailureMessage(error);
            for (const CustomWidget& entry : entries)
                m_env.refresher().setTileState(entry.widget.id, TileState::failed(text));
            continue;
        }

        // A later outcome for the same id wins.
        QHash<QString, ConnectorMetricOutcome> byRequest;
        for (const ConnectorMetricOutcome& outcome : *outcomes)
            byRequest.insert(outcome.id(), outcome);
        // Goes by the widgets and not by the outcomes, so a widget the answer leaves out still
        // gets a state and an outcome with an unrequested id is ignored.
        for (const CustomWidget& entry : entries) {
            const auto outcome = byRequest.constFind(entry.widget.id);
            if (outcome == byRequest.cend()) {
                m_env.refresher().setTileState(entry.widget.id, TileState::failed(u"No answer"_s));
                continue;
            }
            if (const auto* failure = std::get_if<ConnectorMetricOutcome::Failure>(&outcome->value)) {
                m_env.refresher().setTileState(entry.widget.id, TileState::failed(label(failure->code)));
                continue;
            }
            // std::get throws if the variant holds something else, so the Failure case has to be
            // dealt with first.
            const auto& success = std::get<ConnectorMetricOutcome::Success>(outcome->value);
            const auto descriptor = descriptors.constFind(entry.ref.metricId);
            if (descriptor == descriptors.cend()) {
                m_env.refresher().setTileState(entry.widget.id, TileState::failed(u"Unknown metric"_s));
                continue;
            }
            const PluginWindow window = PluginWindow::ending(entry.widget.range, m_env.clock().now());
            m_env.refresher().setTileState(entry.widget.id,
                TileState::value(seriesFromConnectorValue(success.result, *descriptor, window, m_env.clock().now())));
        }
    }
    m_env.refresher().pushStates();
}

} // namespace bl
