/*
 * Pins down the sample alerts, connections, definitions, settings and integrations that DemoAlerts
 * returns. Time enters by one route: a current instant and a time zone give a reference instant,
 * and alerts are dated by counting back from it, so the tests pass a fixed reference and compare
 * exact timestamps. Several checks compare two of the producers with each other, so a change to
 * one sample list can require the matching change in another.
 */
#include "coordinator/demo_alerts.h"

#include "core/logic/iso8601.h"

#include <QTimeZone>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Qt::UTC makes each value a definite instant, whatever zone the test machine runs in.
QDateTime utc(int year, int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

} // namespace

class TestDemoAlerts : public QObject {
    Q_OBJECT

    const QDateTime m_reference = utc(2025, 6, 10, 11);

private slots:
    // The reference is 39,600 elapsed seconds after local midnight, not the wall-clock time 11:00;
    // the two differ on days when the clocks change. On 30 March Berlin's midnight is 23:00 UTC
    // the day before, which gives 10:00 UTC. On 2 November New York's midnight is 04:00 UTC, which
    // gives 15:00 UTC.
    void referenceIsElevenHoursIntoTheDay_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("reference");

        QTest::newRow("UTC afternoon") << QByteArray("UTC") << utc(2025, 6, 10, 15, 30) << utc(2025, 6, 10, 11);
        // 10 June starts in Berlin at 22:00 UTC on 9 June, and eleven hours later is 09:00 UTC. A
        // result of 11:00 UTC would mean the zone had been ignored.
        QTest::newRow("Berlin summer") << QByteArray("Europe/Berlin") << utc(2025, 6, 10, 15) << utc(2025, 6, 10, 9);
        // Clocks go forward at 02:00: 39,600 s after midnight is 12:00 on the wall clock.
        QTest::newRow("Berlin spring forward")
            << QByteArray("Europe/Berlin") << utc(2025, 3, 30, 12) << utc(2025, 3, 30, 10);
        // Clocks go back: 10:00 on the wall clock.
        QTest::newRow("New York fall back")
            << QByteArray("America/New_York") << utc(2025, 11, 2, 18) << utc(2025, 11, 2, 15);
        // Just after local midnight the reference lies ahead of now.
        QTest::newRow("Berlin after midnight")
            << QByteArray("Europe/Berlin") << utc(2025, 6, 10, 22, 30) << utc(2025, 6, 11, 9);
    }

    void referenceIsElevenHoursIntoTheDay()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, now);
        // An id missing from the system's time zone data yields an invalid QTimeZone. The check
        // stops the row there and prints the id.
        const QTimeZone timeZone(zone);
        QVERIFY2(timeZone.isValid(), zone.constData());
        QTEST(DemoAlerts::demoReferenceDate(now, timeZone), "reference");
    }

    void bannerAlertIsAStripePaymentAMinuteBefore()
    {
        const NotchAlert banner = DemoAlerts::demoBannerAlert(m_reference);
        QCOMPARE(banner.id, u"sample_banner"_s);
        QCOMPARE(banner.seq, qint64(412));
        QCOMPARE(banner.integrationId, std::optional(u"int_stripe"_s));
        QCOMPARE(banner.provider, u"stripe"_s);
        QCOMPARE(banner.connectionLabel, u"Stripe"_s);
        QCOMPARE(banner.typeId, u"payment_received"_s);
        QCOMPARE(banner.severity, AlertSeverity::success);
        QCOMPARE(banner.title, u"Payment received"_s);
        // The suffix is 15 characters long, so a size above 15 demands some text before it without
        // fixing what that text is. The optional is tested first because it must hold a value
        // before it is dereferenced.
        QVERIFY(banner.body && banner.body->endsWith(u" · Pro · yearly"_s) && banner.body->size() > 15);
        QCOMPARE(banner.amount, std::optional<qint64>(9900));
        QCOMPARE(banner.currency, std::optional(u"USD"_s));
        QVERIFY(banner.linkURL());
        QCOMPARE(banner.occurredAt, u"2025-06-10T10:59:00.000Z"_s);
        QCOMPARE(banner.createdAt, banner.occurredAt);
        QVERIFY(!banner.read && banner.alert);
    }

    void alertsAreSevenNewestFirst()
    {
        const QList<NotchAlert> alerts = DemoAlerts::demoAlerts(m_reference);
        QCOMPARE(alerts.size(), 7);
        QCOMPARE(alerts.first(), DemoAlerts::demoBannerAlert(m_reference));

        struct Row {
            QString id;
            qint64 seq;
            QString provider;
            AlertSeverity severity;
            QString title;
            std::optional<qint64> amount;
            bool hasURL;
            // Age relative to the reference. For example 24,000 s is 6 h 40 min and gives 04:20
            // UTC, while 90,000 s is 25 h and falls on the previous day at 10:00. Ages grow down
            // the list while seq falls by one per row, so both orders agree.
            qint64 secondsBefore;
            bool read;
        };
        const QList<Row> rows {
            { u"sample_banner"_s, 412, u"stripe"_s, AlertSeverity::success, u"Payment received"_s, 9900, true, 60,
                false },
            { u"s2"_s, 411, u"stripe"_s, AlertSeverity::info, u"MRR crossed $10,000"_s, {}, false, 5700, false },
            { u"s3"_s, 410, u"github"_s, AlertSeverity::success, u"Issue opened"_s, {}, true, 14'400, false },
            { u"s4"_s, 409, u"stripe"_s, AlertSeverity::success, u"Payment received"_s, 5000, true, 24'000, false },
            { u"s5"_s, 408, u"polar"_s, AlertSeverity::success, u"Payment received"_s, 2900, false, 90'000, false },
            { u"s6"_s, 407, u"stripe"_s, AlertSeverity::warning, u"Stripe needs reconnecting"_s, {}, false, 96'000,
                true },
            { u"s7"_s, 406, u"github"_s, AlertSeverity::success, u"Pull request opened"_s, {}, false, 540'000, true },
        };
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const NotchAlert& a = alerts[i];
            const Row& r = rows[i];
            QCOMPARE(a.id, r.id);
            QCOMPARE(a.seq, r.seq);
            QCOMPARE(a.provider, r.provider);
            QCOMPARE(a.integrationId, std::optional(u"int_"_s + r.provider));
            // Only the first letter is raised, so github becomes Github. first(1) and sliced(1)
            // need a provider of at least one character.
            QCOMPARE(a.connectionLabel, r.provider.first(1).toUpper() + r.provider.sliced(1));
            QCOMPARE(a.severity, r.severity);
            QCOMPARE(a.title, r.title);
            QCOMPARE(a.amount, r.amount);
            QCOMPARE(a.currency, r.amount ? std::optional(u"USD"_s) : std::nullopt);
            QCOMPARE(a.url.has_value(), r.hasURL);
            QCOMPARE(a.occurredAt, ISO8601::format(m_reference.addSecs(-r.secondsBefore)));
            QCOMPARE(a.createdAt, a.occurredAt);
            QCOMPARE(a.read, r.read);
            QCOMPARE(a.typeId, u"payment_received"_s);
            QVERIFY(a.alert);
        }
        QCOMPARE(alerts[2].body,
            std::optional(u"Crash when the notch is dragged to a second display while a widget is mid-refresh"_s));
        QVERIFY(alerts[3].body && alerts[3].body->contains(u'@'));
        QVERIFY(alerts[4].body && alerts[4].body->endsWith(u" · Team seat"_s));
        QCOMPARE(
            alerts[5].body, std::optional(u"The credentials were rejected. Reconnect to start the numbers again."_s));
        QCOMPARE(alerts[6].body, std::optional(u"Sweep every metric against every range it offers"_s));
    }

    // Recounts the alerts for each connection instead of listing numbers. For the seven samples
    // that gives Stripe 3 unread of 4, GitHub 1 of 2 and Polar 1 of 1, so adding an alert or
    // flipping its read flag also means updating the summary.
    void connectionCountsAgreeWithTheAlerts()
    {
        const QList<NotchAlert> alerts = DemoAlerts::demoAlerts(m_reference);
        const QList<AlertConnectionSummary> connections = DemoAlerts::demoAlertConnections();
        const QHash<QString, QString> providers = DemoAlerts::demoProviderByIntegration();
        QCOMPARE(connections.size(), 3);
        QCOMPARE(providers.size(), 3);
        for (const AlertConnectionSummary& c : connections) {
            qint64 unread = 0;
            qint64 total = 0;
            for (const NotchAlert& a : alerts) {
                if (a.integrationId != c.integrationId)
                    continue;
                ++total;
                unread += a.read ? 0 : 1;
            }
            QCOMPARE(c.unread, unread);
            QCOMPARE(c.total, total);
            // The id is dereferenced, so each summary must carry one. A key absent from the hash
            // yields an empty string, which does not match a named provider.
            QCOMPARE(providers.value(*c.integrationId), c.provider);
        }
        QCOMPARE(connections[0].label, u"Acme Inc"_s);
        QVERIFY(connections[1].label.count(u'/') == 1);
        QCOMPARE(connections[2].label, u"Polar"_s);
    }

    void definitionsAndSettings()
    {
        const auto definitions = DemoAlerts::demoAlertDefinitions();
        QCOMPARE(definitions.size(), 2);
        // A missing key gives an empty list, and the comparison of ids then fails before stripe[0]
        // is reached. That comparison also fixes the order on which the indexes below depend.
        const QList<AlertDefinition> stripe = definitions.value(u"stripe"_s);
        QStringList ids;
        for (const AlertDefinition& d : stripe)
            ids << d.id;
        QCOMPARE(ids,
            (QStringList {
                u"payment_failed"_s, u"payment_received"_s, u"refund_issued"_s, u"metric_threshold_crossed"_s }));
        QCOMPARE(stripe[0],
            (AlertDefinition { u"payment_failed"_s, u"event"_s, u"Failed payment"_s, u"Failed payment"_s,
                AlertSeverity::warning,
                u"A charge Stripe declined, with the reason it gave. A charge that fails and is then retried "
                "successfully still arrives once, when it fails."_s,
                true, true, 60 }));
        QCOMPARE(stripe[2].shortLabel, u"Refund"_s);
        QCOMPARE(stripe[3].kind, u"threshold"_s);
        QCOMPARE(stripe[3].minIntervalSeconds, qint64(3600));
        QCOMPARE(definitions.value(u"polar"_s),
            (QList<AlertDefinition> {
                { u"payment_received"_s, u"event"_s, u"New payment"_s, u"New payment"_s, AlertSeverity::success,
                    u"An order that completed. Refunds are not announced here."_s, false, true, 60 } }));

        const AlertSettings settings = DemoAlerts::demoAlertSettings();
        QCOMPARE(settings.revision, qint64(1));
        QVERIFY(settings.enabled);
        // Counted in minutes from midnight, 1320 is 22:00 and 480 is 08:00. The start is greater
        // than the end, so the quiet period runs across midnight.
        QCOMPARE(settings.quietFromMinute, std::optional<qint64>(1320));
        QCOMPARE(settings.quietToMinute, std::optional<qint64>(480));
        QCOMPARE(settings.subscriptions.size(), 5);
        QCOMPARE(settings.subscriptions[1],
            (AlertSubscription { u"nsub_2"_s, u"int_stripe"_s, u"payment_received"_s, true, {}, {}, 60 }));
        QCOMPARE(settings.subscriptions[3],
            (AlertSubscription { u"nsub_4"_s, u"int_stripe"_s, u"metric_threshold_crossed"_s, false, {}, {}, 3600 }));
        QCOMPARE(settings.subscriptions[4],
            (AlertSubscription { u"nsub_5"_s, u"int_polar"_s, u"payment_received"_s, false, {}, {}, 60 }));
    }

    void integrations()
    {
        const QList<Integration> list = DemoAlerts::demoIntegrations();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].id, u"int_stripe"_s);
        QCOMPARE(list[0].accountLabel, std::optional(u"acct_1Nx · Acme Inc"_s));
        QCOMPARE(list[0].enabledMetrics, (QList<QString> { u"mrr"_s, u"revenue"_s }));
        // The expected label is taken from the connection list, so both lists must name this
        // connection alike and hold it at the same position.
        QCOMPARE(list[1].label, DemoAlerts::demoAlertConnections()[1].label);
        QVERIFY(list[1].accountLabel && !list[1].accountCurrency);
        QCOMPARE(list[1].availableMetrics, (QList<QString> { u"stars"_s, u"open_issues"_s }));
        QCOMPARE(list[2].status, u"auth_failed"_s);
        QCOMPARE(list[2].lastErrorCode, std::optional(u"auth_failed"_s));
        QVERIFY(!list[2].accountLabel);
        QCOMPARE(list[2].createdAt, u"2026-09-08T12:00:00.000Z"_s);
        for (const Integration& i : list) {
            // Looks for the single ellipsis character, so a hint written with three full stops
            // fails.
            QVERIFY(i.credentialHint.contains(u'…'));
            QVERIFY(!i.lastSyncedAt && !i.lastErrorAt);
        }
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDemoAlerts)
#include "tst_demo_alerts.moc"
