/*
 * Checks the alert centre's pure functions: filtering, unread counts, grouping by day, empty
 * messages and connection labels. Most tests run against one hand-made snapshot() of four alerts
 * and three connection summaries, and ids() reduces results to strings that compare in order.
 * Nothing here needs a window or a server, so the program runs without a GUI.
 */
#include "panes/alerts/alert_centre_model.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace bl;
using namespace bl::AlertCentreModel;

namespace {

// The defaults describe an unread Stripe alert without a body, so a test names only what matters
// to it.
NotchAlert alert(const QString& id, const std::optional<QString>& integration, const QString& title,
    const std::optional<QString>& body = {}, const QString& label = u"Stripe"_s, bool read = false,
    const QString& at = u"2026-03-05T09:00:00Z"_s)
{
    NotchAlert a;
    a.id = id;
    a.integrationId = integration;
    a.provider = u"stripe"_s;
    a.connectionLabel = label;
    a.title = title;
    a.body = body;
    a.read = read;
    a.occurredAt = at;
    return a;
}

AlertSnapshot snapshot()
{
    // Alert 3 belongs to no connection and alert 4 is read, so 1, 2 and 3 make the unread total of
    // 3. The alerts' own labels differ from the summaries' on purpose ("Stripe" against "Shop
    // Stripe"), which shows which of the two a function uses.
    AlertSnapshot s;
    s.alerts = { alert(u"1"_s, u"int_a"_s, u"Payment failed"_s, u"Card declined"_s),
        alert(u"2"_s, u"int_b"_s, u"Build broke"_s, std::nullopt, u"Café repo"_s),
        alert(u"3"_s, std::nullopt, u"Orphan"_s, u"no connection"_s, u""_s),
        alert(u"4"_s, u"int_a"_s, u"Refund"_s, std::nullopt, u"Stripe"_s, true) };
    s.connections = { { u"int_a"_s, u"stripe"_s, u"Shop Stripe"_s, 1, 2 }, { u"int_b"_s, u"github"_s, u"Repo"_s, 1, 1 },
        { std::nullopt, u"unknown"_s, u""_s, 1, 1 } };
    s.unread = 3;
    return s;
}

// Keeps the order of the list, so comparing the result checks sorting as well as membership.
QStringList ids(const QList<NotchAlert>& alerts)
{
    QStringList out;
    for (const NotchAlert& a : alerts)
        out.append(a.id);
    return out;
}

} // namespace

class TestAlertCentreModel : public QObject {
    Q_OBJECT

private slots:
    void filtering_data()
    {
        QTest::addColumn<AlertSelection>("selection");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all") << AlertSelection::all() << u""_s << QStringList { u"1"_s, u"2"_s, u"3"_s, u"4"_s };
        QTest::newRow("one connection leaves out alerts of none")
            << AlertSelection::connection(u"int_a"_s) << u""_s << QStringList { u"1"_s, u"4"_s };
        QTest::newRow("blanks filter nothing")
            << AlertSelection::all() << u" \t "_s << QStringList { u"1"_s, u"2"_s, u"3"_s, u"4"_s };
        QTest::newRow("title, case aside") << AlertSelection::all() << u"  PAYMENT "_s << QStringList { u"1"_s };
        QTest::newRow("body when the title misses") << AlertSelection::all() << u"declined"_s << QStringList { u"1"_s };
        // The match is on the alert's own label, "Café repo"; the summary of that connection says
        // only "Repo".
        QTest::newRow("connection label") << AlertSelection::all() << u"café"_s << QStringList { u"2"_s };
        QTest::newRow("accents count") << AlertSelection::all() << u"cafe"_s << QStringList {};
        // Alert 2 has neither a body nor "no" in its title or label, so a missing body must not
        // act as a match.
        QTest::newRow("an absent body never matches")
            << AlertSelection::connection(u"int_b"_s) << u"no"_s << QStringList {};
        // Spaces and tabs at the ends are dropped, as the rows above show, but the newline stays
        // in the query and "Refund" does not contain it.
        QTest::newRow("line breaks are not trimmed") << AlertSelection::all() << u"Refund\n"_s << QStringList {};
        // Both "Payment failed" and "Refund" contain a d. So does "Build broke", which only the
        // selection keeps out.
        QTest::newRow("selection and query together")
            << AlertSelection::connection(u"int_a"_s) << u"D"_s << QStringList { u"1"_s, u"4"_s };
    }
    void filtering()
    {
        QFETCH(AlertSelection, selection);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QCOMPARE(ids(filteredAlerts(snapshot(), selection, query)), expected);
    }

    void unreadInScopeCountsTheSelection()
    {
        QCOMPARE(unreadInScope(snapshot(), AlertSelection::all()), 3);
        // int_a owns alerts 1 and 4, and 4 is read, which leaves 1. A connection the snapshot does
        // not know counts 0 rather than failing.
        QCOMPARE(unreadInScope(snapshot(), AlertSelection::connection(u"int_a"_s)), 1);
        QCOMPARE(unreadInScope(snapshot(), AlertSelection::connection(u"int_gone"_s)), 0);
    }

    void daysGroupInOrderOfFirstSight()
    {
        const QDateTime now = QDateTime(QDate(2026, 3, 5), QTime(15, 0)); // local
        // Times are built in local time and written as UTC, so the groups must follow the reader's
        // local day and the test holds in any time zone.
        const auto at
            = [](QDate day, int hour) { return QDateTime(day, QTime(hour, 0)).toUTC().toString(Qt::ISODate); };
        const QDate today = now.date();
        const QList<NotchAlert> alerts = {
            alert(u"t1"_s, u"i"_s, u"a"_s, {}, u"L"_s, false, at(today, 14)),
            alert(u"t2"_s, u"i"_s, u"a"_s, {}, u"L"_s, false, at(today, 0)),
            alert(u"bad1"_s, u"i"_s, u"a"_s, {}, u"L"_s, false, u"not a date"_s),
            alert(u"y1"_s, u"i"_s, u"a"_s, {}, u"L"_s, false, at(today.addDays(-1), 23)),
            alert(u"w1"_s, u"i"_s, u"a"_s, {}, u"L"_s, false, at(today.addDays(-6), 12)),
            alert(u"w2"_s, u"i"_s, u"a"_s, {}, u"L"_s, false, at(today.addDays(-7), 12)),
            alert(u"bad2"_s, u"i"_s, u"a"_s, {}, u"L"_s, false, u""_s),
        };
        const QList<DayGroup> groups = dayGroups(alerts, now);
        QStringList keys;
        QList<QStringList> members;
        for (const DayGroup& g : groups) {
            keys.append(g.key);
            members.append(ids(g.alerts));
        }
        // "Earlier" stands second because the first unreadable time is third in the input, before
        // yesterday's alert. The days six and seven back, 27 and 26 February, each get a date of
        // their own.
        QCOMPARE(keys,
            (QStringList { u"Today"_s, u"Earlier"_s, u"Yesterday"_s, QLocale().toString(today.addDays(-6), u"MMM d"_s),
                QLocale().toString(today.addDays(-7), u"MMM d"_s) }));
        // The last alert joins the "Earlier" group opened by bad1 instead of starting a second
        // one.
        QCOMPARE(members,
            (QList<QStringList> {
                { u"t1"_s, u"t2"_s }, { u"bad1"_s, u"bad2"_s }, { u"y1"_s }, { u"w1"_s }, { u"w2"_s } }));
    }

    void emptyMessages_data()
    {
        QTest::addColumn<AlertSelection>("selection");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("message");
        // The message quotes the query without its outer blanks.
        QTest::newRow("a search") << AlertSelection::all() << u" zebra "_s << u"Nothing matches “zebra”."_s;
        QTest::newRow("blanks use the selection's own")
            << AlertSelection::all() << u"  "_s
            << u"Nothing to report.\nFailed payments, unusual numbers and sync problems show up here."_s;
        // The name comes from the connection's summary, not from the label "Café repo" on its
        // alert.
        QTest::newRow("a known connection")
            << AlertSelection::connection(u"int_b"_s) << u""_s << u"Nothing from Repo yet."_s;
        QTest::newRow("a connection without a summary")
            << AlertSelection::connection(u"int_x"_s) << u""_s << u"Nothing from this connection yet."_s;
    }
    void emptyMessages()
    {
        QFETCH(AlertSelection, selection);
        QFETCH(QString, query);
        QFETCH(QString, message);
        QCOMPARE(emptyMessage(snapshot(), selection, query), message);
    }

    void aSummaryWithoutConnectionSelectsAll()
    {
        const AlertSnapshot s = snapshot();
        QCOMPARE(selectionOf(s.connections.at(0)), AlertSelection::connection(u"int_a"_s));
        // The third summary has no integration ID to select by, so choosing it means all alerts.
        QCOMPARE(selectionOf(s.connections.at(2)), AlertSelection::all());
        QCOMPARE(connectionLabel(s, u"int_a"_s), std::optional(u"Shop Stripe"_s));
        // An unknown connection gives no label at all, which leaves the wording of a fallback to
        // the caller.
        QCOMPARE(connectionLabel(s, u"int_x"_s), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestAlertCentreModel)
#include "tst_alert_centre_model.moc"
