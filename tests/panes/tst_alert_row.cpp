/*
 * Checks how one alert becomes a row, first as plain geometry and text from AlertRow::layout and
 * AlertRow::actions, then as a live widget that is hovered, clicked and rendered. The layout tests
 * pass kNow in, so their expected times don't hang on the real clock. Calls records what a row
 * reports, which lets a test check the order of the callbacks as well as their number. The layout
 * and painting tests share coordinates, so moving the dot or the warning mark means changing both.
 */
#include "base/clock.h"
#include "panes/alerts/alert_row.h"
#include "panes/alerts/relative_time.h"
#include "panes/common/plain_buttons.h"
#include "platform/fonts.h"
#include "support/image_probe.h"
#include "tiles/theme.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace bl;

namespace {

// Five minutes after the occurredAt in makeAlert, both in UTC, which is where the expected "5m
// ago" comes from. Change one and the other has to follow.
const QDateTime kNow = QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC);

// Unread, with a body and an https link unless a test changes them. The link matters to the action
// tests: without it the alert loses its open action.
NotchAlert makeAlert(bool read = false, AlertSeverity severity = AlertSeverity::info)
{
    NotchAlert a;
    a.id = u"a1"_s;
    a.seq = 10;
    a.integrationId = u"int_stripe"_s;
    a.provider = u"stripe"_s;
    a.connectionLabel = u"Stripe"_s;
    a.typeId = u"payment_failed"_s;
    a.severity = severity;
    a.title = u"Payment failed"_s;
    a.body = u"A card was declined."_s;
    a.url = u"https://example.com/p/1"_s;
    a.occurredAt = u"2026-03-05T11:55:00Z"_s;
    a.read = read;
    return a;
}

// What the row's callbacks were told, in order.
struct Calls {
    QStringList made;
    // The lambdas hold a pointer to this Calls, so it has to outlive the row and stay where it is.
    // The tests declare it before the row, which destroys the row first. The four callbacks go by
    // position: hover, open, toggle read, mute.
    AlertRow::Callbacks callbacks()
    {
        return { [this](bool on) { made.append(on ? u"hover on"_s : u"hover off"_s); },
            [this] { made.append(u"open"_s); }, [this] { made.append(u"toggleRead"_s); },
            [this] { made.append(u"mute"_s); } };
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot with the _data suffix fills the table for its
// namesake, which then runs once per table row.
class TestAlertRow : public QObject {
    Q_OBJECT

private slots:
    void relativeTime_data()
    {
        // Values streamed into a table row must have exactly the column's type, hence the
        // qint64(...) around plain numbers.
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        QTest::newRow("seconds") << qint64(45) << u"45s ago"_s;
        QTest::newRow("just under a minute") << qint64(59) << u"59s ago"_s;
        QTest::newRow("a minute") << qint64(60) << u"1m ago"_s;
        // 359 seconds, one short of six minutes, still reads as 5m: the remainder is dropped.
        QTest::newRow("minutes round down") << qint64(5 * 60 + 59) << u"5m ago"_s;
        QTest::newRow("hours") << qint64(3 * 3600 + 10) << u"3h ago"_s;
        QTest::newRow("a day") << qint64(86400) << u"1d ago"_s;
        QTest::newRow("six days") << qint64(6 * 86400 + 3600) << u"6d ago"_s;
        QTest::newRow("a week") << qint64(7 * 86400) << u"1w ago"_s;
        // 27 / 7 is 3 with 6 days left over, so this late in the month the text still counts in
        // weeks.
        QTest::newRow("weeks before a month") << qint64(27 * 86400) << u"3w ago"_s;
        QTest::newRow("months") << qint64(70 * 86400) << u"2mo ago"_s;
        QTest::newRow("years") << qint64(800 * 86400) << u"2y ago"_s;
        // A negative age puts the alert 300 seconds after now, which changes the wording as well
        // as the number.
        QTest::newRow("ahead of now") << qint64(-300) << u"in 5m"_s;
    }
    void relativeTime()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, text);
        // The sign is turned here: 45 seconds ago becomes addSecs(-45), and the -300 row becomes
        // addSecs(300).
        QCOMPARE(narrowRelativeTime(kNow.addSecs(-secondsAgo), kNow), text);
    }

    void unreadWarningRowIsMarked()
    {
        const AlertRow::Layout l = AlertRow::layout(makeAlert(false, AlertSeverity::warning), false, 320, kNow);
        QCOMPARE(l.dot, QRectF(0, 7, 5, 5));
        QVERIFY(l.dotFilled);
        QCOMPARE(l.iconRect, QRectF(14, 2, 18, 18));
        // The mark spans 28 to 34 across and 16 to 22 down, so it hangs 2 over the icon's right
        // and bottom edges at 32 and 20. The painting test uses that overhang.
        QCOMPARE(l.warningMark, std::optional(QRectF(28, 16, 6, 6)));
        QCOMPARE(l.title.font.weight(), Fonts::qtWeight(FontWeight::semibold));
        QCOMPARE(l.title.rect.left(), 41.0);
        QCOMPARE(l.time.text, u"5m ago"_s);
        // The right edge follows from measured text, so it is held to the last unit before 320
        // instead of an exact figure.
        QVERIFY(l.time.rect.right() <= 320 && l.time.rect.right() > 319);
        QCOMPARE(l.detail.size(), 1);
        QCOMPARE(l.detail.first().text, u"A card was declined."_s);
        QVERIFY(l.actions.isEmpty());
    }

    void readInfoRowIsQuiet()
    {
        const NotchAlert alert = makeAlert(true);
        const AlertRow::Layout l = AlertRow::layout(alert, false, 320, kNow);
        QVERIFY(!l.dotFilled);
        QCOMPARE(l.dot.size(), QSizeF(5, 5)); // the space stays
        QVERIFY(!l.warningMark);
        QCOMPARE(l.title.font.weight(), Fonts::qtWeight(FontWeight::regular));
        // No way back to unread: a read alert offers no read action, in the group or the menu.
        QStringList symbols;
        for (const AlertRow::Action& action : AlertRow::actions(alert))
            symbols.append(action.symbol);
        QCOMPARE(symbols, (QStringList { u"bell.slash"_s, u"arrow.up.forward.square"_s }));
        // The same alert left unread gains the read action, and gains it in first place.
        QCOMPARE(AlertRow::actions(makeAlert(false)).first().symbol, u"envelope.open"_s);
        QCOMPARE(AlertRow::actions(makeAlert(false)).first().menuTitle, u"Mark as Read"_s);
    }

    void detailLine_data()
    {
        QTest::addColumn<std::optional<QString>>("body");
        QTest::addColumn<std::optional<qint64>>("amount");
        QTest::addColumn<std::optional<QString>>("currency");
        QTest::addColumn<QStringList>("lines");
        // A body that is set but empty counts as no body, so the amount takes the line. 250 comes
        // out as 2.5, counted in hundredths of a pound and without a trailing zero.
        QTest::newRow("empty body, an amount in pounds") << std::optional(QString()) << std::optional<qint64>(250)
                                                         << std::optional(u"GBP"_s) << QStringList { u"£2.5"_s };
        QTest::newRow("an amount without a currency")
            << std::optional<QString>() << std::optional<qint64>(250) << std::optional<QString>() << QStringList {};
        // 400 characters are too many for two lines at width 320. Where they break depends on the
        // font, so "2 lines" is a marker for the test below, not text the row shows.
        QTest::newRow("a long body stops at two lines")
            << std::optional(u"word "_s.repeated(80)) << std::optional<qint64>() << std::optional<QString>()
            << QStringList { u"2 lines"_s };
    }
    void detailLine()
    {
        QFETCH(std::optional<QString>, body);
        QFETCH(std::optional<qint64>, amount);
        QFETCH(std::optional<QString>, currency);
        QFETCH(QStringList, lines);
        NotchAlert alert = makeAlert();
        alert.body = body;
        alert.amount = amount;
        alert.currency = currency;
        const AlertRow::Layout l = AlertRow::layout(alert, false, 320, kNow);
        // The marker row checks only the number of lines and the closing ellipsis, then leaves
        // before the exact comparison.
        if (lines == QStringList { u"2 lines"_s }) {
            QCOMPARE(l.detail.size(), 2);
            QVERIFY(l.detail.last().text.endsWith(u"…"_s));
            return;
        }
        QStringList texts;
        for (const TextRun& run : l.detail)
            texts.append(run.text);
        QCOMPARE(texts, lines);
        if (lines.isEmpty()) // the title stands alone: the row is as tall as its icon
            QCOMPARE(l.height, 22.0);
    }

    void hoverTradesTheTimeForActions_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("tooltips");
        QTest::newRow("a https link") << u"https://example.com/x"_s
                                      << QStringList { u"Mark as read"_s, u"Stop telling me this"_s,
                                             u"Open in your browser"_s };
        QTest::newRow("a http link") << u"http://example.com/x"_s
                                     << QStringList { u"Mark as read"_s, u"Stop telling me this"_s };
        QTest::newRow("no link at all") << QString() << QStringList { u"Mark as read"_s, u"Stop telling me this"_s };
    }
    void hoverTradesTheTimeForActions()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, tooltips);
        NotchAlert alert = makeAlert();
        // The column is a plain QString, so an empty one stands for no link and is turned into an
        // unset url.
        alert.url = url.isEmpty() ? std::nullopt : std::optional(url);
        const AlertRow::Layout l = AlertRow::layout(alert, true, 320, kNow);
        QVERIFY(l.time.isEmpty());
        // Buttons are 20 wide with gaps of 2, flush with the right edge. Three take 3 * 20 + 2 * 2
        // = 64 and start at 256; two take 42 and start at 278.
        const double width = double(tooltips.size()) * 20 + double(tooltips.size() - 1) * 2;
        QCOMPARE(l.actions, QRectF(320 - width, 2, width, 20));

        ManualClock clock;
        Calls calls;
        AlertRow row(alert, true, calls.callbacks(), clock);
        row.resize(320, row.heightForWidth(320));
        QStringList shown;
        for (PlainSymbolButton* button : row.actionButtons())
            shown.append(button->toolTip());
        QCOMPARE(shown, tooltips);
        // The menu belongs to the caller here, so the unique_ptr deletes it.
        std::unique_ptr<QMenu> menu(row.makeContextMenu(nullptr));
        QCOMPARE(menu->actions().size(), tooltips.size());
        // Opening comes last when it is offered. An http link gets no such entry, which leaves
        // muting at the end.
        QCOMPARE(
            menu->actions().last()->text(), tooltips.size() == 3 ? u"Open in Browser"_s : u"Stop Telling Me This"_s);
    }

    void unparsableTimeShowsNoTime()
    {
        NotchAlert alert = makeAlert();
        alert.occurredAt = u"yesterday-ish"_s;
        const AlertRow::Layout l = AlertRow::layout(alert, false, 320, kNow);
        QVERIFY(l.time.isEmpty());
        // A time that can't be read costs the row its time text only; the title stays.
        QCOMPARE(l.title.text, alert.title);
    }

    void clicksReachTheirCallbacks()
    {
        ManualClock clock;
        Calls calls;
        NotchAlert alert = makeAlert();
        // An ftp link is not offered as an action, so the row has two buttons: toggle read, then
        // mute.
        alert.url = u"ftp://example.com"_s;
        AlertRow row(alert, false, calls.callbacks(), clock);
        row.resize(320, row.heightForWidth(320));
        row.show();

        // Entering only has to report the hover. The test then calls setHovered itself, as an
        // owner would, and the single "hover on" in the final list shows that setHovered doesn't
        // report again.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(&row, &enter);
        row.setHovered(true);
        QVERIFY(row.actionButtons().first()->isVisible());
        // Neither button click may also reach the row, or an extra "open" would turn up in the
        // list.
        QTest::mouseClick(row.actionButtons().at(0), Qt::LeftButton);
        QTest::mouseClick(row.actionButtons().at(1), Qt::LeftButton);
        QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(60, 8)); // the row opens even without a link
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&row, &leave);
        row.setHovered(false);
        QVERIFY(!row.actionButtons().first()->isVisible());

        std::unique_ptr<QMenu> menu(row.makeContextMenu(nullptr));
        for (QAction* action : menu->actions())
            action->trigger();
        // The second toggleRead and mute come from the menu. That toggleRead is still there shows
        // that the row leaves its alert unread until it is given another one.
        QCOMPARE(calls.made,
            (QStringList {
                u"hover on"_s, u"toggleRead"_s, u"mute"_s, u"open"_s, u"hover off"_s, u"toggleRead"_s, u"mute"_s }));
    }

    void paintsTheDotAndTheMark()
    {
        ManualClock clock;
        Calls calls;
        AlertRow row(makeAlert(false, AlertSeverity::warning), false, calls.callbacks(), clock);
        row.resize(320, row.heightForWidth(320));
        // Twice the pixels with a device pixel ratio of 2, so the row is drawn at double density
        // while its own coordinates stay valid.
        QImage image(row.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the widget's background, so pixels the row doesn't paint
        // stay transparent. The isTouched checks below depend on that.
        row.render(&image, {}, {}, QWidget::DrawChildren);
        // (2.5, 9.5) is the centre of the dot at (0, 7, 5, 5), and (31, 19) below is the centre of
        // the mark at (28, 16, 6, 6).
        QCOMPARE(QColor(test::pixelAt(image, QPointF(2.5, 9.5))).rgb(), NotchTheme::accent().rgb());
        QCOMPARE(QColor(test::pixelAt(image, QPointF(31, 19))).rgb(), NotchTheme::warning().rgb());

        row.setAlert(makeAlert(true));
        // Rendering draws over what is there, so without a fresh fill the old dot and mark would
        // still be found.
        image.fill(Qt::transparent);
        row.render(&image, {}, {}, QWidget::DrawChildren);
        QVERIFY(!test::isTouched(image, QPointF(2.5, 9.5)));
        // Lower than the mark's centre on purpose: (31, 19) lies on the icon, which is still
        // painted, while 21.5 is below the icon's edge at 20 and inside the old mark.
        QVERIFY(!test::isTouched(image, QPointF(31, 21.5)));
    }
};

// Q_OBJECT in a .cpp needs its generated moc code included after the class, or the test won't
// link.
QTEST_MAIN(TestAlertRow)
#include "tst_alert_row.moc"
