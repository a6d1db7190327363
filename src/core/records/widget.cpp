/*
 * Converts tiles to and from JSON and derives from them what other code needs: titles, a metric
 * key and a hash. Reading tolerates missing optional keys by falling back to defaults, but takes
 * kind and chart through the strict reader, without a fallback. Sizes travel as text such as
 * "2x1", with parse() and description() as the two directions. The enum tables work as in the
 * metric records, one table for reading and writing.
 */
#include "core/records/widget.h"
#include "base/text.h"
#include "core/logic/hashing.h"

#include <QHashFunctions>

#include "base/enum_table.h"

#include <array>
#include <limits>
#include <utility>

namespace bl {

using namespace Qt::StringLiterals;

namespace {

    constexpr std::array<std::pair<WidgetKind, const char16_t*>, 3> kKinds { {
        { WidgetKind::providerMetric, u"provider_metric" },
        { WidgetKind::customMetric, u"custom_metric" },
        { WidgetKind::divider, u"divider" },
    } };

    constexpr std::array<std::pair<ChartKind, const char16_t*>, 7> kCharts { {
        { ChartKind::none, u"none" },
        { ChartKind::sparkline, u"sparkline" },
        { ChartKind::bars, u"bars" },
        { ChartKind::gauge, u"gauge" },
        { ChartKind::split, u"split" },
        { ChartKind::ranked, u"ranked" },
        { ChartKind::pie, u"pie" },
    } };

} // namespace

QString rawValue(WidgetKind kind) { return rawValueIn(kKinds, kind); }
QString rawValue(ChartKind chart) { return rawValueIn(kCharts, chart); }
template <> std::optional<WidgetKind> fromRawValue<WidgetKind>(QStringView raw) { return caseIn(kKinds, raw); }
template <> std::optional<ChartKind> fromRawValue<ChartKind>(QStringView raw) { return caseIn(kCharts, raw); }

const QList<ChartKind>& allChartKinds()
{
    static const QList<ChartKind> all { ChartKind::none, ChartKind::sparkline, ChartKind::bars, ChartKind::gauge,
        ChartKind::split, ChartKind::ranked, ChartKind::pie };
    return all;
}

ChartKind suggestedChartKind(MetricUnit unit, bool supportsSeries, std::optional<bool> isList)
{
    // The order matters: a list is ranked even if its unit is ratio, and a ratio gets a gauge even
    // if it supports a series. An unset isList counts as not a list.
    if (isList.value_or(false))
        return ChartKind::ranked;
    if (unit == MetricUnit::ratio)
        return ChartKind::gauge;
    return supportsSeries ? ChartKind::sparkline : ChartKind::none;
}

const QList<WidgetSize>& WidgetSize::presets()
{
    static const QList<WidgetSize> all { oneByOne, twoByOne, twoByTwo, sixByTwo };
    return all;
}

std::optional<WidgetSize> WidgetSize::parse(QStringView text)
{
    // "2x1" means 2 columns and 1 row. "0x2" and "2" give nothing. The size need not be a preset,
    // so "3x3" is accepted.
    const QList<QStringView> pieces = text.split(u'x', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    const auto cols = parseDecimalInteger(pieces[0]);
    const auto rows = parseDecimalInteger(pieces[1]);
    if (!cols || !rows || *cols < 1 || *rows < 1)
        return std::nullopt;
    return WidgetSize(*cols, *rows);
}

QString WidgetSize::description() const { return QString::number(cols) + u'x' + QString::number(rows); }

size_t qHash(const WidgetSize& size, size_t seed) { return qHashMulti(seed, size.cols, size.rows); }

QString NotchWidget::displayTitle() const
{
    // The first one present wins, even when it is an empty string; the fixed word is used when
    // none of the three is set.
    if (title)
        return *title;
    if (metric)
        return *metric;
    if (customMetricId)
        return *customMetricId;
    return u"Metric"_s;
}

QString NotchWidget::headerTitle(bool showsRange) const
{
    if (!showsRange)
        return displayTitle();
    // Appends the short raw text and not label(range): "Sales" over a week becomes "Sales · 7d".
    return displayTitle() + u" · "_s + rawValue(range);
}

std::optional<QString> NotchWidget::metricKey() const
{
    // The kind decides which id counts, so a custom widget ignores metric. Custom id "a1" gives
    // "custom/a1"; appId "shop" with metric "orders" gives "shop/orders".
    if (kind == WidgetKind::customMetric) {
        if (!customMetricId)
            return std::nullopt;
        return u"custom/"_s + *customMetricId;
    }
    if (!metric)
        return std::nullopt;
    return appId + u'/' + *metric;
}

NotchWidget NotchWidget::fromJson(const JsonReader& r)
{
    NotchWidget w;
    w.id = r.string(u"id");
    // Read before appId, because the default for appId depends on it.
    w.kind = r.strictEnumeration<WidgetKind>(u"kind");
    const std::optional<QString> appId = r.optString(u"appId");
    // An empty appId is treated like a missing one, so that metricKey() does not start with a bare
    // slash.
    if (appId && !appId->isEmpty())
        w.appId = *appId;
    else
        w.appId = w.kind == WidgetKind::customMetric ? u"custom"_s : u"unknown"_s;
    w.integrationId = r.optString(u"integrationId");
    w.metric = r.optString(u"metric");
    w.customMetricId = r.optString(u"customMetricId");
    w.title = r.optString(u"title");
    w.name = r.optString(u"name");
    // A missing size keeps the struct's initial value, while a text that does not parse becomes
    // twoByOne.
    if (const auto size = r.optString(u"size"))
        w.size = WidgetSize::parse(*size).value_or(WidgetSize::twoByOne);
    w.col = r.optInteger(u"col").value_or(0);
    w.row = r.optInteger(u"row").value_or(0);
    w.position = r.optInteger(u"position").value_or(0);
    // Two defaults work here: the argument is the fallback inside the reader, and value_or covers
    // an empty result.
    w.granularity = r.optEnumeration<Granularity>(u"granularity", Granularity::day).value_or(Granularity::day);
    w.range = r.optEnumeration<TimeRange>(u"range", TimeRange::month).value_or(TimeRange::month);
    // A missing chart keeps the struct's initial value; a present one has to pass the strict
    // reader.
    if (r.has(u"chart"))
        w.chart = r.strictEnumeration<ChartKind>(u"chart");
    if (r.has(u"params")) {
        const JsonReader params = r.at(u"params");
        // The keys are open-ended, so they are taken from the object itself, and the values are
        // read as strings.
        const QStringList keys = params.object().keys();
        for (const QString& key : keys)
            w.params.insert(key, params.string(key));
    }
    w.link = r.optString(u"link");
    w.format = r.optRecord(u"format", &WidgetFormat::fromJson);
    w.chartStyle = r.optRecord(u"chartStyle", &WidgetChartStyle::fromJson);
    // Shown unless the JSON says otherwise, so a stored widget without this key does not vanish.
    w.visible = r.optBoolean(u"visible").value_or(true);
    return w;
}

QJsonObject NotchWidget::toJson() const
{
    QJsonObject o;
    o.insert(u"id"_s, id);
    o.insert(u"kind"_s, rawValue(kind));
    o.insert(u"appId"_s, appId);
    putOptional(o, u"integrationId"_s, integrationId);
    putOptional(o, u"metric"_s, metric);
    putOptional(o, u"customMetricId"_s, customMetricId);
    putOptional(o, u"title"_s, title);
    putOptional(o, u"name"_s, name);
    o.insert(u"size"_s, size.description());
    o.insert(u"col"_s, col);
    o.insert(u"row"_s, row);
    o.insert(u"position"_s, position);
    o.insert(u"granularity"_s, rawValue(granularity));
    o.insert(u"range"_s, rawValue(range));
    o.insert(u"chart"_s, rawValue(chart));
    QJsonObject paramsObject;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        paramsObject.insert(it.key(), it.value());
    // Written even when there are no params, as an empty object, unlike the optional members
    // around it.
    o.insert(u"params"_s, paramsObject);
    putOptional(o, u"link"_s, link);
    putOptional(o, u"format"_s, format, [](const WidgetFormat& f) { return f.toJson(); });
    putOptional(o, u"chartStyle"_s, chartStyle, [](const WidgetChartStyle& s) { return s.toJson(); });
    o.insert(u"visible"_s, visible);
    return o;
}

size_t qHash(const NotchWidget& w, size_t seed)
{
    seed = qHashMulti(seed, w.id, int(w.kind), w.appId, w.size, w.col, w.row, w.position, int(w.granularity),
        int(w.range), int(w.chart), w.visible);
    seed = hashOptional(w.integrationId, seed);
    seed = hashOptional(w.metric, seed);
    seed = hashOptional(w.customMetricId, seed);
    seed = hashOptional(w.title, seed);
    seed = hashOptional(w.name, seed);
    // Keys and values are chained in iteration order, so equal params must iterate in the same
    // order to hash alike.
    for (auto it = w.params.cbegin(); it != w.params.cend(); ++it)
        seed = qHashMulti(seed, it.key(), it.value());
    seed = hashOptional(w.link, seed);
    seed = hashOptional(w.format, seed);
    return hashOptional(w.chartStyle, seed);
}

} // namespace bl
