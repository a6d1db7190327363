/*
 * Supplies the sample layout, links and figures of demo mode. demoLayout gives each widget an id,
 * and demoData looks that id up through demoSeries to turn it into a tile state. Series are either
 * trends, built from a list of daily values, or lists of recent entries. All times are counted
 * back from the `now` that is passed in, so the same instant gives the same data.
 */
#include "coordinator/demo_content.h"

#include "core/logic/iso8601.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl::DemoContent {

namespace {

    constexpr qint64 secondsPerDay = 86'400;

    // Fixes daily granularity, a month's range and visibility for all samples. Parameters and a
    // custom metric id are not covered; the caller sets them on the returned widget.
    NotchWidget widget(const QString& id, WidgetKind kind, const QString& app, const std::optional<QString>& metric,
        const QString& title, WidgetSize size, qint64 col, qint64 row, qint64 position, ChartKind chart)
    {
        NotchWidget w;
        w.id = id;
        w.kind = kind;
        w.appId = app;
        w.metric = metric;
        w.title = title;
        w.size = size;
        w.col = col;
        w.row = row;
        w.position = position;
        w.granularity = Granularity::day;
        w.range = TimeRange::month;
        w.chart = chart;
        w.visible = true;
        return w;
    }

    // Fills the fields common to trends and lists. Value, points, items and delta are left to the
    // caller.
    MetricSeries baseSeries(
        const QString& metric, MetricUnit unit, const std::optional<QString>& currency, const QDateTime& now)
    {
        MetricSeries s;
        s.integrationId = u"int_demo"_s;
        s.metric = metric;
        s.unit = unit;
        s.currency = currency;
        s.granularity = Granularity::day;
        s.range = TimeRange::month;
        s.generatedAt = ISO8601::format(now);
        s.stale = false;
        return s;
    }

    // The text pointers refer to string literals and own nothing. An entry without an amount gets
    // no currency either.
    struct ListEntry {
        const char16_t* label;
        const char16_t* detail; // may be null
        std::optional<double> amount;
        const char16_t* status;
        qint64 secondsAgo;
    };

    MetricSeries listSeries(const QString& metric, MetricUnit unit, const std::optional<QString>& currency,
        double value, const QList<ListEntry>& entries, int firstID, const QDateTime& now)
    {
        MetricSeries s = baseSeries(metric, unit, currency, now);
        s.value = value;
        QList<MetricListItem> items;
        // Ids count up from firstID: payments get 1 to 5 and CI runs 101 to 105, so the two lists
        // share none.
        int id = firstID;
        for (const ListEntry& e : entries) {
            MetricListItem item;
            item.id = QString::number(id++);
            item.t = ISO8601::format(now.addSecs(-e.secondsAgo));
            item.label = QString::fromUtf16(e.label);
            // A null detail leaves the item's field untouched.
            if (e.detail)
                item.detail = QString::fromUtf16(e.detail);
            item.amount = e.amount;
            if (e.amount)
                item.currency = currency;
            item.status = QString::fromUtf16(e.status);
            items.append(item);
        }
        s.items = items;
        return s;
    }

    MetricSeries payments(const QDateTime& now)
    {
        // The amounts add up to the tile's figure.
        return listSeries(u"recent_payments"_s, MetricUnit::currency, u"USD"_s, 41'700,
            {
                { u"Maya Okafor", u"Pro", 19'900, u"succeeded", 420 },
                { u"Lukas Brandt", u"Team", 9'900, u"succeeded", 5'400 },
                { u"Sofia Marquez", u"sofia@marquez.example", 4'900, u"succeeded", 19'800 },
                { u"Daniel Kim", u"Starter", 2'900, u"refunded", 93'600 },
                { u"Elena Rossi", u"Starter", 4'100, u"succeeded", 180'000 },
            },
            1, now);
    }

    MetricSeries ciRuns(const QDateTime& now)
    {
        // The value 5 is the number of rows below and is not computed from them. Rows run from
        // newest to oldest, the last one 86,400 s or a full day back.
        return listSeries(u"ci_runs"_s, MetricUnit::count, std::nullopt, 5,
            {
                { u"Deploy the website", nullptr, std::nullopt, u"success", 900 },
                { u"Version and publish", nullptr, std::nullopt, u"in_progress", 3'600 },
                { u"Fix the flaky grid test", nullptr, std::nullopt, u"failure", 10'800 },
                { u"Bump dependencies", nullptr, std::nullopt, u"success", 28'800 },
                { u"Try a faster test runner", nullptr, std::nullopt, u"cancelled", 86'400 },
            },
            101, now);
    }

} // namespace

// The widget ids are the keys demoSeries compares against. A widget added here without a branch
// there stays in the loading state.
NotchLayout demoLayout()
{
    NotchWidget ci = widget(u"demo-ci"_s, WidgetKind::providerMetric, u"github"_s, u"ci_runs"_s, u"CI"_s,
        WidgetSize::twoByTwo, 0, 1, 5, ChartKind::none);
    // The parameter names are the placeholders in the github/ci_runs link of demoLinks, so they
    // must be spelled alike.
    ci.params = { { u"repository"_s, u"brightledger/notch"_s }, { u"branch"_s, u"main"_s } };

    NotchWidget stars = widget(u"demo-stars"_s, WidgetKind::customMetric, u"github"_s, std::nullopt, u"Stars"_s,
        WidgetSize::oneByOne, 0, 0, 5, ChartKind::none);
    // A custom metric is named by this id, which is why the `metric` argument above is nullopt.
    stars.customMetricId = u"github-stars"_s;

    return NotchLayout(1, 0, 2,
        {
            widget(u"starter-revenue"_s, WidgetKind::providerMetric, u"stripe"_s, u"revenue"_s, u"Revenue"_s,
                WidgetSize::twoByTwo, 0, 0, 0, ChartKind::sparkline),
            widget(u"starter-mrr"_s, WidgetKind::providerMetric, u"stripe"_s, u"mrr"_s, u"MRR"_s, WidgetSize::twoByTwo,
                2, 0, 1, ChartKind::none),
            widget(u"starter-payments"_s, WidgetKind::providerMetric, u"stripe"_s, u"recent_payments"_s, u"Payments"_s,
                WidgetSize::twoByTwo, 4, 0, 2, ChartKind::none),
            widget(u"starter-subs"_s, WidgetKind::providerMetric, u"stripe"_s, u"active_subscribers"_s,
                u"Subscribers"_s, WidgetSize::twoByTwo, 0, 0, 3, ChartKind::bars),
            widget(u"demo-ga-users"_s, WidgetKind::providerMetric, u"google-analytics"_s, u"active_subscribers"_s,
                u"Active users"_s, WidgetSize::twoByOne, 0, 0, 3, ChartKind::sparkline),
            widget(u"demo-ga-new"_s, WidgetKind::providerMetric, u"google-analytics"_s, u"new_subscribers"_s,
                u"New users"_s, WidgetSize::twoByOne, 0, 0, 4, ChartKind::none),
            ci,
            stars,
        });
}

WidgetLink::Catalogue demoLinks()
{
    WidgetLink::Catalogue links;
    // Keys here are the app id, a slash and the metric, while byApp takes the app id alone. %3A is
    // an encoded colon, so the query reads branch:main for the sample widget. Do not pass this
    // text through QString::arg, which would take %3 for a place marker.
    links.byMetric.insert(u"github/ci_runs"_s, u"https://github.com/{repository}/actions?query=branch%3A{branch}"_s);
    links.byApp.insert(u"stripe"_s, u"https://dashboard.stripe.com"_s);
    links.byApp.insert(u"google-analytics"_s, u"https://analytics.google.com"_s);
    links.byApp.insert(u"github"_s, u"https://github.com"_s);
    return links;
}

MetricSeries trendSeries(const QString& metric, MetricUnit unit, const std::optional<QString>& currency,
    const QList<double>& dailyValues, const QDateTime& now)
{
    MetricSeries s = baseSeries(metric, unit, currency, now);
    const qsizetype count = dailyValues.size();
    // Values are given oldest first and end one day before `now`, not at it. The three MRR values
    // fall 3, 2 and 1 days back.
    for (qsizetype i = 0; i < count; ++i)
        s.points.append(MetricPoint { ISO8601::format(now.addSecs(-secondsPerDay * (count - i))), dailyValues[i] });
    // first() and last() need a non-empty list. An empty one returns with no points, and with
    // value and delta never set.
    if (count == 0)
        return s;
    s.value = dailyValues.last();
    const double previous = dailyValues.first();
    s.previousValue = previous;
    const double difference = s.value - previous;
    // Compares the last value with the first, not with the day before. MRR goes from 1,190,000 to
    // 1,284,500, a difference of 94,500 or about 7.9 percent; new users fall from 2,400 to 2,117,
    // about -11.8 percent. The floor of 1 avoids a division by zero: from 0 to 5 counts as 500
    // percent.
    s.delta = MetricDelta { difference, difference / std::max(previous, 1.0) * 100 };
    return s;
}

// Matches on the widget id, not on the metric, because two widgets share active_subscribers but
// show different figures. An unknown id gives nullopt.
std::optional<MetricSeries> demoSeries(const QString& widgetID, const QDateTime& now)
{
    const QString usd = u"USD"_s;
    if (widgetID == u"starter-revenue")
        return trendSeries(u"revenue"_s, MetricUnit::currency, usd,
            { 4'120'000, 4'480'000, 4'310'000, 4'950'000, 5'210'000, 5'567'800 }, now);
    if (widgetID == u"starter-mrr")
        return trendSeries(u"mrr"_s, MetricUnit::currency, usd, { 1'190'000, 1'236'000, 1'284'500 }, now);
    if (widgetID == u"starter-subs")
        return trendSeries(
            u"active_subscribers"_s, MetricUnit::count, std::nullopt, { 2980, 3110, 3240, 3300, 3398, 3456 }, now);
    if (widgetID == u"starter-payments")
        return payments(now);
    if (widgetID == u"demo-ga-users")
        return trendSeries(u"active_subscribers"_s, MetricUnit::count, std::nullopt,
            { 14'900, 15'800, 16'100, 17'400, 17'900, 18'402 }, now);
    if (widgetID == u"demo-ga-new")
        return trendSeries(
            u"new_subscribers"_s, MetricUnit::count, std::nullopt, { 2400, 2310, 2290, 2180, 2140, 2117 }, now);
    if (widgetID == u"demo-ci")
        return ciRuns(now);
    if (widgetID == u"demo-stars")
        return trendSeries(u"stars"_s, MetricUnit::count, std::nullopt, { 6310, 6420, 6560, 6700, 6786 }, now);
    return std::nullopt;
}

QHash<QString, TileState> demoData(const QList<NotchWidget>& widgets, const QDateTime& now)
{
    QHash<QString, TileState> states;
    // Each widget gets an entry, so a lookup by its id succeeds even where there is no sample. The
    // series is local to this round, which is why it can be moved into the state.
    for (const NotchWidget& w : widgets) {
        if (auto series = demoSeries(w.id, now))
            states.insert(w.id, TileState::value(std::move(*series)));
        else
            states.insert(w.id, TileState::loading());
    }
    return states;
}

} // namespace bl::DemoContent
