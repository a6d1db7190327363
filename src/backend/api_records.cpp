/*
 * Turns the backend's request and reply records into JSON and back. Reading goes through a
 * JsonReader, one typed accessor per key, with an "opt" accessor where the field is a
 * std::optional. Writing builds the object from the required keys and hands the optional ones to
 * putOptional. Larger records delegate to the nested record's own fromJson and toJson, so
 * MeResponse and DesktopTokenResponse read and write a user the same way.
 */
#include "backend/api_records.h"
#include "backend/wire.h"
#include "core/logic/hashing.h"

namespace bl {

using namespace wire;

// A widget without an integration or a metric still gives a query, with an empty string in that
// place; a caller that must not send such a query has to check before.
MetricQueryRequest MetricQueryRequest::fromWidget(const NotchWidget& widget)
{
    // The values fill the fields in declaration order. Several neighbours are strings, granularity
    // and range among them, so a swap here or in the struct would still compile.
    return { widget.integrationId.value_or(QString()), widget.metric.value_or(QString()),
        rawValue(defaultGranularity(widget.range)), rawValue(widget.range), widget.chart != ChartKind::none,
        widget.params };
}

MetricQueryRequest MetricQueryRequest::fromJson(const JsonReader& r)
{
    MetricQueryRequest q;
    q.integrationId = r.string(u"integrationId");
    q.metric = r.string(u"metric");
    q.granularity = r.optString(u"granularity");
    q.range = r.string(u"range");
    q.series = r.boolean(u"series");
    q.params = r.record(u"params", readStringMap);
    return q;
}

QJsonObject MetricQueryRequest::toJson() const
{
    QJsonObject o { { QStringLiteral("integrationId"), integrationId }, { QStringLiteral("metric"), metric },
        { QStringLiteral("range"), range }, { QStringLiteral("series"), series },
        { QStringLiteral("params"), writeStringMap(params) } };
    putOptional(o, QStringLiteral("granularity"), granularity);
    return o;
}

MetricBatchBody MetricBatchBody::fromJson(const JsonReader& r)
{
    return { r.list(u"requests", MetricQueryRequest::fromJson) };
}

QJsonObject MetricBatchBody::toJson() const
{
    return { { QStringLiteral("requests"),
        writeList(requests, [](const MetricQueryRequest& q) { return q.toJson(); }) } };
}

QJsonObject MarkReadRequest::toJson() const
{
    QJsonObject o;
    putOptional(o, QStringLiteral("upToSeq"), upToSeq);
    // Each field is written on its own, without looking at the other; the choice of one is made
    // where the record is filled.
    putOptional(o, QStringLiteral("ids"), ids, writeStrings);
    return o;
}

OKResponse OKResponse::fromJson(const JsonReader& r) { return { r.boolean(u"ok") }; }

AlertUnreadResponse AlertUnreadResponse::fromJson(const JsonReader& r) { return { r.integer(u"unread") }; }

AccountUser AccountUser::fromJson(const JsonReader& r)
{
    AccountUser u;
    u.id = r.string(u"id");
    u.name = r.optString(u"name");
    u.email = r.string(u"email");
    u.image = r.optString(u"image");
    u.timezone = r.string(u"timezone");
    u.preferredCurrency = r.string(u"preferredCurrency");
    u.createdAt = r.string(u"createdAt");
    return u;
}

QJsonObject AccountUser::toJson() const
{
    QJsonObject o { { QStringLiteral("id"), id }, { QStringLiteral("email"), email },
        { QStringLiteral("timezone"), timezone }, { QStringLiteral("preferredCurrency"), preferredCurrency },
        { QStringLiteral("createdAt"), createdAt } };
    putOptional(o, QStringLiteral("name"), name);
    putOptional(o, QStringLiteral("image"), image);
    return o;
}

MeResponse::Counts MeResponse::Counts::fromJson(const JsonReader& r)
{
    return { r.integer(u"integrations"), r.integer(u"widgets") };
}

QJsonObject MeResponse::Counts::toJson() const
{
    return { { QStringLiteral("integrations"), integrations }, { QStringLiteral("widgets"), widgets } };
}

MeResponse MeResponse::fromJson(const JsonReader& r)
{
    return { r.record(u"user", AccountUser::fromJson), r.record(u"counts", Counts::fromJson) };
}

QJsonObject MeResponse::toJson() const
{
    return { { QStringLiteral("user"), user.toJson() }, { QStringLiteral("counts"), counts.toJson() } };
}

DesktopTokenResponse DesktopTokenResponse::fromJson(const JsonReader& r)
{
    return { r.string(u"token"), r.record(u"user", AccountUser::fromJson) };
}

QJsonObject DesktopTokenResponse::toJson() const
{
    return { { QStringLiteral("token"), token }, { QStringLiteral("user"), user.toJson() } };
}

} // namespace bl

namespace bl {

// Feeds all seven fields that the defaulted operator== compares, so equal users hash alike. Each
// step takes the previous result as its seed, which makes the order of the steps part of the hash.
size_t qHash(const AccountUser& user, size_t seed)
{
    seed = qHashMulti(seed, user.id);
    seed = hashOptional(user.name, seed);
    seed = qHashMulti(seed, user.email);
    seed = hashOptional(user.image, seed);
    return qHashMulti(seed, user.timezone, user.preferredCurrency, user.createdAt);
}

} // namespace bl
