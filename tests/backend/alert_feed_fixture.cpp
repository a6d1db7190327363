/*
 * Runs a polling alert feed against scripted answers and a manual clock. Tests script answers by
 * path; the feed's requests arrive in ScriptedClient::send, which records them and plays the
 * answers back, while step moves the clock to the next sleeper. What the feed puts on its channel
 * is collected by drain and shortened by describe for comparison. setUp must come before makeFeed,
 * because the feed is built over the client and the clock.
 */
#include "alert_feed_fixture.h"

#include "support/coro.h"

#include <QJsonDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl::test {

ScriptedClient::ScriptedClient()
    : APIClient(QUrl(u"http://127.0.0.1/"_s), nullptr, nullptr, nullptr)
{
}

int ScriptedClient::count(const QString& path) const
{
    return int(std::count_if(
        requests.begin(), requests.end(), [&](const QString& r) { return r.startsWith(u"GET "_s + path); }));
}

QCoro::Task<QByteArray> ScriptedClient::send(
    QString path, QString method, QList<QueryItem> query, std::optional<QJsonValue>, bool)
{
    // Recorded before an answer is chosen, so held, failing and unscripted requests are counted
    // too.
    requests.append(bl::detail::requestDescription(method, path, query));
    std::optional<Answer> answer;
    // Queued answers are used up first, in order; after that the standing answer for the path
    // repeats.
    if (!m_queued.value(path).isEmpty())
        answer = m_queued[path].takeFirst();
    else if (m_always.contains(path))
        answer = m_always.value(path);
    if (!answer)
        throw APIError::transport(u"unscripted request "_s + path);
    // The answer is already chosen here, so scripting done during the hold affects later requests
    // only.
    if (answer->hold)
        co_await *answer->hold;
    if (const auto* error = std::get_if<APIError>(&answer->result))
        throw *error;
    const QByteArray body = std::get<QByteArray>(answer->result);
    co_return body;
}

ScriptedClient::Answer cursorAnswer(qint64 seq, qint64 pollAfterSeconds)
{
    const AlertCursor cursor { seq, 0, pollAfterSeconds };
    return { QJsonDocument(cursor.toJson()).toJson(), std::nullopt };
}

ScriptedClient::Answer pageAnswer(qint64 seq, QList<QString> ids)
{
    AlertFeedPage page;
    page.seq = seq;
    page.pollAfterSeconds = 120;
    qint64 n = seq;
    for (const QString& id : ids) {
        NotchAlert alert;
        alert.id = id;
        // Numbers count down from the page's own: seq 7 with ids a and b gives a 7 and b 6.
        alert.seq = n--;
        alert.provider = u"stripe"_s;
        alert.title = u"Payment"_s;
        alert.occurredAt = alert.createdAt = u"2025-01-01T00:00:00.000Z"_s;
        page.items.append(alert);
    }
    return { QJsonDocument(page.toJson()).toJson(), std::nullopt };
}

ScriptedClient::Answer failure(APIError error) { return { std::move(error), std::nullopt }; }

QList<AlertFeedEvent> drain(const AsyncChannel<AlertFeedEvent>& channel)
{
    QList<AlertFeedEvent> out;
    // Checking pending first means next never has to wait for an event that may not come.
    while (channel.pending() > 0)
        out.append(*run(channel.next()));
    return out;
}

QStringList describe(const QList<AlertFeedEvent>& events)
{
    QStringList out;
    for (const AlertFeedEvent& e : events) {
        if (const auto* page = e.as<AlertFeedEvent::Page>())
            out.append(u"page %1"_s.arg(page->page.seq));
        else if (const auto* cadence = e.as<AlertFeedEvent::Cadence>())
            out.append(u"cadence %1"_s.arg(cadence->interval.count()));
        else if (const auto* degraded = e.as<AlertFeedEvent::Degraded>())
            out.append(u"degraded "_s + degraded->message);
        else
            out.append(u"unauthorized"_s);
    }
    return out;
}

qint64 nextWake(const ManualClock& clock)
{
    const auto wake = clock.nextWakeIn();
    return wake ? wake->count() : -1;
}

void AlertFeedFixture::setUp()
{
    m_clock = std::make_unique<ManualClock>();
    m_api = std::make_unique<ScriptedClient>();
}

void AlertFeedFixture::tearDown()
{
    // The feed holds the client's pointer and was given the clock, so it is destroyed first.
    m_feed.reset();
    m_api.reset();
    m_clock.reset();
}

void AlertFeedFixture::makeFeed(double draw)
{
    // A draw of 0.5 is a factor of exactly 1: the interval sleeps show unjittered.
    m_feed = std::make_unique<PollingAlertFeed>(m_api.get(), *m_clock, [draw] { return draw; });
}

qint64 AlertFeedFixture::step()
{
    const auto wake = m_clock->nextWakeIn();
    if (!wake)
        return -1;
    m_clock->advance(*wake);
    return wake->count();
}

} // namespace bl::test
