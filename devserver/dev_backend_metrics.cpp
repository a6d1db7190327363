/*
 * Answers metric queries with figures computed from the seed on request, so no history has to be
 * stored. batch() reads the body with readQuery, limits the number of queries and hands each one
 * to result(), which the single-query route calls as well. result() checks the connection, metric,
 * parameters, range and granularity in turn, then combines generated buckets that end with the one
 * holding m_anchor. A query that cannot be answered comes back as an object with ok false, so it
 * does not spoil its neighbours, whereas a malformed or oversized batch throws a Problem.
 */
#include "devserver/dev_backend.h"

#include "devserver/catalogue.h"
#include "devserver/dev_backend_support.h"
#include "devserver/seeded.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace bl::dev {

namespace {

    // Twelve queries pass; thirteen are refused as a whole, before any figure is computed.
    constexpr qsizetype kBatchLimit = 12;

    // Reads one element of the batch list. Granularity may be absent, in which case result() uses
    // the range's default. The GET query route fills the same struct from query items, so a new
    // field has to be read in both places.
    MetricQuery readQuery(const JsonReader& r)
    {
        MetricQuery q;
        q.integrationId = r.string(u"integrationId");
        q.metric = r.string(u"metric");
        q.granularity = r.optString(u"granularity");
        q.range = r.string(u"range");
        q.series = r.boolean(u"series");
        q.params = readStringMap(r.at(u"params"));
        return q;
    }

    // --- Metric figures.

    struct RangeInfo {
        qint64 seconds;
        QString defaultGranularity;
    };

    // The default granularities keep a series short: 24 hours, 7 or 30 days, 13 weeks or 12
    // months. An unknown name gives nothing, which result() reports as unsupported.
    std::optional<RangeInfo> rangeInfo(QStringView range)
    {
        if (range == u"24h")
            return RangeInfo { 86400, u"hour"_s };
        if (range == u"7d")
            return RangeInfo { 604800, u"day"_s };
        if (range == u"30d")
            return RangeInfo { 2592000, u"day"_s };
        if (range == u"90d")
            return RangeInfo { 7776000, u"week"_s };
        if (range == u"12m")
            return RangeInfo { 31536000, u"month"_s };
        return std::nullopt;
    }

    // A month counts as 30 days here, which serves to scale sums. Stepping and counting months go
    // by the calendar instead.
    std::optional<qint64> bucketSeconds(QStringView granularity)
    {
        if (granularity == u"hour")
            return 3600;
        if (granularity == u"day")
            return 86400;
        if (granularity == u"week")
            return 604800;
        if (granularity == u"month")
            return 2592000;
        return std::nullopt;
    }

    // The start of the bucket that holds `time`.
    QDateTime bucketStart(const QDateTime& time, QStringView granularity)
    {
        // Buckets are cut in UTC, so the local time zone has no say in where a day begins.
        const QDateTime utc = time.toUTC();
        const QDate date = utc.date();
        if (granularity == u"hour")
            return QDateTime(date, QTime(utc.time().hour(), 0), Qt::UTC);
        // Weeks start on Monday, which is day 1: a Wednesday is day 3 and moves back by 1 - 3 = -2
        // days.
        if (granularity == u"week")
            return QDateTime(date.addDays(1 - date.dayOfWeek()), QTime(0, 0), Qt::UTC);
        if (granularity == u"month")
            return QDateTime(QDate(date.year(), date.month(), 1), QTime(0, 0), Qt::UTC);
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    }

    // The granularity must already be known to bucketSeconds, as its result is dereferenced
    // unchecked. Months differ in length, so they are stepped by the calendar: one step back from
    // 1 March is 1 February, where 30 days would land in January.
    QDateTime stepBuckets(const QDateTime& start, QStringView granularity, int steps)
    {
        if (granularity == u"month")
            return start.addMonths(steps);
        return start.addSecs(qint64(steps) * *bucketSeconds(granularity));
    }

    // Ratios keep four decimals, so 0.123456 becomes 0.1235; other units are rounded to whole
    // numbers.
    double roundFor(const QString& unit, double value)
    {
        if (unit == u"ratio"_s)
            return std::round(value * 10000.0) / 10000.0;
        return std::round(value);
    }

    QJsonObject failure(const std::optional<QString>& integrationId, const QString& metric, const QString& code,
        const QString& message, std::optional<qint64> retryAfter = std::nullopt)
    {
        QJsonObject o { { u"ok"_s, false }, { u"metric"_s, metric }, { u"code"_s, code }, { u"message"_s, message } };
        putOptional(o, u"integrationId"_s, integrationId);
        putOptional(o, u"retryAfterSeconds"_s, retryAfter);
        return o;
    }

    // A unit not named here keeps the starting values: no decimals, compact.
    QJsonObject formatHints(const QString& unit)
    {
        int decimals = 0;
        bool compact = true;
        QString suffix;
        if (unit == u"currency"_s) {
            decimals = 2;
        } else if (unit == u"ratio"_s) {
            decimals = 1;
            compact = false;
        } else if (unit == u"duration"_s) {
            compact = false;
        } else if (unit == u"bytes"_s) {
            decimals = 1;
        }
        return QJsonObject { { u"decimals"_s, decimals }, { u"compact"_s, compact }, { u"prefix"_s, QString() },
            { u"suffix"_s, suffix } };
    }

    // Makes six rows, newest first. The rows share one generator, so adding, removing or
    // reordering a draw changes the values that come after it.
    QJsonArray listItems(const AppDef& app, const MetricDef& metric, const Integration& integration,
        const QDateTime& anchor, Seeded& rng)
    {
        QJsonArray items;
        // The newest row lies 1 to 15 minutes before the anchor; each later one is 10 minutes to 4
        // hours older than the row before.
        QDateTime at = anchor.addSecs(-qint64(rng.between(60, 900)));
        const QString currency = integration.accountCurrency.value_or(u"USD"_s);
        for (int k = 0; k < 6; ++k) {
            QJsonObject row { { u"id"_s, hexId(metric.id + u'_', rng.next(), 8) }, { u"t"_s, isoTime(at) } };
            const bool bad = rng.chance(0.2);
            if (metric.id == u"workflow_runs"_s) {
                // Only the newest run can still be in progress, and that takes precedence over a
                // failure. For later rows the second draw is not made at all.
                const bool running = k == 0 && rng.chance(0.5);
                row.insert(u"label"_s, rng.pick(QStringList { u"CI"_s, u"Release"_s, u"Nightly"_s }));
                row.insert(u"detail"_s, u"main · #"_s + QString::number(4200 - k * 7));
                row.insert(u"status"_s, running ? u"in_progress"_s : (bad ? u"failure"_s : u"success"_s));
                row.insert(u"state"_s, running ? u"running"_s : (bad ? u"failed"_s : u"succeeded"_s));
            } else {
                const bool order = app.category == u"commerce"_s;
                const QString who = rng.pick(people());
                // Order numbers fall as rows get older, from 1048 for the first row to 1043 for
                // the sixth.
                row.insert(u"label"_s,
                    order ? u"Order #"_s + QString::number(1042 + 6 - k) + u" · "_s + who : u"Payment from "_s + who);
                if (rng.chance(0.6))
                    row.insert(u"detail"_s, rng.pick(QStringList { u"Pro plan"_s, u"Team plan"_s, u"Lifetime"_s }));
                row.insert(u"amount"_s, std::round(rng.between(900, 24900)));
                row.insert(u"currency"_s, currency);
                row.insert(u"status"_s, bad ? u"failed"_s : u"succeeded"_s);
                row.insert(u"state"_s, bad ? u"failed"_s : u"succeeded"_s);
            }
            items.append(row);
            at = at.addSecs(-qint64(rng.between(600, 14400)));
        }
        return items;
    }

} // namespace

QJsonObject DevBackend::batch(const QJsonObject& body) const
{
    QList<MetricQuery> queries;
    try {
        // A decoding error in any single query rejects the whole batch with a 400.
        const JsonReader r(body, u"body"_s);
        queries = r.list(u"requests", readQuery);
    } catch (const DecodingError& error) {
        throw badRequest(error);
    }
    if (queries.size() > kBatchLimit) {
        throw Problem(400, u"batch_too_large"_s,
            u"A batch holds at most %1 queries; this one holds %2."_s.arg(kBatchLimit).arg(queries.size()));
    }
    QJsonArray results;
    for (const MetricQuery& q : queries)
        results.append(result(q));
    return QJsonObject { { u"results"_s, results } };
}

QJsonObject DevBackend::result(const MetricQuery& query) const
{
    const Integration* integration = nullptr;
    for (const Integration& i : m_integrations) {
        if (i.id == query.integrationId)
            integration = &i;
    }
    // An empty id is turned into an absent one before it goes into a failure object.
    const std::optional<QString> integrationId
        = query.integrationId.isEmpty() ? std::nullopt : std::optional(query.integrationId);
    if (!integration)
        return failure(integrationId, query.metric, u"not_found"_s, u"This connection no longer exists."_s);
    const AppDef* app = findApp(integration->provider);
    const MetricDef* metric = app ? findMetric(*app, query.metric) : nullptr;
    if (!metric) {
        return failure(integrationId, query.metric, u"unsupported"_s,
            u"%1 has no metric \"%2\"."_s.arg(app ? app->name : integration->provider, query.metric));
    }
    // Checked after the metric, so an unknown metric on a broken connection is reported as
    // unsupported rather than auth_failed.
    if (integration->status == u"auth_failed"_s) {
        return failure(integrationId, query.metric, u"auth_failed"_s,
            u"Access to %1 has stopped working. Reconnect it to see figures again."_s.arg(integration->label));
    }
    // A value of spaces alone counts as missing.
    for (const FieldDef& param : metric->params) {
        if (param.required && query.params.value(param.key).trimmed().isEmpty()) {
            return failure(integrationId, query.metric, u"unsupported"_s,
                u"Choose a %1 for this metric."_s.arg(param.label.toLower()));
        }
    }
    const std::optional<RangeInfo> range = rangeInfo(query.range);
    if (!range)
        return failure(integrationId, query.metric, u"unsupported"_s, u"Unknown range \"%1\"."_s.arg(query.range));
    const QString granularity = query.granularity.value_or(range->defaultGranularity);
    const std::optional<qint64> bucket = bucketSeconds(granularity);
    if (!bucket) {
        return failure(
            integrationId, query.metric, u"unsupported"_s, u"Unknown granularity \"%1\"."_s.arg(granularity));
    }

    // Every bucket's figure depends only on the seed, the account, the metric, its parameters and
    // the bucket's own start, so overlapping windows agree with each other.
    QString paramKey;
    // The map iterates in key order, so the order in which a client sends its parameters does not
    // affect the figures. With a=1 and b=2 the key is "a=1&b=2&".
    for (auto it = query.params.begin(); it != query.params.end(); ++it)
        paramKey += it.key() + u'=' + it.value() + u'&';
    const QString salt = integration->id + u'|' + metric->id + u'|' + paramKey + u'|' + granularity;
    // One size factor per account and metric. It leaves out parameters and granularity, so the
    // same metric has a similar magnitude in hours and in weeks.
    const double scale = Seeded(m_seed, integration->id + u'|' + metric->id).between(0.4, 2.5);
    double perBucket = metric->base * scale;
    // For sums the base is a daily amount. A scaled base of 240 gives about 10 per hour and 1680
    // per week; averages and last values do not depend on the bucket's length.
    if (metric->aggregate == Aggregate::sum)
        perBucket *= double(*bucket) / 86400.0;
    const auto figure = [&](const QDateTime& start) {
        Seeded rng(m_seed, salt + u'|' + isoTime(start));
        // Days from the anchor, negative for the past, which gives a slow upward trend: a bucket
        // 30 days back is multiplied by exp(-0.045), about 0.956. The draw before it adds up to 25
        // percent either way.
        const double days = double(m_anchor.secsTo(start)) / 86400.0;
        double v = perBucket * rng.between(0.75, 1.25) * std::exp(0.0015 * days);
        if (metric->unit == u"ratio"_s)
            v = std::clamp(v, 0.0, 1.0);
        return roundFor(metric->unit, v);
    };
    // Calendar months are counted as months: twelve in a year of 365 days.
    const qint64 buckets = granularity == u"month"_s ? std::llround(double(range->seconds) / 2629746.0)
                                                     : (range->seconds + *bucket - 1) / *bucket;
    // 90d by week rounds 12.86 up to 13 buckets, while 12m by month gives 11.99, rounded to 12. At
    // least one bucket is needed, as the average divides by count: 24h by month would give 0. The
    // upper bound cuts 12m by hour from 8760 to 366.
    const int count = int(std::clamp<qint64>(buckets, 1, 366));
    const QDateTime last = bucketStart(m_anchor, granularity);
    // Walks count buckets from firstStep, oldest first, so latest ends up holding the newest
    // figure. Steps are relative to the anchor's bucket, which is step 0. Points are collected
    // only when an array is passed.
    const auto aggregate = [&](int firstStep, QJsonArray* points) {
        double total = 0;
        double latest = 0;
        for (int k = 0; k < count; ++k) {
            const QDateTime start = stepBuckets(last, granularity, firstStep + k);
            const double v = figure(start);
            total += v;
            latest = v;
            if (points)
                points->append(QJsonObject { { u"t"_s, isoTime(start) }, { u"v"_s, v } });
        }
        switch (metric->aggregate) {
        case Aggregate::sum:
            return total;
        case Aggregate::last:
            return latest;
        case Aggregate::average:
            return roundFor(metric->unit, total / count);
        }
        return total;
    };

    QJsonArray points;
    const bool wantPoints = query.series && metric->supportsSeries && !metric->isList;
    // With 7 buckets the current window is steps -6 to 0. The from and to values below are the
    // plain range before the anchor, not the edges of these buckets.
    double value = aggregate(-(count - 1), wantPoints ? &points : nullptr);
    QJsonObject series { { u"integrationId"_s, integration->id }, { u"metric"_s, metric->id },
        { u"unit"_s, metric->unit }, { u"granularity"_s, granularity }, { u"range"_s, query.range },
        { u"from"_s, isoTime(m_anchor.addSecs(-range->seconds)) }, { u"to"_s, isoTime(m_anchor) },
        { u"generatedAt"_s, isoTime(m_anchor) }, { u"stale"_s, false }, { u"format"_s, formatHints(metric->unit) } };
    if (metric->unit == u"currency"_s)
        series.insert(u"currency"_s, integration->accountCurrency.value_or(u"USD"_s));
    if (metric->isList) {
        Seeded rng(m_seed, salt + u"|items"_s);
        const QJsonArray items = listItems(*app, *metric, *integration, m_anchor, rng);
        // For a list the value is the number of rows, replacing the aggregate computed above.
        value = double(items.size());
        series.insert(u"items"_s, items);
    } else if (metric->supportsCompare) {
        // The window of equal length just before the current one: with 7 buckets, steps -13 to -7,
        // which neither overlap the current steps nor leave a gap.
        const double previous = aggregate(-(2 * count - 1), nullptr);
        series.insert(u"previousValue"_s, previous);
        QJsonObject delta { { u"absolute"_s, roundFor(metric->unit, value - previous) } };
        // Left out when the previous value is zero, as there is nothing to divide by. One decimal
        // is kept: from 80 to 120 gives 50.0. Dividing by the absolute value keeps the sign that
        // of the change.
        if (previous != 0)
            delta.insert(u"percent"_s, std::round((value - previous) / std::abs(previous) * 1000.0) / 10.0);
        series.insert(u"delta"_s, delta);
    }
    series.insert(u"value"_s, value);
    // Written in each successful answer, as an empty array when no points were wanted.
    series.insert(u"points"_s, points);
    return QJsonObject { { u"ok"_s, true }, { u"series"_s, series } };
}

} // namespace bl::dev
