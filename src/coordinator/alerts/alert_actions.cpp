#include "coordinator/environment/app_environment.h"

#include "backend/alert_feed.h"
#include "backend/api_client.h"
#include "backend/api_error.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    constexpr qint64 earlierPageSize = 50;

    QString saveFailed() { return u"Couldn't save that. Try again."_s; }

} // namespace

QCoro::Task<void> AppEnvironment::refreshAlerts()
{
    if (m_alertsLoading)
        co_return;
    QPointer<AppEnvironment> self(this);
    setAlertsLoading(true);
    if (m_alertFeed) {
        // New alerts come in through the pump.
        co_await m_alertFeed->refreshIfStale();
        if (gone(self))
            co_return;
    }
    setAlertsLoading(false);
}

QCoro::Task<void> AppEnvironment::markAllRead(std::optional<QString> integrationId)
{
    QPointer<AppEnvironment> self(this);
    if (integrationId) {
        // Collected before anything is marked: these are the ones the server must hear about.
        QList<QString> ids;
        for (const NotchAlert& alert : std::as_const(m_alertSnapshot.alerts)) {
            if (alert.integrationId == integrationId && !alert.read)
                ids.append(alert.id);
        }
        m_alerts->markAllRead(AlertScope::connection(*integrationId));
        publishAlertSnapshot(m_alerts->snapshot());
        if (ids.isEmpty())
            co_return;
        try {
            co_await m_api->markReadIds(ids);
        } catch (...) {
            // Read marks are local first; the server catches up on the next one.
        }
        co_return;
    }

    m_alerts->markAllRead(AlertScope::all());
    const AlertSnapshot snapshot = m_alerts->snapshot();
    publishAlertSnapshot(snapshot);
    try {
        co_await m_api->markReadUpToSeq(snapshot.cursor);
    } catch (...) {
    }
}

QCoro::Task<void> AppEnvironment::markRead(QList<QString> ids)
{
    m_alerts->markRead(ids);
    publishAlertSnapshot(m_alerts->snapshot());
    try {
        co_await m_api->markReadIds(ids);
    } catch (...) {
    }
}

QCoro::Task<void> AppEnvironment::loadEarlierAlerts()
{
    const QList<NotchAlert>& shown = m_alertSnapshot.alerts;
    if (shown.isEmpty() || !m_alertSnapshot.hasMore)
        co_return;
    const qint64 oldest = std::min_element(shown.cbegin(), shown.cend(), [](const NotchAlert& a, const NotchAlert& b) {
        return a.seq < b.seq;
    })->seq;

    QPointer<AppEnvironment> self(this);
    std::optional<AlertFeedPage> page;
    std::exception_ptr failure;
    try {
        const AlertFeedPage earlier = co_await m_api->alertPage(std::nullopt, oldest, std::nullopt, earlierPageSize);
        page = earlier;
    } catch (...) {
        failure = std::current_exception();
    }
    if (gone(self))
        co_return;
    if (!page) {
        setAlertsProblem(alertsProblemMessage(failure));
        co_return;
    }
    publishAlertSnapshot(m_alerts->applyOlderPage(*page));
}

std::optional<AlertSubscription> AppEnvironment::subscription(const QString& integrationId, const QString& typeId) const
{
    if (!m_alertSettings)
        return std::nullopt;
    for (const AlertSubscription& candidate : m_alertSettings->subscriptions) {
        if (candidate.integrationId == integrationId && candidate.typeId == typeId)
            return candidate;
    }
    return std::nullopt;
}

QCoro::Task<void> AppEnvironment::setSubscriptionEnabled(bool enabled, QString integrationId, QString typeId)
{
    if (!m_alertSettings)
        co_return;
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

QList<AlertDefinition> AppEnvironment::alertDefinitionsForIntegration(const QString& integrationId) const
{
    const auto provider = m_providerByIntegration.constFind(integrationId);
    if (provider == m_providerByIntegration.cend())
        return {};
    return m_alertDefinitions.value(*provider);
}

QCoro::Task<void> AppEnvironment::loadAlertSettings()
{
    QPointer<AppEnvironment> self(this);
    const quint64 saves = m_alertSettingsSaves;
    std::optional<AlertSettings> loaded;
    std::exception_ptr failure;
    try {
        const AlertSettings answer = co_await m_api->alertSettings();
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

QCoro::Task<void> AppEnvironment::updateAlertSettings(AlertSettings settings)
{
    const std::optional<AlertSettings> previous = m_alertSettings;
    setAlertSettings(settings);

    QPointer<AppEnvironment> self(this);
    const quint64 save = ++m_alertSettingsSaves;
    std::optional<AlertSettings> saved;
    try {
        const AlertSettings answer = co_await m_api->saveAlertSettings(settings);
        saved = answer;
    } catch (...) {
    }
    // A later save decides what is shown: its settings stand until its own answer.
    if (gone(self) || save != m_alertSettingsSaves)
        co_return;
    if (saved) {
        setAlertSettings(std::move(saved));
        co_return;
    }
    setAlertSettings(previous);
    setAlertsProblem(saveFailed());
}

QString AppEnvironment::alertsProblemMessage(const std::exception_ptr& error)
{
    const QString generic = u"Couldn't load notifications."_s;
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

void AppEnvironment::publishAlertSnapshot(AlertSnapshot snapshot)
{
    const qint64 unread = snapshot.unread;
    setAlertSnapshot(std::move(snapshot));
    setAlertsProblem(std::nullopt);
    setUnreadAlertCount(unread);
}

} // namespace bl
