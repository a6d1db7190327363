#pragma once

#include "core/records/alert.h"
#include "core/stores/alert_inbox.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace bl {

// What the alert centre's sidebar has selected: every alert, or one connection's.
struct AlertSelection {
    std::optional<QString> integrationId; // absent: all

    static AlertSelection all() { return {}; }
    static AlertSelection connection(QString id) { return { std::move(id) }; }
    bool isAll() const { return !integrationId; }
    bool operator==(const AlertSelection&) const = default;
};

// The alert centre's readings of a snapshot; each is recomputed at every redraw.
namespace AlertCentreModel {

    // One day section of the list.
    struct DayGroup {
        QString key; // "Today", "Yesterday", "Earlier" or a short date
        QList<NotchAlert> alerts;
        bool operator==(const DayGroup&) const = default;
    };

    // The search text without blanks (spaces and tabs, not line breaks) at either end.
    QString trimmedQuery(const QString& query);
    // The snapshot's alerts, in order, of the selection and matching the trimmed query in the title,
    // the body or the connection label, case aside.
    QList<NotchAlert> filteredAlerts(
        const AlertSnapshot& snapshot, const AlertSelection& selection, const QString& query);
    // The unread alerts behind "Mark all read".
    qint64 unreadInScope(const AlertSnapshot& snapshot, const AlertSelection& selection);
    // Alerts by local day, groups in the order their keys first appear; an unreadable time is "Earlier".
    QList<DayGroup> dayGroups(const QList<NotchAlert>& alerts, const QDateTime& now);
    QString emptyMessage(const AlertSnapshot& snapshot, const AlertSelection& selection, const QString& query);
    // What a sidebar row of this summary selects: its connection, or all without one.
    AlertSelection selectionOf(const AlertConnectionSummary& summary);
    // The label of the connection's first summary; nothing when the snapshot has none.
    std::optional<QString> connectionLabel(const AlertSnapshot& snapshot, const QString& integrationId);

} // namespace AlertCentreModel

} // namespace bl
