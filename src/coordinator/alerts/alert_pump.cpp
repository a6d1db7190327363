#include "coordinator/alerts/alert_centre.h"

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

AlertCentre::AlertCentre(AppEnvironment& env, CancelToken lifetime, QObject* parent)
    : QObject(parent)
    , m_env(env)
    , m_lifetime(std::move(lifetime))
{
}

AlertCentre::~AlertCentre() = default;

NotchFeed& AlertCentre::feed() const { return m_env.notchFeed(); }

void AlertCentre::setAlertFeed(std::unique_ptr<AlertFeed> feed)
{
    // A feed cannot be compared: every write counts as a change.
    m_alertFeed = std::move(feed);
    emit alertFeedChanged();
}

void AlertCentre::resetAlertInbox()
{
    m_env.alerts().reset();
    feed().setUnreadAlertCount(0);
}

void AlertCentre::startAlerts()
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
        feed().setUnreadAlertCount(unread);
        setAlertDefinitions(DemoAlerts::demoAlertDefinitions());
        setProviderByIntegration(DemoAlerts::demoProviderByIntegration());
        setAlertSettings(DemoAlerts::demoAlertSettings());
        return;
    }
    if (!m_env.signInSession().isSignedIn())
        return;
    // Start-up runs again after every sign-in: what an earlier start left running goes first, so
    // there is one feed, one pump and one set of gate observers.
    if (m_alertFeed || m_alertPump.isRunning())
        stopAlerts();

    QPointer<AlertCentre> self(this);
    m_env.gate().setOnChange([self](const EnergyConditions& conditions) {
        if (!gone(self))
            self->applyAlertCadence(conditions);
    });
    m_env.gate().start();

    // The stored inbox is the history kept across restarts: it shows now, not once something
    // new arrives, which may be never. Nothing has arrived, so nothing is announced, and a
    // problem line stays until a page clears it. After a sign-out this is the emptied inbox.
    const AlertSnapshot stored = m_env.alerts().snapshot();
    setAlertSnapshot(stored);
    feed().setUnreadAlertCount(stored.unread);

    auto feed = std::make_unique<PollingAlertFeed>(&m_env.api(), m_env.clock());
    AlertFeed* started = feed.get();
    setAlertFeed(std::move(feed));
    m_alertPump.start(
        [self, started](CancelToken token) { return runAlertPump(self, started, token); }, u"alert pump"_s);
    spawn(loadAlertSettings(), u"notification settings"_s);
}

void AlertCentre::stopAlerts()
{
    m_alertPump.cancel();
    m_env.gate().stop();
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

void AlertCentre::applyAlertCadence(const EnergyConditions& conditions)
{
    if (m_alertFeed)
        m_alertFeed->setCadence(EnergyPolicy::alertPollCadence(conditions, alertPollFloor));
}

QCoro::Task<void> AlertCentre::runAlertPump(QPointer<AlertCentre> self, AlertFeed* feed, CancelToken token)
{
    if (gone(self) || token.isCancelled())
        co_return;
    feed->setCadence(EnergyPolicy::alertPollCadence(self->m_env.gate().conditions(), alertPollFloor));
    feed->start(self->m_env.alerts().cursor());
    const AsyncChannel<AlertFeedEvent> events = feed->events();
    // The feed is not touched below: stopAlerts cancels the token before it lets the feed go.
    while (true) {
        const std::optional<AlertFeedEvent> event = co_await events.next(token);
        if (!event || token.isCancelled() || gone(self))
            co_return;
        if (const auto* page = event->as<AlertFeedEvent::Page>()) {
            const AlertMergeOutcome outcome = self->m_env.alerts().merge(page->page);
            self->presentNewAlerts(outcome, page->page);
        } else if (const auto* cadence = event->as<AlertFeedEvent::Cadence>()) {
            if (self->m_alertFeed) {
                const Cadence::Duration floor = cadence->interval;
                self->m_alertFeed->setCadence(EnergyPolicy::alertPollCadence(self->m_env.gate().conditions(), floor));
            }
        } else if (const auto* degraded = event->as<AlertFeedEvent::Degraded>()) {
            self->setAlertsProblem(degraded->message);
        } else if (event->is<AlertFeedEvent::Unauthorized>()) {
            self->stopAlerts();
        }
    }
}

void AlertCentre::presentNewAlerts(const AlertMergeOutcome& outcome, const AlertFeedPage& page)
{
    publishAlertSnapshot(outcome.snapshot);
    if (outcome.collapsed) {
        // The server's count of unread alerts, not the number that just arrived.
        showAwaySummary(page.unread);
        return;
    }
    for (const NotchAlert& alert : outcome.arrived) {
        // Read now: the user may change the settings between two pages.
        const AppSettings& settings = m_env.preferences().settings();
        if (!settings.alertBannersEnabled || settings.alertBannerSeconds < 1)
            return;
        if (settings.alertSound != AlertSound::none)
            m_env.sounds().play(settings.alertSound);
        m_env.notch().showBanner(alert, false, double(settings.alertBannerSeconds));
    }
}

void AlertCentre::showAwaySummary(qint64 count)
{
    const AppSettings& settings = m_env.preferences().settings();
    if (!settings.alertBannersEnabled || settings.alertBannerSeconds < 1 || count < 1)
        return;
    if (settings.alertSound != AlertSound::none)
        m_env.sounds().play(settings.alertSound);
    const QString now = ISO8601::format(m_env.clock().now());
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
    m_env.notch().showBanner(summary, false, double(settings.alertBannerSeconds));
}

QDateTime AlertCentre::demoReference()
{
    // Once per session, so the samples do not drift while it runs.
    if (!m_demoReference)
        m_demoReference = DemoAlerts::demoReferenceDate(m_env.clock().now());
    return *m_demoReference;
}

} // namespace bl
