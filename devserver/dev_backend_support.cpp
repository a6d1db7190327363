/*
 * Small helpers for the backend's seeded data: name lists, ids, request reading and default
 * subscriptions.
 */
#include "devserver/dev_backend_support.h"

#include "devserver/catalogue.h"
#include "devserver/seeded.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace bl::dev {

const QStringList& people()
{
    static const QStringList list = { u"Ada Lovelace"_s, u"Grace Hopper"_s, u"Alan Turing"_s, u"Katherine Johnson"_s,
        u"Edsger Dijkstra"_s, u"Barbara Liskov"_s, u"Donald Knuth"_s, u"Margaret Hamilton"_s, u"Radia Perlman"_s,
        u"Ken Thompson"_s, u"Frances Allen"_s, u"John Backus"_s };
    return list;
}

const QStringList& currencies()
{
    // USD stands twice, so it takes two of the four slots a draw can land on.
    static const QStringList list = { u"USD"_s, u"USD"_s, u"EUR"_s, u"GBP"_s };
    return list;
}

QString hexId(const QString& prefix, quint64 value, int digits)
{
    // Shifting a 64-bit value by 64 is undefined, hence the separate case. With two digits 0xabc
    // gives "bc"; with four, 5 gives "0005".
    const quint64 masked = digits >= 16 ? value : (value & ((quint64(1) << (digits * 4)) - 1));
    return prefix + QString::number(masked, 16).rightJustified(digits, u'0');
}

Problem badRequest(const DecodingError& error) { return Problem(400, u"bad_request"_s, error.description()); }

QMap<QString, QString> readStringMap(const JsonReader& reader)
{
    QMap<QString, QString> out;
    const QJsonObject object = reader.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key(), reader.at(it.key()).string());
    return out;
}

// An unknown provider yields an empty list.
QList<Subscription> subscriptionsFor(const Integration& integration)
{
    QList<Subscription> out;
    const AppDef* app = findApp(integration.provider);
    if (!app)
        return out;
    for (const AlertDef& def : app->alerts) {
        Subscription s;
        // Derived from connection and alert, so rebuilding the list gives the same ids.
        s.id = hexId(u"sub_"_s, stableHash(integration.id + u'/' + def.id));
        s.integrationId = integration.id;
        s.typeId = def.id;
        s.enabled = def.defaultEnabled;
        s.minIntervalSeconds = def.minIntervalSeconds;
        if (def.thresholdMetric) {
            const MetricDef* metric = findMetric(*app, *def.thresholdMetric);
            // Thirty times the metric's base, so 10 gives 300; 1000 stands in if the metric is
            // unknown.
            s.threshold = Threshold { *def.thresholdMetric, u"gte"_s, metric ? std::round(metric->base * 30) : 1000 };
            s.params.insert(u"window"_s, u"day"_s);
        }
        out.append(s);
    }
    return out;
}

} // namespace bl::dev
