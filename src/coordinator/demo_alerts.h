#pragma once

#include "backend/connector_catalogue.h"
#include "core/records/alert.h"
#include "core/records/alert_settings.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace bl {

// The sample alerts, notification settings and connections of demo mode. Every time is relative
// to one reference instant; the owner computes it once and keeps it, so the data does not drift
// while the session runs.
namespace DemoAlerts {

    // The start of the day of `now` in `zone`, plus 39,600 s: 11:00 on most days, an hour off on a
    // day whose clocks change.
    QDateTime demoReferenceDate(const QDateTime& now, const QTimeZone& zone = QTimeZone::systemTimeZone());

    // The sample banner: a Stripe payment one minute before the reference.
    NotchAlert demoBannerAlert(const QDateTime& reference);

    // Seven alerts, newest first, the banner's alert the first of them; five unread.
    QList<NotchAlert> demoAlerts(const QDateTime& reference);

    // The counts of `demoAlerts` per connection.
    QList<AlertConnectionSummary> demoAlertConnections();

    QHash<QString, QString> demoProviderByIntegration();

    // The notification types of Stripe and Polar, by provider id.
    QHash<QString, QList<AlertDefinition>> demoAlertDefinitions();

    AlertSettings demoAlertSettings();

    // The connections the Connections pane lists in demo mode.
    QList<Integration> demoIntegrations();

} // namespace DemoAlerts

} // namespace bl
