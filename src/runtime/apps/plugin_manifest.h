/*
 * Plain value types for what a plugin declares and what a run of it returns. PluginManifest holds
 * the secret declarations; PluginRunResult wraps a PluginValue on success or a code and message on
 * failure. They own their data and compare by value, and their JSON forms go through fromJson and
 * toJson.
 */
#pragma once

#include "base/json.h"
#include "core/records/metric.h"
#include "runtime/runs/run_records.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace bl {

// One secret a metric plugin's script needs.
struct PluginSecretDeclaration {
    QString key;
    QString label;
    std::optional<QString> help;
    bool required = false;

    bool operator==(const PluginSecretDeclaration&) const = default;
    static PluginSecretDeclaration fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// A metric plugin's manifest.json. Presence and JSON types are checked, nothing more: no
// defaults, no bounds.
struct PluginManifest {
    qint64 schemaVersion = 0;
    // Not the id the registry uses: PluginRegistry::load takes the folder's name for that and for
    // looking up the approval.
    QString id;
    QString name;
    QString shortLabel;
    QString description;
    std::optional<QString> appId;
    std::optional<QString> appName;
    MetricUnit unit = MetricUnit::count;
    std::optional<QString> currency;
    MetricFormat format;
    QList<Granularity> granularities;
    bool supportsSeries = false;
    qint64 refreshIntervalSeconds = 0;
    QList<PluginSecretDeclaration> secrets;
    QStringList allowedHosts;
    qint64 timeoutMs = 0;
    // The script file whose bytes are hashed along with the manifest's; when it yields no digest,
    // the plugin is invalid.
    QString entry;
    std::optional<QString> author;
    QString createdAt;
    QString updatedAt;

    // Covers a newly added member by itself; fromJson and toJson do not and must be extended by
    // hand.
    bool operator==(const PluginManifest&) const = default;
    static PluginManifest fromJson(const JsonReader& r);
    static PluginManifest decode(const QByteArray& bytes);
    QJsonObject toJson() const;
};

// The figure of a successful plugin run.
struct PluginValue {
    double value = 0;
    std::optional<MetricUnit> unit;
    std::optional<QString> currency;
    // An absent series and an empty one are different values and compare unequal.
    std::optional<QList<MetricPoint>> series;
    std::optional<double> previousValue;
    std::optional<QString> asOf;

    bool operator==(const PluginValue&) const = default;
    static PluginValue fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// The result line of a plugin run, told apart by "ok".
struct PluginRunResult {
    struct Success {
        PluginValue value;
        double durationMs = 0;
        QList<PluginHttpCall> httpCalls;
        QStringList logs;
        bool operator==(const Success&) const = default;
    };
    struct Failure {
        PluginFailureCode code = PluginFailureCode::unknown;
        QString message;
        double durationMs = 0;
        QList<PluginHttpCall> httpCalls;
        QStringList logs;
        bool operator==(const Failure&) const = default;
    };

    // Success comes first, so a default-constructed result holds a Success with value 0, not a
    // failure.
    std::variant<Success, Failure> value;

    bool operator==(const PluginRunResult&) const = default;
    static PluginRunResult fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

} // namespace bl
