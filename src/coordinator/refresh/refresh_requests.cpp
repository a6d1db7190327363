/*
 * Queues full refreshes so that they run one after another, and passes tile records to the notch.
 * The button and the periodic loop both go through requestRefresh, which takes a number, links
 * itself behind the previous request's completion and spawns serveRefresh; that waits its turn and
 * calls performRefresh only if its number is still the newest. The tile states live here, the
 * refreshing flag and ids only in the feed's record, so whatever pushes edits a copy of that
 * record.
 */
#include "coordinator/refresh/tile_refresher.h"

#include "coordinator/environment/app_environment.h"

#include "coordinator/developer_switches.h"
#include "coordinator/placeholder_states.h"
#include "core/logic/energy_policy.h"
#include "notch/model/notch_layout_model.h"

#include <chrono>

using namespace std::chrono_literals;

namespace bl {

namespace {

    constexpr Milliseconds buttonSpin = 700ms;
    constexpr Milliseconds suspendedRecheck = 30s;

} // namespace

TileRefresher::TileRefresher(AppEnvironment& env, CancelToken lifetime, QObject* parent)
    : QObject(parent)
    , m_env(env)
    , m_lifetime(std::move(lifetime))
{
}

TileRefresher::~TileRefresher() = default;

NotchFeed& TileRefresher::feed() const { return m_env.notchFeed(); }

void TileRefresher::setStates(TileStates states)
{
    if (m_states == states)
        return;
    m_states = std::move(states);
    emit statesChanged();
}

void TileRefresher::setTileState(const QString& widgetID, const TileState& state)
{
    TileStates states = m_states;
    states.insert(widgetID, state);
    setStates(std::move(states));
}

void TileRefresher::pushStates()
{
    // Starting from the feed's record keeps the refreshing flag and ids, which are written
    // separately.
    NotchTileData data = feed().notchTileData();
    data.states = m_states;
    feed().setNotchTileData(std::move(data));
}

void TileRefresher::showSignInPlaceholders(bool signedIn)
{
    setStates(PlaceholderStates::signInPlaceholderStates(m_env.layoutModel().layout().widgets, signedIn));
    pushStates();
}

void TileRefresher::setRefreshGeneration(qint64 generation)
{
    if (m_refreshGeneration == generation)
        return;
    m_refreshGeneration = generation;
    emit refreshGenerationChanged();
}

void TileRefresher::setRefreshingIDs(QSet<QString> ids)
{
    NotchTileData data = feed().notchTileData();
    data.refreshingIDs = std::move(ids);
    feed().setNotchTileData(std::move(data));
}

void TileRefresher::setIsRefreshing(bool refreshing)
{
    NotchTileData data = feed().notchTileData();
    data.isRefreshing = refreshing;
    feed().setNotchTileData(std::move(data));
}

// Must not be awaited from inside a running refresh: the new request would wait for that run, and
// the run for the request.
QCoro::Task<void> TileRefresher::requestRefresh(bool force)
{
    QPointer<TileRefresher> self(this);
    const qint64 generation = m_refreshGeneration + 1;
    setRefreshGeneration(generation);
    const std::optional<Completion> previous = m_inFlightRefresh;
    const Completion done;
    m_inFlightRefresh = done;
    spawn(serveRefresh(self, previous, generation, force, done), QStringLiteral("full refresh"));

    co_await done.wait();
    if (gone(self))
        co_return;
    // Only the newest request clears the slot. An older caller doing so would unlink the queue,
    // and the next request would start beside a running refresh.
    if (m_refreshGeneration == generation && m_inFlightRefresh)
        m_inFlightRefresh.reset();
}

QCoro::Task<void> TileRefresher::serveRefresh(
    QPointer<TileRefresher> self, std::optional<Completion> previous, qint64 generation, bool force, Completion done)
{
    // Whatever happens, the callers queued on `done` must resume.
    struct Finish {
        Completion done;
        ~Finish() { done.finish(); }
    } finish { done };

    // With 5 running, 6 waits for 5 and 7 for 6. When 5 ends, 6 finds the generation at 7 and
    // returns without refreshing; finishing its completion wakes 7, which runs.
    if (previous)
        co_await previous->wait();
    // Only the newest of the requests that queued behind the previous one refreshes.
    if (gone(self) || self->m_refreshGeneration != generation)
        co_return;
    co_await self->performRefresh(force);
}

QCoro::Task<void> TileRefresher::refreshNow()
{
    if (feed().notchTileData().isRefreshing)
        co_return;
    QPointer<TileRefresher> self(this);
    // Set before the first await, so a second click meanwhile returns at the check above.
    setIsRefreshing(true);
    // Both start now; the button spins until the later of the two ends.
    QCoro::Task<bool> spin = sleepFor(m_env.clock(), buttonSpin, m_lifetime);
    co_await requestRefresh(true);
    // After a 200 ms refresh this waits out the remaining 500 ms; after a 2 s refresh the sleep is
    // already over.
    co_await std::move(spin);
    if (gone(self))
        co_return;
    setIsRefreshing(false);
}

void TileRefresher::startRefreshLoop()
{
    if (DeveloperSwitches::isDemoMode())
        return;
    QPointer<TileRefresher> self(this);
    m_refreshTask.start(
        [self](CancelToken token) { return runRefreshLoop(self, token); }, QStringLiteral("refresh loop"));
}

QCoro::Task<void> TileRefresher::runRefreshLoop(QPointer<TileRefresher> self, CancelToken token)
{
    while (!token.isCancelled() && !gone(self)) {
        // The clock outlives the coordinator; the coordinator may not outlive the sleep.
        Clock* clock = &self->m_env.clock();
        // Read anew on each pass, so changed conditions count once the current sleep ends. Without
        // an interval nothing is fetched, and the conditions are looked at again after 30 s.
        const Cadence cadence = EnergyPolicy::refreshCadence(self->m_env.gate().conditions());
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
