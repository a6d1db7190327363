#pragma once

#include "core/records/metric.h"
#include "runtime/apps/plugin_manifest.h"
#include "runtime/runs/connector_runner.h"
#include "runtime/runs/plugin_window.h"

#include <QDateTime>

namespace bl {

// A custom app's value for one requested metric as the series the tiles draw. Figures pass through
// unchanged; the unit and format come from the metric's declaration, the span from the window.
MetricSeries seriesFromConnectorValue(const ConnectorMetricValue& value, const ConnectorMetricDescriptor& descriptor,
    const PluginWindow& window, const QDateTime& now);

// A metric plugin's figure as a series; the value's own unit and currency win over the manifest's.
MetricSeries seriesFromPluginValue(
    const PluginValue& value, const PluginManifest& manifest, const PluginWindow& window, const QDateTime& now);

} // namespace bl
