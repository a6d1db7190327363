#pragma once

#include "core/records/metric.h"
#include "core/records/notch_layout.h"
#include "core/records/tile_state.h"
#include "core/records/widget.h"
#include "core/records/widget_link.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

namespace bl {

// The fixed grid, links and figures of demo mode: a live-looking panel without a backend.
namespace DemoContent {

    // Eight widgets of Stripe, Google Analytics and GitHub; columns and rows are hints only, the
    // layout is repacked by position when it is installed.
    NotchLayout demoLayout();

    // A metric link for the CI widget and a home page for each demo app.
    WidgetLink::Catalogue demoLinks();

    // A trend series from daily values (oldest first): the last value, the first as previous value,
    // and points one day apart that end one day before `now`.
    MetricSeries trendSeries(const QString& metric, MetricUnit unit, const std::optional<QString>& currency,
        const QList<double>& dailyValues, const QDateTime& now);

    // The demo series of a demo widget id, generated at `now`; nothing for any other id.
    std::optional<MetricSeries> demoSeries(const QString& widgetID, const QDateTime& now);

    // A value tile for every widget that has a demo series, loading for the others.
    QHash<QString, TileState> demoData(const QList<NotchWidget>& widgets, const QDateTime& now);

} // namespace DemoContent

} // namespace bl
