/*
 * Turns one figure, from a connector or from a plugin, into the MetricSeries that tiles show. Both
 * public functions settle which unit and currency apply, let baseSeries fill the fields the two
 * kinds have in common, then add the id, points and format from their own source. Nothing is kept
 * between calls, and the current time comes in as a parameter.
 */
#include "runtime/runs/value_series.h"

#include "core/logic/iso8601.h"

#include <cmath>

namespace bl {

namespace {

    // The percentage is taken against the size of the previous value, so its sign follows the
    // change: from -50 to -25 gives an absolute of 25 and a percent of +50.
    std::optional<MetricDelta> deltaOf(double value, std::optional<double> previous)
    {
        if (!previous)
            return std::nullopt;
        MetricDelta delta { value - *previous, std::nullopt };
        // A previous value of zero leaves percent empty, since nothing can be divided by it; the
        // absolute change is still given.
        if (*previous != 0)
            delta.percent = delta.absolute / std::abs(*previous) * 100;
        return delta;
    }

    // What both kinds of value share: the figures, the window and the time stamp.
    MetricSeries baseSeries(double value, std::optional<double> previous, MetricUnit unit,
        std::optional<QString> currency, std::optional<QString> asOf, const PluginWindow& window, const QDateTime& now)
    {
        MetricSeries series;
        series.unit = unit;
        // Only an amount of money has a currency.
        series.currency = unit == MetricUnit::currency ? currency : std::nullopt;
        series.value = value;
        series.previousValue = previous;
        series.delta = deltaOf(value, previous);
        series.granularity = window.granularity;
        series.range = window.range;
        series.from = ISO8601::format(window.from);
        series.to = ISO8601::format(window.to);
        // The value's own time stamp goes through as it stands; now is formatted only when there
        // is none.
        series.generatedAt = asOf ? *asOf : ISO8601::format(now);
        series.stale = false;
        return series;
    }

} // namespace

MetricSeries seriesFromConnectorValue(const ConnectorMetricValue& value, const ConnectorMetricDescriptor& descriptor,
    const PluginWindow& window, const QDateTime& now)
{
    MetricSeries series = baseSeries(value.value, value.previousValue, descriptor.unit,
        value.currency ? value.currency : descriptor.currency, value.asOf, window, now);
    series.metric = descriptor.id;
    series.points = value.points;
    series.format = descriptor.format.value_or(MetricFormat { 0, true, {}, {} });
    series.items = value.items;
    return series;
}

MetricSeries seriesFromPluginValue(
    const PluginValue& value, const PluginManifest& manifest, const PluginWindow& window, const QDateTime& now)
{
    MetricSeries series = baseSeries(value.value, value.previousValue, value.unit.value_or(manifest.unit),
        value.currency ? value.currency : manifest.currency, value.asOf, window, now);
    series.metric = manifest.id;
    series.points = value.series.value_or(QList<MetricPoint>());
    series.format = manifest.format;
    return series;
}

} // namespace bl
