#pragma once

#include "base/json.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace bl {

// JSON: the raw value; any string other than "success" and "warning" reads as info.
enum class AlertSeverity { info, success, warning };

QString rawValue(AlertSeverity severity);
template <> std::optional<AlertSeverity> fromRawValue<AlertSeverity>(QStringView raw);
const QList<AlertSeverity>& allAlertSeverities();
inline size_t qHash(AlertSeverity severity, size_t seed = 0) noexcept { return ::qHash(int(severity), seed); }

// One alert of the feed, as the backend sends it and the inbox file stores it. Only `read` changes
// after construction.
struct NotchAlert {
    QString id;
    qint64 seq = 0;
    std::optional<QString> integrationId;
    QString provider;
    QString connectionLabel;
    QString typeId;
    AlertSeverity severity = AlertSeverity::info;
    QString title;
    std::optional<QString> body;
    std::optional<qint64> amount; // minor units of `currency`
    std::optional<QString> currency;
    std::optional<QString> url;
    QString occurredAt;
    QString createdAt;
    bool read = false;
    bool alert = false;

    bool operator==(const NotchAlert&) const = default;

    // `occurredAt` as a time; nothing when it is not ISO 8601.
    std::optional<QDateTime> occurredDate() const;
    // `url` when it parses and its scheme, as written, is exactly "https"; nothing otherwise.
    std::optional<QUrl> linkURL() const;
    // The line under the title, in the banner and in the alert list alike: the body when not empty,
    // else the amount as money in its currency (2 decimals at most below 1000, none from 1000 up),
    // else nothing.
    std::optional<QString> detailText() const;

    static NotchAlert fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};
size_t qHash(const NotchAlert& alert, size_t seed = 0);

// Counts of one connection. Only `unread` changes after construction.
struct AlertConnectionSummary {
    std::optional<QString> integrationId;
    QString provider;
    QString label;
    qint64 unread = 0;
    qint64 total = 0;

    bool operator==(const AlertConnectionSummary&) const = default;

    // `integrationId` when present (even empty), else "__disconnected__".
    QString id() const;

    static AlertConnectionSummary fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};
size_t qHash(const AlertConnectionSummary& summary, size_t seed = 0);

// One page of the feed. One bad alert or summary fails the whole page.
struct AlertFeedPage {
    qint64 seq = 0;
    qint64 unread = 0;
    QList<NotchAlert> items;
    QList<AlertConnectionSummary> connections;
    bool hasMore = false;
    std::optional<qint64> oldestSeq;
    bool truncated = false;
    qint64 pollAfterSeconds = 0;

    static AlertFeedPage fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// The reply to the cursor request: whether anything is new.
struct AlertCursor {
    qint64 seq = 0;
    qint64 unread = 0;
    qint64 pollAfterSeconds = 0;

    bool operator==(const AlertCursor&) const = default;

    static AlertCursor fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};
size_t qHash(const AlertCursor& cursor, size_t seed = 0);

// What the alert centre opens on: a connection (absent: all) and an alert.
struct AlertFocus {
    std::optional<QString> integrationId;
    std::optional<QString> alertID;

    bool operator==(const AlertFocus&) const = default;
};

} // namespace bl
