#pragma once

#include "backend/connector_catalogue.h"
#include "core/records/metric.h"
#include "core/records/widget.h"

#include <QString>

namespace bl {

// A fresh 2×2 widget of the entry's metric, with every default a new widget starts from.
NotchWidget makeNewWidget(const QString& id, const ConnectorEntry& entry, const MetricDescriptor& metric);
// "w_" and 8 hex digits of a random UUID.
QString newWidgetID();

// Made-up figures for a card's preview, from the metric alone.
namespace SamplePreview {
    double baseValue(MetricUnit unit);
    MetricSeries series(const MetricDescriptor& metric);
    QList<MetricListItem> listItems(const MetricDescriptor& metric);
} // namespace SamplePreview

} // namespace bl
