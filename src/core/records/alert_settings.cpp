/*
 * Converts the user's notification settings, and the alert types that can be subscribed to,
 * between JSON and records. AlertSettings holds a list of AlertSubscription, each with an optional
 * AlertThreshold, and both fromJson and toJson walk down that nesting. Reading is strict: apart
 * from optional fields and unknown severities, a bad value fails the whole record. The hashes
 * follow the same nesting, passing the running seed from one part to the next.
 */
#include "core/records/alert_settings.h"
#include "core/logic/hashing.h"

using namespace Qt::StringLiterals;

namespace bl {

AlertThreshold AlertThreshold::fromJson(const JsonReader& r)
{
    // Positional, so the order must stay that of the members: `metric` and `comparator` are both
    // text, and exchanging them would still compile.
    return { r.string(u"metric"), r.string(u"comparator"), r.number(u"value") };
}

QJsonObject AlertThreshold::toJson() const
{
    return { { u"metric"_s, metric }, { u"comparator"_s, comparator }, { u"value"_s, value } };
}

size_t qHash(const AlertThreshold& t, size_t seed) { return qHashMulti(seed, t.metric, t.comparator, t.value); }

AlertSubscription AlertSubscription::fromJson(const JsonReader& r)
{
    AlertSubscription s;
    s.id = r.string(u"id");
    s.integrationId = r.string(u"integrationId");
    s.typeId = r.string(u"typeId");
    s.enabled = r.boolean(u"enabled");
    const JsonReader params = r.at(u"params");
    // Kept in a local so that begin and end belong to the same object. The values are then read
    // through the reader and not from the iterator, which makes a value that is not text an error
    // instead of an empty string.
    const QJsonObject object = params.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        s.params.insert(it.key(), params.string(it.key()));
    s.threshold = r.optRecord(u"threshold", AlertThreshold::fromJson);
    s.minIntervalSeconds = r.integer(u"minIntervalSeconds");
    return s;
}

QJsonObject AlertSubscription::toJson() const
{
    QJsonObject paramsObject;
    for (auto it = params.begin(); it != params.end(); ++it)
        paramsObject.insert(it.key(), it.value());
    QJsonObject o { { u"id"_s, id }, { u"integrationId"_s, integrationId }, { u"typeId"_s, typeId },
        { u"enabled"_s, enabled }, { u"params"_s, paramsObject }, { u"minIntervalSeconds"_s, minIntervalSeconds } };
    // The threshold is a record, so it needs a function that turns it into JSON; without a
    // threshold the key is left out.
    putOptional(o, u"threshold"_s, threshold, [](const AlertThreshold& t) { return t.toJson(); });
    return o;
}

// Everything equality compares is included. An empty `params` adds nothing to the seed.
size_t qHash(const AlertSubscription& s, size_t seed)
{
    seed = qHashMulti(seed, s.id, s.integrationId, s.typeId, s.enabled, s.minIntervalSeconds);
    // QMap iterates in key order, whatever order the entries were inserted in.
    for (auto it = s.params.begin(); it != s.params.end(); ++it)
        seed = qHashMulti(seed, it.key(), it.value());
    return hashOptional(s.threshold, seed);
}

AlertSettings AlertSettings::fromJson(const JsonReader& r)
{
    AlertSettings s;
    s.revision = r.integer(u"revision");
    s.enabled = r.boolean(u"enabled");
    // The two ends are read independently, with no check of range or order. For example, 1320 and
    // 420 stand for 22:00 and 07:00 the next morning, and are kept just so.
    s.quietFromMinute = r.optInteger(u"quietFromMinute");
    s.quietToMinute = r.optInteger(u"quietToMinute");
    s.subscriptions = r.list(u"subscriptions", AlertSubscription::fromJson);
    return s;
}

QJsonObject AlertSettings::toJson() const
{
    QJsonObject o { { u"revision"_s, revision }, { u"enabled"_s, enabled },
        { u"subscriptions"_s, writeList(subscriptions, [](const AlertSubscription& s) { return s.toJson(); }) } };
    putOptional(o, u"quietFromMinute"_s, quietFromMinute);
    putOptional(o, u"quietToMinute"_s, quietToMinute);
    return o;
}

size_t qHash(const AlertSettings& s, size_t seed)
{
    seed = qHashMulti(seed, s.revision, s.enabled);
    seed = hashOptional(s.quietFromMinute, seed);
    seed = hashOptional(s.quietToMinute, seed);
    // Each subscription's hash seeds the next, so the order of the list counts, as it does in the
    // list's equality.
    for (const AlertSubscription& sub : s.subscriptions)
        seed = qHash(sub, seed);
    return seed;
}

AlertDefinition AlertDefinition::fromJson(const JsonReader& r)
{
    AlertDefinition d;
    d.id = r.string(u"id");
    d.kind = r.string(u"kind");
    d.label = r.string(u"label");
    d.shortLabel = r.string(u"shortLabel");
    // Unknown severity text becomes info, whereas `kind` stays plain text and so keeps words this
    // code does not know.
    d.severity = r.enumeration(u"severity", AlertSeverity::info);
    d.methodology = r.string(u"methodology");
    d.defaultEnabled = r.boolean(u"defaultEnabled");
    d.userConfigurable = r.boolean(u"userConfigurable");
    d.minIntervalSeconds = r.integer(u"minIntervalSeconds");
    return d;
}

QJsonObject AlertDefinition::toJson() const
{
    return { { u"id"_s, id }, { u"kind"_s, kind }, { u"label"_s, label }, { u"shortLabel"_s, shortLabel },
        { u"severity"_s, rawValue(severity) }, { u"methodology"_s, methodology },
        { u"defaultEnabled"_s, defaultEnabled }, { u"userConfigurable"_s, userConfigurable },
        { u"minIntervalSeconds"_s, minIntervalSeconds } };
}

size_t qHash(const AlertDefinition& d, size_t seed)
{
    return qHashMulti(seed, d.id, d.kind, d.label, d.shortLabel, d.severity, d.methodology, d.defaultEnabled,
        d.userConfigurable, d.minIntervalSeconds);
}

} // namespace bl
