/*
 * Declares the value types for metric data: a MetricResult holds a series or a failure, a batch
 * holds a list of results, and a series gathers points, a delta, a format and list items. Optional
 * members mark data that may be absent, which is different from zero or an empty text. Defaulted
 * comparisons and the qHash overloads let the records up to MetricResult serve as keys in hashed
 * containers. The enums carry no text themselves; rawValue() and fromRawValue() translate them.
 */
#pragma once

#include "base/json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace bl {

enum class MetricUnit { currency, count, ratio, duration, bytes };
// Scoped enums let Granularity::day and TimeRange::day exist side by side. They also differ in
// JSON, where the first is "day" and the second "24h".
enum class Granularity { hour, day, week, month };
enum class TimeRange { day, week, month, quarter, year };
enum class MetricListItemState { succeeded, failed, running, neutral, unknown };
enum class MetricErrorCode { authFailed, rateLimited, providerDown, unsupported, notFound, stale, unknown };

QString rawValue(MetricUnit unit);
QString rawValue(Granularity granularity);
QString rawValue(TimeRange range);
QString rawValue(MetricListItemState state);
QString rawValue(MetricErrorCode code);

// These specialisations have to be declared before a use that would instantiate the primary
// template, so code that reads these enums by raw text needs this header.
template <> std::optional<MetricUnit> fromRawValue<MetricUnit>(QStringView raw);
template <> std::optional<Granularity> fromRawValue<Granularity>(QStringView raw);
template <> std::optional<TimeRange> fromRawValue<TimeRange>(QStringView raw);
template <> std::optional<MetricListItemState> fromRawValue<MetricListItemState>(QStringView raw);
template <> std::optional<MetricErrorCode> fromRawValue<MetricErrorCode>(QStringView raw);

const QList<MetricUnit>& allMetricUnits();
const QList<TimeRange>& allTimeRanges();

QString label(TimeRange range);
qint64 seconds(TimeRange range);
Granularity defaultGranularity(TimeRange range);
QString label(MetricErrorCode code);

struct MetricPoint {
    QString t;
    double v = 0;

    // Compares v exactly, without a tolerance, and a NaN makes a point unequal even to itself.
    bool operator==(const MetricPoint&) const = default;
    static MetricPoint fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

struct MetricFormat {
    qint64 decimals = 0;
    bool compact = false;
    QString prefix;
    QString suffix;

    bool operator==(const MetricFormat&) const = default;
    static MetricFormat fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

struct MetricDelta {
    double absolute = 0;
    std::optional<double> percent;

    bool operator==(const MetricDelta&) const = default;
    static MetricDelta fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

struct MetricListItem {
    QString id;
    QString t;
    QString label;
    std::optional<QString> detail;
    // With a currency of 100 minor units, 1250 stands for 12.50. The number has no fixed meaning
    // without the currency beside it.
    std::optional<double> amount; // minor units of `currency`
    std::optional<QString> currency;
    std::optional<QString> status;
    std::optional<MetricListItemState> state;

    bool operator==(const MetricListItem&) const = default;
    std::optional<QDateTime> date() const;
    static MetricListItem fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

struct MetricSeries {
    std::optional<QString> integrationId;
    QString metric;
    MetricUnit unit = MetricUnit::count;
    std::optional<QString> currency;
    double value = 0; // minor units for currency
    // Absent means there is no earlier figure, while 0 is a real earlier figure.
    std::optional<double> previousValue;
    std::optional<MetricDelta> delta;
    QList<MetricPoint> points;
    Granularity granularity = Granularity::day;
    TimeRange range = TimeRange::month;
    QString from;
    QString to;
    std::optional<MetricFormat> format;
    QString generatedAt;
    // A stale series still counts as a success in MetricResult. MetricErrorCode::stale is the
    // separate case in which a failure is held.
    bool stale = false;
    std::optional<QList<MetricListItem>> items;

    bool operator==(const MetricSeries&) const = default;
    static MetricSeries fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

struct MetricFailure {
    std::optional<QString> integrationId;
    QString metric;
    MetricErrorCode code = MetricErrorCode::unknown;
    QString message;
    std::optional<qint64> retryAfterSeconds;

    bool operator==(const MetricFailure&) const = default;
    static MetricFailure fromJson(const JsonReader& r);
    // Writes the failure's keys into `object` (the flat result form shares it with "ok").
    void writeInto(QJsonObject& object) const;
};

// The answer to one query: a series, or why there is none. JSON: {"ok": true, "series": {…}} or
// {"ok": false, <failure keys>}.
struct MetricResult {
    // With no default constructor, a result starts out holding one of the two. The series is the
    // first alternative, and comparison looks at which one is held before the content.
    std::variant<MetricSeries, MetricFailure> value;

    // Not explicit, so a function returning MetricResult can return a plain series or failure. The
    // argument is taken by value and moved, which spares a copy for temporaries.
    MetricResult(MetricSeries series)
        : value(std::move(series))
    {
    }
    MetricResult(MetricFailure failure)
        : value(std::move(failure))
    {
    }

    bool isSuccess() const { return std::holds_alternative<MetricSeries>(value); }
    // Points into this object, or is null when a failure is held. The pointer must not outlive the
    // result or be used after another value is assigned to it.
    const MetricSeries* series() const { return std::get_if<MetricSeries>(&value); }
    const MetricFailure* failure() const { return std::get_if<MetricFailure>(&value); }

    bool operator==(const MetricResult&) const = default;
    static MetricResult fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// Hashes agree with the records' equality (an absent optional differs from a present default).
size_t qHash(const MetricPoint& point, size_t seed = 0);
size_t qHash(const MetricFormat& format, size_t seed = 0);
size_t qHash(const MetricDelta& delta, size_t seed = 0);
size_t qHash(const MetricListItem& item, size_t seed = 0);
size_t qHash(const MetricSeries& series, size_t seed = 0);
size_t qHash(const MetricFailure& failure, size_t seed = 0);
size_t qHash(const MetricResult& result, size_t seed = 0);

// Unlike the records above, a batch has no operator== and no qHash.
struct MetricBatchResponse {
    QList<MetricResult> results;

    static MetricBatchResponse fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

} // namespace bl
