#include "coordinator/environment/app_environment.h"

#include "coordinator/developer_switches.h"
#include "core/logic/energy_policy.h"

#include <chrono>

using namespace std::chrono_literals;

namespace bl {

namespace {

    constexpr Milliseconds buttonSpin = 700ms;
    constexpr Milliseconds suspendedRecheck = 30s;

} // namespace

QCoro::Task<void> AppEnvironment::requestRefresh(bool force)
{
    QPointer<AppEnvironment> self(this);
    const qint64 generation = m_refreshGeneration + 1;
    setRefreshGeneration(generation);
    const std::optional<Completion> previous = m_inFlightRefresh;
    const Completion done;
    m_inFlightRefresh = done;
    spawn(serveRefresh(self, previous, generation, force, done), QStringLiteral("full refresh"));

    co_await done.wait();
    if (gone(self))
        co_return;
    if (m_refreshGeneration == generation && m_inFlightRefresh)
        m_inFlightRefresh.reset();
}

QCoro::Task<void> AppEnvironment::serveRefresh(
    QPointer<AppEnvironment> self, std::optional<Completion> previous, qint64 generation, bool force, Completion done)
{
    // Whatever happens, the callers queued on `done` must resume.
    struct Finish {
        Completion done;
        ~Finish() { done.finish(); }
    } finish { done };

    if (previous)
        co_await previous->wait();
    // Only the newest of the requests that queued behind the previous one refreshes.
    if (gone(self) || self->m_refreshGeneration != generation)
        co_return;
    co_await self->performRefresh(force);
}

QCoro::Task<void> AppEnvironment::refreshNow()
{
    if (m_notchTileData.isRefreshing)
        co_return;
    QPointer<AppEnvironment> self(this);
    setIsRefreshing(true);
    // Both start now; the button spins until the later of the two ends.
    QCoro::Task<bool> spin = sleepFor(*m_clock, buttonSpin, m_lifetime);
    co_await requestRefresh(true);
    co_await std::move(spin);
    if (gone(self))
        co_return;
    setIsRefreshing(false);
}

void AppEnvironment::startRefreshLoop()
{
    if (DeveloperSwitches::isDemoMode())
        return;
    QPointer<AppEnvironment> self(this);
    m_refreshTask.start(
        [self](CancelToken token) { return runRefreshLoop(self, token); }, QStringLiteral("refresh loop"));
}

QCoro::Task<void> AppEnvironment::runRefreshLoop(QPointer<AppEnvironment> self, CancelToken token)
{
    while (!token.isCancelled() && !gone(self)) {
        // The clock outlives the coordinator; the coordinator may not outlive the sleep.
        Clock* clock = self->m_clock;
        const Cadence cadence = EnergyPolicy::refreshCadence(self->m_gate->conditions());
        const std::optional<Cadence::Duration> interval = cadence.interval();
        if (!interval) {
            co_await sleepFor(*clock, suspendedRecheck, token);
            continue;
        }
        co_await self->requestRefresh(true);
        if (token.isCancelled() || gone(self))
            co_return;
        // The interval counts from the end of the refresh.
        co_await sleepFor(*clock, std::chrono::round<Milliseconds>(*interval), token);
    }
}

} // namespace bl
