#pragma once

#include "base/json.h"
#include "core/records/alert.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace bl {

// The figure a threshold subscription watches; `comparator` is the backend's word, carried as it came.
struct AlertThreshold {
    QString metric;
    QString comparator;
    double value = 0;

    bool operator==(const AlertThreshold&) const = default;

    static AlertThreshold fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};
size_t qHash(const AlertThreshold& threshold, size_t seed = 0);

// One alert type of one connection, as the user has it.
struct AlertSubscription {
    QString id;
    QString integrationId;
    QString typeId;
    bool enabled = false;
    // Sorted by key, so equality and hash do not depend on the order the backend sent.
    QMap<QString, QString> params;
    std::optional<AlertThreshold> threshold;
    qint64 minIntervalSeconds = 0;

    bool operator==(const AlertSubscription&) const = default;

    static AlertSubscription fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};
size_t qHash(const AlertSubscription& subscription, size_t seed = 0);

// All of the user's notification settings. Both quiet-hour fields absent: no quiet hours.
struct AlertSettings {
    qint64 revision = 0;
    bool enabled = false;
    std::optional<qint64> quietFromMinute; // minutes after midnight
    std::optional<qint64> quietToMinute; // may be below the start, across midnight
    QList<AlertSubscription> subscriptions;

    bool operator==(const AlertSettings&) const = default;

    static AlertSettings fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};
size_t qHash(const AlertSettings& settings, size_t seed = 0);

// One alert type a connector can send. `kind` is "event" or "threshold", any other text kept as is.
struct AlertDefinition {
    QString id;
    QString kind;
    QString label;
    QString shortLabel;
    AlertSeverity severity = AlertSeverity::info;
    QString methodology;
    bool defaultEnabled = false;
    bool userConfigurable = false;
    qint64 minIntervalSeconds = 0;

    bool operator==(const AlertDefinition&) const = default;

    static AlertDefinition fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};
size_t qHash(const AlertDefinition& definition, size_t seed = 0);

} // namespace bl
