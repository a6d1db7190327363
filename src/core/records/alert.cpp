/*
 * Turns the backend's alert feed into C++ records and back, and derives from an alert what is
 * shown of it: a time, a link and a detail line. A page is read from the top down:
 * AlertFeedPage::fromJson hands the list elements to the readers of NotchAlert and
 * AlertConnectionSummary, and toJson writes them back under the same keys. Times and links are
 * kept as the text received and parsed only on request, so a malformed one does not fail the read.
 * The hash functions take in the same fields that the defaulted equality compares.
 */
#include "core/records/alert.h"
#include "core/logic/hashing.h"
#include "core/logic/iso8601.h"
#include "core/logic/metric_formatter.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace bl {

// The texts must match those in fromRawValue, or a severity written by toJson would not read back
// as itself. With no default case, a compiler can warn when a new severity is left out; the last
// return is reached only by a number outside the enum.
QString rawValue(AlertSeverity severity)
{
    switch (severity) {
    case AlertSeverity::info:
        return u"info"_s;
    case AlertSeverity::success:
        return u"success"_s;
    case AlertSeverity::warning:
        return u"warning"_s;
    }
    return u"info"_s;
}

// The match is exact and case-sensitive, so "Warning" gives nothing, and NotchAlert::fromJson then
// falls back to info.
template <> std::optional<AlertSeverity> fromRawValue<AlertSeverity>(QStringView raw)
{
    if (raw == u"info")
        return AlertSeverity::info;
    if (raw == u"success")
        return AlertSeverity::success;
    if (raw == u"warning")
        return AlertSeverity::warning;
    return std::nullopt;
}

const QList<AlertSeverity>& allAlertSeverities()
{
    static const QList<AlertSeverity> all { AlertSeverity::info, AlertSeverity::success, AlertSeverity::warning };
    return all;
}

std::optional<QDateTime> NotchAlert::occurredDate() const { return ISO8601::parse(occurredAt); }

std::optional<QString> NotchAlert::detailText() const
{
    if (body && !body->isEmpty())
        return *body;
    // An amount means nothing without its currency, so both must be present. With no body, amount
    // 1250 and currency "USD" pass 12.5 to the formatter; an amount of 0 is present too and is
    // shown as money.
    if (!amount || !currency)
        return std::nullopt;
    // Every currency counts in hundredths here; the decimals follow the amount's size.
    return MetricFormatter::currencyText(*currency, double(*amount) / 100, false);
}

std::optional<QUrl> NotchAlert::linkURL() const
{
    if (!url)
        return std::nullopt;
    // QUrl lower-cases the scheme, so the scheme is checked on the text as it came: "HTTPS:" is refused.
    static const QRegularExpression scheme(u"^([A-Za-z][A-Za-z0-9+.\\-]*):"_s);
    // The captured text ends before the first colon. Empty text or a relative link has no scheme,
    // so it does not match and gives no link.
    const QRegularExpressionMatch match = scheme.match(*url);
    if (!match.hasMatch() || match.capturedView(1) != u"https")
        return std::nullopt;
    // StrictMode keeps QUrl from repairing malformed text, so a badly written link is dropped
    // instead of being opened in an altered form.
    const QUrl parsed(*url, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

NotchAlert NotchAlert::fromJson(const JsonReader& r)
{
    NotchAlert a;
    a.id = r.string(u"id");
    a.seq = r.integer(u"seq");
    a.integrationId = r.optString(u"integrationId");
    a.provider = r.string(u"provider");
    a.connectionLabel = r.string(u"connectionLabel");
    a.typeId = r.string(u"typeId");
    a.severity = r.enumeration(u"severity", AlertSeverity::info);
    a.title = r.string(u"title");
    a.body = r.optString(u"body");
    a.amount = r.optInteger(u"amount");
    a.currency = r.optString(u"currency");
    a.url = r.optString(u"url");
    a.occurredAt = r.string(u"occurredAt");
    a.createdAt = r.string(u"createdAt");
    a.read = r.boolean(u"read");
    a.alert = r.boolean(u"alert");
    return a;
}

QJsonObject NotchAlert::toJson() const
{
    QJsonObject o { { u"id"_s, id }, { u"seq"_s, seq }, { u"provider"_s, provider },
        { u"connectionLabel"_s, connectionLabel }, { u"typeId"_s, typeId }, { u"severity"_s, rawValue(severity) },
        { u"title"_s, title }, { u"occurredAt"_s, occurredAt }, { u"createdAt"_s, createdAt }, { u"read"_s, read },
        { u"alert"_s, alert } };
    // Absent values are left out rather than written as empty text or 0, so fromJson reads them
    // back as absent.
    putOptional(o, u"integrationId"_s, integrationId);
    putOptional(o, u"body"_s, body);
    putOptional(o, u"amount"_s, amount);
    putOptional(o, u"currency"_s, currency);
    putOptional(o, u"url"_s, url);
    return o;
}

// A new field belongs here as well as in the struct. Because `read` is part of the hash, changing
// it on an alert that is a key in a QSet or QHash would make that entry unfindable.
size_t qHash(const NotchAlert& a, size_t seed)
{
    seed = qHashMulti(seed, a.id, a.seq, a.provider, a.connectionLabel, a.typeId, a.severity, a.title, a.occurredAt,
        a.createdAt, a.read, a.alert);
    seed = hashOptional(a.integrationId, seed);
    seed = hashOptional(a.body, seed);
    seed = hashOptional(a.amount, seed);
    seed = hashOptional(a.currency, seed);
    return hashOptional(a.url, seed);
}

// Summaries without an integration all share this one id, so it does not tell them apart.
QString AlertConnectionSummary::id() const { return integrationId.value_or(u"__disconnected__"_s); }

AlertConnectionSummary AlertConnectionSummary::fromJson(const JsonReader& r)
{
    // The values fill the members in declaration order. `provider` and `label` have the same type,
    // as do `unread` and `total`, so a swap would compile and go unnoticed.
    return { r.optString(u"integrationId"), r.string(u"provider"), r.string(u"label"), r.integer(u"unread"),
        r.integer(u"total") };
}

QJsonObject AlertConnectionSummary::toJson() const
{
    QJsonObject o { { u"provider"_s, provider }, { u"label"_s, label }, { u"unread"_s, unread },
        { u"total"_s, total } };
    putOptional(o, u"integrationId"_s, integrationId);
    return o;
}

size_t qHash(const AlertConnectionSummary& s, size_t seed)
{
    return hashOptional(s.integrationId, qHashMulti(seed, s.provider, s.label, s.unread, s.total));
}

AlertFeedPage AlertFeedPage::fromJson(const JsonReader& r)
{
    AlertFeedPage p;
    p.seq = r.integer(u"seq");
    p.unread = r.integer(u"unread");
    p.items = r.list(u"items", NotchAlert::fromJson);
    p.connections = r.list(u"connections", AlertConnectionSummary::fromJson);
    p.hasMore = r.boolean(u"hasMore");
    p.oldestSeq = r.optInteger(u"oldestSeq");
    p.truncated = r.boolean(u"truncated");
    p.pollAfterSeconds = r.integer(u"pollAfterSeconds");
    return p;
}

QJsonObject AlertFeedPage::toJson() const
{
    QJsonObject o { { u"seq"_s, seq }, { u"unread"_s, unread },
        { u"items"_s, writeList(items, [](const NotchAlert& a) { return a.toJson(); }) },
        { u"connections"_s, writeList(connections, [](const AlertConnectionSummary& s) { return s.toJson(); }) },
        { u"hasMore"_s, hasMore }, { u"truncated"_s, truncated }, { u"pollAfterSeconds"_s, pollAfterSeconds } };
    putOptional(o, u"oldestSeq"_s, oldestSeq);
    return o;
}

AlertCursor AlertCursor::fromJson(const JsonReader& r)
{
    return { r.integer(u"seq"), r.integer(u"unread"), r.integer(u"pollAfterSeconds") };
}

QJsonObject AlertCursor::toJson() const
{
    return { { u"seq"_s, seq }, { u"unread"_s, unread }, { u"pollAfterSeconds"_s, pollAfterSeconds } };
}

size_t qHash(const AlertCursor& c, size_t seed) { return qHashMulti(seed, c.seq, c.unread, c.pollAfterSeconds); }

} // namespace bl
