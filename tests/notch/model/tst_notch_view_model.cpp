#include "notch/model/notch_view_model.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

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
        qunsetenv(NotchViewModel::debugSpinnerVariable);
        NotchViewModel model(someGeometry());
        QCOMPARE(model.geometry(), someGeometry());
        QCOMPARE(model.presentation(), NotchPresentation::collapsed);
        QVERIFY(model.isSignedIn());
        QVERIFY(!model.isBrowsing() && !model.isShowingAlerts() && !model.configuringID() && !model.isPinned());
        QVERIFY(!model.holdsSpinners());
        QCOMPARE(model.visiblePanelSize(), QSizeF(0, 0));
        QCOMPARE(model.unreadAlertCount(), 0);

        // The pane factories build empty views; every callback runs and does nothing.
        for (const auto& view :
            { model.browserPanel()(), model.alertCentrePanel()(), model.configuratorPanel()(NotchWidget {}) }) {
            QVERIFY(view);
            QVERIFY(view->children().isEmpty());
        }
        model.onRefresh()();
        model.onClose()();
        model.onConfigureWidget()(NotchWidget {});
        model.onShareWidget()(ShareRequest {});
        model.onOpenWidget()(QUrl(u"https://example.com"_s));
    }

    void valuesNotifyOnlyOnARealChange()
    {
        NotchViewModel model(someGeometry());
        using VM = NotchViewModel;
        // Same value twice: one notification, then none.
        QCOMPARE(notificationsFor(model, &VM::setIsPinned, &VM::isPinnedChanged, true, true), std::pair(1, 0));
        QCOMPARE(notificationsFor(model, &VM::setPresentation, &VM::presentationChanged, NotchPresentation::expanded,
                     NotchPresentation::expanded),
            std::pair(1, 0));
        QCOMPARE(notificationsFor(model, &VM::setUnreadAlertCount, &VM::unreadAlertCountChanged, qint64(3), qint64(3)),
            std::pair(1, 0));
        // None and a value differ; two nones are equal.
        QCOMPARE(notificationsFor<std::optional<QString>>(
                     model, &VM::setConfiguringID, &VM::configuringIDChanged, u"w1"_s, std::nullopt),
            std::pair(1, 1));
        QCOMPARE(notificationsFor<std::optional<QString>>(
                     model, &VM::setAvailableUpdate, &VM::availableUpdateChanged, std::nullopt, std::nullopt),
            std::pair(0, 0));
        QCOMPARE(notificationsFor<std::optional<AlertFocus>>(model, &VM::setAlertsFocus, &VM::alertsFocusChanged,
                     AlertFocus { u"i1"_s, std::nullopt }, AlertFocus { u"i1"_s, std::nullopt }),
            std::pair(1, 0));
        QCOMPARE(notificationsFor(model, &VM::setSiteURL, &VM::siteURLChanged, QUrl(u"https://a.example"_s),
                     QUrl(u"https://a.example"_s)),
            std::pair(1, 0));

        // Geometry compares exactly, not with QRectF's fuzzy equality.
        NotchGeometry nudged = someGeometry();
        nudged.notchRect.setWidth(200 + 1e-9);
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
        QCOMPARE(notificationsFor(model, &VM::setVisiblePanelSize, &VM::visiblePanelSizeChanged, QSizeF(640, 301),
                     QSizeF(640, 301 + 1e-10)),
            std::pair(1, 1));

        const double nan = std::numeric_limits<double>::quiet_NaN();
        QCOMPARE(
            notificationsFor(model, &VM::setConfigureContentHeight, &VM::configureContentHeightChanged, 120.0, 120.0),
            std::pair(1, 0));
        QCOMPARE(notificationsFor(model, &VM::setConfigureContentHeight, &VM::configureContentHeightChanged, nan, nan),
            std::pair(1, 1));
        QVERIFY(std::isnan(model.configureContentHeight()));
    }

    void mapsCompareTheirValues()
    {
        NotchViewModel model(someGeometry());
        using VM = NotchViewModel;
        const VM::TileStates states { { u"a"_s, TileState::loading() }, { u"b"_s, TileState::loading() },
            { u"c"_s, TileState::value(series(12.5)) }, { u"d"_s, TileState::failed(u"Offline"_s) } };
        VM::TileStates sameAgain = states; // a separate, equal copy
        sameAgain.detach();
        QCOMPARE(notificationsFor(model, &VM::setStates, &VM::statesChanged, states, sameAgain), std::pair(1, 0));

        VM::TileStates reasonChanged = states;
        reasonChanged[u"d"_s] = TileState::failed(u"Timed out"_s);
        VM::TileStates seriesChanged = reasonChanged;
        seriesChanged[u"c"_s] = TileState::value(series(12.500001));
        QCOMPARE(
            notificationsFor(model, &VM::setStates, &VM::statesChanged, reasonChanged, seriesChanged), std::pair(1, 1));

        const VM::ConnectionNames names { { u"i1"_s, u"Main account"_s } };
        QCOMPARE(notificationsFor(model, &VM::setConnectionNames, &VM::connectionNamesChanged, names, names),
            std::pair(1, 0));
        const QSet<QString> ids { u"a"_s, u"b"_s };
        QCOMPARE(notificationsFor(model, &VM::setRefreshingIDs, &VM::refreshingIDsChanged, ids, QSet { u"a"_s }),
            std::pair(1, 1));
        WidgetLink::Catalogue links;
        links.byApp.insert(u"stripe"_s, u"https://dashboard.stripe.com"_s);
        QCOMPARE(notificationsFor(model, &VM::setWidgetLinks, &VM::widgetLinksChanged, links, links), std::pair(1, 0));
    }

    void alertsCompareFieldByField()
    {
        NotchViewModel model(someGeometry());
        using VM = NotchViewModel;
        QCOMPARE(notificationsFor<std::optional<NotchAlert>>(
                     model, &VM::setBannerAlert, &VM::bannerAlertChanged, alert(u"Paid"_s), alert(u"Paid"_s)),
            std::pair(1, 0));
        QCOMPARE(notificationsFor<std::optional<NotchAlert>>(
                     model, &VM::setBannerAlert, &VM::bannerAlertChanged, alert(u"Refunded"_s), std::nullopt),
            std::pair(1, 1));
    }

    void callbacksNotifyOnEverySet()
    {
        NotchViewModel model(someGeometry());
        using VM = NotchViewModel;
        int refreshes = 0;
        const VM::Action refresh = [&refreshes] { ++refreshes; };
        QCOMPARE(notificationsFor(model, &VM::setOnRefresh, &VM::onRefreshChanged, refresh, refresh), std::pair(1, 1));
        model.onRefresh()();
        QCOMPARE(refreshes, 1);

        const VM::PanelFactory browser = [] {
            auto w = std::make_unique<QWidget>();
            w->setObjectName(u"browser"_s);
            return w;
        };
        QCOMPARE(
            notificationsFor(model, &VM::setBrowserPanel, &VM::browserPanelChanged, browser, browser), std::pair(1, 1));
        QCOMPARE(model.browserPanel()()->objectName(), u"browser"_s);
    }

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
        qunsetenv(NotchViewModel::debugSpinnerVariable);
        QCOMPARE(model.holdsSpinners(), holds);

        model.setStates({ { u"shown"_s, TileState::value(series(1)) }, { u"waiting"_s, TileState::loading() } });
        model.setRefreshingIDs({ u"refreshing"_s });
        const QSet<QString> expected
            = holds ? QSet<QString> { u"shown"_s, u"waiting"_s } : QSet<QString> { u"refreshing"_s };
        QCOMPARE(model.spinningIDs(), expected);
    }
};

QTEST_MAIN(TestNotchViewModel)
#include "tst_notch_view_model.moc"
