/*
 * Builds the sample alerts, alert settings and connections of demo mode from values written out
 * here. Alert times are counted back from a reference instant that the caller obtains first and
 * passes in. The functions are tied together by text ids: an alert's integration id is "int_" plus
 * its provider, and the connection summaries, the provider map, the subscriptions and the
 * integrations repeat those ids. Subscriptions also name type ids found in the definitions, so an
 * id changed in one place must be changed in the others.
 */
#include "coordinator/demo_alerts.h"

#include "core/logic/iso8601.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace bl::DemoAlerts {

namespace {

    constexpr qint64 referenceSecondsAfterMidnight = 39'600;
    // Shared by an issue link, a connection summary and an integration label, so the three agree.
    const QString repository = u"brightledger/notch"_s;

    // "stripe" → "Stripe", as the feed labels a connection without a name of its own.
    QString capitalised(const QString& provider)
    {
        // first(1) needs at least one character, so an empty name is returned as it is.
        if (provider.isEmpty())
            return provider;
        return provider.first(1).toUpper() + provider.sliced(1);
    }

    // Holds what differs between the samples; alert() derives or fixes the rest. The pointers
    // refer to string literals, which live as long as the program, so nothing has to be freed.
    struct AlertRow {
        const char16_t* id;
        qint64 seq;
        const char16_t* provider;
        AlertSeverity severity;
        QString title;
        std::optional<QString> body;
        std::optional<qint64> amount;
        std::optional<QString> url;
        qint64 secondsBefore;
        bool read;
    };

    NotchAlert alert(const AlertRow& row, const QDateTime& reference)
    {
        const QString provider = QString::fromUtf16(row.provider);
        // A larger secondsBefore means an older alert. With the reference at 11:00:00, 60 gives
        // 10:59:00 and 14,400 gives 07:00:00. The same text is used for occurrence and creation.
        const QString time = ISO8601::format(reference.addSecs(-row.secondsBefore));
        NotchAlert a;
        a.id = QString::fromUtf16(row.id);
        a.seq = row.seq;
        a.integrationId = u"int_"_s + provider;
        a.provider = provider;
        a.connectionLabel = capitalised(provider);
        a.typeId = u"payment_received"_s;
        a.severity = row.severity;
        a.title = row.title;
        a.body = row.body;
        a.amount = row.amount;
        // A currency is set only beside an amount; an alert without a figure carries neither.
        if (row.amount)
            a.currency = u"USD"_s;
        a.url = row.url;
        a.occurredAt = time;
        a.createdAt = time;
        a.read = row.read;
        a.alert = true;
        return a;
    }

    AlertDefinition definition(const QString& id, const QString& kind, const QString& label, const QString& shortLabel,
        AlertSeverity severity, const QString& methodology, bool defaultEnabled, qint64 minInterval)
    {
        return AlertDefinition { id, kind, label, shortLabel, severity, methodology, defaultEnabled, true,
            minInterval };
    }

    // The empty value and the nullopt are the same for each sample subscription, so only the
    // varying fields are parameters.
    AlertSubscription subscription(
        const QString& id, const QString& integration, const QString& type, bool enabled, qint64 minInterval)
    {
        return AlertSubscription { id, integration, type, enabled, {}, std::nullopt, minInterval };
    }

} // namespace

QDateTime demoReferenceDate(const QDateTime& now, const QTimeZone& zone)
{
    // The day is the one in `zone`, not in UTC. At 23:30 UTC on 1 May a zone two hours ahead
    // already has 2 May, so the result is 11:00 there, or 09:00 UTC on 2 May. Before 11:00 local
    // time the result lies later than `now`. startOfDay also copes with days that have no
    // midnight, and addSecs counts elapsed seconds, hence the shift when clocks change.
    const QDate day = now.toTimeZone(zone).date();
    return day.startOfDay(zone).addSecs(referenceSecondsAfterMidnight).toUTC();
}

NotchAlert demoBannerAlert(const QDateTime& reference)
{
    return alert({ u"sample_banner", 412, u"stripe", AlertSeverity::success, u"Payment received"_s,
                     u"Amara Lindqvist · Pro · yearly"_s, 9'900,
                     u"https://dashboard.stripe.com/payments/pi_3PdemoAmaraLindqvist"_s, 60, false },
        reference);
}

QList<NotchAlert> demoAlerts(const QDateTime& reference)
{
    // Uses the banner's own builder, so the banner and the first row of the list share id,
    // sequence number and time.
    QList<NotchAlert> alerts { demoBannerAlert(reference) };
    // Nothing sorts these rows, so they must be written newest first: seq falls from 411 to 406
    // while secondsBefore rises. 90,000 s is 25 hours, which puts s5 on the day before the
    // reference, and 540,000 s puts s7 six days and six hours back.
    const AlertRow rows[] = {
        { u"s2", 411, u"stripe", AlertSeverity::info, u"MRR crossed $10,000"_s, std::nullopt, std::nullopt,
            std::nullopt, 5'700, false },
        { u"s3", 410, u"github", AlertSeverity::success, u"Issue opened"_s,
            u"Crash when the notch is dragged to a second display while a widget is mid-refresh"_s, std::nullopt,
            u"https://github.com/%1/issues/214"_s.arg(repository), 14'400, false },
        { u"s4", 409, u"stripe", AlertSeverity::success, u"Payment received"_s, u"jonas.weber@fieldnotes.example"_s,
            5'000, u"https://dashboard.stripe.com/payments/pi_3PdemoJonasWeber"_s, 24'000, false },
        { u"s5", 408, u"polar", AlertSeverity::success, u"Payment received"_s, u"Noor · Team seat"_s, 2'900,
            std::nullopt, 90'000, false },
        { u"s6", 407, u"stripe", AlertSeverity::warning, u"Stripe needs reconnecting"_s,
            u"The credentials were rejected. Reconnect to start the numbers again."_s, std::nullopt, std::nullopt,
            96'000, true },
        { u"s7", 406, u"github", AlertSeverity::success, u"Pull request opened"_s,
            u"Sweep every metric against every range it offers"_s, std::nullopt, std::nullopt, 540'000, true },
    };
    for (const AlertRow& row : rows)
        alerts.append(alert(row, reference));
    return alerts;
}

// The counts are written by hand, unread before total, and must follow the rows of demoAlerts.
// Stripe has the banner, s2, s4 and s6, of which s6 is read: 3 and 4. GitHub has s3 and the read
// s7: 1 and 2.
QList<AlertConnectionSummary> demoAlertConnections()
{
    return {
        { u"int_stripe"_s, u"stripe"_s, u"Acme Inc"_s, 3, 4 },
        { u"int_github"_s, u"github"_s, repository, 1, 2 },
        { u"int_polar"_s, u"polar"_s, u"Polar"_s, 1, 1 },
    };
}

QHash<QString, QString> demoProviderByIntegration()
{
    return {
        { u"int_stripe"_s, u"stripe"_s },
        { u"int_github"_s, u"github"_s },
        { u"int_polar"_s, u"polar"_s },
    };
}

// GitHub has no entry, so a lookup by that provider finds nothing although it has sample alerts.
QHash<QString, QList<AlertDefinition>> demoAlertDefinitions()
{
    const QString event = u"event"_s;
    const QString newPayment = u"New payment"_s;
    const QList<std::pair<QString, QList<AlertDefinition>>> providers {
        { u"stripe"_s,
            {
                definition(u"payment_failed"_s, event, u"Failed payment"_s, u"Failed payment"_s, AlertSeverity::warning,
                    u"A charge Stripe declined, with the reason it gave. A charge that fails and is then retried "
                    "successfully still arrives once, when it fails."_s,
                    true, 60),
                definition(u"payment_received"_s, event, newPayment, newPayment, AlertSeverity::success,
                    u"A charge that succeeded. One that fails and is later retried successfully arrives once, when "
                    "it succeeds."_s,
                    false, 60),
                definition(u"refund_issued"_s, event, u"Refund issued"_s, u"Refund"_s, AlertSeverity::info,
                    u"A charge refunded in full or in part. The amount shown is what was refunded, not what was "
                    "originally charged."_s,
                    false, 60),
                definition(u"metric_threshold_crossed"_s, u"threshold"_s, u"MRR crosses a figure"_s, u"Threshold"_s,
                    AlertSeverity::info,
                    u"Checked against the same monthly recurring revenue figure the tile shows, so it can be "
                    "announced on a reading up to fifteen minutes old."_s,
                    false, 3600),
            } },
        { u"polar"_s,
            {
                definition(u"payment_received"_s, event, newPayment, newPayment, AlertSeverity::success,
                    u"An order that completed. Refunds are not announced here."_s, false, 60),
            } },
    };
    // insert replaces an existing value, so a provider listed twice would keep only its later
    // list.
    QHash<QString, QList<AlertDefinition>> byProvider;
    for (const auto& [provider, definitions] : providers)
        byProvider.insert(provider, definitions);
    return byProvider;
}

AlertSettings demoAlertSettings()
{
    AlertSettings settings;
    settings.revision = 1;
    settings.enabled = true;
    // As minutes of the day, 1,320 is 22 × 60 and 480 is 8 × 60: the quiet span runs from 22:00 to
    // 08:00. Its start is greater than its end because it crosses midnight.
    settings.quietFromMinute = 1320;
    settings.quietToMinute = 480;
    // The last number repeats the minimum interval of the matching definition. The enabled flag
    // may differ from the default: Stripe's payment_received is off by default but on here.
    settings.subscriptions = {
        subscription(u"nsub_1"_s, u"int_stripe"_s, u"payment_failed"_s, true, 60),
        subscription(u"nsub_2"_s, u"int_stripe"_s, u"payment_received"_s, true, 60),
        subscription(u"nsub_3"_s, u"int_stripe"_s, u"refund_issued"_s, false, 60),
        subscription(u"nsub_4"_s, u"int_stripe"_s, u"metric_threshold_crossed"_s, false, 3600),
        subscription(u"nsub_5"_s, u"int_polar"_s, u"payment_received"_s, false, 60),
    };
    return settings;
}

// Ids and labels match demoAlertConnections. The creation times are fixed texts and do not move
// with the reference instant. In each connection the enabled metrics are a subset of the available
// ones.
QList<Integration> demoIntegrations()
{
    Integration stripe;
    stripe.id = u"int_stripe"_s;
    stripe.provider = u"stripe"_s;
    stripe.label = u"Acme Inc"_s;
    stripe.status = u"ok"_s;
    stripe.credentialHint = u"rk_live_…4f2a"_s;
    stripe.accountLabel = u"acct_1Nx · Acme Inc"_s;
    stripe.accountCurrency = u"USD"_s;
    stripe.enabledMetrics = { u"mrr"_s, u"revenue"_s };
    stripe.availableMetrics = { u"mrr"_s, u"revenue"_s, u"recent_payments"_s };
    stripe.createdAt = u"2026-09-01T12:00:00.000Z"_s;

    Integration github;
    github.id = u"int_github"_s;
    github.provider = u"github"_s;
    github.label = repository;
    github.status = u"ok"_s;
    github.credentialHint = u"ghp_…9c1e"_s;
    github.accountLabel = u"@brightledger"_s;
    github.enabledMetrics = { u"stars"_s };
    github.availableMetrics = { u"stars"_s, u"open_issues"_s };
    github.createdAt = u"2026-09-04T12:00:00.000Z"_s;

    // The one connection in a failed state; status and last error code carry the same value and
    // should change together.
    Integration polar;
    polar.id = u"int_polar"_s;
    polar.provider = u"polar"_s;
    polar.label = u"Polar"_s;
    polar.status = u"auth_failed"_s;
    polar.credentialHint = u"polar_oat_…b7d3"_s;
    polar.accountCurrency = u"USD"_s;
    polar.enabledMetrics = { u"revenue"_s };
    polar.availableMetrics = { u"revenue"_s, u"recent_payments"_s };
    polar.lastErrorCode = u"auth_failed"_s;
    polar.createdAt = u"2026-09-08T12:00:00.000Z"_s;

    return { stripe, github, polar };
}

} // namespace bl::DemoAlerts
