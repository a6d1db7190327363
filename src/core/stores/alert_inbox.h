#pragma once

#include "base/clock.h"
#include "base/delayed_call.h"
#include "base/json.h"
#include "core/records/alert.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>
#include <variant>

namespace bl {

// What callers see: alerts with the local read marks applied, and per-connection counts corrected
// for them.
struct AlertSnapshot {
    QList<NotchAlert> alerts;
    QList<AlertConnectionSummary> connections;
    qint64 unread = 0;
    qint64 cursor = 0;
    bool hasMore = false;

    bool operator==(const AlertSnapshot&) const = default;
};

// The result of merging a new page: up to three alerts to announce one by one, or `collapsed` when
// there were more (or the page was truncated) and one summary is due instead.
struct AlertMergeOutcome {
    QList<NotchAlert> arrived;
    bool collapsed = false;
    AlertSnapshot snapshot;

    bool operator==(const AlertMergeOutcome&) const = default;
};

// The scope of marking all read: one connection, or everything.
struct AlertScope {
    struct Connection {
        QString integrationId;
        bool operator==(const Connection&) const = default;
    };
    struct All {
        bool operator==(const All&) const = default;
    };
    std::variant<Connection, All> value;

    static AlertScope connection(QString integrationId) { return { Connection { std::move(integrationId) } }; }
    static AlertScope all() { return { All {} }; }
    bool operator==(const AlertScope&) const = default;
};

// The local store of the alert feed, kept in alerts.json: at most 200 alerts, none older than 30
// days, newest first; the feed cursor; the connections; local read marks; when the alert centre was
// last seen. Saves 0.5 s after the last change. Lives on the main thread.
class AlertInbox : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maximumAlerts = 200;
    static constexpr qint64 retentionSeconds = 2'592'000; // 30 days
    static constexpr qint64 announceWindowSeconds = 900;
    static constexpr qsizetype maximumAnnounced = 3;
    static constexpr Milliseconds saveDelay { 500 };

    // The stored record. The file is strict: any missing key (but lastSeenAt) or wrong type rejects
    // it whole.
    struct File {
        qint64 schemaVersion = 1;
        qint64 cursor = 0;
        std::optional<QString> lastSeenAt; // ISO 8601
        QList<NotchAlert> alerts;
        QSet<QString> readIDs;
        QList<AlertConnectionSummary> connections;
        bool hasMore = false;

        bool operator==(const File&) const = default;
        static File fromJson(const JsonReader& r);
        QJsonObject toJson() const;
    };

    // Loads the file; a missing or rejected file gives the empty record. Writes nothing.
    AlertInbox(QString url, Clock& clock, QObject* parent = nullptr);

    const QString& url() const { return m_url; }

    qint64 cursor() const { return m_file.cursor; }
    AlertSnapshot snapshot() const { return makeSnapshot(); }
    // Per integration id: alerts the backend still reports unread but that are marked read here.
    QHash<QString, qint64> locallyReadCounts() const { return localReads(); }
    // Applies a page of new alerts, advancing the cursor, and says what to announce.
    AlertMergeOutcome merge(const AlertFeedPage& page);
    // Applies a page of earlier alerts; the cursor stays.
    AlertSnapshot applyOlderPage(const AlertFeedPage& page);
    void apply(const AlertFeedPage& page, bool advance);
    // Ids of alerts not in the inbox are ignored.
    void markRead(const QList<QString>& ids);
    void markAllRead(const AlertScope& scope);
    // Unread alerts, of one connection when an id is given.
    qint64 unreadAlerts(const std::optional<QString>& integrationId) const;
    void setLastSeen(const QDateTime& date);
    void reset();
    void scheduleSave() { m_saveTask.schedule(); }
    void flush();

    // Compact JSON, atomically, owner-only. A failure is logged; the record in memory stays and the
    // next save tries again.
    static void write(const File& file, const QString& url);

private:
    AlertSnapshot makeSnapshot() const;
    QHash<QString, qint64> localReads() const;

    QString m_url;
    Clock& m_clock;
    File m_file;
    DelayedCall m_saveTask;
};

} // namespace bl
