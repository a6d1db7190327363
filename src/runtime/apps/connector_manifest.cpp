/*
 * Turns an app's manifest.json into typed values and back. decode parses the bytes and passes a
 * reader to ConnectorManifest::fromJson, which hands the nested parts to the fromJson of their own
 * types; toJson walks the same tree the other way. A key therefore has to be handled in both
 * directions, or it is lost when a manifest is written again. Limits and defaults for use, such as
 * the shortest refresh interval, are applied by the accessors and leave the decoded fields as they
 * were.
 */
#include "runtime/apps/connector_manifest.h"

#include "base/enum_table.h"

#include <algorithm>

namespace bl {

using namespace Qt::StringLiterals;

namespace {

    // One row ties a case to its text for reading and writing alike. These texts also end up in
    // serialized grants, so changing one makes an older approval stop matching.
    constexpr RawValueTable<HostCredential, 2> kHostCredentials { {
        { HostCredential::claudeCodeOAuth, u"claude_code_oauth" },
        { HostCredential::unknown, u"unknown" },
    } };

    constexpr RawValueTable<ConnectorAuthMode, 3> kAuthModes { {
        { ConnectorAuthMode::none, u"none" },
        { ConnectorAuthMode::apiKey, u"api_key" },
        { ConnectorAuthMode::unknown, u"unknown" },
    } };

    constexpr RawValueTable<ConnectorAuthField::Kind, 6> kFieldKinds { {
        { ConnectorAuthField::Kind::string, u"string" },
        { ConnectorAuthField::Kind::secret, u"secret" },
        { ConnectorAuthField::Kind::select, u"select" },
        { ConnectorAuthField::Kind::url, u"url" },
        { ConnectorAuthField::Kind::boolean, u"boolean" },
        { ConnectorAuthField::Kind::unknown, u"unknown" },
    } };

    // An item has no key of its own, so only the fallback case, day, is passed.
    Granularity readGranularity(const JsonReader& r) { return r.enumeration<Granularity>(Granularity::day); }
    QJsonValue writeGranularity(Granularity g) { return rawValue(g); }

    // rawValue is overloaded, so its bare name cannot be passed as a callback; writeRaw<E> settles
    // which overload is meant.
    template <class E> QJsonValue writeRaw(E e) { return rawValue(e); }

} // namespace

QString rawValue(HostCredential credential) { return rawValueIn(kHostCredentials, credential); }
// The empty result for a text outside the table is what lets credentialConsentName fall back to
// the raw text.
template <> std::optional<HostCredential> fromRawValue<HostCredential>(QStringView raw)
{
    return caseIn(kHostCredentials, raw);
}

// The text follows "use " in a consent phrase, so it starts in lower case. A new credential needs
// its own wording here, or the user is asked about "an unknown credential".
QString consentName(HostCredential credential)
{
    return credential == HostCredential::claudeCodeOAuth ? u"your Claude Code sign-in"_s : u"an unknown credential"_s;
}

QString rawValue(ConnectorAuthMode mode) { return rawValueIn(kAuthModes, mode); }
template <> std::optional<ConnectorAuthMode> fromRawValue<ConnectorAuthMode>(QStringView raw)
{
    return caseIn(kAuthModes, raw);
}

QString rawValue(ConnectorAuthField::Kind kind) { return rawValueIn(kFieldKinds, kind); }
template <> std::optional<ConnectorAuthField::Kind> fromRawValue<ConnectorAuthField::Kind>(QStringView raw)
{
    return caseIn(kFieldKinds, raw);
}

ConnectorAuthField::Option ConnectorAuthField::Option::fromJson(const JsonReader& r)
{
    Option o;
    o.value = r.string(u"value");
    o.label = r.string(u"label");
    return o;
}

QJsonObject ConnectorAuthField::Option::toJson() const { return { { u"value"_s, value }, { u"label"_s, label } }; }

ConnectorAuthField ConnectorAuthField::fromJson(const JsonReader& r)
{
    r.object();
    ConnectorAuthField f;
    f.key = r.string(u"key");
    f.label = r.string(u"label");
    // An unrecognized type does not keep its text: as Kind::unknown it is written back as
    // "unknown".
    f.type = r.enumeration<Kind>(u"type", Kind::unknown);
    f.required = r.boolean(u"required");
    f.placeholder = r.optString(u"placeholder");
    f.help = r.optString(u"help");
    f.pattern = r.optString(u"pattern");
    f.options = r.optList(u"options", Option::fromJson);
    // "default" is a C++ keyword, so the member cannot share the key's name.
    f.defaultValue = r.optString(u"default");
    return f;
}

// The default of a select field, but only if it is one of the options: with options "eu" and "us",
// a default of "us" is returned and "asia" gives nothing. Other field types give nothing even when
// they have a default.
std::optional<QString> ConnectorAuthField::choiceDefault() const
{
    if (type != Kind::select || !defaultValue || !options)
        return std::nullopt;
    for (const Option& option : *options) {
        if (option.value == *defaultValue)
            return option.value;
    }
    return std::nullopt;
}

QJsonObject ConnectorAuthField::toJson() const
{
    QJsonObject o { { u"key"_s, key }, { u"label"_s, label }, { u"type"_s, rawValue(type) },
        { u"required"_s, required } };
    putOptional(o, u"placeholder"_s, placeholder);
    putOptional(o, u"help"_s, help);
    putOptional(o, u"pattern"_s, pattern);
    putOptional(o, u"options"_s, options, [](const QList<Option>& list) {
        return writeList(list, [](const Option& option) { return option.toJson(); });
    });
    putOptional(o, u"default"_s, defaultValue);
    return o;
}

QString ConnectorMetricShape::kind() const
{
    struct Visitor {
        QString operator()(const Scalar&) const { return u"scalar"_s; }
        QString operator()(const Series&) const { return u"series"_s; }
        QString operator()(const Total&) const { return u"total"_s; }
        QString operator()(const List&) const { return u"list"_s; }
        // The kind is kept as it was read, so an unfamiliar shape is written back under its own
        // name.
        QString operator()(const Unknown& u) const { return u.kind; }
    };
    return std::visit(Visitor {}, value);
}

ConnectorMetricShape ConnectorMetricShape::fromJson(const JsonReader& r)
{
    const QString kind = r.string(u"kind");
    // Both keys are read, and can fail, whatever the kind says.
    const QList<Granularity> granularities
        = r.optList(u"granularities", readGranularity).value_or(QList<Granularity> {});
    // Kept optional here so that a missing key can be told from false; series and total then take
    // a missing one as true.
    const std::optional<bool> compare = r.optBoolean(u"compare");
    if (kind == u"scalar")
        return { Scalar {} };
    if (kind == u"series")
        return { Series { granularities, compare.value_or(true) } };
    if (kind == u"total")
        return { Total { granularities, compare.value_or(true) } };
    // The limit is read for lists alone, so a bad "limit" beside another kind goes unnoticed.
    // Without one, a list holds 10.
    if (kind == u"list")
        return { List { r.optInteger(u"limit").value_or(10) } };
    // An unfamiliar kind is no error: the metric and the rest of the manifest still decode.
    return { Unknown { kind } };
}

QJsonObject ConnectorMetricShape::toJson() const
{
    QJsonObject o { { u"kind"_s, kind() } };
    // Writes the defaults out: {"kind": "total"} comes back with an empty "granularities" and
    // "compare" true, which reads as the same value again.
    const auto putTrend = [&o](const QList<Granularity>& granularities, bool compare) {
        o.insert(u"granularities"_s, writeList(granularities, writeGranularity));
        o.insert(u"compare"_s, compare);
    };
    // Scalar and Unknown match none of these and write their kind alone, so other keys beside an
    // unfamiliar kind are not kept.
    if (const auto* series = std::get_if<Series>(&value))
        putTrend(series->granularities, series->compare);
    else if (const auto* total = std::get_if<Total>(&value))
        putTrend(total->granularities, total->compare);
    else if (const auto* list = std::get_if<List>(&value))
        o.insert(u"limit"_s, list->limit);
    return o;
}

ConnectorMetricDescriptor ConnectorMetricDescriptor::fromJson(const JsonReader& r)
{
    r.object();
    ConnectorMetricDescriptor d;
    d.id = r.string(u"id");
    d.label = r.string(u"label");
    d.shortLabel = r.string(u"shortLabel");
    d.unit = r.enumeration<MetricUnit>(u"unit", MetricUnit::count);
    d.currency = r.optString(u"currency");
    d.format = r.optRecord(u"format", MetricFormat::fromJson);
    d.shape = r.record(u"shape", ConnectorMetricShape::fromJson);
    d.methodology = r.string(u"methodology");
    // A metric's parameters use the same type as the credential fields, so a change to
    // ConnectorAuthField affects both.
    d.params = r.optList(u"params", ConnectorAuthField::fromJson);
    d.freshnessSeconds = r.optInteger(u"freshnessSeconds");
    d.linkTemplate = r.optString(u"linkTemplate");
    return d;
}

QJsonObject ConnectorMetricDescriptor::toJson() const
{
    QJsonObject o { { u"id"_s, id }, { u"label"_s, label }, { u"shortLabel"_s, shortLabel },
        { u"unit"_s, rawValue(unit) } };
    putOptional(o, u"currency"_s, currency);
    putOptional(o, u"format"_s, format, [](const MetricFormat& f) { return f.toJson(); });
    o.insert(u"shape"_s, shape.toJson());
    o.insert(u"methodology"_s, methodology);
    putOptional(o, u"params"_s, params, [](const QList<ConnectorAuthField>& fields) {
        return writeList(fields, [](const ConnectorAuthField& f) { return f.toJson(); });
    });
    putOptional(o, u"freshnessSeconds"_s, freshnessSeconds);
    putOptional(o, u"linkTemplate"_s, linkTemplate);
    return o;
}

// A missing list and one holding only unknown entries both come out empty. requiredGrants builds
// on this, so an unrecognized credential never becomes a grant. Duplicates stay in the list and
// fold together in the grants' set.
QList<HostCredential> ConnectorManifest::knownHostCredentials() const
{
    QList<HostCredential> known = hostCredentials.value_or(QList<HostCredential> {});
    known.removeAll(HostCredential::unknown);
    return known;
}

// A missing authMode also differs from none, so a manifest that lists auth fields without a mode
// still needs credentials. With no fields the answer is false whatever the mode.
bool ConnectorManifest::needsCredentials() const { return authMode != ConnectorAuthMode::none && !auth.isEmpty(); }

// In seconds and at least 60: 300 gives 300.0, while 5, 0 and negative values give 60.0.
double ConnectorManifest::refreshInterval() const { return double(std::max<qint64>(refreshIntervalSeconds, 60)); }

// Only a missing version gets the default; an empty one is returned empty.
QString ConnectorManifest::displayVersion() const { return version.value_or(u"1.0.0"_s); }

ConnectorManifest ConnectorManifest::fromJson(const JsonReader& r)
{
    r.object();
    ConnectorManifest m;
    m.schemaVersion = r.integer(u"schemaVersion");
    m.id = r.string(u"id");
    m.name = r.string(u"name");
    m.description = r.string(u"description");
    m.appId = r.optString(u"appId");
    m.author = r.optString(u"author");
    m.version = r.optString(u"version");
    m.icon = r.optRecord(u"icon", CustomAppIcon::fromJson);
    m.authMode = r.optEnumeration<ConnectorAuthMode>(u"authMode", ConnectorAuthMode::unknown);
    m.auth = r.list(u"auth", ConnectorAuthField::fromJson);
    m.hostCredentials = r.optList(u"hostCredentials",
        [](const JsonReader& item) { return item.enumeration<HostCredential>(HostCredential::unknown); });
    // Any text is taken here; loadConnectorFolder judges the entries afterwards, so its refusal
    // can name the bad one.
    m.allowedHosts = r.list(u"allowedHosts", [](const JsonReader& item) { return item.string(); });
    m.metrics = r.list(u"metrics", ConnectorMetricDescriptor::fromJson);
    m.refreshIntervalSeconds = r.integer(u"refreshIntervalSeconds");
    m.timeoutMs = r.integer(u"timeoutMs");
    m.entry = r.string(u"entry");
    // Both times stay plain text and are not parsed, so a malformed one does not stop the
    // decoding.
    m.createdAt = r.string(u"createdAt");
    m.updatedAt = r.string(u"updatedAt");
    return m;
}

// Failures leave as exceptions, so callers wrap this in a try block; loadConnectorFolder turns
// them into text with manifestErrorMessage.
ConnectorManifest ConnectorManifest::decode(const QByteArray& bytes) { return fromJson(JsonReader::parse(bytes)); }

QJsonObject ConnectorManifest::toJson() const
{
    // The order of insertion does not show in the result, because QJsonObject keeps its keys
    // sorted.
    QJsonObject o { { u"schemaVersion"_s, schemaVersion }, { u"id"_s, id }, { u"name"_s, name },
        { u"description"_s, description } };
    putOptional(o, u"appId"_s, appId);
    putOptional(o, u"author"_s, author);
    putOptional(o, u"version"_s, version);
    putOptional(o, u"icon"_s, icon, [](const CustomAppIcon& i) { return i.toJson(); });
    putOptional(o, u"authMode"_s, authMode, writeRaw<ConnectorAuthMode>);
    o.insert(u"auth"_s, writeList(auth, [](const ConnectorAuthField& f) { return f.toJson(); }));
    // A list that was missing and one that was empty are different values here, since
    // hostCredentials is optional.
    putOptional(o, u"hostCredentials"_s, hostCredentials,
        [](const QList<HostCredential>& list) { return writeList(list, writeRaw<HostCredential>); });
    o.insert(u"allowedHosts"_s, QJsonArray::fromStringList(allowedHosts));
    o.insert(u"metrics"_s, writeList(metrics, [](const ConnectorMetricDescriptor& d) { return d.toJson(); }));
    // The number as the manifest gave it, not the one refreshInterval raises to 60.
    o.insert(u"refreshIntervalSeconds"_s, refreshIntervalSeconds);
    o.insert(u"timeoutMs"_s, timeoutMs);
    o.insert(u"entry"_s, entry);
    o.insert(u"createdAt"_s, createdAt);
    o.insert(u"updatedAt"_s, updatedAt);
    return o;
}

} // namespace bl
