/*
 * Reads, writes and hashes the optional overrides of a widget's number format and chart look.
 * Fields stay optional throughout, so an override set to false or 0 differs from one that is
 * unset. Reading, writing and hashing each name the fields by hand, so a new field needs a line in
 * all three.
 */
#include "core/records/widget_appearance.h"
#include "core/logic/hashing.h"

namespace bl {

using namespace Qt::StringLiterals;

WidgetFormat WidgetFormat::fromJson(const JsonReader& r)
{
    // Filled by position: the order must match the members in the header. Swapping prefix and
    // suffix would still compile.
    return { r.optEnumeration<MetricUnit>(u"style", MetricUnit::count), r.optBoolean(u"compact"),
        r.optInteger(u"decimals"), r.optString(u"prefix"), r.optString(u"suffix") };
}

QJsonObject WidgetFormat::toJson() const
{
    QJsonObject o;
    putOptional(o, u"style"_s, style, [](MetricUnit unit) { return QJsonValue(rawValue(unit)); });
    putOptional(o, u"compact"_s, compact);
    putOptional(o, u"decimals"_s, decimals);
    putOptional(o, u"prefix"_s, prefix);
    putOptional(o, u"suffix"_s, suffix);
    return o;
}

WidgetChartStyle WidgetChartStyle::fromJson(const JsonReader& r)
{
    return { r.optString(u"tintHex"), r.optBoolean(u"fill"), r.optNumber(u"fillOpacity") };
}

QJsonObject WidgetChartStyle::toJson() const
{
    QJsonObject o;
    putOptional(o, u"tintHex"_s, tintHex);
    putOptional(o, u"fill"_s, fill);
    putOptional(o, u"fillOpacity"_s, fillOpacity);
    return o;
}

size_t qHash(const WidgetFormat& f, size_t seed)
{
    // Each result seeds the next, so the field order affects the hash.
    seed = hashOptional(f.style, seed);
    seed = hashOptional(f.compact, seed);
    seed = hashOptional(f.decimals, seed);
    seed = hashOptional(f.prefix, seed);
    return hashOptional(f.suffix, seed);
}

size_t qHash(const WidgetChartStyle& c, size_t seed)
{
    seed = hashOptional(c.tintHex, seed);
    seed = hashOptional(c.fill, seed);
    return hashOptional(c.fillOpacity, seed);
}

} // namespace bl
