#pragma once

#include "base/json.h"
#include "core/records/metric.h"
#include "core/records/widget_appearance.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <optional>

namespace bl {

enum class WidgetKind { providerMetric, customMetric, divider };
enum class ChartKind { none, sparkline, bars, gauge, split, ranked, pie };

QString rawValue(WidgetKind kind);
QString rawValue(ChartKind chart);
template <> std::optional<WidgetKind> fromRawValue<WidgetKind>(QStringView raw);
template <> std::optional<ChartKind> fromRawValue<ChartKind>(QStringView raw);

// Every chart kind, in the order the configurator offers them.
const QList<ChartKind>& allChartKinds();

// The chart a newly added widget starts with, from its metric's unit and shape.
ChartKind suggestedChartKind(MetricUnit unit, bool supportsSeries, std::optional<bool> isList);

// A tile's footprint in grid cells. The constructor keeps it within 1…6 columns and 1…4 rows.
struct WidgetSize {
    static constexpr int maxCols = 6;
    static constexpr int maxRows = 4;

    int cols = 1;
    int rows = 1;

    constexpr WidgetSize() = default;
    constexpr WidgetSize(qint64 columns, qint64 rowCount)
        : cols(int(std::clamp<qint64>(columns, 1, maxCols)))
        , rows(int(std::clamp<qint64>(rowCount, 1, maxRows)))
    {
    }

    static const WidgetSize oneByOne;
    static const WidgetSize twoByOne;
    static const WidgetSize twoByTwo;
    static const WidgetSize sixByTwo;
    // The sizes offered to the user: 1x1, 2x1, 2x2, 6x2.
    static const QList<WidgetSize>& presets();

    // "2x1" → 2 columns, 1 row; nothing for any other text.
    static std::optional<WidgetSize> parse(QStringView text);
    QString description() const;

    bool operator==(const WidgetSize&) const = default;
};

inline constexpr WidgetSize WidgetSize::oneByOne { 1, 1 };
inline constexpr WidgetSize WidgetSize::twoByOne { 2, 1 };
inline constexpr WidgetSize WidgetSize::twoByTwo { 2, 2 };
inline constexpr WidgetSize WidgetSize::sixByTwo { 6, 2 };

size_t qHash(const WidgetSize& size, size_t seed = 0);

// One tile of the notch grid. `col`, `row`, `position` and `visible` belong to the grid packer.
struct NotchWidget {
    QString id;
    WidgetKind kind = WidgetKind::providerMetric;
    QString appId = QStringLiteral("unknown");
    std::optional<QString> integrationId;
    std::optional<QString> metric;
    std::optional<QString> customMetricId;
    std::optional<QString> title;
    std::optional<QString> name;
    WidgetSize size = WidgetSize::twoByOne;
    qint64 col = 0;
    qint64 row = 0;
    qint64 position = 0;
    Granularity granularity = Granularity::day;
    TimeRange range = TimeRange::month;
    ChartKind chart = ChartKind::sparkline;
    QMap<QString, QString> params;
    std::optional<QString> link;
    std::optional<WidgetFormat> format;
    std::optional<WidgetChartStyle> chartStyle;
    bool visible = true;

    bool operator==(const NotchWidget&) const = default;

    // The title, else the metric id, else the custom metric id, else "Metric".
    QString displayTitle() const;
    // The display title, with " · " and the range ("30d") when the range is shown.
    QString headerTitle(bool showsRange) const;
    // "app/metric", or "custom/<custom metric id>" for custom metrics; nothing without the id.
    std::optional<QString> metricKey() const;

    static NotchWidget fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

size_t qHash(const NotchWidget& widget, size_t seed = 0);

} // namespace bl
