#pragma once

#include "base/json.h"
#include "core/records/widget.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace bl {

// One metric query, built from a widget and sent in batches or alone.
struct MetricQueryRequest {
    QString integrationId;
    QString metric;
    std::optional<QString> granularity;
    QString range;
    bool series = false;
    QMap<QString, QString> params;

    // The query for one widget: range and granularity follow from the widget's range (its own
    // granularity is not read), the series only when it draws a chart.
    static MetricQueryRequest fromWidget(const NotchWidget& widget);

    bool operator==(const MetricQueryRequest&) const = default;
    static MetricQueryRequest fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

struct MetricBatchBody {
    QList<MetricQueryRequest> requests;

    bool operator==(const MetricBatchBody&) const = default;
    static MetricBatchBody fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// Marks alerts read: the application fills exactly one of the two fields.
struct MarkReadRequest {
    std::optional<qint64> upToSeq;
    std::optional<QList<QString>> ids;

    QJsonObject toJson() const;
};

// The body of a request that must carry a JSON object but has nothing to say: {}.
struct EmptyBody {
    QJsonObject toJson() const { return {}; }
};

struct OKResponse {
    bool ok = false;

    static OKResponse fromJson(const JsonReader& r);
};

struct AlertUnreadResponse {
    qint64 unread = 0;

    static AlertUnreadResponse fromJson(const JsonReader& r);
};

// The signed-in user.
struct AccountUser {
    QString id;
    std::optional<QString> name;
    QString email;
    std::optional<QString> image;
    QString timezone;
    QString preferredCurrency;
    QString createdAt;

    bool operator==(const AccountUser&) const = default;
    static AccountUser fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

size_t qHash(const AccountUser& user, size_t seed = 0);

// The reply of "v1/me"; only `user` is read, but `counts` must be there.
struct MeResponse {
    struct Counts {
        qint64 integrations = 0;
        qint64 widgets = 0;

        bool operator==(const Counts&) const = default;
        static Counts fromJson(const JsonReader& r);
        QJsonObject toJson() const;
    };

    AccountUser user;
    Counts counts;

    bool operator==(const MeResponse&) const = default;
    static MeResponse fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// The reply of exchanging a sign-in code for a device token.
struct DesktopTokenResponse {
    QString token;
    AccountUser user;

    static DesktopTokenResponse fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

} // namespace bl
