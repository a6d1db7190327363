#pragma once

#include "backend/api_error.h"
#include "base/channel.h"
#include "base/clock.h"
#include "base/task.h"
#include "core/logic/energy_policy.h"
#include "core/records/alert.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace bl {

class APIClient;

// What the alert feed learns, in the order it learns it.
struct AlertFeedEvent {
    // Alerts newer than the feed's cursor, as the server sent them.
    struct Page {
        AlertFeedPage page;
    };
    // The server's minimum polling interval from the latest cursor reply.
    struct Cadence {
        std::chrono::seconds interval;
        bool operator==(const Cadence&) const = default;
    };
    // A sentence for the user: polling failed for a reason other than being offline, rate-limited or refused.
    struct Degraded {
        QString message;
        bool operator==(const Degraded&) const = default;
    };
    // The backend refused the device token; the feed has stopped polling.
    struct Unauthorized {
        bool operator==(const Unauthorized&) const = default;
    };

    std::variant<Page, Cadence, Degraded, Unauthorized> value;

    template <class C> bool is() const { return std::holds_alternative<C>(value); }
    template <class C> const C* as() const { return std::get_if<C>(&value); }
};

// The alert feed as the coordinator holds it. Operations run on the main thread.
class AlertFeed {
public:
    virtual ~AlertFeed() = default;

    // Begin polling from that sequence number; a running loop is replaced.
    virtual void start(qint64 cursor) = 0;
    // End polling. The event stream stays open.
    virtual void stop() = 0;
    // Polls now unless a poll began within the last 2 seconds.
    virtual QCoro::Task<void> refreshIfStale() = 0;
    // Changes the interval, or suspends.
    virtual void setCadence(bl::Cadence cadence) = 0;
    // The one stream of events, for one consumer; never finished by the feed.
    virtual AsyncChannel<AlertFeedEvent> events() const = 0;
};

// Keeps the inbox current without a push channel: asks for the cheap cursor on a cadence, never
// faster than the server's floor and jittered by ±15 % so clients do not poll in step, and fetches
// one page of at most 50 alerts only when the server is ahead. Failures back off exponentially up
// to 60 s; being offline is silent; a rate limit is obeyed; a refused token stops polling.
// Every wait is on the injected clock.
class PollingAlertFeed final : public QObject, public AlertFeed {
    Q_OBJECT

public:
    // A uniform draw from the closed interval [0, 1]; injected so the jitter is deterministic in tests.
    using UnitDraw = std::function<double()>;

    static constexpr std::chrono::seconds initialInterval { 300 };
    static constexpr std::chrono::seconds suspendedRecheck { 30 };
    static constexpr std::chrono::seconds staleAfter { 2 };
    static constexpr std::chrono::seconds maxBackoffWait { 60 };
    static constexpr int maxBackoff = 6;
    static constexpr qint64 pageLimit = 50;
    static constexpr double minJitter = 0.85;
    static constexpr double maxJitter = 1.15;

    // `api` and `clock` must outlive the feed. The loop does not run before start().
    PollingAlertFeed(APIClient* api, Clock& clock, UnitDraw draw = systemDraw(), QObject* parent = nullptr);
    ~PollingAlertFeed() override;

    void start(qint64 cursor) override;
    void stop() override;
    QCoro::Task<void> refreshIfStale() override;
    void setCadence(bl::Cadence cadence) override;
    AsyncChannel<AlertFeedEvent> events() const override { return m_events; }

    // The state, for the settings pane's status line and for tests.
    qint64 cursor() const { return m_cursor; }
    bl::Cadence cadence() const { return m_cadence; }
    std::chrono::seconds serverFloor() const { return m_serverFloor; }
    int backoff() const { return m_backoff; }
    bool isPolling() const { return m_loop.isRunning(); }

    // 53 random bits from the system generator, both ends reachable.
    static UnitDraw systemDraw();
    // The factor a draw stands for, in [0.85, 1.15].
    static double jitterFactor(double unitDraw);
    // Whole seconds of the interval times the factor.
    static Milliseconds jitteredSleep(bl::Cadence::Duration interval, double factor);
    // A wait in seconds as the clock takes it: negative is zero, and a value past what the
    // clock's milliseconds can hold saturates instead of wrapping.
    static Milliseconds clampedWait(double seconds);

private:
    QCoro::Task<void> pollLoop(CancelToken token);
    QCoro::Task<void> pollOnce(CancelToken token);
    QCoro::Task<void> pollIfStale();
    // Counts, reports and waits out a failed request as its case asks.
    QCoro::Task<void> handleFailure(APIError error, CancelToken token);
    bool isStale() const;

    QPointer<APIClient> m_api;
    Clock& m_clock;
    UnitDraw m_draw;
    AsyncChannel<AlertFeedEvent> m_events;
    TaskSlot m_loop;
    // Cancelled on destruction: ends the waits of polls made outside the loop.
    CancelToken m_lifetime;
    qint64 m_cursor = 0;
    bl::Cadence m_cadence = bl::Cadence::every(initialInterval);
    std::chrono::seconds m_serverFloor = initialInterval;
    int m_backoff = 0;
    std::optional<Milliseconds> m_lastFetch; // on the monotonic clock; none: the distant past
};

} // namespace bl
