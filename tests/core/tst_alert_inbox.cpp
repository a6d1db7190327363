/*
 * Drives an alert inbox with a clock that is moved by hand and a file in a temporary folder, so no
 * test waits in real time. Pages built by the helpers go in through merge, apply or
 * applyOlderPage, read marks are set locally, and the results are checked in the returned
 * snapshots. Changes reach the disk only once the clock has passed the save delay or flush is
 * called, so tests that read the file do one of these first. Each run of a test has its own
 * Fixture and shares no state with the others.
 */
#include "core/logic/iso8601.h"
#include "core/stores/alert_inbox.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The clock starts here, and alert times are given as distances from it, so the ages in the tables
// are exact to the second.
const QDateTime noon(QDate(2025, 3, 4), QTime(12, 0), Qt::UTC);

// All alerts get seq 1, so the order seen in the results cannot come from it and has to come from
// occurredAt.
NotchAlert alertAt(const QString& id, const QDateTime& occurred, bool announce = true,
    std::optional<QString> integrationId = u"int-1"_s, bool read = false)
{
    NotchAlert a;
    a.id = id;
    a.seq = 1;
    a.integrationId = std::move(integrationId);
    a.provider = u"stripe"_s;
    a.connectionLabel = u"Acme"_s;
    a.typeId = u"payment_succeeded"_s;
    a.title = u"Payment of "_s + id;
    a.occurredAt = ISO8601::format(occurred);
    a.createdAt = a.occurredAt;
    a.read = read;
    a.alert = announce;
    return a;
}

// Connections, hasMore and the page's own unread count keep their defaults; a test that needs the
// first two sets them on the returned page.
AlertFeedPage pageOf(QList<NotchAlert> items, qint64 seq = 10, bool truncated = false)
{
    AlertFeedPage p;
    p.seq = seq;
    p.items = std::move(items);
    p.truncated = truncated;
    p.pollAfterSeconds = 60;
    return p;
}

AlertConnectionSummary summary(std::optional<QString> integrationId, qint64 unread, qint64 total)
{
    return { std::move(integrationId), u"stripe"_s, u"Acme"_s, unread, total };
}

// A missing file and an empty one both give empty bytes, so tests that care about the difference
// ask QFile::exists.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keeps the order of the list, so comparing the result checks sorting as well as membership.
QStringList ids(const QList<NotchAlert>& alerts)
{
    QStringList out;
    for (const NotchAlert& a : alerts)
        out.append(a.id);
    return out;
}

// The order of the members matters: path is made from dir, and inbox from path and clock.
// Destruction runs backwards, so the inbox goes before the clock and the folder it works with. The
// support subfolder is not created here, which leaves that to the inbox when it first saves.
struct Fixture {
    QTemporaryDir dir;
    ManualClock clock { noon };
    QString path = dir.filePath(u"support/alerts.json"_s);
    std::unique_ptr<AlertInbox> inbox = std::make_unique<AlertInbox>(path, clock);
    // The new inbox is built before the old one is destroyed, so survivesARestart lets the save
    // happen before it calls this.
    void reopen() { inbox = std::make_unique<AlertInbox>(path, clock); }
};

} // namespace

class TestAlertInbox : public QObject {
    Q_OBJECT
private slots:
    void startsEmptyAndWritesNothingUntilAChange()
    {
        Fixture f;
        QCOMPARE(f.inbox->cursor(), 0);
        QCOMPARE(f.inbox->snapshot(), AlertSnapshot {});
        // Far longer than the 500 ms save delay, so a write scheduled merely by opening the inbox
        // would have happened by now.
        f.clock.advance(5s);
        QVERIFY(!QFile::exists(f.path));
    }

    void readsTheFileStrictly_data()
    {
        // Holds just the keys an alert must have, so the file is accepted without integrationId,
        // body, amount, currency or url.
        const QByteArray alert = R"({"id":"a","seq":1,"provider":"p","connectionLabel":"L","typeId":"t",)"
                                 R"("severity":"info","title":"T","occurredAt":"2025-03-04T11:00:00.000Z",)"
                                 R"("createdAt":"2025-03-04T11:00:00.000Z","read":false,"alert":true})";
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qint64>("cursor"); // -1: rejected, the inbox starts empty
        QTest::addColumn<int>("alerts");
        // Repeated read ids and the unknown key x do no harm. The next row shows that a
        // schemaVersion other than 1 is accepted too, and that lastSeenAt may be missing as well
        // as null.
        QTest::newRow("complete") << (R"({"schemaVersion":1,"cursor":5,"lastSeenAt":null,"alerts":[)" + alert
            + R"(],"readIDs":["a","a"],"connections":[],"hasMore":true,"x":1})")
                                  << qint64(5) << 1;
        QTest::newRow("no lastSeenAt") << QByteArray(
            R"({"schemaVersion":3,"cursor":6,"alerts":[],"readIDs":[],"connections":[],"hasMore":false})")
                                       << qint64(6) << 0;
        // One missing or mistyped key rejects the whole file: the valid cursor of 5 is not kept,
        // and the inbox starts from zero.
        QTest::newRow("no hasMore") << QByteArray(R"({"schemaVersion":1,"cursor":5,"alerts":[],"readIDs":[],)"
                                                  R"("connections":[]})")
                                    << qint64(-1) << 0;
        QTest::newRow("cursor as text") << QByteArray(R"({"schemaVersion":1,"cursor":"5","alerts":[],"readIDs":[],)"
                                                      R"("connections":[],"hasMore":false})")
                                        << qint64(-1) << 0;
        QTest::newRow("alert without createdAt") << (R"({"schemaVersion":1,"cursor":5,"alerts":[)"
            + QByteArray(alert).replace(R"("createdAt":"2025-03-04T11:00:00.000Z",)", "")
            + R"(],"readIDs":[],"connections":[],"hasMore":false})")
                                                 << qint64(-1) << 0;
        QTest::newRow("not json") << QByteArray("{\"schemaVersion\":") << qint64(-1) << 0;
    }

    void readsTheFileStrictly()
    {
        QFETCH(QByteArray, file);
        QFETCH(qint64, cursor);
        QFETCH(int, alerts);
        Fixture f;
        // QFile does not create folders, and the inbox has not saved anything yet that would have
        // made this one.
        QDir().mkpath(f.dir.filePath(u"support"_s));
        QFile out(f.path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        // The fixture's first inbox was built before the file existed, so a second one is needed
        // to load it.
        f.reopen();
        const AlertSnapshot s = f.inbox->snapshot();
        // A rejected file is marked by -1 in the table but shows up as an empty inbox, whose
        // cursor is 0.
        QCOMPARE(s.cursor, std::max<qint64>(cursor, 0));
        QCOMPARE(s.alerts.size(), alerts);
        if (cursor < 0)
            QCOMPARE(s, AlertSnapshot {});
        // Loading writes nothing: a rejected file stays until the next save.
        f.clock.advance(5s);
        QCOMPARE(contents(f.path), file);
    }

    // An alert arrives when it is flagged for announcing, is less than 900 s old and happened
    // after the last-seen time. Both limits are strict. Up to three such alerts are handed out one
    // by one; four, or any number on a truncated page, give no list and set collapsed instead.
    void announcesOnlyRecentFewAlerts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("announce");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<int>("lastSeenSecondsAgo"); // -1: never seen
        QTest::addColumn<int>("arrived");
        QTest::addColumn<bool>("collapsed");
        QTest::newRow("three") << 3 << 60 << true << false << -1 << 3 << false;
        QTest::newRow("four collapse") << 4 << 60 << true << false << -1 << 0 << true;
        QTest::newRow("truncated collapses one") << 1 << 60 << true << true << -1 << 0 << true;
        // At 960 s both alerts are past the 900 s limit, so there is nothing new to collapse and
        // the truncated flag alone has no effect.
        QTest::newRow("truncated without news") << 2 << 960 << true << true << -1 << 0 << false;
        QTest::newRow("exactly 900 s") << 1 << 900 << true << false << -1 << 0 << false;
        QTest::newRow("899 s") << 1 << 899 << true << false << -1 << 1 << false;
        QTest::newRow("16 minutes") << 1 << 960 << true << false << -1 << 0 << false;
        QTest::newRow("not to announce") << 2 << 60 << false << false << -1 << 0 << false;
        // The alert and the last-seen time are both 120 s back, and a tie counts as seen. One
        // second later, in the next row, the alert arrives.
        QTest::newRow("exactly at last seen") << 1 << 120 << true << false << 120 << 0 << false;
        QTest::newRow("after last seen") << 1 << 119 << true << false << 120 << 1 << false;
        QTest::newRow("seen just now") << 1 << 300 << true << false << 0 << 0 << false;
        QTest::newRow("seen long ago") << 1 << 60 << true << false << 7200 << 1 << false;
    }

    void announcesOnlyRecentFewAlerts()
    {
        QFETCH(int, count);
        QFETCH(int, ageSeconds);
        QFETCH(bool, announce);
        QFETCH(bool, truncated);
        QFETCH(int, lastSeenSecondsAgo);
        QFETCH(int, arrived);
        QFETCH(bool, collapsed);
        Fixture f;
        // Has to be set before the merge, which decides there and then what arrives.
        if (lastSeenSecondsAgo >= 0)
            f.inbox->setLastSeen(noon.addSecs(-lastSeenSecondsAgo));
        QList<NotchAlert> items;
        for (int i = 0; i < count; ++i)
            items.append(alertAt(u"n%1"_s.arg(i), noon.addSecs(-ageSeconds), announce));
        const AlertMergeOutcome outcome = f.inbox->merge(pageOf(items, 10, truncated));
        QCOMPARE(outcome.arrived.size(), arrived);
        QCOMPARE(outcome.collapsed, collapsed);
        if (arrived > 0)
            QCOMPARE(outcome.arrived, items.first(arrived)); // page order, as delivered
        QCOMPARE(outcome.snapshot.alerts.size(), count); // announced or not, all are stored
        // pageOf leaves the page's unread count untouched, so this number comes from the stored
        // alerts.
        QCOMPARE(outcome.snapshot.unread, count);
    }

    void alertWithoutReadableTimeIsKeptLastAndNeverAnnounced()
    {
        Fixture f;
        NotchAlert odd = alertAt(u"odd"_s, noon);
        odd.occurredAt = u"yesterday"_s;
        // The odd alert is flagged for announcing, so only its unreadable time can hold it back;
        // the old one is not flagged.
        const AlertMergeOutcome outcome = f.inbox->merge(pageOf({ odd, alertAt(u"old"_s, noon.addDays(-20), false) }));
        QVERIFY(outcome.arrived.isEmpty());
        QVERIFY(!outcome.collapsed);
        QCOMPARE(ids(outcome.snapshot.alerts), (QStringList { u"old"_s, u"odd"_s }));

        // It is the first to go when the cap bites.
        QList<NotchAlert> many;
        // With the two alerts already stored this makes one more than the maximum, so exactly one
        // has to go. The new ones are about an hour old, which leaves the alert from 20 days ago
        // as the oldest with a readable time.
        for (int i = 0; i < AlertInbox::maximumAlerts - 1; ++i)
            many.append(alertAt(u"m%1"_s.arg(i), noon.addSecs(-3600 - i), false));
        const AlertSnapshot full = f.inbox->applyOlderPage(pageOf(many));
        QCOMPARE(full.alerts.size(), AlertInbox::maximumAlerts);
        QVERIFY(!ids(full.alerts).contains(u"odd"_s));
        QCOMPARE(full.alerts.last().id, u"old"_s);
    }

    void cursorOnlyMovesForwardThroughMerge()
    {
        Fixture f;
        const AlertFeedPage page = pageOf({ alertAt(u"a"_s, noon.addSecs(-60)) }, 10);
        QCOMPARE(f.inbox->merge(page).arrived.size(), 1);
        // The same page again brings no arrivals, because its alert is already stored.
        const AlertMergeOutcome again = f.inbox->merge(page);
        QVERIFY(again.arrived.isEmpty());
        QVERIFY(!again.collapsed);
        QCOMPARE(again.snapshot.cursor, 10);
        // A lower seq must not pull the cursor back from 10 to 4.
        QCOMPARE(f.inbox->merge(pageOf({}, 4)).snapshot.cursor, 10);
        // Older pages leave the cursor alone even when their seq is higher. Below, apply with true
        // as its second argument does take over the page's 12.
        QCOMPARE(f.inbox->applyOlderPage(pageOf({}, 50)).cursor, 10);
        QCOMPARE(f.inbox->cursor(), 10);
        f.inbox->apply(pageOf({}, 12), true);
        QCOMPARE(f.inbox->cursor(), 12);
    }

    void pageItemReplacesTheStoredAlertAndKeepsItsReadMark()
    {
        Fixture f;
        f.inbox->merge(pageOf({ alertAt(u"a"_s, noon.addSecs(-60)), alertAt(u"b"_s, noon.addSecs(-30)) }));
        // An id that is not stored is passed over without an error.
        f.inbox->markRead({ u"a"_s, u"not-here"_s });
        NotchAlert changed = alertAt(u"a"_s, noon.addSecs(-60));
        changed.title = u"Refunded"_s;
        // The page says a is unread, yet the local mark survives while the title is replaced. That
        // leaves b as the one unread alert, and being newer it is listed first.
        const AlertMergeOutcome outcome = f.inbox->merge(pageOf({ changed }, 11));
        QVERIFY(outcome.arrived.isEmpty());
        QCOMPARE(ids(outcome.snapshot.alerts), (QStringList { u"b"_s, u"a"_s }));
        QCOMPARE(outcome.snapshot.alerts.last().title, u"Refunded"_s);
        QVERIFY(outcome.snapshot.alerts.last().read);
        QCOMPARE(outcome.snapshot.unread, 1);
    }

    void keepsThirtyDaysAndTwoHundredAlerts()
    {
        Fixture f;
        const AlertSnapshot window = f.inbox->applyOlderPage(pageOf({
            alertAt(u"30d"_s, noon.addSecs(-AlertInbox::retentionSeconds)),
            alertAt(u"29d"_s, noon.addDays(-29)),
        }));
        QCOMPARE(ids(window.alerts), QStringList { u"29d"_s });

        QList<NotchAlert> items;
        QList<QString> all;
        // Alert i is i + 1 minutes old, so even the last is only 250 minutes back and well inside
        // the 30 days. What cuts the list is therefore the cap: a0 to a199 stay, and a200 onwards
        // go together with the 29-day-old alert.
        for (int i = 0; i < 250; ++i) {
            items.append(alertAt(u"a%1"_s.arg(i), noon.addSecs(-60 * (i + 1)), false));
            all.append(items.last().id);
        }
        const AlertSnapshot capped = f.inbox->applyOlderPage(pageOf(items));
        QCOMPARE(capped.alerts.size(), 200);
        QCOMPARE(capped.alerts.first().id, u"a0"_s);
        QCOMPARE(capped.alerts.last().id, u"a199"_s);

        // Read marks of alerts that left the inbox are dropped with them.
        f.inbox->markRead(all);
        QCOMPARE(f.inbox->unreadAlerts(std::nullopt), 0);
        // At 30 s old this is the newest alert, so it pushes out a199 and its read mark. Of the
        // 200 marks 199 remain, and the newcomer has none.
        f.inbox->apply(pageOf({ alertAt(u"a250"_s, noon.addSecs(-30), false) }), false);
        f.inbox->flush();
        const auto file = decodeOr(contents(f.path), AlertInbox::File {}, AlertInbox::File::fromJson);
        QCOMPARE(file.alerts.size(), 200);
        QCOMPARE(file.readIDs.size(), 199);
        QVERIFY(!file.readIDs.contains(u"a199"_s));
        QVERIFY(!file.readIDs.contains(u"a250"_s));
    }

    void emptyPageStillAgesOutAndTakesHasMore()
    {
        Fixture f;
        AlertFeedPage first = pageOf({ alertAt(u"a"_s, noon.addDays(-29)) });
        first.connections = { summary(u"int-1"_s, 1, 1) };
        f.inbox->merge(first);
        // Gets the first save out of the way, so the file that appears at the end must come from
        // the empty page.
        f.inbox->flush();
        // 29 days plus 48 hours makes 31, past the 30-day limit.
        f.clock.advance(48h);
        AlertFeedPage empty = pageOf({});
        empty.hasMore = true;
        const AlertSnapshot s = f.inbox->applyOlderPage(empty);
        QVERIFY(s.alerts.isEmpty());
        QVERIFY(s.hasMore);
        QCOMPARE(s.connections, QList { summary(u"int-1"_s, 1, 1) }); // an empty list keeps the stored one
        QVERIFY(QFile::remove(f.path));
        f.clock.advance(500ms);
        QVERIFY(QFile::exists(f.path));
    }

    void localReadsCorrectTheCounts()
    {
        Fixture f;
        AlertFeedPage page = pageOf({
            alertAt(u"a"_s, noon.addSecs(-10), false, u"int-1"_s),
            alertAt(u"b"_s, noon.addSecs(-20), false, u"int-1"_s),
            alertAt(u"c"_s, noon.addSecs(-30), false, u"int-2"_s),
            alertAt(u"d"_s, noon.addSecs(-40), false, std::nullopt),
            alertAt(u"e"_s, noon.addSecs(-50), false, u"int-2"_s, true),
        });
        // The backend counts int-2 as having no unread alerts at all.
        page.connections = { summary(u"int-1"_s, 2, 2), summary(u"int-2"_s, 0, 2), summary(std::nullopt, 1, 1) };
        f.inbox->merge(page);
        QCOMPARE(f.inbox->unreadAlerts(std::nullopt), 4);

        // Of the four unread alerts a and c are now read here, which leaves b and d. Connection
        // int-1 drops from 2 to 1, while int-2 was reported as 0 and stays there instead of going
        // to -1.
        f.inbox->markRead({ u"a"_s, u"c"_s, u"e"_s });
        AlertSnapshot s = f.inbox->snapshot();
        QCOMPARE(s.unread, 2);
        QCOMPARE(s.connections,
            (QList { summary(u"int-1"_s, 1, 2), summary(u"int-2"_s, 0, 2), summary(std::nullopt, 1, 1) }));
        // e is read at the backend already: it is not a local-only read.
        QCOMPARE(f.inbox->locallyReadCounts(), (QHash<QString, qint64> { { u"int-1"_s, 1 }, { u"int-2"_s, 1 } }));
        QCOMPARE(f.inbox->unreadAlerts(u"int-1"_s), 1);
        QCOMPARE(f.inbox->unreadAlerts(u"int-2"_s), 0);

        f.inbox->markAllRead(AlertScope::connection(u"int-1"_s));
        QCOMPARE(f.inbox->unreadAlerts(std::nullopt), 1); // d has no connection
        f.inbox->markAllRead(AlertScope::all());
        s = f.inbox->snapshot();
        QCOMPARE(s.unread, 0);
        // Stored alerts keep the backend's own flags: the marks are local.
        f.inbox->flush();
        const auto file = decodeOr(contents(f.path), AlertInbox::File {}, AlertInbox::File::fromJson);
        QCOMPARE(file.alerts.first().read, false);
        // The marks are a, c and e from the first call, b from the connection and d from the last
        // call. The mark on e is kept although its own flag already says read.
        QCOMPARE(file.readIDs.size(), 5);
    }

    void connectionCountNeverFallsBelowZero_data()
    {
        QTest::addColumn<qint64>("serverUnread");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("one of two read here") << qint64(2) << qint64(1);
        QTest::newRow("server already at zero") << qint64(0) << qint64(0);
        QTest::newRow("negative") << qint64(-3) << qint64(0);
        // Taking one from the lowest qint64 would overflow, so the count has to be limited without
        // doing that subtraction first. The highest value shows that large counts stay exact.
        QTest::newRow("lowest") << std::numeric_limits<qint64>::min() << qint64(0);
        QTest::newRow("highest") << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::max() - 1;
    }

    void connectionCountNeverFallsBelowZero()
    {
        QFETCH(qint64, serverUnread);
        QFETCH(qint64, expected);
        Fixture f;
        AlertFeedPage page = pageOf({ alertAt(u"a"_s, noon.addSecs(-10), false, u"int-1"_s) });
        page.connections = { summary(u"int-1"_s, serverUnread, 5) };
        f.inbox->merge(page);
        f.inbox->markRead({ u"a"_s });
        QCOMPARE(f.inbox->snapshot().connections, (QList { summary(u"int-1"_s, expected, 5) }));
    }

    void burstOfMarksGivesOneWrite()
    {
        Fixture f;
        f.inbox->merge(pageOf({ alertAt(u"a"_s, noon), alertAt(u"b"_s, noon), alertAt(u"c"_s, noon) }));
        f.inbox->markRead({ u"a"_s });
        f.clock.advance(200ms);
        f.inbox->markRead({ u"b"_s });
        f.clock.advance(200ms);
        f.inbox->markRead({ u"c"_s });
        // The marks fall at 0, 200 and 400 ms, and this reaches 899 ms. Each change restarts the
        // 500 ms delay, so the write is due at 900; counted from the first change it would have
        // happened at 500.
        f.clock.advance(499ms);
        QVERIFY(!QFile::exists(f.path));
        f.clock.advance(1ms);
        const auto file = decodeOr(contents(f.path), AlertInbox::File {}, AlertInbox::File::fromJson);
        QCOMPARE(file.readIDs, (QSet<QString> { u"a"_s, u"b"_s, u"c"_s }));
        // With the file removed, a second write left pending by the earlier marks would bring it
        // back.
        QVERIFY(QFile::remove(f.path));
        f.clock.advance(10s);
        QVERIFY(!QFile::exists(f.path));
    }

    void survivesARestart()
    {
        Fixture f;
        AlertFeedPage page = pageOf({ alertAt(u"a"_s, noon.addSecs(-60)), alertAt(u"b"_s, noon.addSecs(-120)) }, 42);
        page.connections = { summary(u"int-1"_s, 2, 2) };
        page.hasMore = true;
        f.inbox->merge(page);
        f.inbox->markRead({ u"b"_s });
        f.clock.advance(1s);
        // A last-seen time that was never set is left out of the file, not written as null.
        QVERIFY(!contents(f.path).contains("lastSeenAt"));
        QVERIFY(!contents(f.path).contains('\n')); // compact
        f.inbox->setLastSeen(noon);
        const AlertSnapshot before = f.inbox->snapshot();
        f.clock.advance(1s);

        f.reopen();
        QCOMPARE(f.inbox->snapshot(), before);
        // The last-seen time came back too: an alert from before it does not arrive.
        const AlertMergeOutcome late
            = f.inbox->merge(pageOf({ alertAt(u"c"_s, noon.addSecs(-5)), alertAt(u"d"_s, noon.addSecs(1)) }, 43));
        QCOMPARE(ids(late.arrived), QStringList { u"d"_s });
    }

    void refusedSaveIsLoggedAndRetriedByTheNextChange()
    {
        Fixture f;
        // A folder where the file should be: the rename over it is refused, even for root.
        QVERIFY(QDir().mkpath(f.path));
        // Must be registered before the warning is printed, and the test fails if the warning
        // never comes. The path is escaped because it goes into a regular expression.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(u"^could not save "_s + QRegularExpression::escape(f.path) + u" - \\S"_s));
        f.inbox->merge(pageOf({ alertAt(u"a"_s, noon.addSecs(-60)), alertAt(u"b"_s, noon.addSecs(-30)) }, 7));
        f.clock.advance(AlertInbox::saveDelay);
        QVERIFY(QFileInfo(f.path).isDir());
        // A failed save costs nothing in memory: the merged page is still there.
        QCOMPARE(f.inbox->cursor(), 7);

        QVERIFY(QDir(f.path).removeRecursively());
        // This change schedules the next save, which writes the whole state. The cursor and alerts
        // from the refused save therefore reach the disk along with the new mark.
        f.inbox->markRead({ u"a"_s });
        f.clock.advance(AlertInbox::saveDelay);
        const auto file = decodeOr(contents(f.path), AlertInbox::File {}, AlertInbox::File::fromJson);
        QCOMPARE(file.cursor, 7);
        QCOMPARE(ids(file.alerts), (QStringList { u"b"_s, u"a"_s }));
        QCOMPARE(file.readIDs, QSet<QString> { u"a"_s });
    }

    void resetEmptiesEverything()
    {
        Fixture f;
        f.inbox->merge(pageOf({ alertAt(u"a"_s, noon) }, 9));
        f.inbox->setLastSeen(noon);
        f.inbox->reset();
        QCOMPARE(f.inbox->snapshot(), AlertSnapshot {});
        f.clock.advance(500ms);
        // Stands in when the file is missing or cannot be decoded. Its cursor of -1 differs from
        // that of an empty file, so the comparison fails in that case; a default File as fallback
        // would hide it.
        AlertInbox::File unreadable;
        unreadable.cursor = -1;
        QCOMPARE(decodeOr(contents(f.path), unreadable, AlertInbox::File::fromJson), AlertInbox::File {});
    }
};

QTEST_GUILESS_MAIN(TestAlertInbox)
#include "tst_alert_inbox.moc"
