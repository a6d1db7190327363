/*
 * Folds pages of the alert feed into one stored record and derives from it what callers see. New
 * and older pages both go through apply, which removes duplicates, expires, sorts and caps the
 * alerts; merge also works out which ones to announce. Local read marks are kept as a set of ids
 * beside the alerts, whose own read flag stays as the feed sent it, and makeSnapshot combines the
 * two. Changes after loading schedule a delayed save, while flush writes at once.
 */
#include "core/stores/alert_inbox.h"

#include "base/files.h"
#include "core/logic/iso8601.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    QString readText(const JsonReader& r) { return r.string(); }

} // namespace

AlertInbox::File AlertInbox::File::fromJson(const JsonReader& r)
{
    File f;
    f.schemaVersion = r.integer(u"schemaVersion");
    f.cursor = r.integer(u"cursor");
    f.lastSeenAt = r.optString(u"lastSeenAt");
    f.alerts = r.list(u"alerts", NotchAlert::fromJson);
    const QList<QString> ids = r.list(u"readIDs", readText);
    f.readIDs = QSet<QString>(ids.begin(), ids.end());
    f.connections = r.list(u"connections", AlertConnectionSummary::fromJson);
    f.hasMore = r.boolean(u"hasMore");
    return f;
}

QJsonObject AlertInbox::File::toJson() const
{
    QStringList ids(readIDs.begin(), readIDs.end());
    ids.sort(); // order carries no meaning; sorted keeps the file stable
    QJsonObject o {
        { u"schemaVersion"_s, schemaVersion },
        { u"cursor"_s, cursor },
        { u"alerts"_s, writeList(alerts, [](const NotchAlert& a) { return a.toJson(); }) },
        { u"readIDs"_s, QJsonArray::fromStringList(ids) },
        { u"connections"_s, writeList(connections, [](const AlertConnectionSummary& c) { return c.toJson(); }) },
        { u"hasMore"_s, hasMore },
    };
    putOptional(o, u"lastSeenAt"_s, lastSeenAt);
    return o;
}

// The save callback reads m_file when it runs, so a burst of changes is written in its latest
// state.
AlertInbox::AlertInbox(QString url, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_clock(clock)
    , m_saveTask(
          clock, saveDelay, [this] { write(m_file, m_url); }, QStringLiteral("alert inbox save"))
{
    if (const auto bytes = readFile(m_url))
        m_file = decodeOr(*bytes, File {}, File::fromJson);
}

AlertMergeOutcome AlertInbox::merge(const AlertFeedPage& page)
{
    // Must be collected before apply runs: afterwards the page's own items are in the inbox and
    // would all look known.
    QSet<QString> known;
    known.reserve(m_file.alerts.size());
    for (const NotchAlert& alert : std::as_const(m_file.alerts))
        known.insert(alert.id);

    apply(page, true);

    const QDateTime now = m_clock.now();
    // The later of 15 minutes ago and the last-seen time wins. At 12:00, last seen at 11:50
    // announces only what came after 11:50; last seen at 11:00 leaves the limit at 11:45. An
    // unreadable last-seen time also leaves the 15 minutes.
    QDateTime threshold = now.addSecs(-announceWindowSeconds);
    if (m_file.lastSeenAt) {
        if (const auto lastSeen = ISO8601::parse(*m_file.lastSeenAt); lastSeen && *lastSeen > threshold)
            threshold = *lastSeen;
    }

    AlertMergeOutcome outcome;
    for (const NotchAlert& item : std::as_const(page.items)) {
        if (known.contains(item.id) || !item.alert)
            continue;
        // An alert without a readable time is not announced, although apply keeps it.
        const auto occurred = item.occurredDate();
        if (occurred && *occurred > threshold)
            outcome.arrived.append(item);
    }
    // The flag is set before the list is cleared, since it depends on it. Four arrivals give
    // collapsed and an empty list; a truncated page with no arrivals leaves collapsed false, so no
    // summary is due.
    if (page.truncated || outcome.arrived.size() > maximumAnnounced) {
        outcome.collapsed = !outcome.arrived.isEmpty();
        outcome.arrived.clear();
    }
    outcome.snapshot = makeSnapshot();
    return outcome;
}

AlertSnapshot AlertInbox::applyOlderPage(const AlertFeedPage& page)
{
    apply(page, false);
    return makeSnapshot();
}

void AlertInbox::markRead(const QList<QString>& ids)
{
    // Walks the stored alerts rather than the ids, so no mark is added for an alert that is not
    // held.
    const QSet<QString> wanted(ids.begin(), ids.end());
    for (const NotchAlert& alert : std::as_const(m_file.alerts)) {
        if (wanted.contains(alert.id))
            m_file.readIDs.insert(alert.id);
    }
    scheduleSave();
}

void AlertInbox::markAllRead(const AlertScope& scope)
{
    // Null for the "all" scope, which then matches every alert. An alert without an integration id
    // matches no single connection.
    const auto* connection = std::get_if<AlertScope::Connection>(&scope.value);
    for (const NotchAlert& alert : std::as_const(m_file.alerts)) {
        if (!connection || alert.integrationId == connection->integrationId)
            m_file.readIDs.insert(alert.id);
    }
    scheduleSave();
}

qint64 AlertInbox::unreadAlerts(const std::optional<QString>& integrationId) const
{
    qint64 count = 0;
    for (const NotchAlert& alert : std::as_const(m_file.alerts)) {
        // The same test as in makeSnapshot, so without an id the count equals the snapshot's
        // unread.
        if (alert.read || m_file.readIDs.contains(alert.id))
            continue;
        if (integrationId && alert.integrationId != integrationId)
            continue;
        ++count;
    }
    return count;
}

void AlertInbox::setLastSeen(const QDateTime& date)
{
    m_file.lastSeenAt = ISO8601::format(date);
    scheduleSave();
}

void AlertInbox::reset()
{
    // Drops the cursor, connections, read marks and last-seen time along with the alerts.
    m_file = File {};
    scheduleSave();
}

void AlertInbox::flush()
{
    // Cancelled first, so the pending save does not write the record a second time.
    m_saveTask.cancel();
    write(m_file, m_url);
}

void AlertInbox::write(const File& file, const QString& url)
{
    saveFile(url, toJsonBytes(file.toJson(), QJsonDocument::Compact));
}

QHash<QString, qint64> AlertInbox::localReads() const
{
    QHash<QString, qint64> counts;
    for (const NotchAlert& alert : m_file.alerts) {
        // Once the feed itself reports an alert as read it no longer counts here; otherwise
        // makeSnapshot would subtract it from a server count that already leaves it out.
        if (!alert.read && alert.integrationId && m_file.readIDs.contains(alert.id))
            ++counts[*alert.integrationId];
    }
    return counts;
}

AlertSnapshot AlertInbox::makeSnapshot() const
{
    AlertSnapshot s;
    s.alerts.reserve(m_file.alerts.size());
    for (NotchAlert alert : m_file.alerts) {
        // Changes a copy only. localReads needs the stored flag as the feed sent it.
        alert.read = alert.read || m_file.readIDs.contains(alert.id);
        if (!alert.read)
            ++s.unread;
        s.alerts.append(std::move(alert));
    }
    // A server count of 5 with 2 local reads shows 3; a count of 1 with 2 local reads shows 0.
    const QHash<QString, qint64> local = localReads();
    s.connections.reserve(m_file.connections.size());
    for (AlertConnectionSummary summary : m_file.connections) {
        if (summary.integrationId) {
            if (const auto it = local.constFind(*summary.integrationId); it != local.cend())
                // The server's count is clamped first: a negative one would overflow the subtraction.
                summary.unread = std::max<qint64>(0, std::max<qint64>(0, summary.unread) - *it);
        }
        s.connections.append(std::move(summary));
    }
    s.cursor = m_file.cursor;
    s.hasMore = m_file.hasMore;
    return s;
}

void AlertInbox::apply(const AlertFeedPage& page, bool advance)
{
    // Stored alerts first, then the page's; a page item replaces the stored alert of its id.
    QList<NotchAlert> merged;
    merged.reserve(m_file.alerts.size() + page.items.size());
    QHash<QString, qsizetype> indexOf;
    const std::initializer_list<const QList<NotchAlert>*> sources { &m_file.alerts, &page.items };
    for (const QList<NotchAlert>* source : sources) {
        for (const NotchAlert& alert : *source) {
            const auto it = indexOf.constFind(alert.id);
            if (it != indexOf.cend()) {
                // Replaced in place, so the positions held in indexOf stay valid.
                merged[*it] = alert;
            } else {
                indexOf.insert(alert.id, merged.size());
                merged.append(alert);
            }
        }
    }

    // An unreadable time counts as now for the 30 days (kept) and as the distant past for the order
    // (last, so the first to go when the cap bites).
    struct Entry {
        std::optional<QDateTime> occurred;
        qsizetype index;
    };
    // The comparison below is strict: an alert exactly 30 days old is dropped.
    const QDateTime cutoff = m_clock.now().addSecs(-retentionSeconds);
    std::vector<Entry> kept;
    kept.reserve(size_t(merged.size()));
    for (qsizetype i = 0; i < merged.size(); ++i) {
        const auto occurred = merged[i].occurredDate();
        if (!occurred || *occurred > cutoff)
            kept.push_back({ occurred, i });
    }
    // Newest first, and before the cap, so the cap removes the oldest: of 230 alerts the last 30
    // go. Two undated alerts compare as equal, and the stable sort keeps their merged order.
    std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) {
        if (!a.occurred || !b.occurred)
            return a.occurred.has_value() && !b.occurred.has_value();
        return *a.occurred > *b.occurred;
    });
    if (qsizetype(kept.size()) > maximumAlerts)
        kept.resize(size_t(maximumAlerts));

    QList<NotchAlert> alerts;
    alerts.reserve(qsizetype(kept.size()));
    QSet<QString> readIDs;
    for (const Entry& entry : kept) {
        alerts.append(std::move(merged[entry.index]));
        // Only marks of surviving alerts are carried over, so the set cannot outgrow the alert
        // list. The id is read from the new list because the merged entry has been moved from.
        if (m_file.readIDs.contains(alerts.last().id))
            readIDs.insert(alerts.last().id);
    }
    m_file.alerts = std::move(alerts);
    m_file.readIDs = std::move(readIDs);

    // An empty list counts as no news and keeps the connections already known.
    if (!page.connections.isEmpty())
        m_file.connections = page.connections;
    m_file.hasMore = page.hasMore;
    // The maximum keeps the cursor from moving back when a page with a lower seq arrives late.
    if (advance)
        m_file.cursor = std::max(m_file.cursor, page.seq);
    scheduleSave();
}

} // namespace bl
