#include "backend/alert_feed.h"

#include "backend/api_client.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    const QString degradedMessage = u"Couldn't check for notifications."_s;

    // The call's answer, or nothing with the failure set: anything other than an APIError counts
    // as a transport failure, so no exception ends the poll loop.
    template <class T> QCoro::Task<std::optional<T>> settle(QCoro::Task<T> call, std::optional<APIError>* failure)
    {
        try {
            T answer = co_await std::move(call);
            co_return std::optional<T>(std::move(answer));
        } catch (const APIError& e) {
            *failure = e;
        } catch (const std::exception& e) {
            *failure = APIError::transport(QString::fromUtf8(e.what()));
        }
        co_return std::nullopt;
    }

    // Stands in for a call when the client is gone.
    template <class T> QCoro::Task<T> withoutClient()
    {
        throw APIError::transport(u"no API client"_s);
        co_return T {};
    }

    // Raw wait values come from outside (Retry-After, pollAfterSeconds); half the range keeps
    // room for the clock to add its own elapsed time without wrapping.
    constexpr qint64 longestWait = std::numeric_limits<qint64>::max() / 2;

} // namespace

PollingAlertFeed::PollingAlertFeed(APIClient* api, Clock& clock, UnitDraw draw, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_clock(clock)
    , m_draw(std::move(draw))
{
}

PollingAlertFeed::~PollingAlertFeed()
{
    // Sleeping polls resume at once and must still find the members intact: cancel here, in the body.
    m_lifetime.cancel();
    m_loop.cancel();
}

PollingAlertFeed::UnitDraw PollingAlertFeed::systemDraw()
{
    return [] {
        constexpr quint64 steps = quint64(1) << 53;
        // steps + 1 outcomes, so that both 0 and 1 can be drawn.
        return double(QRandomGenerator::global()->bounded(steps + 1)) / double(steps);
    };
}

double PollingAlertFeed::jitterFactor(double unitDraw)
{
    const double u = std::clamp(unitDraw, 0.0, 1.0);
    return minJitter + (maxJitter - minJitter) * u;
}

Milliseconds PollingAlertFeed::clampedWait(double seconds)
{
    if (!(seconds > 0)) // NaN too
        return Milliseconds(0);
    const double milliseconds = seconds * 1000.0;
    if (milliseconds >= double(longestWait))
        return Milliseconds(longestWait);
    return Milliseconds(std::llround(milliseconds));
}

Milliseconds PollingAlertFeed::jitteredSleep(bl::Cadence::Duration interval, double factor)
{
    return clampedWait(std::trunc(interval.count()) * factor);
}

void PollingAlertFeed::start(qint64 cursor)
{
    m_cursor = cursor;
    m_loop.start([this](CancelToken token) { return pollLoop(std::move(token)); }, u"alert feed poll loop"_s);
}

void PollingAlertFeed::stop() { m_loop.cancel(); }

void PollingAlertFeed::setCadence(bl::Cadence cadence)
{
    const bool wasSuspended = m_cadence.isSuspended();
    m_cadence = cadence;
    if (wasSuspended && !cadence.isSuspended())
        spawn(pollIfStale(), u"alert feed resume poll"_s);
}

QCoro::Task<void> PollingAlertFeed::refreshIfStale() { co_await pollIfStale(); }

QCoro::Task<void> PollingAlertFeed::pollIfStale()
{
    if (!isStale())
        co_return;
    co_await pollOnce(m_lifetime);
}

bool PollingAlertFeed::isStale() const
{
    return !m_lastFetch || m_clock.elapsed() - *m_lastFetch > Milliseconds(staleAfter);
}

QCoro::Task<void> PollingAlertFeed::pollLoop(CancelToken token)
{
    QPointer self(this);
    while (!token.isCancelled()) {
        // The cadence read here governs this turn, even when the poll below raises it.
        const bl::Cadence cadence = m_cadence;
        const std::optional<bl::Cadence::Duration> interval = cadence.interval();
        Milliseconds pause(suspendedRecheck);
        if (interval) {
            co_await pollOnce(token);
            if (!self || token.isCancelled())
                co_return;
            pause = jitteredSleep(*interval, jitterFactor(m_draw()));
        }
        const bool slept = co_await sleepFor(m_clock, pause, token);
        // False only when cancelled (or the clock went away): either way the loop is over.
        if (!self || !slept)
            co_return;
    }
}

QCoro::Task<void> PollingAlertFeed::pollOnce(CancelToken token)
{
    QPointer self(this);
    // Before any request, so that a failing poll counts for the 2-second guard too.
    m_lastFetch = m_clock.elapsed();

    std::optional<APIError> failure;
    QCoro::Task<AlertCursor> cursorCall = m_api ? m_api->alertCursor() : withoutClient<AlertCursor>();
    const std::optional<AlertCursor> reply = co_await settle(std::move(cursorCall), &failure);
    if (!self)
        co_return;
    if (failure) {
        co_await handleFailure(*failure, token);
        co_return;
    }

    m_serverFloor = std::chrono::seconds(reply->pollAfterSeconds);
    if (const auto current = m_cadence.interval(); current && *current < m_serverFloor)
        m_cadence = bl::Cadence::every(m_serverFloor);
    m_events.send(AlertFeedEvent { AlertFeedEvent::Cadence { m_serverFloor } });
    // The consumer runs inside send() and may have dropped the feed.
    if (!self)
        co_return;

    if (!(m_cursor < reply->seq)) {
        m_backoff = 0;
        co_return;
    }

    QCoro::Task<AlertFeedPage> pageCall
        = m_api ? m_api->alertPage(m_cursor, std::nullopt, std::nullopt, pageLimit) : withoutClient<AlertFeedPage>();
    const std::optional<AlertFeedPage> page = co_await settle(std::move(pageCall), &failure);
    if (!self)
        co_return;
    if (failure) {
        co_await handleFailure(*failure, token);
        co_return;
    }

    m_cursor = std::max(m_cursor, page->seq);
    m_backoff = 0;
    m_events.send(AlertFeedEvent { AlertFeedEvent::Page { *page } });
}

QCoro::Task<void> PollingAlertFeed::handleFailure(APIError error, CancelToken token)
{
    QPointer self(this);
    if (const auto* limited = error.as<APIError::RateLimited>()) {
        // Obeyed, not counted as a failure. The raw value may be anything the server sent.
        co_await sleepFor(m_clock, clampedWait(double(limited->retryAfter)), token);
        co_return;
    }
    if (error.is<APIError::Unauthorized>()) {
        stop();
        m_events.send(AlertFeedEvent { AlertFeedEvent::Unauthorized {} });
        co_return;
    }
    m_backoff = std::min(m_backoff + 1, maxBackoff);
    if (error.is<APIError::Offline>())
        co_return;
    const qint64 wait = std::min<qint64>(qint64(1) << m_backoff, maxBackoffWait.count());
    m_events.send(AlertFeedEvent { AlertFeedEvent::Degraded { degradedMessage } });
    if (!self)
        co_return;
    co_await sleepFor(m_clock, std::chrono::seconds(wait), token);
}

} // namespace bl
