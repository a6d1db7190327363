#pragma once

#include "core/records/metric.h"
#include "core/records/widget_appearance.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace bl {

// The short texts the user reads: a tile's figure, money, abbreviated counts, changes, durations,
// sizes and ages. Locale number text follows QLocale() (grouping, decimal mark, digits); plain
// number text always has a point and no grouping.
namespace MetricFormatter {

    // A series' value by its unit (or the widget format's style), with the widget format's prefix and
    // suffix; the series' own format gives only its compact flag.
    QString format(const MetricSeries& series, const std::optional<WidgetFormat>& widgetFormat = std::nullopt,
        std::optional<bool> compact = std::nullopt);
    // The currency symbol ("$", "CHF ", or the code and a blank) and the amount in major units.
    QString currencyText(
        const QString& code, double amount, bool compact, std::optional<qint64> decimals = std::nullopt);
    // An amount in minor units, with two decimals at most.
    QString centsText(const QString& code, double minorUnits);
    // 1.5k, 2.5M, 1B; below 1000 the locale number without decimals.
    QString compactNumber(double x);
    // Locale number text, halves to even; no decimals unless asked.
    QString number(double x, std::optional<qint64> decimals = std::nullopt);
    QString duration(double seconds);
    QString bytes(double count);
    // +12.3% or −4.0% (U+2212); nothing without a percent.
    std::optional<QString> delta(const std::optional<MetricDelta>& delta);
    // now, 5m, 3h, 2d, 4mo.
    QString age(const QDateTime& date, const QDateTime& now);

} // namespace MetricFormatter

} // namespace bl
