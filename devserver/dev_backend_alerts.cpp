/*
 * Serves the alert inbox and the notification settings as JSON and takes changes to both. m_alerts
 * is kept in ascending seq, and the paging, the cursor and the numbering of new alerts all rely on
 * that order. Requests are decoded with JsonReader, and a DecodingError is turned into the refusal
 * that badRequest makes before any state has changed. Unread counts are worked out from the list
 * each time, so marking or adding alerts needs no counter kept in step.
 */
#include "devserver/dev_backend.h"

#include "devserver/catalogue.h"
#include "devserver/dev_backend_support.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl::dev {

namespace {

    QJsonObject writeStringMap(const QMap<QString, QString>& map)
    {
        QJsonObject out;
        for (auto it = map.begin(); it != map.end(); ++it)
            out.insert(it.key(), it.value());
        return out;
    }

    QJsonObject writeAlert(const Alert& a)
    {
        QJsonObject o { { u"id"_s, a.id }, { u"seq"_s, a.seq }, { u"provider"_s, a.provider },
            { u"connectionLabel"_s, a.connectionLabel }, { u"typeId"_s, a.typeId }, { u"severity"_s, a.severity },
            { u"title"_s, a.title }, { u"occurredAt"_s, isoTime(a.occurredAt) },
            { u"createdAt"_s, isoTime(a.createdAt) }, { u"read"_s, a.read }, { u"alert"_s, a.alert } };
        putOptional(o, u"integrationId"_s, a.integrationId);
        putOptional(o, u"body"_s, a.body);
        putOptional(o, u"amount"_s, a.amount);
        putOptional(o, u"currency"_s, a.currency);
        putOptional(o, u"url"_s, a.url);
        return o;
    }

    QJsonObject writeSubscription(const Subscription& s)
    {
        QJsonObject o { { u"id"_s, s.id }, { u"integrationId"_s, s.integrationId }, { u"typeId"_s, s.typeId },
            { u"enabled"_s, s.enabled }, { u"params"_s, writeStringMap(s.params) },
            { u"minIntervalSeconds"_s, s.minIntervalSeconds } };
        // The key is left out when there is no threshold, matching the optional read in
        // readSubscription, so settings that were served can be sent back.
        if (s.threshold) {
            o.insert(u"threshold"_s,
                QJsonObject { { u"metric"_s, s.threshold->metric }, { u"comparator"_s, s.threshold->comparator },
                    { u"value"_s, s.threshold->value } });
        }
        return o;
    }

    // Reads the same keys writeSubscription writes; a change to one needs the same change in the
    // other.
    Subscription readSubscription(const JsonReader& r)
    {
        Subscription s;
        s.id = r.string(u"id");
        s.integrationId = r.string(u"integrationId");
        s.typeId = r.string(u"typeId");
        s.enabled = r.boolean(u"enabled");
        s.params = readStringMap(r.at(u"params"));
        s.threshold = r.optRecord(u"threshold", [](const JsonReader& t) {
            return Threshold { t.string(u"metric"), t.string(u"comparator"), t.number(u"value") };
        });
        s.minIntervalSeconds = r.integer(u"minIntervalSeconds");
        return s;
    }

} // namespace

qint64 DevBackend::unreadCount() const
{
    return std::count_if(m_alerts.begin(), m_alerts.end(), [](const Alert& a) { return !a.read; });
}

QJsonArray DevBackend::connectionSummaries() const
{
    struct Counts {
        QString provider;
        QString label;
        qint64 unread = 0;
        qint64 total = 0;
    };
    // Sorted by integration id, which fixes the order of the connections written after the
    // account's own.
    QMap<QString, Counts> byIntegration;
    // Alerts without an integration id share this single entry.
    std::optional<Counts> disconnected;
    for (const Alert& a : m_alerts) {
        Counts* counts = nullptr;
        if (a.integrationId) {
            counts = &byIntegration[*a.integrationId];
        } else {
            if (!disconnected)
                disconnected = Counts {};
            counts = &*disconnected;
        }
        // Overwritten by each alert in turn, so the newest alert's provider and label remain.
        counts->provider = a.provider;
        counts->label = a.connectionLabel;
        counts->unread += a.read ? 0 : 1;
        counts->total += 1;
    }
    QJsonArray out;
    const auto write = [](const Counts& c) {
        return QJsonObject { { u"provider"_s, c.provider }, { u"label"_s, c.label }, { u"unread"_s, c.unread },
            { u"total"_s, c.total } };
    };
    // Connections in the order of the account's list; those removed since come after.
    for (const Integration& i : m_integrations) {
        // A connection with no alerts gets no summary.
        const auto it = byIntegration.constFind(i.id);
        if (it == byIntegration.cend())
            continue;
        // A copy, so the connection's present label can replace the one its alerts were made with,
        // which may be older than a rename.
        Counts counts = *it;
        counts.label = i.label;
        QJsonObject o = write(counts);
        o.insert(u"integrationId"_s, i.id);
        out.append(o);
        // Taking out what has been written leaves only ids no longer in the account's list for the
        // loop below.
        byIntegration.remove(i.id);
    }
    for (auto it = byIntegration.begin(); it != byIntegration.end(); ++it) {
        QJsonObject o = write(it.value());
        o.insert(u"integrationId"_s, it.key());
        out.append(o);
    }
    if (disconnected)
        out.append(write(*disconnected));
    return out;
}

QJsonObject DevBackend::alertPage(
    std::optional<qint64> since, std::optional<qint64> before, std::optional<QString> integrationId, qint64 limit) const
{
    // Newest first, as the inbox keeps them.
    QList<const Alert*> matching;
    for (auto it = m_alerts.rbegin(); it != m_alerts.rend(); ++it) {
        // An alert without an integration id never equals a given filter, so it shows only in the
        // unfiltered inbox.
        if (integrationId && it->integrationId != integrationId)
            continue;
        // Both bounds are exclusive: since 10 and before 15 match 11 to 14. A client can thus pass
        // the last seq it holds, or a page's oldestSeq, without getting that alert twice.
        if (since && it->seq <= *since)
            continue;
        if (before && it->seq >= *before)
            continue;
        matching.append(&*it);
    }
    QJsonArray items;
    for (qsizetype k = 0; k < matching.size() && k < limit; ++k)
        items.append(writeAlert(*matching.at(k)));
    std::optional<qint64> oldest;
    if (!items.isEmpty())
        oldest = matching.at(items.size() - 1)->seq;
    // Older than what the page covers: below its oldest item, or below its window when it is empty.
    const qint64 floor = oldest ? *oldest : (before ? *before : (since ? *since + 1 : 0));
    // With alerts 1 to 50 and a limit of 20, the page holds 50 to 31, floor is 31 and there is
    // more. With since at 50 the page is empty, floor is 51 and the older alerts still count. The
    // since bound itself plays no part in this test, only the connection filter does.
    const bool hasMore = std::any_of(m_alerts.begin(), m_alerts.end(),
        [&](const Alert& a) { return a.seq < floor && (!integrationId || a.integrationId == integrationId); });
    // seq and unread cover all connections even when the page is filtered. truncated tells a
    // client that asked from the newest end that matches were cut off: since 10 with a limit of 20
    // gives 50 to 31 and leaves out 30 to 11, which before 31 can then fetch.
    QJsonObject page { { u"seq"_s, m_alerts.isEmpty() ? qint64(0) : m_alerts.last().seq },
        { u"unread"_s, unreadCount() }, { u"items"_s, items }, { u"connections"_s, connectionSummaries() },
        { u"hasMore"_s, hasMore }, { u"truncated"_s, !before && matching.size() > limit },
        { u"pollAfterSeconds"_s, m_pollAfterSeconds } };
    putOptional(page, u"oldestSeq"_s, oldest);
    return page;
}

// Gives the same seq, unread and poll delay as alertPage without the items, enough for a client to
// see whether a new page is worth fetching.
QJsonObject DevBackend::alertCursor() const
{
    return QJsonObject { { u"seq"_s, m_alerts.isEmpty() ? qint64(0) : m_alerts.last().seq },
        { u"unread"_s, unreadCount() }, { u"pollAfterSeconds"_s, m_pollAfterSeconds } };
}

QJsonObject DevBackend::markRead(const QJsonObject& body)
{
    try {
        const JsonReader r(body, u"body"_s);
        const std::optional<qint64> upTo = r.optInteger(u"upToSeq");
        const std::optional<QStringList> ids = r.optList(u"ids", [](const JsonReader& item) { return item.string(); });
        // Equal means both were given or neither was, and either way it would be unclear which
        // alerts are meant.
        if (upTo.has_value() == ids.has_value())
            r.fail(u"exactly one of \"upToSeq\" and \"ids\" is expected"_s);
        // Reached only once the body has been accepted. Marking works one way, so repeating a
        // request changes nothing, and ids that match no alert are passed over.
        for (Alert& a : m_alerts) {
            if ((upTo && a.seq <= *upTo) || (ids && ids->contains(a.id)))
                a.read = true;
        }
    } catch (const DecodingError& error) {
        throw badRequest(error);
    }
    return QJsonObject { { u"unread"_s, unreadCount() } };
}

QJsonObject DevBackend::notificationSettings() const
{
    QJsonArray subscriptions;
    for (const Subscription& s : m_settings.subscriptions)
        subscriptions.append(writeSubscription(s));
    QJsonObject o { { u"revision"_s, m_settings.revision }, { u"enabled"_s, m_settings.enabled },
        { u"subscriptions"_s, subscriptions } };
    putOptional(o, u"quietFromMinute"_s, m_settings.quietFromMinute);
    putOptional(o, u"quietToMinute"_s, m_settings.quietToMinute);
    return o;
}

QJsonObject DevBackend::saveNotificationSettings(const QJsonObject& body)
{
    // Filled apart from m_settings, so a refusal at any point below leaves the stored settings as
    // they were.
    NotificationSettings next;
    try {
        const JsonReader r(body, u"body"_s);
        // The field has to be an integer, but its value is not kept; the new revision is counted
        // from the stored one.
        r.integer(u"revision");
        next.enabled = r.boolean(u"enabled");
        next.quietFromMinute = r.optInteger(u"quietFromMinute");
        next.quietToMinute = r.optInteger(u"quietToMinute");
        // The list replaces the stored one as a whole, so a subscription missing from the body is
        // gone after the save.
        next.subscriptions = r.list(u"subscriptions", readSubscription);
    } catch (const DecodingError& error) {
        throw badRequest(error);
    }
    // Each end is checked alone and may be absent. Their order is left open because quiet hours
    // can cross midnight: 1320 to 480 passes, 1440 does not.
    for (const std::optional<qint64>& minute : { next.quietFromMinute, next.quietToMinute }) {
        if (minute && (*minute < 0 || *minute >= 1440))
            throw Problem(400, u"bad_request"_s, u"Quiet hours are minutes of a day, 0 to 1439."_s);
    }
    next.revision = m_settings.revision + 1;
    m_settings = next;
    return notificationSettings();
}

qint64 DevBackend::addAlert(const QString& integrationId, const QString& typeId, bool announce)
{
    const Integration* source = nullptr;
    for (const Integration& i : m_integrations) {
        const AppDef* app = findApp(i.provider);
        // Without an id, the first connection whose app has alert types is taken. A given id only
        // has to match, even if its app has none.
        const bool fits = integrationId.isEmpty() ? (app && !app->alerts.isEmpty()) : i.id == integrationId;
        if (fits) {
            source = &i;
            break;
        }
    }
    if (!source)
        throw Problem(404, u"not_found"_s, u"No connection can send this alert."_s);
    QString type = typeId;
    if (type.isEmpty()) {
        const AppDef* app = findApp(source->provider);
        // "notice" is for an app without alert types; makeAlert finds no definition for it and
        // falls back to severity "info" and a general title.
        type = app && !app->alerts.isEmpty() ? app->alerts.first().id : u"notice"_s;
    }
    // One above the last keeps m_alerts in ascending order when the alert is appended below; an
    // empty list starts at 1.
    const qint64 seq = m_alerts.isEmpty() ? 1 : m_alerts.last().seq + 1;
    // The counter moves on with each call, so each alert has a new salt: after 40 seeded alerts
    // the next is "alert-40".
    Alert alert = makeAlert(*source, type, seq, now(), u"alert-"_s + QString::number(m_alertCounter++));
    // The caller's choice replaces the one makeAlert drew from the seed.
    alert.alert = announce;
    m_alerts.append(alert);
    return seq;
}

} // namespace bl::dev
