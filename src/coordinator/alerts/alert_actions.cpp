/*
 * Changes the alert centre's state for the panes. Marking alerts read and saving settings write
 * locally first and then tell the server; the loads ask the server first and store only its
 * answer. State goes through setters that signal only a real difference, and a new inbox snapshot
 * goes through one publishing step that also updates the badge. Every wait can outlive the
 * coordinator, so a coroutine that touches its members after one checks for that first. Two
 * counters number the settings saves and the catalogue loads, so that a late answer cannot
 * overwrite newer state.
 */
#include "coordinator/alerts/alert_centre.h"

#include "coordinator/environment/app_environment.h"

#include "backend/alert_feed.h"
#include "backend/api_client.h"
#include "backend/api_error.h"
#include "coordinator/coordinator_log.h"
#include "coordinator/developer_switches.h"
#include "coordinator/error_text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    constexpr qint64 earlierPageSize = 50;

    QString saveFailed() { return u"Couldn't save that. Try again."_s; }

    // Stores `value` and emits `changed` when it differs from the field.
    template <class T> void assign(AlertCentre* centre, T& field, T value, void (AlertCentre::*changed)())
    {
        if (field == value)
            return;
        // Written before the signal, so a slot that reads the getter already sees the new value.
        field = std::move(value);
        emit(centre->*changed)();
    }

} // namespace

void AlertCentre::setAlertSnapshot(AlertSnapshot snapshot)
{
    assign(this, m_alertSnapshot, std::move(snapshot), &AlertCentre::alertSnapshotChanged);
}

void AlertCentre::setAlertSettings(std::optional<AlertSettings> settings)
{
    assign(this, m_alertSettings, std::move(settings), &AlertCentre::alertSettingsChanged);
}

void AlertCentre::setAlertsLoading(bool loading)
{
    assign(this, m_alertsLoading, loading, &AlertCentre::alertsLoadingChanged);
}

void AlertCentre::setAlertsProblem(std::optional<QString> problem)
{
    assign(this, m_alertsProblem, std::move(problem), &AlertCentre::alertsProblemChanged);
}

void AlertCentre::setAlertDefinitions(AlertDefinitions definitions)
{
    assign(this, m_alertDefinitions, std::move(definitions), &AlertCentre::alertDefinitionsChanged);
}

void AlertCentre::setProviderByIntegration(ProviderByIntegration providers)
{
    assign(this, m_providerByIntegration, std::move(providers), &AlertCentre::providerByIntegrationChanged);
}

QCoro::Task<void> AlertCentre::refreshAlerts()
{
    // The flag shown to the panes is also the lock: it is set before the wait, so a second call
    // during the wait ends here.
    if (m_alertsLoading)
        co_return;
    QPointer<AlertCentre> self(this);
    setAlertsLoading(true);
    // With no feed running, as in demo mode, the flag just goes on and off again.
    if (m_alertFeed) {
        // New alerts come in through the pump.
        co_await m_alertFeed->refreshIfStale();
        if (gone(self))
            co_return;
    }
    setAlertsLoading(false);
}

QCoro::Task<void> AlertCentre::markAllRead(std::optional<QString> integrationId)
{
    QPointer<AlertCentre> self(this);
    if (integrationId) {
        // Collected before anything is marked: these are the ones the server must hear about.
        QList<QString> ids;
        // Only alerts in the shown snapshot are looked at. With three of this connection's alerts
        // shown and one already read, two ids are sent.
        for (const NotchAlert& alert : std::as_const(m_alertSnapshot.alerts)) {
            if (alert.integrationId == integrationId && !alert.read)
                ids.append(alert.id);
        }
        m_env.alerts().markAllRead(AlertScope::connection(*integrationId));
        publishAlertSnapshot(m_env.alerts().snapshot());
        // The local marks and the badge are already updated here; only the request is skipped.
        if (ids.isEmpty())
            co_return;
        try {
            co_await m_env.api().markReadIds(ids);
        } catch (...) {
            // Read marks are local first; the server catches up on the next one.
            qCWarning(appLog()).noquote() << "could not mark alerts read:" << errorText(std::current_exception());
        }
        co_return;
    }

    m_env.alerts().markAllRead(AlertScope::all());
    // A local copy, so the cursor sent below belongs to the inbox as just marked, whatever the
    // signals of publishing set off. One sequence number stands in for a list of ids.
    const AlertSnapshot snapshot = m_env.alerts().snapshot();
    publishAlertSnapshot(snapshot);
    try {
        co_await m_env.api().markReadUpToSeq(snapshot.cursor);
    } catch (...) {
        qCWarning(appLog()).noquote() << "could not mark all alerts read:" << errorText(std::current_exception());
    }
}

// The ids come by value because the coroutine still needs them after the caller's own list may be
// gone. A refused request leaves the local marks in place.
QCoro::Task<void> AlertCentre::markRead(QList<QString> ids)
{
    m_env.alerts().markRead(ids);
    publishAlertSnapshot(m_env.alerts().snapshot());
    try {
        co_await m_env.api().markReadIds(ids);
    } catch (...) {
        qCWarning(appLog()).noquote() << "could not mark alerts read:" << errorText(std::current_exception());
    }
}

QCoro::Task<void> AlertCentre::loadEarlierAlerts()
{
    const QList<NotchAlert>& shown = m_alertSnapshot.alerts;
    // The empty check also protects the search below, which would otherwise dereference the end of
    // the list.
    if (shown.isEmpty() || !m_alertSnapshot.hasMore)
        co_return;
    // The smallest sequence number is searched for, so the order of the list does not matter: 412,
    // 398 and 405 give 398. It is copied out before the wait, during which the snapshot may be
    // replaced.
    const qint64 oldest = std::min_element(shown.cbegin(), shown.cend(), [](const NotchAlert& a, const NotchAlert& b) {
        return a.seq < b.seq;
    })->seq;

    QPointer<AlertCentre> self(this);
    std::optional<AlertFeedPage> page;
    std::exception_ptr failure;
    try {
        const AlertFeedPage earlier
            = co_await m_env.api().alertPage(std::nullopt, oldest, std::nullopt, earlierPageSize);
        page = earlier;
    } catch (...) {
        failure = std::current_exception();
    }
    if (gone(self))
        co_return;
    // A failed load leaves the shown alerts alone and changes only the problem line.
    if (!page) {
        setAlertsProblem(alertsProblemMessage(failure));
        co_return;
    }
    publishAlertSnapshot(m_env.alerts().applyOlderPage(*page));
}

// Hands out a copy of the first match. Nothing comes back both when the settings are not loaded
// yet and when the pair has no subscription.
std::optional<AlertSubscription> AlertCentre::subscription(const QString& integrationId, const QString& typeId) const
{
    if (!m_alertSettings)
        return std::nullopt;
    for (const AlertSubscription& candidate : m_alertSettings->subscriptions) {
        if (candidate.integrationId == integrationId && candidate.typeId == typeId)
            return candidate;
    }
    return std::nullopt;
}

QCoro::Task<void> AlertCentre::setSubscriptionEnabled(bool enabled, QString integrationId, QString typeId)
{
    if (!m_alertSettings)
        co_return;
    // The edit is made on a copy, because updateAlertSettings takes the member's present value as
    // the one to restore.
    AlertSettings changed = *m_alertSettings;
    const auto found = std::find_if(changed.subscriptions.begin(), changed.subscriptions.end(),
        [&](const AlertSubscription& s) { return s.integrationId == integrationId && s.typeId == typeId; });
    // A type without a subscription cannot be switched on from here.
    if (found == changed.subscriptions.end())
        co_return;
    found->enabled = enabled;
    // The toggle moves at once; a save the server refuses puts it back.
    co_await updateAlertSettings(std::move(changed));
}

// Looks up the connection's provider, then that provider's types. A miss at either step gives an
// empty list.
QList<AlertDefinition> AlertCentre::alertDefinitionsForIntegration(const QString& integrationId) const
{
    const auto provider = m_providerByIntegration.constFind(integrationId);
    if (provider == m_providerByIntegration.cend())
        return {};
    return m_alertDefinitions.value(*provider);
}

QCoro::Task<void> AlertCentre::loadAlertSettings()
{
    QPointer<AlertCentre> self(this);
    // Remembered before the request. If it is 3 here and a save begins during the wait, the
    // counter reads 4 afterwards and this answer is dropped, even if it is a failure.
    const quint64 saves = m_alertSettingsSaves;
    std::optional<AlertSettings> loaded;
    std::exception_ptr failure;
    try {
        const AlertSettings answer = co_await m_env.api().alertSettings();
        loaded = answer;
    } catch (...) {
        failure = std::current_exception();
    }
    if (gone(self))
        co_return;
    // Settings saved while the answer was on its way are newer than it.
    if (saves != m_alertSettingsSaves)
        co_return;
    if (loaded)
        setAlertSettings(std::move(loaded));
    else
        setAlertsProblem(alertsProblemMessage(failure));
}

QCoro::Task<void> AlertCentre::updateAlertSettings(AlertSettings settings)
{
    // Must be taken before the next line overwrites the member. It may be empty, and a failed save
    // then restores that.
    const std::optional<AlertSettings> previous = m_alertSettings;
    setAlertSettings(settings);

    QPointer<AlertCentre> self(this);
    // If saves 1 and 2 overlap, the answer to 1 finds the counter at 2 and changes nothing,
    // whether it succeeded or not.
    const quint64 save = ++m_alertSettingsSaves;
    std::optional<AlertSettings> saved;
    try {
        const AlertSettings answer = co_await m_env.api().saveAlertSettings(settings);
        saved = answer;
    } catch (...) {
        qCWarning(appLog()).noquote() << "could not save the notification settings:"
                                      << errorText(std::current_exception());
    }
    // A later save decides what is shown: its settings stand until its own answer.
    if (gone(self) || save != m_alertSettingsSaves)
        co_return;
    if (saved) {
        // What the server stored replaces what was sent, so the panes show its version where the
        // two differ.
        setAlertSettings(std::move(saved));
        co_return;
    }
    setAlertSettings(previous);
    setAlertsProblem(saveFailed());
}

QString AlertCentre::alertsProblemMessage(const std::exception_ptr& error)
{
    const QString generic = u"Couldn't load notifications."_s;
    // Rethrowing a null exception pointer is undefined, so it has to be answered first.
    if (!error)
        return generic;
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        if (e.is<APIError::RateLimited>())
            return u"Too many requests. Try again shortly."_s;
        if (e.is<APIError::Unauthorized>())
            return u"Sign in to see notifications."_s;
        if (e.is<APIError::Offline>())
            return u"You're offline."_s;
        return generic;
    } catch (...) {
        return generic;
    }
}

// Both tables are built from nothing and replace the old ones, so providers and connections that
// left the catalogue disappear. A provider without notification types gets no definitions, but its
// connections are still recorded.
void AlertCentre::absorbCatalogue(const QList<ConnectorEntry>& entries)
{
    AlertDefinitions definitions;
    ProviderByIntegration providers;
    for (const ConnectorEntry& entry : entries) {
        if (entry.notifications && !entry.notifications->isEmpty())
            definitions.insert(entry.id, *entry.notifications);
        for (const ConnectorConnection& connection : entry.connections)
            providers.insert(connection.id, entry.id);
    }
    setAlertDefinitions(std::move(definitions));
    setProviderByIntegration(std::move(providers));
}

QCoro::Task<void> AlertCentre::loadNotificationTypes()
{
    if (DeveloperSwitches::isDemoMode())
        co_return;
    QPointer<AlertCentre> self(this);
    const quint64 load = ++m_notificationTypeLoads;
    std::optional<ConnectorCatalogue> catalogue;
    std::exception_ptr failure;
    try {
        const ConnectorCatalogue fetched = co_await m_env.api().fetchCatalogue();
        catalogue = fetched;
    } catch (...) {
        failure = std::current_exception();
    }
    if (gone(self))
        co_return;
    // A failure is logged even for an overtaken load. Without one the catalogue has been set, so
    // it can be dereferenced below.
    if (failure)
        qCWarning(appLog()).noquote() << "could not load notification types:" << errorText(failure);
    else if (load == m_notificationTypeLoads)
        absorbCatalogue(catalogue->allConnectors());
}

void AlertCentre::publishAlertSnapshot(AlertSnapshot snapshot)
{
    // Read before the snapshot is moved away on the next line.
    const qint64 unread = snapshot.unread;
    setAlertSnapshot(std::move(snapshot));
    setAlertsProblem(std::nullopt);
    feed().setUnreadAlertCount(unread);
}

} // namespace bl
