/*
 * Converts plugin manifests, run values and run results to and from JSON. Each fromJson first
 * calls object() on the reader and then fills the record key by key; toJson writes the same keys
 * back, with putOptional for the fields that may be absent. Records nest by passing one type's
 * fromJson to the reader of another. The two directions are written by hand, so a key changed in
 * one has to change in the other.
 */
#include "runtime/apps/plugin_manifest.h"

namespace bl {

using namespace Qt::StringLiterals;

namespace {
    // Adapters for the list helpers: each handles a single element, so the same function serves
    // every list of that type.
    QString readText(const JsonReader& r) { return r.string(); }
    Granularity readGranularity(const JsonReader& r) { return r.enumeration<Granularity>(Granularity::day); }
    QJsonValue writeGranularity(Granularity g) { return rawValue(g); }
    QJsonObject writeCall(const PluginHttpCall& call) { return call.toJson(); }
} // namespace

PluginSecretDeclaration PluginSecretDeclaration::fromJson(const JsonReader& r)
{
    r.object();
    PluginSecretDeclaration d;
    d.key = r.string(u"key");
    d.label = r.string(u"label");
    d.help = r.optString(u"help");
    d.required = r.boolean(u"required");
    return d;
}

QJsonObject PluginSecretDeclaration::toJson() const
{
    QJsonObject o { { u"key"_s, key }, { u"label"_s, label } };
    putOptional(o, u"help"_s, help);
    o.insert(u"required"_s, required);
    return o;
}

// Fields are read independently and not checked against each other or for range, so whoever uses
// the manifest applies such rules; PluginRegistry::load, for one, checks allowedHosts afterwards.
PluginManifest PluginManifest::fromJson(const JsonReader& r)
{
    r.object();
    PluginManifest m;
    m.schemaVersion = r.integer(u"schemaVersion");
    m.id = r.string(u"id");
    m.name = r.string(u"name");
    m.shortLabel = r.string(u"shortLabel");
    m.description = r.string(u"description");
    m.appId = r.optString(u"appId");
    m.appName = r.optString(u"appName");
    m.unit = r.enumeration<MetricUnit>(u"unit", MetricUnit::count);
    m.currency = r.optString(u"currency");
    m.format = r.record(u"format", MetricFormat::fromJson);
    m.granularities = r.list(u"granularities", readGranularity);
    m.supportsSeries = r.boolean(u"supportsSeries");
    m.refreshIntervalSeconds = r.integer(u"refreshIntervalSeconds");
    m.secrets = r.list(u"secrets", PluginSecretDeclaration::fromJson);
    m.allowedHosts = r.list(u"allowedHosts", readText);
    m.timeoutMs = r.integer(u"timeoutMs");
    m.entry = r.string(u"entry");
    m.author = r.optString(u"author");
    m.createdAt = r.string(u"createdAt");
    m.updatedAt = r.string(u"updatedAt");
    return m;
}

// What goes wrong in parsing or reading leaves here as an exception; PluginRegistry::load catches
// it and turns its message into the reason the plugin is invalid.
PluginManifest PluginManifest::decode(const QByteArray& bytes) { return fromJson(JsonReader::parse(bytes)); }

QJsonObject PluginManifest::toJson() const
{
    // QJsonObject keeps its keys sorted, so the order of the inserts does not show in the output.
    // A manifest read and written back can therefore differ in bytes from its file, which is why a
    // digest has to be taken over the file's bytes and not over this object.
    QJsonObject o { { u"schemaVersion"_s, schemaVersion }, { u"id"_s, id }, { u"name"_s, name },
        { u"shortLabel"_s, shortLabel }, { u"description"_s, description } };
    putOptional(o, u"appId"_s, appId);
    putOptional(o, u"appName"_s, appName);
    o.insert(u"unit"_s, rawValue(unit));
    putOptional(o, u"currency"_s, currency);
    o.insert(u"format"_s, format.toJson());
    o.insert(u"granularities"_s, writeList(granularities, writeGranularity));
    o.insert(u"supportsSeries"_s, supportsSeries);
    o.insert(u"refreshIntervalSeconds"_s, refreshIntervalSeconds);
    o.insert(u"secrets"_s, writeList(secrets, [](const PluginSecretDeclaration& s) { return s.toJson(); }));
    o.insert(u"allowedHosts"_s, QJsonArray::fromStringList(allowedHosts));
    o.insert(u"timeoutMs"_s, timeoutMs);
    o.insert(u"entry"_s, entry);
    putOptional(o, u"author"_s, author);
    o.insert(u"createdAt"_s, createdAt);
    o.insert(u"updatedAt"_s, updatedAt);
    return o;
}

PluginValue PluginValue::fromJson(const JsonReader& r)
{
    r.object();
    PluginValue v;
    v.value = r.number(u"value");
    // Optional here, though the manifest requires its unit: a run may leave it out, and the
    // absence is kept rather than filled in.
    v.unit = r.optEnumeration<MetricUnit>(u"unit", MetricUnit::count);
    v.currency = r.optString(u"currency");
    v.series = r.optList(u"series", MetricPoint::fromJson);
    v.previousValue = r.optNumber(u"previousValue");
    v.asOf = r.optString(u"asOf");
    return v;
}

QJsonObject PluginValue::toJson() const
{
    QJsonObject o { { u"value"_s, value } };
    // The enum and the list of points need a converter to become JSON; the strings and the number
    // go in without one.
    putOptional(o, u"unit"_s, unit, [](MetricUnit u) { return QJsonValue(rawValue(u)); });
    putOptional(o, u"currency"_s, currency);
    putOptional(o, u"series"_s, series, [](const QList<MetricPoint>& points) {
        return writeList(points, [](const MetricPoint& p) { return p.toJson(); });
    });
    putOptional(o, u"previousValue"_s, previousValue);
    putOptional(o, u"asOf"_s, asOf);
    return o;
}

PluginRunResult PluginRunResult::fromJson(const JsonReader& r)
{
    r.object();
    // Read before the branch because both outcomes carry them. A missing list becomes empty and a
    // missing duration 0, so {"ok":true,"result":{"value":3}} gives a Success with value 3, and
    // toJson then writes durationMs 0 and two empty lists that the input did not have.
    const QList<PluginHttpCall> httpCalls
        = r.optList(u"httpCalls", PluginHttpCall::fromJson).value_or(QList<PluginHttpCall> {});
    const QStringList logs = r.optList(u"logs", readText).value_or(QStringList {});
    const double durationMs = r.optNumber(u"durationMs").value_or(0);
    // Decides which other keys are needed: a success never looks at code or message, a failure
    // never at result.
    if (r.boolean(u"ok"))
        return { Success { r.record(u"result", PluginValue::fromJson), durationMs, httpCalls, logs } };
    const PluginFailureCode code = r.record(u"code", pluginFailureCodeFromJson);
    return { Failure { code, r.string(u"message"), durationMs, httpCalls, logs } };
}

QJsonObject PluginRunResult::toJson() const
{
    if (const auto* success = std::get_if<Success>(&value))
        return { { u"ok"_s, true }, { u"result"_s, success->value.toJson() }, { u"durationMs"_s, success->durationMs },
            { u"httpCalls"_s, writeList(success->httpCalls, writeCall) },
            { u"logs"_s, QJsonArray::fromStringList(success->logs) } };
    // With two alternatives, what is not Success is Failure; a third one in the variant would make
    // this get throw std::bad_variant_access.
    const Failure& failure = std::get<Failure>(value);
    // Qualified because the member toJson hides the namespace's function of that name.
    return { { u"ok"_s, false }, { u"code"_s, bl::toJson(failure.code) }, { u"message"_s, failure.message },
        { u"durationMs"_s, failure.durationMs }, { u"httpCalls"_s, writeList(failure.httpCalls, writeCall) },
        { u"logs"_s, QJsonArray::fromStringList(failure.logs) } };
}

} // namespace bl
