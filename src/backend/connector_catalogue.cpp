/*
 * Reads, writes and hashes the catalogue of connectors and the integrations a user has set up. The
 * catalogue is a tree: categories hold connectors, and a connector holds its sign-in fields,
 * metrics, alert definitions and connections. Each level's fromJson and toJson call those of the
 * level below, so a change to one record's keys stays within its own pair. The qHash overloads at
 * the end follow the same tree and pass the running seed from field to field. A new field
 * therefore has to be added in three places: reader, writer and hash.
 */
#include "backend/connector_catalogue.h"
#include "backend/wire.h"
#include "core/logic/hashing.h"

namespace bl {

using namespace wire;

AuthFieldOption AuthFieldOption::fromJson(const JsonReader& r) { return { r.string(u"value"), r.string(u"label") }; }

QJsonObject AuthFieldOption::toJson() const
{
    return { { QStringLiteral("value"), value }, { QStringLiteral("label"), label } };
}

// The type is kept as plain text and not checked against a set of known kinds, so a caller has to
// cope with one it does not know.
AuthField AuthField::fromJson(const JsonReader& r)
{
    AuthField f;
    f.key = r.string(u"key");
    f.label = r.string(u"label");
    f.type = r.string(u"type");
    f.required = r.boolean(u"required");
    f.placeholder = r.optString(u"placeholder");
    f.help = r.optString(u"help");
    f.pattern = r.optString(u"pattern");
    // The field is an optional list: no list and an empty list are different values, and
    // hashOptionalList keeps them apart as well.
    f.options = r.optList(u"options", AuthFieldOption::fromJson);
    // The JSON key is "default", a reserved word in C++, hence the different name of the field.
    // The writer below must use the same key.
    f.defaultValue = r.optString(u"default");
    return f;
}

QJsonObject AuthField::toJson() const
{
    QJsonObject o { { QStringLiteral("key"), key }, { QStringLiteral("label"), label },
        { QStringLiteral("type"), type }, { QStringLiteral("required"), required } };
    // Adding the optional keys after the others does not affect the output, because QJsonObject
    // keeps its keys sorted.
    putOptional(o, QStringLiteral("placeholder"), placeholder);
    putOptional(o, QStringLiteral("help"), help);
    putOptional(o, QStringLiteral("pattern"), pattern);
    // Two levels of conversion: the outer function gets the whole list once it is known to exist,
    // the inner one a single option.
    putOptional(o, QStringLiteral("options"), options, [](const QList<AuthFieldOption>& list) {
        return writeList(list, [](const AuthFieldOption& option) { return option.toJson(); });
    });
    putOptional(o, QStringLiteral("default"), defaultValue);
    return o;
}

ConnectorOAuth ConnectorOAuth::fromJson(const JsonReader& r)
{
    // The values follow the declaration order of the fields. The scope summary is a list of
    // strings, read as one value by readStrings and not element by element as lists of records
    // are.
    return { r.record(u"scopeSummary", readStrings), r.boolean(u"requiresSelection"), r.optString(u"selectionLabel") };
}

QJsonObject ConnectorOAuth::toJson() const
{
    QJsonObject o { { QStringLiteral("scopeSummary"), writeStrings(scopeSummary) },
        { QStringLiteral("requiresSelection"), requiresSelection } };
    putOptional(o, QStringLiteral("selectionLabel"), selectionLabel);
    return o;
}

// The unit and the granularities become enum values here and go back to text through rawValue in
// toJson. The other fields stay as the reader delivers them.
MetricDescriptor MetricDescriptor::fromJson(const JsonReader& r)
{
    MetricDescriptor m;
    m.id = r.string(u"id");
    m.label = r.string(u"label");
    m.shortLabel = r.string(u"shortLabel");
    m.unit = r.enumeration(u"unit", MetricUnit::count);
    // The reader passed in stands on one element of the array, so enumeration is called without a
    // key here, unlike the unit above.
    m.granularities = r.list(u"granularities", [](const JsonReader& e) { return e.enumeration(Granularity::day); });
    m.supportsSeries = r.boolean(u"supportsSeries");
    m.supportsCompare = r.boolean(u"supportsCompare");
    m.keywords = r.optRecord(u"keywords", readStrings);
    m.help = r.optString(u"help");
    // A metric's parameters have the same shape as a connector's sign-in fields, so a change to
    // AuthField's JSON affects both.
    m.params = r.optList(u"params", AuthField::fromJson);
    m.methodology = r.string(u"methodology");
    m.linkTemplate = r.optString(u"linkTemplate");
    // Optional and boolean at once, so there are three states: absent, false and true. Code that
    // reads it must decide what absent means, and the writer passes the optional on as it is.
    m.isList = r.optBoolean(u"isList");
    return m;
}

QJsonObject MetricDescriptor::toJson() const
{
    QJsonObject o { { QStringLiteral("id"), id }, { QStringLiteral("label"), label },
        { QStringLiteral("shortLabel"), shortLabel }, { QStringLiteral("unit"), rawValue(unit) },
        { QStringLiteral("granularities"), writeList(granularities, [](Granularity g) { return rawValue(g); }) },
        { QStringLiteral("supportsSeries"), supportsSeries }, { QStringLiteral("supportsCompare"), supportsCompare },
        { QStringLiteral("methodology"), methodology } };
    // writeStrings already takes a whole list of strings and can be handed over directly; the
    // parameters below need a function that converts each field.
    putOptional(o, QStringLiteral("keywords"), keywords, writeStrings);
    putOptional(o, QStringLiteral("help"), help);
    putOptional(o, QStringLiteral("params"), params, [](const QList<AuthField>& list) {
        return writeList(list, [](const AuthField& field) { return field.toJson(); });
    });
    putOptional(o, QStringLiteral("linkTemplate"), linkTemplate);
    putOptional(o, QStringLiteral("isList"), isList);
    return o;
}

ConnectorConnection ConnectorConnection::fromJson(const JsonReader& r)
{
    // All three values are strings, so the compiler would not notice if their order here no longer
    // matched the struct.
    return { r.string(u"id"), r.string(u"label"), r.string(u"status") };
}

QJsonObject ConnectorConnection::toJson() const
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("label"), label }, { QStringLiteral("status"), status } };
}

// Reads a connector with everything below it. The status, category, sign-in mode and minimum app
// version are kept as plain strings; comparing or interpreting them is left to the code that uses
// the entry.
ConnectorEntry ConnectorEntry::fromJson(const JsonReader& r)
{
    ConnectorEntry e;
    e.id = r.string(u"id");
    e.name = r.string(u"name");
    e.category = r.string(u"category");
    e.tagline = r.string(u"tagline");
    e.docsUrl = r.string(u"docsUrl");
    e.dashboardUrl = r.optString(u"dashboardUrl");
    e.accentColor = r.string(u"accentColor");
    e.keywords = r.optRecord(u"keywords", readStrings);
    e.authMode = r.string(u"authMode");
    // Optional, since not every connector has this part; the list of fields below is required and
    // may be empty instead.
    e.oauth = r.optRecord(u"oauth", ConnectorOAuth::fromJson);
    e.fields = r.list(u"fields", AuthField::fromJson);
    e.metrics = r.list(u"metrics", MetricDescriptor::fromJson);
    e.notifications = r.optList(u"notifications", AlertDefinition::fromJson);
    e.status = r.string(u"status");
    e.minAppVersion = r.string(u"minAppVersion");
    e.connections = r.list(u"connections", ConnectorConnection::fromJson);
    e.customIcon = r.optRecord(u"customIcon", CustomAppIcon::fromJson);
    // Only this address is turned into a QUrl. docsUrl and dashboardUrl stay strings and are
    // written back exactly as they were read.
    e.customIconFile = r.optRecord(u"customIconFile", readUrl);
    return e;
}

// The required keys are set in one go, the optional ones are added one by one, each with the
// function that turns its value into JSON. The keys have to match those in fromJson, or an entry
// that is written out would not read back.
QJsonObject ConnectorEntry::toJson() const
{
    QJsonObject o { { QStringLiteral("id"), id }, { QStringLiteral("name"), name },
        { QStringLiteral("category"), category }, { QStringLiteral("tagline"), tagline },
        { QStringLiteral("docsUrl"), docsUrl }, { QStringLiteral("accentColor"), accentColor },
        { QStringLiteral("authMode"), authMode },
        { QStringLiteral("fields"), writeList(fields, [](const AuthField& f) { return f.toJson(); }) },
        { QStringLiteral("metrics"), writeList(metrics, [](const MetricDescriptor& m) { return m.toJson(); }) },
        { QStringLiteral("status"), status }, { QStringLiteral("minAppVersion"), minAppVersion },
        { QStringLiteral("connections"),
            writeList(connections, [](const ConnectorConnection& c) { return c.toJson(); }) } };
    putOptional(o, QStringLiteral("dashboardUrl"), dashboardUrl);
    putOptional(o, QStringLiteral("keywords"), keywords, writeStrings);
    putOptional(o, QStringLiteral("oauth"), oauth, [](const ConnectorOAuth& a) { return a.toJson(); });
    putOptional(o, QStringLiteral("notifications"), notifications, [](const QList<AlertDefinition>& list) {
        return writeList(list, [](const AlertDefinition& d) { return d.toJson(); });
    });
    putOptional(o, QStringLiteral("customIcon"), customIcon, [](const CustomAppIcon& icon) { return icon.toJson(); });
    // Written fully encoded: QUrl's default form decodes some escapes for display, and the text
    // should remain a URL that can be parsed again.
    putOptional(o, QStringLiteral("customIconFile"), customIconFile,
        [](const QUrl& url) { return url.toString(QUrl::FullyEncoded); });
    return o;
}

ConnectorCategoryGroup ConnectorCategoryGroup::fromJson(const JsonReader& r)
{
    return { r.string(u"id"), r.string(u"label"), r.list(u"connectors", ConnectorEntry::fromJson) };
}

QJsonObject ConnectorCategoryGroup::toJson() const
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("label"), label },
        { QStringLiteral("connectors"), writeList(connectors, [](const ConnectorEntry& e) { return e.toJson(); }) } };
}

// Flattens the tree in catalogue order: groups of 2, 0 and 3 connectors give 5 entries, the first
// group's two in front. Nothing is merged, so a connector listed in two categories appears twice.
// The result is a list of its own, and changing it leaves the catalogue as it was.
QList<ConnectorEntry> ConnectorCatalogue::allConnectors() const
{
    QList<ConnectorEntry> all;
    for (const ConnectorCategoryGroup& group : categories)
        all.append(group.connectors);
    return all;
}

ConnectorCatalogue ConnectorCatalogue::fromJson(const JsonReader& r)
{
    return { r.string(u"version"), r.list(u"categories", ConnectorCategoryGroup::fromJson) };
}

QJsonObject ConnectorCatalogue::toJson() const
{
    return { { QStringLiteral("version"), version },
        { QStringLiteral("categories"),
            writeList(categories, [](const ConnectorCategoryGroup& g) { return g.toJson(); }) } };
}

// The times stay text and are not parsed, so a malformed one is not noticed here. The enabled and
// the available metrics are read independently; neither list is checked against the other.
Integration Integration::fromJson(const JsonReader& r)
{
    Integration i;
    i.id = r.string(u"id");
    i.provider = r.string(u"provider");
    i.label = r.string(u"label");
    i.status = r.string(u"status");
    i.credentialHint = r.string(u"credentialHint");
    i.accountLabel = r.optString(u"accountLabel");
    i.accountCurrency = r.optString(u"accountCurrency");
    i.enabledMetrics = r.record(u"enabledMetrics", readStrings);
    i.availableMetrics = r.record(u"availableMetrics", readStrings);
    i.lastSyncedAt = r.optString(u"lastSyncedAt");
    i.lastErrorAt = r.optString(u"lastErrorAt");
    i.lastErrorCode = r.optString(u"lastErrorCode");
    i.createdAt = r.string(u"createdAt");
    return i;
}

QJsonObject Integration::toJson() const
{
    QJsonObject o { { QStringLiteral("id"), id }, { QStringLiteral("provider"), provider },
        { QStringLiteral("label"), label }, { QStringLiteral("status"), status },
        { QStringLiteral("credentialHint"), credentialHint },
        { QStringLiteral("enabledMetrics"), writeStrings(enabledMetrics) },
        { QStringLiteral("availableMetrics"), writeStrings(availableMetrics) },
        { QStringLiteral("createdAt"), createdAt } };
    // These five may be missing in a valid integration, for instance when there has been no sync
    // or no error yet.
    putOptional(o, QStringLiteral("accountLabel"), accountLabel);
    putOptional(o, QStringLiteral("accountCurrency"), accountCurrency);
    putOptional(o, QStringLiteral("lastSyncedAt"), lastSyncedAt);
    putOptional(o, QStringLiteral("lastErrorAt"), lastErrorAt);
    putOptional(o, QStringLiteral("lastErrorCode"), lastErrorCode);
    return o;
}

// All three keys are required. The url goes through readUrl and arrives as a QUrl, while expiresIn
// is taken as a bare integer without any conversion.
ConnectLink ConnectLink::fromJson(const JsonReader& r)
{
    return { r.record(u"url", readUrl), r.string(u"connectorId"), r.integer(u"expiresIn") };
}

// The state is passed on as text, and the integration's id may be absent, so a caller has to test
// for it before use.
ConnectStatus ConnectStatus::fromJson(const JsonReader& r)
{
    return { r.string(u"state"), r.optString(u"integrationId") };
}

} // namespace bl

namespace bl {

namespace {

    // Mixes in the length before the elements, so that two lists hashed one after the other keep
    // their boundary: {a, b} then {c} feeds 2, a, b, 1, c, while {a} then {b, c} feeds 1, a, 2, b,
    // c. The order of the elements counts too. T needs a qHash overload.
    template <class T> size_t hashList(const QList<T>& items, size_t seed)
    {
        QtPrivate::QHashCombine combine;
        seed = combine(seed, items.size());
        for (const T& item : items)
            seed = combine(seed, item);
        return seed;
    }

    // Mixes in first whether there is a list. An absent list feeds false and stops, an empty one
    // feeds true and then the length 0, so the two do not feed the same sequence.
    template <class T> size_t hashOptionalList(const std::optional<QList<T>>& items, size_t seed)
    {
        QtPrivate::QHashCombine combine;
        seed = combine(seed, items.has_value());
        return items ? hashList(*items, seed) : seed;
    }

} // namespace

size_t qHash(const AuthFieldOption& option, size_t seed) { return qHashMulti(seed, option.value, option.label); }

// Values that compare equal must hash equal, so a field may be fed in here only if equality
// compares it as well. This covers the nine fields that fromJson fills.
size_t qHash(const AuthField& field, size_t seed)
{
    seed = qHashMulti(seed, field.key, field.label, field.type, field.required);
    seed = hashOptional(field.placeholder, seed);
    seed = hashOptional(field.help, seed);
    seed = hashOptional(field.pattern, seed);
    seed = hashOptionalList(field.options, seed);
    return hashOptional(field.defaultValue, seed);
}

size_t qHash(const ConnectorOAuth& oauth, size_t seed)
{
    seed = hashList(oauth.scopeSummary, seed);
    seed = qHashMulti(seed, oauth.requiresSelection);
    return hashOptional(oauth.selectionLabel, seed);
}

size_t qHash(const MetricDescriptor& metric, size_t seed)
{
    seed = qHashMulti(seed, metric.id, metric.label, metric.shortLabel, int(metric.unit));
    // The same scheme as hashList, length first and then the elements in order, written out
    // because each granularity is cast to int on the way.
    seed = qHashMulti(seed, metric.granularities.size());
    for (const Granularity granularity : metric.granularities)
        seed = qHashMulti(seed, int(granularity));
    seed = qHashMulti(seed, metric.supportsSeries, metric.supportsCompare);
    seed = hashOptionalList(metric.keywords, seed);
    seed = hashOptional(metric.help, seed);
    seed = hashOptionalList(metric.params, seed);
    seed = qHashMulti(seed, metric.methodology);
    seed = hashOptional(metric.linkTemplate, seed);
    return hashOptional(metric.isList, seed);
}

size_t qHash(const ConnectorConnection& connection, size_t seed)
{
    return qHashMulti(seed, connection.id, connection.label, connection.status);
}

// Walks the whole entry, down to each metric's parameters and each field's options, so the cost
// grows with the content. Code that hashes entries often may prefer to key on the id.
size_t qHash(const ConnectorEntry& entry, size_t seed)
{
    seed = qHashMulti(seed, entry.id, entry.name, entry.category, entry.tagline, entry.docsUrl);
    seed = hashOptional(entry.dashboardUrl, seed);
    seed = qHashMulti(seed, entry.accentColor);
    seed = hashOptionalList(entry.keywords, seed);
    seed = qHashMulti(seed, entry.authMode);
    // Relies on the qHash overload for ConnectorOAuth above, as the list calls below rely on those
    // of their element types.
    seed = hashOptional(entry.oauth, seed);
    seed = hashList(entry.fields, seed);
    seed = hashList(entry.metrics, seed);
    seed = hashOptionalList(entry.notifications, seed);
    seed = qHashMulti(seed, entry.status, entry.minAppVersion);
    seed = hashList(entry.connections, seed);
    seed = hashOptional(entry.customIcon, seed);
    return hashOptional(entry.customIconFile, seed);
}

size_t qHash(const ConnectorCategoryGroup& group, size_t seed)
{
    // The inner call runs first: id and label give the seed with which the connectors are then
    // hashed.
    return hashList(group.connectors, qHashMulti(seed, group.id, group.label));
}

// Covers all thirteen fields, the sync and error times included, so the hash changes when a sync
// updates one of them. An integration used as a key in a hash container therefore stands for one
// snapshot and not for the integration over time; its id is what stays the same.
size_t qHash(const Integration& i, size_t seed)
{
    seed = qHashMulti(seed, i.id, i.provider, i.label, i.status, i.credentialHint);
    seed = hashOptional(i.accountLabel, seed);
    seed = hashOptional(i.accountCurrency, seed);
    seed = hashList(i.enabledMetrics, seed);
    seed = hashList(i.availableMetrics, seed);
    seed = hashOptional(i.lastSyncedAt, seed);
    seed = hashOptional(i.lastErrorAt, seed);
    seed = hashOptional(i.lastErrorCode, seed);
    return qHashMulti(seed, i.createdAt);
}

} // namespace bl
