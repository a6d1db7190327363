/*
 * Turns a snapshot, the sidebar's selection and the search text into what the alert centre shows.
 * filteredAlerts() picks the alerts, dayGroups() splits that list into captioned sections, and
 * emptyMessage() supplies the words when nothing is left. The functions keep no state, and the
 * current time is passed in.
 */
#include "panes/alerts/alert_centre_model.h"

#include <QHash>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace bl::AlertCentreModel {

namespace {
    // The category also covers spaces other than the plain one, such as the no-break space.
    bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

    bool matches(const NotchAlert& alert, const QString& needle)
    {
        return alert.title.contains(needle, Qt::CaseInsensitive)
            || alert.body.value_or(QString()).contains(needle, Qt::CaseInsensitive)
            || alert.connectionLabel.contains(needle, Qt::CaseInsensitive);
    }

    // The result is both the grouping key and the caption on screen. The time is made local before
    // its date is taken, so midnight falls where the user expects it. With today 1 March 2023, 28
    // February is "Yesterday" and 27 February is written as a date.
    QString dayKey(const NotchAlert& alert, const QDate& today)
    {
        const std::optional<QDateTime> date = alert.occurredDate();
        if (!date)
            return u"Earlier"_s;
        const QDate day = date->toLocalTime().date();
        if (day == today)
            return u"Today"_s;
        if (day == today.addDays(-1))
            return u"Yesterday"_s;
        return QLocale().toString(day, u"MMM d"_s);
    }
} // namespace

QString trimmedQuery(const QString& query)
{
    qsizetype start = 0;
    qsizetype end = query.size();
    while (start < end && isBlank(query.at(start)))
        ++start;
    while (end > start && isBlank(query.at(end - 1)))
        --end;
    return query.mid(start, end - start);
}

QList<NotchAlert> filteredAlerts(const AlertSnapshot& snapshot, const AlertSelection& selection, const QString& query)
{
    const QString needle = trimmedQuery(query);
    QList<NotchAlert> out;
    for (const NotchAlert& alert : snapshot.alerts) {
        // An alert without a connection compares unequal to a selected one and is left out.
        if (selection.integrationId && alert.integrationId != selection.integrationId)
            continue;
        if (!needle.isEmpty() && !matches(alert, needle))
            continue;
        out.append(alert);
    }
    return out;
}

// For all connections this is the total the snapshot carries; for one connection it counts the
// alerts held in the snapshot.
qint64 unreadInScope(const AlertSnapshot& snapshot, const AlertSelection& selection)
{
    if (!selection.integrationId)
        return snapshot.unread;
    qint64 count = 0;
    for (const NotchAlert& alert : snapshot.alerts)
        if (alert.integrationId == selection.integrationId && !alert.read)
            ++count;
    return count;
}

QList<DayGroup> dayGroups(const QList<NotchAlert>& alerts, const QDateTime& now)
{
    const QDate today = now.toLocalTime().date();
    QList<DayGroup> out;
    // Maps a key to a position in the list, not to a pointer, because appending may move the
    // groups. Keys Today, Yesterday, Today give two groups, the first with two alerts.
    QHash<QString, qsizetype> indexOf;
    for (const NotchAlert& alert : alerts) {
        const QString key = dayKey(alert, today);
        auto it = indexOf.constFind(key);
        if (it == indexOf.cend()) {
            it = indexOf.insert(key, out.size());
            out.append({ key, {} });
        }
        out[*it].alerts.append(alert);
    }
    return out;
}

// A search takes precedence over the selection, and the message quotes the trimmed text. A
// connection the snapshot has no label for is called "this connection".
QString emptyMessage(const AlertSnapshot& snapshot, const AlertSelection& selection, const QString& query)
{
    const QString needle = trimmedQuery(query);
    if (!needle.isEmpty())
        return u"Nothing matches “"_s + needle + u"”."_s;
    if (!selection.integrationId)
        return u"Nothing to report.\nFailed payments, unusual numbers and sync problems show up here."_s;
    return u"Nothing from "_s + connectionLabel(snapshot, *selection.integrationId).value_or(u"this connection"_s)
        + u" yet."_s;
}

AlertSelection selectionOf(const AlertConnectionSummary& summary)
{
    return summary.integrationId ? AlertSelection::connection(*summary.integrationId) : AlertSelection::all();
}

std::optional<QString> connectionLabel(const AlertSnapshot& snapshot, const QString& integrationId)
{
    for (const AlertConnectionSummary& summary : snapshot.connections)
        if (summary.integrationId == integrationId)
            return summary.label;
    return std::nullopt;
}

} // namespace bl::AlertCentreModel
