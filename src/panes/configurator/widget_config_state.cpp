/*
 * Holds the draft of one widget and answers what its configurator should show. Reads of a setting
 * go through boundWidget(), which prefers the layout's copy over the draft; a setter changes such
 * a copy and hands it to commitDraft(), which updates draft and layout and emits changed. Setters
 * for parameters, link, account and range also ask the refresher to fetch the widget again.
 * reloadDraft() takes the draft from the layout, loads the catalogue and then moves the range to
 * one that the metric supports. An empty draft means that there is no widget to edit.
 */
#include "panes/configurator/widget_config_state.h"

#include "base/task.h"
#include "coordinator/environment/app_environment.h"
#include "core/records/widget_link.h"
#include "core/stores/secret_store.h"
#include "notch/model/notch_layout_model.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/runs/connector_scheduler.h"

using namespace Qt::StringLiterals;

namespace bl {

// What the credential check needs to know of the app behind a custom metric.
struct WidgetConfigState::CustomApp {
    QString appId;
    QStringList requiredKeys; // secret account names, in the manifest's order
};

WidgetConfigState::WidgetConfigState(QString widgetId, AppEnvironment* env, QObject* parent)
    : QObject(parent)
    , m_widgetId(std::move(widgetId))
    , m_env(env)
{
    // Without an environment the model's signal is the only one forwarded.
    connect(m_model.get(), &WidgetCatalogueModel::stateChanged, this, &WidgetConfigState::changed);
    if (!m_env)
        return;
    connect(&m_env->layoutModel(), &NotchLayoutModel::layoutChanged, this, &WidgetConfigState::changed);
    // Runs on a stored credential and also when the connectors change, because the list of
    // required keys comes from the manifest. The spawned task watches this object itself, so
    // nothing has to cancel it.
    const auto refreshPresence = [this] { spawn(refreshCredentialPresence(), u"credential presence"_s); };
    connect(&m_env->customApps(), &CustomAppsCoordinator::credentialStored, this, refreshPresence);
    connect(&m_env->connectors(), &ConnectorRegistry::connectorsChanged, this, refreshPresence);
}

// Strips tabs and space separators but, unlike QString::trimmed(), leaves line breaks. Text made
// only of blanks moves start up to end, the second loop does not run, and the result is empty.
QString WidgetConfigState::trimmedBlanks(const QString& text)
{
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

Granularity WidgetConfigState::naturalGranularity(TimeRange range) { return defaultGranularity(range); }

std::optional<ConnectorEntry> WidgetConfigState::connectorEntry() const
{
    if (!m_draft)
        return std::nullopt;
    return m_model->entry(m_draft->appId);
}

bool WidgetConfigState::isCustomMetric() const { return m_draft && m_draft->kind == WidgetKind::customMetric; }

// Custom metrics with an id are looked up among the model's local metrics, others in the entry of
// the draft's app. An empty result can also mean that the catalogue is not loaded, so callers
// treat it as unknown and not as a metric without features.
std::optional<MetricDescriptor> WidgetConfigState::metricDescriptor() const
{
    if (!m_draft)
        return std::nullopt;
    if (m_draft->kind == WidgetKind::customMetric && m_draft->customMetricId)
        return m_model->localMetric(*m_draft->customMetricId);
    if (!m_draft->metric)
        return std::nullopt;
    const std::optional<ConnectorEntry> entry = connectorEntry();
    if (!entry)
        return std::nullopt;
    for (const MetricDescriptor& metric : entry->metrics) {
        if (metric.id == *m_draft->metric)
            return metric;
    }
    return std::nullopt;
}

std::optional<ConnectorConnection> WidgetConfigState::currentConnection() const
{
    if (!m_draft)
        return std::nullopt;
    // The connection as bound, like the account picker: a connect flow that outlived the panel
    // assigns its account through the layout after the reopened panel took its draft.
    const std::optional<QString> integrationId = boundWidget().integrationId;
    if (!integrationId)
        return std::nullopt;
    const std::optional<ConnectorEntry> entry = connectorEntry();
    if (!entry)
        return std::nullopt;
    for (const ConnectorConnection& connection : entry->connections) {
        if (connection.id == *integrationId)
            return connection;
    }
    // A bound account that the catalogue does not list counts as none.
    return std::nullopt;
}

bool WidgetConfigState::offersGauge() const
{
    const std::optional<MetricDescriptor> metric = metricDescriptor();
    return metric && metric->unit == MetricUnit::ratio && !metric->isList.value_or(false);
}

// The row is hidden only for a known metric that has no series, no gauge and no list.
bool WidgetConfigState::showsChartRow() const
{
    const std::optional<MetricDescriptor> metric = metricDescriptor();
    return !metric || metric->supportsSeries || offersGauge() || metric->isList.value_or(false);
}

// Finds the app that a custom metric belongs to, and gives nothing when that app needs no
// credentials. The required keys may still come out empty, if each field is optional or has a
// default; missingCredentials() then reports false.
std::optional<WidgetConfigState::CustomApp> WidgetConfigState::customApp() const
{
    if (!m_draft || m_draft->kind != WidgetKind::customMetric || !m_env)
        return std::nullopt;
    const CustomMetricRef ref = CustomMetricRef::parse(m_draft->customMetricId.value_or(QString()));
    if (!ref.appId)
        return std::nullopt;
    for (const LoadedConnector& app : m_env->connectors().connectors()) {
        if (app.id != *ref.appId)
            continue;
        if (!app.manifest || !app.manifest->needsCredentials())
            return std::nullopt;
        CustomApp found { app.id, {} };
        for (const ConnectorAuthField& field : app.manifest->auth) {
            // A choice with a default never misses: runs take the default while nothing is stored.
            if (field.required && !field.choiceDefault())
                found.requiredKeys.append(SecretKey::plugin(app.id, field.key).account);
        }
        return found;
    }
    return std::nullopt;
}

// A single required key known to be absent is enough.
bool WidgetConfigState::missingCredentials() const
{
    const std::optional<CustomApp> app = customApp();
    if (!app)
        return false;
    for (const QString& key : app->requiredKeys) {
        // Not read yet: say nothing until the background read has answered.
        if (!m_credentialPresence.value(key, true))
            return true;
    }
    return false;
}

QCoro::Task<void> WidgetConfigState::refreshCredentialPresence()
{
    QPointer<WidgetConfigState> self(this);
    const std::optional<CustomApp> app = customApp();
    // Numbers the reads so that only the latest may publish. If read 1 is suspended when read 2
    // starts, read 1 later finds 2 here and drops its result. The count goes up before the early
    // return, so a call that finds no app also outdates a read still running.
    const qint64 generation = ++m_presenceGeneration;
    if (!app || !m_env)
        co_return;
    // Taken into locals because this object may be destroyed while a read is awaited; after the
    // first co_await members are reached only through self.
    const QStringList keys = app->requiredKeys;
    SecretStore* secrets = &m_env->secrets();
    QHash<QString, bool> presence;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const SecretKey secretKey { keys.at(i) };
        bool stored = false;
        // Catching here keeps one failed read from ending the task, so the remaining keys are
        // still looked up.
        try {
            const std::optional<QString> value = co_await secrets->read(secretKey);
            stored = value && !value->isEmpty();
        } catch (...) {
            stored = false; // a refusal counts as missing
        }
        // The coordinator may be going, its keyring with it: the next read must not reach it.
        if (!self || AppEnvironment::gone(self->m_env))
            co_return;
        presence.insert(secretKey.account, stored);
    }
    // A newer read started meanwhile knows better.
    if (generation != self->m_presenceGeneration || presence == self->m_credentialPresence)
        co_return;
    // Reached only if the answer differs from the last one, which spares listeners a changed
    // signal that says nothing new.
    self->m_credentialPresence = std::move(presence);
    emit self->changed();
}

// Works out where a click leads when the user sets no link. The probe copies the fields that
// identify the widget and its data but not link, so the user's own link cannot come back as the
// default.
QString WidgetConfigState::defaultLinkText() const
{
    if (!m_draft || !m_env)
        return u"Nothing to open"_s;
    NotchWidget probe;
    probe.id = m_draft->id;
    probe.kind = m_draft->kind;
    probe.appId = m_draft->appId;
    probe.metric = m_draft->metric;
    probe.customMetricId = m_draft->customMetricId;
    probe.params = m_draft->params;
    const std::optional<QUrl> url = WidgetLink::resolve(probe, m_env->notchFeed().notchTileData().widgetLinks);
    return url ? url->toString() : u"Nothing to open"_s;
}

QString WidgetConfigState::linkHint() const
{
    // Compares against the text that defaultLinkText() returns when nothing resolves, so the two
    // literals must stay equal.
    return defaultLinkText() == u"Nothing to open" ? u"This app has no page to open."_s
                                                   : u"Leave empty to open the app's own page."_s;
}

// Keeps the order of allTimeRanges(), which fitRangeToMetric() depends on.
static QList<TimeRange> rangesFor(const MetricDescriptor& metric)
{
    QList<TimeRange> kept;
    for (TimeRange range : allTimeRanges()) {
        if (metric.granularities.contains(WidgetConfigState::naturalGranularity(range)))
            kept.append(range);
    }
    return kept;
}

// Never returns an empty list: a metric whose granularities match no range gets them all. The
// widget's current range is appended if absent, so the picker can show it, and in that case it
// stands last, out of order.
QList<TimeRange> WidgetConfigState::offeredRanges(const NotchWidget& widget) const
{
    const std::optional<MetricDescriptor> metric = metricDescriptor();
    QList<TimeRange> ranges = metric ? rangesFor(*metric) : allTimeRanges();
    if (ranges.isEmpty())
        ranges = allTimeRanges();
    if (!ranges.contains(widget.range))
        ranges.append(widget.range);
    return ranges;
}

void WidgetConfigState::fitRangeToMetric()
{
    if (!m_draft || !m_env)
        return;
    const std::optional<MetricDescriptor> metric = metricDescriptor();
    if (!metric)
        return;
    // From the widget as the layout holds it now: an edit made while the catalogue loaded stays.
    NotchWidget widget = boundWidget();
    // A range that already fits is left alone, and so is one for which the metric offers no
    // replacement.
    if (metric->granularities.contains(naturalGranularity(widget.range)))
        return;
    const QList<TimeRange> offered = rangesFor(*metric);
    if (offered.isEmpty())
        return;
    // Picks the highest offered range that is not above the current one, comparing enum values.
    // With offered values 2, 3 and 5 and a widget at 4, the backward walk skips 5 and takes 3. For
    // a widget at 1 nothing qualifies and the first, 2, stays.
    TimeRange chosen = offered.constFirst();
    for (auto it = offered.crbegin(); it != offered.crend(); ++it) {
        if (int(*it) <= int(widget.range)) {
            chosen = *it;
            break;
        }
    }
    widget.range = chosen;
    commitDraft(widget);
    m_env->refresher().refreshWidget(m_widgetId);
}

// Returns a copy, so callers can change it freely and nothing takes effect before commitDraft().
// If the layout no longer holds the widget, the draft answers, then the last draft that
// reloadDraft() found, and finally a default widget.
NotchWidget WidgetConfigState::boundWidget() const
{
    if (m_env) {
        for (const NotchWidget& widget : m_env->layoutModel().layout().widgets) {
            if (widget.id == m_widgetId)
                return widget;
        }
    }
    if (m_draft)
        return *m_draft;
    return m_builtDraft.value_or(NotchWidget {});
}

// Each edit ends here. The draft is set before the layout is told, because layoutChanged is
// forwarded as changed and its listeners read the metric and the link from the draft.
void WidgetConfigState::commitDraft(const NotchWidget& widget)
{
    m_draft = widget;
    if (m_env)
        m_env->layoutModel().replaceWidget(widget);
    emit changed();
}

// A widget without a name of its own shows its account's label. With neither, the text is empty
// and the field shows its placeholder.
QString WidgetConfigState::nameText() const
{
    const NotchWidget widget = boundWidget();
    if (widget.name)
        return *widget.name;
    if (const std::optional<ConnectorConnection> connection = currentConnection())
        return connection->label;
    return {};
}

void WidgetConfigState::setNameText(const QString& text)
{
    NotchWidget widget = boundWidget();
    // Trimming only decides whether there is a name at all; one that is not blank is stored
    // exactly as typed, blanks included.
    widget.name = trimmedBlanks(text).isEmpty() ? std::nullopt : std::optional(text);
    commitDraft(widget);
}

QString WidgetConfigState::paramText(const QString& key) const { return boundWidget().params.value(key); }

void WidgetConfigState::setParamText(const QString& key, const QString& text)
{
    NotchWidget widget = boundWidget();
    const QString value = trimmedBlanks(text);
    // A cleared field removes the key, so the parameters hold no empty values.
    if (value.isEmpty())
        widget.params.remove(key);
    else
        widget.params.insert(key, value);
    commitDraft(widget);
    if (m_env)
        m_env->refresher().refreshWidget(m_widgetId);
}

QString WidgetConfigState::linkText() const { return boundWidget().link.value_or(QString()); }

void WidgetConfigState::setLinkText(const QString& text)
{
    NotchWidget widget = boundWidget();
    const QString value = trimmedBlanks(text);
    // A blank link is stored as unset, which brings the default link back.
    widget.link = value.isEmpty() ? std::nullopt : std::optional(value);
    commitDraft(widget);
    if (m_env)
        m_env->refresher().refreshWidget(m_widgetId);
}

QString WidgetConfigState::accountSelection() const { return boundWidget().integrationId.value_or(QString()); }

void WidgetConfigState::setAccountSelection(const QString& id)
{
    NotchWidget widget = boundWidget();
    // The empty id is what the picker's None item carries.
    widget.integrationId = id.isEmpty() ? std::nullopt : std::optional(id);
    commitDraft(widget);
    if (m_env)
        m_env->refresher().refreshWidget(m_widgetId);
}

// Compact is the default at both levels: without a format, and with a format that leaves compact
// unset.
bool WidgetConfigState::compactSelection() const
{
    const NotchWidget widget = boundWidget();
    return widget.format ? widget.format->compact.value_or(true) : true;
}

void WidgetConfigState::setCompactSelection(bool compact)
{
    NotchWidget widget = boundWidget();
    // The format is created on the first choice; an existing one keeps its other settings.
    if (!widget.format)
        widget.format = WidgetFormat {};
    widget.format->compact = compact;
    commitDraft(widget);
}

ChartKind WidgetConfigState::chartSelection() const { return boundWidget().chart; }

void WidgetConfigState::setChartSelection(ChartKind chart)
{
    NotchWidget widget = boundWidget();
    widget.chart = chart;
    commitDraft(widget);
}

TimeRange WidgetConfigState::rangeSelection() const { return boundWidget().range; }

void WidgetConfigState::setRangeSelection(TimeRange range)
{
    NotchWidget widget = boundWidget();
    // The new range is committed before the refresh is requested, so the layout already holds it
    // by then.
    widget.range = range;
    commitDraft(widget);
    if (m_env)
        m_env->refresher().refreshWidget(m_widgetId);
}

QCoro::Task<void> WidgetConfigState::reloadDraft(CancelToken token)
{
    QPointer<WidgetConfigState> self(this);
    if (!m_env)
        co_return;
    // Cleared before the search, so a widget that has left the layout ends up without a draft.
    m_draft.reset();
    for (const NotchWidget& widget : m_env->layoutModel().layout().widgets) {
        if (widget.id == m_widgetId) {
            m_draft = widget;
            break;
        }
    }
    // Kept only when the widget was found, which gives boundWidget() something to return after a
    // removal.
    if (m_draft)
        m_builtDraft = m_draft;
    // Announced before the load, so the form can show the draft while the catalogue is still on
    // its way.
    emit changed();
    spawn(refreshCredentialPresence(), u"credential presence"_s);
    co_await m_model->load(m_env.data(), token);
    // The load may outlast this object, a newer reload or the coordinator. The order of the tests
    // matters: self has to be checked before it is used to reach m_env.
    if (!self || token.isCancelled() || AppEnvironment::gone(self->m_env))
        co_return;
    self->fitRangeToMetric();
    // Needed even after the fit, which emits nothing when the range was already suitable.
    emit self->changed();
}

void WidgetConfigState::removeFromNotch()
{
    if (m_env)
        m_env->layoutModel().removeWidget(m_widgetId);
    // With the draft gone the panel's shape changes, and the signal makes it swap its sections for
    // the message.
    m_draft.reset();
    emit changed();
}

void WidgetConfigState::openCredentialsSettings()
{
    if (m_env)
        m_env->preferences().openSettings(SettingsPane::customApps);
}

void WidgetConfigState::onAccountConnected(const QString& connectionId)
{
    // Starts from the widget as bound now, so edits made while the browser was open are kept.
    NotchWidget widget = boundWidget();
    widget.integrationId = connectionId;
    commitDraft(widget);
    if (m_env)
        m_env->refresher().refreshWidget(m_widgetId);
}

// The same assignment without a state object, working on the layout alone. A widget removed in the
// meantime is not found, and then nothing happens.
void WidgetConfigState::assignConnection(AppEnvironment& env, const QString& widgetId, const QString& connectionId)
{
    for (NotchWidget widget : env.layoutModel().layout().widgets) {
        if (widget.id != widgetId)
            continue;
        widget.integrationId = connectionId;
        env.layoutModel().replaceWidget(widget);
        env.refresher().refreshWidget(widgetId);
        // Leaves right after the replacement, so the loop does not go on over a list that has just
        // changed.
        return;
    }
}

std::function<void(const QString&)> WidgetConfigState::connectionCompletion()
{
    // The returned function holds guarded pointers and a copy of the id instead of this, because
    // it may be called after the state and its panel are destroyed. Which way it takes is decided
    // when it is called: a live state also updates its draft and listeners, otherwise only the
    // layout is changed, provided the coordinator is still there.
    const QPointer<WidgetConfigState> self(this);
    const QPointer<AppEnvironment> env(m_env);
    const QString widgetId = m_widgetId;
    return [self, env, widgetId](const QString& connectionId) {
        if (self)
            self->onAccountConnected(connectionId);
        else if (!AppEnvironment::gone(env))
            assignConnection(*env, widgetId, connectionId);
    };
}

} // namespace bl
