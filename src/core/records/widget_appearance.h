#pragma once

#include "base/json.h"
#include "core/records/metric.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace bl {

// A widget's own overrides of how its figure is written; absent fields keep the series' format.
struct WidgetFormat {
    std::optional<MetricUnit> style;
    std::optional<bool> compact;
    std::optional<qint64> decimals;
    std::optional<QString> prefix;
    std::optional<QString> suffix;

    bool operator==(const WidgetFormat&) const = default;
    static WidgetFormat fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// A widget's own overrides of how its chart looks.
struct WidgetChartStyle {
    std::optional<QString> tintHex;
    std::optional<bool> fill;
    std::optional<double> fillOpacity;

    bool operator==(const WidgetChartStyle&) const = default;
    static WidgetChartStyle fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

size_t qHash(const WidgetFormat& format, size_t seed = 0);
size_t qHash(const WidgetChartStyle& style, size_t seed = 0);

} // namespace bl
