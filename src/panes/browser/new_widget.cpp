/*
 * Turns a catalogue entry and one of its metrics into the record of a new widget, and makes up the
 * figures a preview is drawn with. For a real widget, newWidgetID supplies the id that
 * makeNewWidget stores. For a preview, series is the way in: it takes its scale from baseValue,
 * its curve from points and its rows from listItems. No state is kept between calls, so they can
 * come in any order.
 */
#include "panes/browser/new_widget.h"

#include "backend/local_catalogue.h"

#include <QUuid>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace bl {

// The prefix of the entry's id decides the shape: a local entry gives a customMetric widget with
// customMetricId set and no integrationId, while another gives a providerMetric widget with metric
// set.
NotchWidget makeNewWidget(const QString& id, const ConnectorEntry& entry, const MetricDescriptor& metric)
{
    const bool local = entry.id.startsWith(LocalCatalogue::idPrefix);
    NotchWidget widget;
    widget.id = id;
    widget.kind = local ? WidgetKind::customMetric : WidgetKind::providerMetric;
    widget.appId = entry.id;
    // The first connection is the default; without one, integrationId stays as the record starts
    // it.
    if (!local && !entry.connections.isEmpty())
        widget.integrationId = entry.connections.constFirst().id;
    if (local)
        widget.customMetricId = metric.id;
    else
        widget.metric = metric.id;
    widget.title = metric.shortLabel;
    widget.size = WidgetSize::twoByTwo;
    widget.granularity = Granularity::day;
    widget.range = TimeRange::month;
    widget.chart = suggestedChartKind(metric.unit, metric.supportsSeries, metric.isList);
    WidgetFormat format;
    format.compact = true;
    widget.format = format;
    widget.visible = true;
    return widget;
}

// The first eight characters of a UUID end just before its first hyphen. With the braces kept, one
// of the eight would be a brace.
QString newWidgetID() { return u"w_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8); }

namespace SamplePreview {

    double baseValue(MetricUnit unit)
    {
        switch (unit) {
        case MetricUnit::currency:
            return 12340000;
        case MetricUnit::count:
            return 56;
        case MetricUnit::ratio:
            return 0.42;
        case MetricUnit::duration:
            return 9000;
        case MetricUnit::bytes:
            return 4200000;
        }
        // Reached by a value outside the cases above, which is then scaled like a count.
        return 56;
    }

    static QList<MetricPoint> points(const QString& metricID, double base)
    {
        // Stable within a launch only, like the string hash it starts from.
        quint64 seed = quint64(std::llabs(qint64(qHash(metricID) % 100000))) + 1;
        QList<MetricPoint> result;
        result.reserve(24);
        for (int day = 1; day <= 24; ++day) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            // Uses the high bits, since the low bits of this kind of generator repeat in short
            // cycles, and reduces them to 0…999.
            const double r = double((seed >> 33) % 1000);
            // The factor runs from 0.55 to about 1.3, so the points of a count with base 56 lie
            // between 30.8 and about 72.8.
            result.append({ u"2026-01-%1T00:00:00Z"_s.arg(day, 2, 10, QChar(u'0')), base * (r / 1000 * 0.75 + 0.55) });
        }
        return result;
    }

    // The two ids tested first get their own rows whatever isList says. Other metrics get three
    // numbered rows if isList is true; an unset flag counts as false.
    QList<MetricListItem> listItems(const MetricDescriptor& metric)
    {
        const auto payment = [](QString id, QString t, QString label, QString plan, double amount) {
            return MetricListItem { std::move(id), std::move(t), std::move(label), std::move(plan), amount, u"USD"_s,
                u"succeeded"_s, std::nullopt };
        };
        const auto run
            = [](QString id, QString t, QString label, QString detail, QString status, MetricListItemState state) {
                  return MetricListItem { std::move(id), std::move(t), std::move(label), std::move(detail),
                      std::nullopt, std::nullopt, std::move(status), state };
              };
        if (metric.id == u"recent_payments")
            return { payment(u"1"_s, u"2026-01-28T11:40:00Z"_s, u"Maya Lindqvist"_s, u"Pro"_s, 9900),
                payment(u"2"_s, u"2026-01-28T09:12:00Z"_s, u"ops@harbourlight.io"_s, u"Starter"_s, 1900),
                payment(u"3"_s, u"2026-01-27T22:05:00Z"_s, u"Tomas R."_s, u"Team"_s, 29900) };
        if (metric.id == u"ci_runs")
            return { run(u"1"_s, u"2026-01-28T11:40:00Z"_s, u"CI"_s, u"Fix the notch's resize handle"_s, u"success"_s,
                         MetricListItemState::succeeded),
                run(u"2"_s, u"2026-01-28T11:38:00Z"_s, u"Deploy the API"_s, u"Fix the notch's resize handle"_s,
                    u"failure"_s, MetricListItemState::failed),
                run(u"3"_s, u"2026-01-28T10:31:00Z"_s, u"Version and publish"_s, u"Cut 0.2.1"_s, u"in_progress"_s,
                    MetricListItemState::running) };
        if (!metric.isList.value_or(false))
            return {};
        QList<MetricListItem> items;
        for (int n = 1; n <= 3; ++n) {
            MetricListItem item;
            item.id = QString::number(n);
            // Counts down from day 27 for n = 1 to day 25 for n = 3, so the newest row comes
            // first, as in the lists above.
            item.t = u"2026-01-%1T11:40:00Z"_s.arg(28 - n, 2, 10, QChar(u'0'));
            item.label = metric.shortLabel + u' ' + QString::number(n);
            items.append(item);
        }
        return items;
    }

    MetricSeries series(const MetricDescriptor& metric)
    {
        const double base = baseValue(metric.unit);
        MetricSeries s;
        s.metric = metric.id;
        s.unit = metric.unit;
        if (metric.unit == MetricUnit::currency)
            s.currency = u"USD"_s;
        s.value = base;
        // A count of 56 gets 44.8 as its previous value and 11.2 as its absolute change.
        s.previousValue = base * 0.8;
        s.delta = MetricDelta { base * 0.2, 25.6 };
        if (metric.supportsSeries)
            s.points = points(metric.id, base);
        s.granularity = Granularity::day;
        s.range = TimeRange::month;
        s.stale = false;
        const QList<MetricListItem> items = listItems(metric);
        // A metric without rows leaves items unset instead of holding an empty list.
        if (!items.isEmpty())
            s.items = items;
        return s;
    }

} // namespace SamplePreview

} // namespace bl
