/*
 * Drives a NotchViewModel through its setters and checks two things: what a fresh model reports,
 * and how often each changed signal fires. Most tests go through notificationsFor, which writes
 * two values in a row and returns the signal count for each write, so (1, 0) means a change
 * followed by a repeat. Within a test function, writes accumulate on one model, so the first count
 * depends on what earlier steps left there. The spinner tests also set an environment variable,
 * which must be in place before the model is built.
 */
#include "notch/model/notch_view_model.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// The notch is centred on the screen: 860 plus half of 200 is 960, half of 1920. Repeated calls
// return equal values, so a test can rebuild the geometry a model was constructed with instead of
// keeping a copy.
NotchGeometry someGeometry()
{
    NotchGeometry g;
    g.screenNumber = 3;
    g.notchRect = QRectF(860, 0, 200, 32);
    g.screenFrame = QRectF(0, 0, 1920, 1080);
    g.menuBarHeight = 32;
    return g;
}

MetricSeries series(double value)
{
    MetricSeries s;
    s.value = value;
    return s;
}

// Id and provider are fixed, so two alerts built here differ in the title alone.
NotchAlert alert(const QString& title)
{
    NotchAlert a;
    a.id = u"a1"_s;
    a.provider = u"stripe"_s;
    a.title = title;
    return a;
}

// Writes `first` then `second` and returns how many times the property's signal fired for each.
template <class T>
std::pair<int, int> notificationsFor(
    NotchViewModel& model, void (NotchViewModel::*setter)(T), void (NotchViewModel::*changed)(), T first, T second)
{
    // The spy is created per call, so signals from earlier writes are not counted. T is deduced
    // from both the setter and the values, so callers passing a plain value or nullopt to an
    // optional setter must name T themselves.
    QSignalSpy spy(&model, changed);
    (model.*setter)(first);
    const int afterFirst = int(spy.count());
    (model.*setter)(second);
    return { afterFirst, int(spy.count()) - afterFirst };
}

} // namespace

class TestNotchViewModel : public QObject {
    Q_OBJECT
private slots:
    void freshModelShowsTheGrid()
    {
        // A value inherited from the shell would turn spinner holding on and break the check
        // below.
        qunsetenv(NotchViewModel::debugSpinnerVariable);
        NotchViewModel model(someGeometry());
        QCOMPARE(model.geometry(), someGeometry());
        QCOMPARE(model.presentation(), NotchPresentation::collapsed);
        QVERIFY(model.inputs().isSignedIn);
        QVERIFY(!model.isBrowsing() && !model.isShowingAlerts() && !model.configuringID() && !model.isPinned());
        QVERIFY(!model.holdsSpinners());
        QCOMPARE(model.visiblePanelSize(), QSizeF(0, 0));
        QCOMPARE(model.inputs().unreadAlertCount, 0);
        QCOMPARE(model.inputs().siteURL, QUrl(u"https://brightledger.com"_s));
    }

    void valuesNotifyOnlyOnARealChange()
    {
        // Each pair below uses a different property, so its first write is compared with that
        // property's initial value, not with an earlier pair's leftovers.
        NotchViewModel model(someGeometry());
        using VM = NotchViewModel;
        // Same value twice: one notification, then none.
        QCOMPARE(notificationsFor(model, &VM::setIsPinned, &VM::isPinnedChanged, true, true), std::pair(1, 0));
        QCOMPARE(notificationsFor(model, &VM::setPresentation, &VM::presentationChanged, NotchPresentation::expanded,
                     NotchPresentation::expanded),
            std::pair(1, 0));
        // None and a value differ; two nones are equal.
        QCOMPARE(notificationsFor<std::optional<QString>>(
                     model, &VM::setConfiguringID, &VM::configuringIDChanged, u"w1"_s, std::nullopt),
            std::pair(1, 1));
        QCOMPARE(notificationsFor<std::optional<AlertFocus>>(model, &VM::setAlertsFocus, &VM::alertsFocusChanged,
                     AlertFocus { u"i1"_s, std::nullopt }, AlertFocus { u"i1"_s, std::nullopt }),
            std::pair(1, 0));

        // Geometry compares exactly, not with QRectF's fuzzy equality.
        NotchGeometry nudged = someGeometry();
        nudged.notchRect.setWidth(200 + 1e-9);
        // The model was constructed with this same geometry, so the first write is silent and only
        // the nudged width notifies.
        QCOMPARE(
            notificationsFor(model, &VM::setGeometry, &VM::geometryChanged, someGeometry(), nudged), std::pair(0, 1));
    }

    void sizesAndHeightsCompareExactly()
    {
        NotchViewModel model(someGeometry());
        using VM = NotchViewModel;
        QCOMPARE(notificationsFor(
                     model, &VM::setVisiblePanelSize, &VM::visiblePanelSizeChanged, QSizeF(640, 300), QSizeF(640, 300)),
            std::pair(1, 0));
        // The first write counts because the height was 300. The second differs by 1e-10, which
        // qFuzzyCompare would accept as equal (1e-10 times 1e12 is 100, below 301), so the second
        // notification proves an exact comparison.
        QCOMPARE(notificationsFor(model, &VM::setVisiblePanelSize, &VM::visiblePanelSizeChanged, QSizeF(640, 301),
                     QSizeF(640, 301 + 1e-10)),
            std::pair(1, 1));

        const double nan = std::numeric_limits<double>::quiet_NaN();
        QCOMPARE(
            notificationsFor(model, &VM::setConfigureContentHeight, &VM::configureContentHeightChanged, 120.0, 120.0),
            std::pair(1, 0));
        // NaN never equals itself, so writing it twice notifies twice. Code listening to this
        // signal cannot count on silence for a repeated NaN.
        QCOMPARE(notificationsFor(model, &VM::setConfigureContentHeight, &VM::configureContentHeightChanged, nan, nan),
            std::pair(1, 1));
        QVERIFY(std::isnan(model.configureContentHeight()));
    }

    // Qt Test pairs this with the function of the same name without _data, which then runs once
    // per row with a fresh model. Each row edits a default record, and the number is how many
    // notifications the first write should cause.
    void inputsCompareEveryField_data()
    {
        QTest::addColumn<NotchPanelInputs>("inputs");
        QTest::addColumn<int>("notifications");
        const auto edited = [](auto edit) {
            NotchPanelInputs in;
            edit(in);
            return in;
        };
        QTest::newRow("as they were") << NotchPanelInputs {} << 0;
        QTest::newRow("no update, again") << edited([](auto& in) { in.availableUpdate = std::nullopt; }) << 0;
        QTest::newRow("signed out") << edited([](auto& in) { in.isSignedIn = false; }) << 1;
        QTest::newRow("signing in") << edited([](auto& in) { in.isSigningIn = true; }) << 1;
        QTest::newRow("unread") << edited([](auto& in) { in.unreadAlertCount = 3; }) << 1;
        QTest::newRow("update") << edited([](auto& in) { in.availableUpdate = u"2.1.0"_s; }) << 1;
        // An optional holding a null string is still engaged, so it differs from nullopt and must
        // notify.
        QTest::newRow("empty update") << edited([](auto& in) { in.availableUpdate = QString(); }) << 1;
        QTest::newRow("site") << edited([](auto& in) { in.siteURL = QUrl(u"https://a.example"_s); }) << 1;
    }
    void inputsCompareEveryField()
    {
        QFETCH(NotchPanelInputs, inputs);
        QFETCH(int, notifications);
        NotchViewModel model(someGeometry());
        // The same record twice: told at most once.
        QCOMPARE(notificationsFor(model, &NotchViewModel::setInputs, &NotchViewModel::inputsChanged, inputs, inputs),
            std::pair(notifications, 0));
        // Holds for the silent rows too, since there the stored record already equals the one
        // written.
        QCOMPARE(model.inputs(), inputs);
    }

    void tileDataComparesItsMapsByValue()
    {
        NotchViewModel model(someGeometry());
        using VM = NotchViewModel;
        NotchTileData data;
        data.states = { { u"a"_s, TileState::loading() }, { u"b"_s, TileState::loading() },
            { u"c"_s, TileState::value(series(12.5)) }, { u"d"_s, TileState::failed(u"Offline"_s) } };
        data.connectionNames = { { u"i1"_s, u"Main account"_s } };
        data.refreshingIDs = { u"a"_s, u"b"_s };
        data.widgetLinks.byApp.insert(u"stripe"_s, u"https://dashboard.stripe.com"_s);
        NotchTileData sameAgain = data; // separate, equal copies
        // Qt containers share storage when copied. Detaching gives the copy its own, so equality
        // has to come from the contents rather than from a shared pointer.
        sameAgain.states.detach();
        sameAgain.connectionNames.detach();
        QCOMPARE(notificationsFor(model, &VM::setTileData, &VM::tileDataChanged, data, sameAgain), std::pair(1, 0));

        // Both variants keep the same keys and state kinds. Only the failure text, then the value
        // inside the series (12.5 to 12.500001), changes, so the comparison must reach into each
        // state.
        NotchTileData reasonChanged = data;
        reasonChanged.states[u"d"_s] = TileState::failed(u"Timed out"_s);
        NotchTileData seriesChanged = reasonChanged;
        seriesChanged.states[u"c"_s] = TileState::value(series(12.500001));
        QCOMPARE(notificationsFor(model, &VM::setTileData, &VM::tileDataChanged, reasonChanged, seriesChanged),
            std::pair(1, 1));

        // Every other field counts too.
        const QList<std::function<void(NotchTileData&)>> edits {
            [](NotchTileData& d) { d.refreshingIDs = { u"a"_s }; },
            [](NotchTileData& d) { d.isRefreshing = true; },
            [](NotchTileData& d) { d.connectionNames[u"i1"_s] = u"Other"_s; },
            [](NotchTileData& d) { d.timeWindowedMetrics = { u"mrr"_s }; },
            [](NotchTileData& d) { d.appOverrides.insert(u"stripe"_s, MetricApp {}); },
            [](NotchTileData& d) { d.widgetLinks.byApp.clear(); },
        };
        for (const auto& edit : edits) {
            // Starting from the stored data makes the edits cumulative and isolates one field per
            // step. An edit must really change something: removing the link inserted above, for
            // instance, would make clearing byApp a no-op and yield (0, 0).
            NotchTileData next = model.tileData();
            edit(next);
            QCOMPARE(notificationsFor(model, &VM::setTileData, &VM::tileDataChanged, next, next), std::pair(1, 0));
        }
    }

    void alertsCompareFieldByField()
    {
        NotchViewModel model(someGeometry());
        using VM = NotchViewModel;
        QCOMPARE(notificationsFor<std::optional<NotchAlert>>(
                     model, &VM::setBannerAlert, &VM::bannerAlertChanged, alert(u"Paid"_s), alert(u"Paid"_s)),
            std::pair(1, 0));
        // The model still holds the "Paid" alert, so the new title counts as one change and
        // clearing the banner as another.
        QCOMPARE(notificationsFor<std::optional<NotchAlert>>(
                     model, &VM::setBannerAlert, &VM::bannerAlertChanged, alert(u"Refunded"_s), std::nullopt),
            std::pair(1, 1));
    }

    // Only the exact text "1" turns holding on. The optional keeps an unset variable apart from
    // one set to an empty string.
    void debugSpinnerSwitch_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("value");
        QTest::addColumn<bool>("holds");
        QTest::newRow("one") << std::optional<QByteArray>("1") << true;
        QTest::newRow("unset") << std::optional<QByteArray>() << false;
        QTest::newRow("empty") << std::optional<QByteArray>("") << false;
        QTest::newRow("leading zero") << std::optional<QByteArray>("01") << false;
        QTest::newRow("trailing blank") << std::optional<QByteArray>("1 ") << false;
        QTest::newRow("true") << std::optional<QByteArray>("true") << false;
    }
    void debugSpinnerSwitch()
    {
        QFETCH(std::optional<QByteArray>, value);
        QFETCH(bool, holds);
        if (value)
            qputenv(NotchViewModel::debugSpinnerVariable, *value);
        else
            qunsetenv(NotchViewModel::debugSpinnerVariable);
        NotchViewModel model(someGeometry());
        // Removed before any check because a failing QCOMPARE returns at once and would leave the
        // variable set for later tests. It also shows that the model read the switch during
        // construction, as holdsSpinners is asked only afterwards.
        qunsetenv(NotchViewModel::debugSpinnerVariable);
        QCOMPARE(model.holdsSpinners(), holds);

        // The refreshing id is deliberately absent from states, so the two outcomes share no id.
        // When holding, every id in states spins, even one that already has a value; otherwise the
        // refreshing ids spin and a loading state alone is not enough.
        NotchTileData data;
        data.states = { { u"shown"_s, TileState::value(series(1)) }, { u"waiting"_s, TileState::loading() } };
        data.refreshingIDs = { u"refreshing"_s };
        model.setTileData(data);
        const QSet<QString> expected
            = holds ? QSet<QString> { u"shown"_s, u"waiting"_s } : QSet<QString> { u"refreshing"_s };
        QCOMPARE(model.spinningIDs(), expected);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included here, after the class
// definition.
QTEST_MAIN(TestNotchViewModel)
#include "tst_notch_view_model.moc"
