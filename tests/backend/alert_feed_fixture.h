#pragma once

#include "backend/alert_feed.h"
#include "backend/api_client.h"
#include "base/clock.h"
#include "base/suspension.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>

namespace bl::test {

// An API client whose exchanges are scripted per path: each answer is a body or an APIError,
// optionally held until the test releases it. Unscripted requests fail loudly as transport errors.
class ScriptedClient final : public APIClient {
public:
    struct Answer {
        std::variant<QByteArray, APIError> result;
        std::optional<Suspension<bool>> hold;
    };

    ScriptedClient();

    void queue(const QString& path, Answer answer) { m_queued[path].append(std::move(answer)); }
    void always(const QString& path, Answer answer) { m_always.insert(path, answer); }

    QStringList requests;

    int count(const QString& path) const;

protected:
    QCoro::Task<QByteArray> send(
        QString path, QString method, QList<QueryItem> query, std::optional<QJsonValue>, bool) override;

private:
    QHash<QString, QList<Answer>> m_queued;
    QHash<QString, Answer> m_always;
};

inline const QString cursorPath = QStringLiteral("v1/notifications/cursor");
inline const QString pagePath = QStringLiteral("v1/notifications");

ScriptedClient::Answer cursorAnswer(qint64 seq, qint64 pollAfterSeconds = 120);
ScriptedClient::Answer pageAnswer(qint64 seq, QList<QString> ids = {});
ScriptedClient::Answer failure(APIError error);

QList<AlertFeedEvent> drain(const AsyncChannel<AlertFeedEvent>& channel);

// The events as short words, so that whole sequences compare in one line.
QStringList describe(const QList<AlertFeedEvent>& events);

// Milliseconds to the earliest sleeper; -1 when nobody sleeps.
qint64 nextWake(const ManualClock& clock);

// The feed's schedule runs on a manual clock with a fixed jitter draw, against a scripted client,
// so hours of polling take no time.
class AlertFeedFixture {
protected:
    void setUp();
    void tearDown();

    void makeFeed(double draw = 0.5);
    // Advances to the next wake-up and returns how long that was.
    qint64 step();

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ScriptedClient> m_api;
    std::unique_ptr<PollingAlertFeed> m_feed;
};

} // namespace bl::test
