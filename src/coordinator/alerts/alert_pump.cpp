#include "coordinator/environment/app_environment.h"

#include "backend/alert_feed.h"
#include "coordinator/demo_alerts.h"
#include "coordinator/developer_switches.h"
#include "core/logic/energy_policy.h"
#include "core/logic/iso8601.h"
#include "core/records/alert_sound_player.h"

#include <algorithm>
#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace bl {

namespace {

    // The floor of the polling cadence the coordinator asks for itself.
    constexpr Cadence::Duration alertPollFloor = 300s;

} // namespace

void AppEnvironment::startAlerts()
{
    if (DeveloperSwitches::isDemoMode()) {
        const QDateTime reference = demoReference();
        AlertSnapshot snapshot;
        snapshot.alerts = DemoAlerts::demoAlerts(reference);
        snapshot.connections = DemoAlerts::demoAlertConnections();
        snapshot.unread = std::count_if(
            snapshot.alerts.cbegin(), snapshot.alerts.cend(), [](const NotchAlert& alert) { return !alert.read; });
        snapshot.cursor = 412;
        snapshot.hasMore = true;
        const qint64 unread = snapshot.unread;
        setAlertSnapshot(std::move(snapshot));
        setUnreadAlertCount(unread);
        setAlertDefinitions(DemoAlerts::demoAlertDefinitions());
        setProviderByIntegration(DemoAlerts::demoProviderByIntegration());
        setAlertSettings(DemoAlerts::demoAlertSettings());
        return;
    }
    if (!m_isSignedIn)
        return;
    // Start-up runs again after every sign-in: what an earlier start left running goes first, so
    // there is one feed, one pump and one set of gate observers.
    if (m_alertFeed || m_alertPump.isRunning())
        stopAlerts();

    QPointer<AppEnvironment> self(this);
    m_gate->setOnChange([self](const EnergyConditions& conditions) {
        if (!gone(self))
            self->applyAlertCadence(conditions);
    });
    m_gate->start();

    auto feed = std::make_unique<PollingAlertFeed>(m_api.get(), *m_clock);
    AlertFeed* started = feed.get();
    setAlertFeed(std::move(feed));
    m_alertPump.start(
        [self, started](CancelToken token) { return runAlertPump(self, started, token); }, u"alert pump"_s);
    spawn(loadAlertSettings(), u"notification settings"_s);
}

void AppEnvironment::stopAlerts()
{
    m_alertPump.cancel();
    m_gate->stop();
    std::unique_ptr<AlertFeed> taken = std::move(m_alertFeed);
    setAlertFeed(nullptr);
    if (!taken)
        return;
    taken->stop();
    // The feed may be the caller: its events reach the pump from inside its own poll. It goes
    // once that poll has returned.
    QMetaObject::invokeMethod(
        this, [feed = std::shared_ptr<AlertFeed>(std::move(taken))] {}, Qt::QueuedConnection);
}

void AppEnvironment::applyAlertCadence(const EnergyConditions& conditions)
{
    if (m_alertFeed)
        m_alertFeed->setCadence(EnergyPolicy::alertPollCadence(conditions, alertPollFloor));
}

QCoro::Task<void> AppEnvironment::runAlertPump(QPointer<AppEnvironment> self, AlertFeed* feed, CancelToken token)
{
    if (gone(self) || token.isCancelled())
        co_return;
    feed->setCadence(EnergyPolicy::alertPollCadence(self->m_gate->conditions(), alertPollFloor));
    feed->start(self->m_alerts->cursor());
    const AsyncChannel<AlertFeedEvent> events = feed->events();
    // The feed is not touched below: stopAlerts cancels the token before it lets the feed go.
    while (true) {
        const std::optional<AlertFeedEvent> event = co_await events.next(token);
        if (!event || token.isCancelled() || gone(self))
            co_return;
        if (const auto* page = event->as<AlertFeedEvent::Page>()) {
            const AlertMergeOutcome outcome = self->m_alerts->merge(page->page);
            self->presentNewAlerts(outcome, page->page);
        } else if (const auto* cadence = event->as<AlertFeedEvent::Cadence>()) {
            if (self->m_alertFeed) {
                const Cadence::Duration floor = cadence->interval;
                self->m_alertFeed->setCadence(EnergyPolicy::alertPollCadence(self->m_gate->conditions(), floor));
            }
        } else if (const auto* degraded = event->as<AlertFeedEvent::Degraded>()) {
            self->setAlertsProblem(degraded->message);
        } else if (event->is<AlertFeedEvent::Unauthorized>()) {
            self->stopAlerts();
        }
    }
}

void AppEnvironment::presentNewAlerts(const AlertMergeOutcome& outcome, const AlertFeedPage& page)
{
    publishAlertSnapshot(outcome.snapshot);
    if (outcome.collapsed) {
        // The server's count of unread alerts, not the number that just arrived.
        showAwaySummary(page.unread);
        return;
    }
    for (const NotchAlert& alert : outcome.arrived) {
        // Read now: the user may change the settings between two pages.
        if (!m_settings.alertBannersEnabled || m_settings.alertBannerSeconds < 1)
            return;
        if (m_settings.alertSound != AlertSound::none)
            m_sounds->play(m_settings.alertSound);
        m_notch->showBanner(alert, false, double(m_settings.alertBannerSeconds));
    }
}

void AppEnvironment::showAwaySummary(qint64 count)
{
    if (!m_settings.alertBannersEnabled || m_settings.alertBannerSeconds < 1 || count < 1)
        return;
    if (m_settings.alertSound != AlertSound::none)
        m_sounds->play(m_settings.alertSound);
    const QString now = ISO8601::format(m_clock->now());
    NotchAlert summary;
    summary.id = u"summary"_s;
    summary.seq = 0;
    summary.provider = u"unknown"_s;
    summary.typeId = u"summary"_s;
    summary.severity = AlertSeverity::info;
    summary.title = QString::number(count) + u" notifications while you were away"_s;
    summary.body = u"Open the notch to catch up."_s;
    summary.occurredAt = now;
    summary.createdAt = now;
    summary.read = false;
    summary.alert = true;
    m_notch->showBanner(summary, false, double(m_settings.alertBannerSeconds));
}

QDateTime AppEnvironment::demoReference()
{
    // Once per session, so the samples do not drift while it runs.
    if (!m_demoReference)
        m_demoReference = DemoAlerts::demoReferenceDate(m_clock->now());
    return *m_demoReference;
}

} // namespace bl
