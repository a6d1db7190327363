/*
 * Turns metric records into JSON and back, spells their enums as text and hashes the records. One
 * table per enum serves both directions, so reading and writing share the same spellings. Data is
 * read from the outside in: a batch reads its results, a result picks series or failure by its
 * "ok" flag, and a series reads its points, delta, format and items. The toJson methods walk the
 * same tree. The hashes chain, with one step's result seeding the next, and have to agree with the
 * records' equality.
 */
#include "core/records/metric.h"
#include "core/logic/hashing.h"
#include "core/logic/iso8601.h"

#include "base/enum_table.h"

#include <array>
#include <utility>

namespace bl {

namespace {

    // The element count is written out, so a new unit needs a row here and a larger count; a count
    // above the number of rows would leave pairs with a null text. allMetricUnits() keeps a
    // separate list that has to grow with it.
    constexpr std::array<std::pair<MetricUnit, const char16_t*>, 5> kUnits { {
        { MetricUnit::currency, u"currency" },
        { MetricUnit::count, u"count" },
        { MetricUnit::ratio, u"ratio" },
        { MetricUnit::duration, u"duration" },
        { MetricUnit::bytes, u"bytes" },
    } };

    constexpr std::array<std::pair<Granularity, const char16_t*>, 4> kGranularities { {
        { Granularity::hour, u"hour" },
        { Granularity::day, u"day" },
        { Granularity::week, u"week" },
        { Granularity::month, u"month" },
    } };

    // The texts are lengths while the enumerators are named after calendar units, so
    // TimeRange::week is "7d" and not "week". NotchWidget::headerTitle() also puts these texts
    // into titles, so a change here shows there.
    constexpr std::array<std::pair<TimeRange, const char16_t*>, 5> kRanges { {
        { TimeRange::day, u"24h" },
        { TimeRange::week, u"7d" },
        { TimeRange::month, u"30d" },
        { TimeRange::quarter, u"90d" },
        { TimeRange::year, u"12m" },
    } };

    constexpr std::array<std::pair<MetricListItemState, const char16_t*>, 5> kStates { {
        { MetricListItemState::succeeded, u"succeeded" },
        { MetricListItemState::failed, u"failed" },
        { MetricListItemState::running, u"running" },
        { MetricListItemState::neutral, u"neutral" },
        { MetricListItemState::unknown, u"unknown" },
    } };

    // Two-word codes are in snake case: rateLimited is "rate_limited". Changing a text cuts off
    // JSON that was written with the old one.
    constexpr std::array<std::pair<MetricErrorCode, const char16_t*>, 7> kCodes { {
        { MetricErrorCode::authFailed, u"auth_failed" },
        { MetricErrorCode::rateLimited, u"rate_limited" },
        { MetricErrorCode::providerDown, u"provider_down" },
        { MetricErrorCode::unsupported, u"unsupported" },
        { MetricErrorCode::notFound, u"not_found" },
        { MetricErrorCode::stale, u"stale" },
        { MetricErrorCode::unknown, u"unknown" },
    } };

} // namespace

QString rawValue(MetricUnit unit) { return rawValueIn(kUnits, unit); }
QString rawValue(Granularity granularity) { return rawValueIn(kGranularities, granularity); }
QString rawValue(TimeRange range) { return rawValueIn(kRanges, range); }
QString rawValue(MetricListItemState state) { return rawValueIn(kStates, state); }
QString rawValue(MetricErrorCode code) { return rawValueIn(kCodes, code); }

// Searches the table that rawValue() uses, the other way round: "ratio" leads to
// MetricUnit::ratio. The optional leaves room for text that has no row.
template <> std::optional<MetricUnit> fromRawValue<MetricUnit>(QStringView raw) { return caseIn(kUnits, raw); }
template <> std::optional<Granularity> fromRawValue<Granularity>(QStringView raw)
{
    return caseIn(kGranularities, raw);
}
template <> std::optional<TimeRange> fromRawValue<TimeRange>(QStringView raw) { return caseIn(kRanges, raw); }
template <> std::optional<MetricListItemState> fromRawValue<MetricListItemState>(QStringView raw)
{
    return caseIn(kStates, raw);
}
template <> std::optional<MetricErrorCode> fromRawValue<MetricErrorCode>(QStringView raw)
{
    return caseIn(kCodes, raw);
}

const QList<MetricUnit>& allMetricUnits()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and callers need no copy.
    static const QList<MetricUnit> all { MetricUnit::currency, MetricUnit::count, MetricUnit::ratio,
        MetricUnit::duration, MetricUnit::bytes };
    return all;
}

const QList<TimeRange>& allTimeRanges()
{
    static const QList<TimeRange> all { TimeRange::day, TimeRange::week, TimeRange::month, TimeRange::quarter,
        TimeRange::year };
    return all;
}

QString label(TimeRange range)
{
    // There is no default label, so a compiler can warn when a new enumerator has no case. The
    // return after the switch covers a value outside the enumerators, such as one made by a cast.
    switch (range) {
    case TimeRange::day:
        return QStringLiteral("24 hours");
    case TimeRange::week:
        return QStringLiteral("7 days");
    case TimeRange::month:
        return QStringLiteral("30 days");
    case TimeRange::quarter:
        return QStringLiteral("90 days");
    case TimeRange::year:
        return QStringLiteral("12 months");
    }
    return {};
}

qint64 seconds(TimeRange range)
{
    // Fixed lengths built from days of 86400 seconds: 7 * 86400 = 604800, 30 * 86400 = 2592000, 90
    // * 86400 = 7776000 and 365 * 86400 = 31536000. Month lengths, leap years and clock changes
    // play no part, so "12 months" means 365 days here.
    switch (range) {
    case TimeRange::day:
        return 86400;
    case TimeRange::week:
        return 604800;
    case TimeRange::month:
        return 2592000;
    case TimeRange::quarter:
        return 7776000;
    case TimeRange::year:
        return 31536000;
    }
    return 0;
}

Granularity defaultGranularity(TimeRange range)
{
    // The step grows with the range and keeps the number of buckets small: 24 hours for a day, 7
    // or 30 days for a week or month, about 13 weeks for a quarter and 12 months for a year.
    switch (range) {
    case TimeRange::day:
        return Granularity::hour;
    case TimeRange::week:
    case TimeRange::month:
        return Granularity::day;
    case TimeRange::quarter:
        return Granularity::week;
    case TimeRange::year:
        return Granularity::month;
    }
    return Granularity::day;
}

QString label(MetricErrorCode code)
{
    switch (code) {
    case MetricErrorCode::authFailed:
        return QStringLiteral("Reconnect");
    case MetricErrorCode::rateLimited:
        return QStringLiteral("Rate limited");
    case MetricErrorCode::providerDown:
        return QStringLiteral("Unavailable");
    case MetricErrorCode::unsupported:
        return QStringLiteral("Not supported");
    case MetricErrorCode::notFound:
        return QStringLiteral("Missing");
    case MetricErrorCode::stale:
        return QStringLiteral("Out of date");
    case MetricErrorCode::unknown:
        return QStringLiteral("Error");
    }
    return {};
}

// The braces fill the members by position, so the order here has to follow the declaration order
// in the struct.
MetricPoint MetricPoint::fromJson(const JsonReader& r) { return { r.string(u"t"), r.number(u"v") }; }

QJsonObject MetricPoint::toJson() const { return { { QStringLiteral("t"), t }, { QStringLiteral("v"), v } }; }

MetricFormat MetricFormat::fromJson(const JsonReader& r)
{
    // Also filled by position. Swapping prefix and suffix, in the struct or here, would still
    // compile, because both are strings.
    return { r.integer(u"decimals"), r.boolean(u"compact"), r.string(u"prefix"), r.string(u"suffix") };
}

QJsonObject MetricFormat::toJson() const
{
    return { { QStringLiteral("decimals"), decimals }, { QStringLiteral("compact"), compact },
        { QStringLiteral("prefix"), prefix }, { QStringLiteral("suffix"), suffix } };
}

MetricDelta MetricDelta::fromJson(const JsonReader& r) { return { r.number(u"absolute"), r.optNumber(u"percent") }; }

QJsonObject MetricDelta::toJson() const
{
    QJsonObject o { { QStringLiteral("absolute"), absolute } };
    // Goes through putOptional because percent may be absent; inserting a plain number would turn
    // "no percentage" into 0.
    putOptional(o, QStringLiteral("percent"), percent);
    return o;
}

// Parses the text on each call and stores nothing. The record keeps t as text, so toJson() writes
// that same text even when it does not parse as a date.
std::optional<QDateTime> MetricListItem::date() const { return ISO8601::parse(t); }

MetricListItem MetricListItem::fromJson(const JsonReader& r)
{
    MetricListItem item;
    item.id = r.string(u"id");
    item.t = r.string(u"t");
    item.label = r.string(u"label");
    item.detail = r.optString(u"detail");
    item.amount = r.optNumber(u"amount");
    item.currency = r.optString(u"currency");
    item.status = r.optString(u"status");
    // Two cases stay apart: an empty optional means no state, while the fallback unknown is a
    // state of its own. The record keeps just the enumerator, so a state that became unknown is
    // written back as "unknown".
    item.state = r.optEnumeration(u"state", MetricListItemState::unknown);
    return item;
}

QJsonObject MetricListItem::toJson() const
{
    QJsonObject o { { QStringLiteral("id"), id }, { QStringLiteral("t"), t }, { QStringLiteral("label"), label } };
    putOptional(o, QStringLiteral("detail"), detail);
    putOptional(o, QStringLiteral("amount"), amount);
    putOptional(o, QStringLiteral("currency"), currency);
    putOptional(o, QStringLiteral("status"), status);
    // The lambda is needed because rawValue is overloaded, and its bare name could not be deduced
    // as a template argument.
    putOptional(o, QStringLiteral("state"), state, [](MetricListItemState s) { return rawValue(s); });
    return o;
}

MetricSeries MetricSeries::fromJson(const JsonReader& r)
{
    MetricSeries s;
    s.integrationId = r.optString(u"integrationId");
    s.metric = r.string(u"metric");
    // The fallbacks for unit, granularity and range repeat the member initialisers in the header.
    // Change both together, or a parsed series and a default one would differ.
    s.unit = r.enumeration(u"unit", MetricUnit::count);
    s.currency = r.optString(u"currency");
    s.value = r.number(u"value");
    s.previousValue = r.optNumber(u"previousValue");
    // Taken as sent. Nothing here works it out from value and previousValue or compares it with
    // them.
    s.delta = r.optRecord(u"delta", MetricDelta::fromJson);
    s.points = r.list(u"points", MetricPoint::fromJson);
    s.granularity = r.enumeration(u"granularity", Granularity::day);
    s.range = r.enumeration(u"range", TimeRange::month);
    s.from = r.string(u"from");
    s.to = r.string(u"to");
    s.format = r.optRecord(u"format", MetricFormat::fromJson);
    s.generatedAt = r.string(u"generatedAt");
    s.stale = r.boolean(u"stale");
    s.items = r.optList(u"items", MetricListItem::fromJson);
    return s;
}

QJsonObject MetricSeries::toJson() const
{
    QJsonObject o;
    putOptional(o, QStringLiteral("integrationId"), integrationId);
    o.insert(QStringLiteral("metric"), metric);
    o.insert(QStringLiteral("unit"), rawValue(unit));
    putOptional(o, QStringLiteral("currency"), currency);
    o.insert(QStringLiteral("value"), value);
    putOptional(o, QStringLiteral("previousValue"), previousValue);
    putOptional(o, QStringLiteral("delta"), delta, [](const MetricDelta& d) { return d.toJson(); });
    o.insert(QStringLiteral("points"), writeList(points, [](const MetricPoint& p) { return p.toJson(); }));
    o.insert(QStringLiteral("granularity"), rawValue(granularity));
    o.insert(QStringLiteral("range"), rawValue(range));
    o.insert(QStringLiteral("from"), from);
    o.insert(QStringLiteral("to"), to);
    putOptional(o, QStringLiteral("format"), format, [](const MetricFormat& f) { return f.toJson(); });
    o.insert(QStringLiteral("generatedAt"), generatedAt);
    o.insert(QStringLiteral("stale"), stale);
    // The outer lambda runs on the list inside the optional and the inner one on its elements, so
    // a present but empty list stays different from an absent one.
    putOptional(o, QStringLiteral("items"), items, [](const QList<MetricListItem>& list) {
        return writeList(list, [](const MetricListItem& i) { return i.toJson(); });
    });
    return o;
}

MetricFailure MetricFailure::fromJson(const JsonReader& r)
{
    MetricFailure f;
    f.integrationId = r.optString(u"integrationId");
    f.metric = r.string(u"metric");
    // In a MetricResult this reader stands on the object that also holds "ok", so the keys read
    // here sit beside that flag and not in a nested object.
    f.code = r.enumeration(u"code", MetricErrorCode::unknown);
    f.message = r.string(u"message");
    f.retryAfterSeconds = r.optInteger(u"retryAfterSeconds");
    return f;
}

void MetricFailure::writeInto(QJsonObject& o) const
{
    // Adds to the caller's object instead of returning a new one. QJsonObject::insert replaces an
    // existing key, so "ok" must not become a key of the failure.
    putOptional(o, QStringLiteral("integrationId"), integrationId);
    o.insert(QStringLiteral("metric"), metric);
    o.insert(QStringLiteral("code"), rawValue(code));
    o.insert(QStringLiteral("message"), message);
    putOptional(o, QStringLiteral("retryAfterSeconds"), retryAfterSeconds);
}

MetricResult MetricResult::fromJson(const JsonReader& r)
{
    // The flag alone picks the alternative. A series sits one level down under "series", while a
    // failure is read from this same object.
    if (r.boolean(u"ok"))
        return MetricResult(r.record(u"series", MetricSeries::fromJson));
    return MetricResult(MetricFailure::fromJson(r));
}

QJsonObject MetricResult::toJson() const
{
    QJsonObject o;
    // "ok" is derived from the alternative held, so flag and content can't disagree. A null
    // series() means the failure is held, which is why failure() is dereferenced without a check.
    if (const auto* s = series()) {
        o.insert(QStringLiteral("ok"), true);
        o.insert(QStringLiteral("series"), s->toJson());
    } else {
        o.insert(QStringLiteral("ok"), false);
        failure()->writeInto(o);
    }
    return o;
}

MetricBatchResponse MetricBatchResponse::fromJson(const JsonReader& r)
{
    return { r.list(u"results", MetricResult::fromJson) };
}

QJsonObject MetricBatchResponse::toJson() const
{
    // Each result carries its own "ok", so one batch can mix series and failures.
    return { { QStringLiteral("results"), writeList(results, [](const MetricResult& m) { return m.toJson(); }) } };
}

size_t qHash(const MetricPoint& point, size_t seed) { return qHashMulti(seed, point.t, point.v); }

size_t qHash(const MetricFormat& format, size_t seed)
{
    return qHashMulti(seed, format.decimals, format.compact, format.prefix, format.suffix);
}

size_t qHash(const MetricDelta& delta, size_t seed)
{
    return hashOptional(delta.percent, qHashMulti(seed, delta.absolute));
}

size_t qHash(const MetricListItem& item, size_t seed)
{
    // The steps have a fixed order, each seeded by the one before. The same text in detail and in
    // status therefore enters at different points of the chain.
    seed = qHashMulti(seed, item.id, item.t, item.label);
    seed = hashOptional(item.detail, seed);
    seed = hashOptional(item.amount, seed);
    seed = hashOptional(item.currency, seed);
    seed = hashOptional(item.status, seed);
    return hashOptional(item.state, seed);
}

size_t qHash(const MetricSeries& s, size_t seed)
{
    seed = hashOptional(s.integrationId, seed);
    // Enums enter as their int values. A field that operator== ignores must not be added, or equal
    // series could hash differently; leaving a field out would just cause more collisions.
    seed = qHashMulti(
        seed, s.metric, int(s.unit), s.value, int(s.granularity), int(s.range), s.from, s.to, s.generatedAt, s.stale);
    seed = hashOptional(s.currency, seed);
    seed = hashOptional(s.previousValue, seed);
    seed = hashOptional(s.delta, seed);
    seed = qHashRange(s.points.cbegin(), s.points.cend(), seed);
    seed = hashOptional(s.format, seed);
    // The flag separates a missing list from an empty one. qHashRange returns its seed unchanged
    // for an empty range, so without true and false both would give the same hash.
    if (s.items)
        return qHashRange(s.items->cbegin(), s.items->cend(), qHashMulti(seed, true));
    return qHashMulti(seed, false);
}

size_t qHash(const MetricFailure& f, size_t seed)
{
    seed = hashOptional(f.integrationId, seed);
    seed = qHashMulti(seed, f.metric, int(f.code), f.message);
    return hashOptional(f.retryAfterSeconds, seed);
}

size_t qHash(const MetricResult& result, size_t seed)
{
    // Mixes in which alternative is held before its content, so a series and a failure start from
    // different seeds.
    if (const auto* s = result.series())
        return qHash(*s, qHashMulti(seed, true));
    return qHash(*result.failure(), qHashMulti(seed, false));
}

} // namespace bl
