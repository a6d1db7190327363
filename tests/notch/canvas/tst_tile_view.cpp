/*
 * Checks when a tile asks its shared animation driver for frames, and how the tile lays out, eases
 * and paints itself. A tile registers a wish with the driver, and the driver runs only while a
 * wishing tile is on screen and motion is not reduced. The border eases on an animation of its
 * own, which the test steps by hand. The remaining tests compare positions in tile and widget
 * coordinates, and the pixels of one paint function drawn through a widget and straight into an
 * image.
 */
#include "notch/canvas/painter_widget.h"
#include "notch/canvas/tile_view.h"
#include "tiles/charts/breakdown_charts.h"
#include "tiles/charts/line_charts.h"
#include "tiles/tile_samples.h"

#include "support/image_probe.h"

#include <QSignalSpy>
#include <QVariantAnimation>
#include <QtTest>

#include <memory>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The two tiles differ in their state alone, so swapping them changes nothing but whether frames
// are wanted.
WidgetTile valueTile() { return test::tileOf({ 2, 2 }, ChartKind::sparkline, TileState::value(test::revenueSeries())); }
WidgetTile loadingTile() { return test::tileOf({ 2, 2 }, ChartKind::sparkline, TileState::loading()); }

} // namespace

class TestTileView : public QObject {
    Q_OBJECT

private slots:
    void driverRunsOnlyWhileAShownTileWantsFrames()
    {
        ManualClock clock;
        TileAnimationDriver driver(clock);
        QWidget panel;
        panel.resize(400, 300);
        auto* view = new TileView(&driver, &panel);
        view->setGeometry(10, 10, 226, 178);
        QSignalSpy running(&driver, &TileAnimationDriver::runningChanged);

        // Wanted but not on screen: no timer.
        view->setTile(loadingTile());
        // The wish is recorded before the tile is visible; whether the driver runs is a separate
        // question.
        QVERIFY(driver.isWanted(view));
        // Lets a start that was queued take effect, so the check below cannot pass merely by being
        // early.
        QCoreApplication::processEvents();
        QVERIFY(!driver.isRunning());

        panel.show();
        QTRY_VERIFY(driver.isRunning());
        QSignalSpy frames(&driver, &TileAnimationDriver::frame);
        QTRY_VERIFY(frames.count() >= 3);

        // Hiding the tile, or the panel around it, stops it.
        view->hide();
        QTRY_VERIFY(!driver.isRunning());
        view->show();
        QTRY_VERIFY(driver.isRunning());
        panel.hide();
        QTRY_VERIFY(!driver.isRunning());
        panel.show();
        QTRY_VERIFY(driver.isRunning());

        // Nothing left to animate: it stops at once.
        view->setTile(valueTile());
        QVERIFY(!driver.isWanted(view));
        QVERIFY(!driver.isRunning());
        view->setTile(loadingTile());
        QVERIFY(driver.isRunning());

        // Reduced motion stops everything; the tiles draw their still forms.
        driver.setReduceMotion(true);
        QVERIFY(!driver.isRunning());
        driver.setReduceMotion(false);
        QVERIFY(driver.isRunning());

        // A tile that goes away takes its wish with it.
        delete view;
        // The panel is still shown and motion is allowed, so only the lost wish can stop the
        // driver here.
        QTRY_VERIFY(!driver.isRunning());
        // The steps above start the driver five times and stop it five times, so eight changes is
        // a lower bound with some slack.
        QVERIFY(running.count() >= 8);
        QCOMPARE(running.last().at(0).toBool(), false);
    }

    void driverTimeFollowsTheClock()
    {
        ManualClock clock;
        // The clock is moved before the driver exists, to show that seconds() counts from the
        // driver's construction while now() passes on the clock's own time.
        clock.advance(5s);
        TileAnimationDriver driver(clock);
        QCOMPARE(driver.seconds(), 0.0);
        clock.advance(1350ms);
        QCOMPARE(driver.seconds(), 1.35);
        QCOMPARE(driver.now(), clock.now());
    }

    void spinnerTurnsOnlyOnceShown()
    {
        ManualClock clock;
        TileAnimationDriver driver(clock);
        TileView view(&driver);
        view.resize(226, 178);
        view.setTile(valueTile());
        view.setShowsSpinner(true);
        // Unlike a loading tile, which is wanted even while hidden, a spinner makes no wish before
        // the tile is shown.
        QVERIFY(!driver.isWanted(&view)); // it starts turning when it first appears
        view.show();
        QTRY_VERIFY(driver.isRunning());
        // The spinner is an 11 point square whose right edge sits 14 points inside the tile: 226 -
        // 14 - 11 puts its left at 201.
        QCOMPARE(view.spinnerRect(), QRectF(226 - 14 - 11, 13, 11, 11));
        view.setShowsSpinner(false);
        QVERIFY(!driver.isRunning());
        view.setShowsSpinner(true);
        QVERIFY(driver.isRunning());
        view.hide();
        QTRY_VERIFY(!driver.isRunning());
    }

    void withoutADriverNothingAnimates()
    {
        TileView view;
        view.resize(226, 178);
        view.setTile(loadingTile());
        view.show();
        const QImage first = view.grab().toImage();
        QTest::qWait(50);
        QCOMPARE(view.grab().toImage(), first);
    }

    void borderEasesBetweenItsLooks()
    {
        TileView view;
        view.resize(226, 84);
        WidgetTile tile = test::tileOf({ 2, 1 }, ChartKind::none, TileState::loading());
        view.setTile(tile);
        // The first tile a view gets sets the border look directly, with no easing.
        QVERIFY(view.borderAnimation()->state() != QAbstractAnimation::Running);
        tile.isEditing = tile.isHovered = true;
        view.setTile(tile);
        QCOMPARE(view.borderAnimation()->state(), QAbstractAnimation::Running);
        QCOMPARE(view.borderAnimation()->duration(), 120);
        // Setting the time by hand replaces waiting: 60 of 120 ms is the halfway point, whatever
        // the speed of the machine.
        view.borderAnimation()->setCurrentTime(60);
        QVERIFY(view.borderEmphasis() > 0.5 && view.borderEmphasis() < 1); // ease-out: more than half way
        view.borderAnimation()->setCurrentTime(120);
        QCOMPARE(view.borderEmphasis(), 1.0);
        // This pixel lies on the left border, halfway down the 84 point height.
        const QRgb edge = view.grab().toImage().pixel(1, 42);
        QVERIFY(qBlue(edge) > 200 && qRed(edge) < 60);

        // Only a change of "editing and hovered" animates.
        tile.isHovered = false;
        view.setTile(tile);
        QCOMPARE(view.borderAnimation()->endValue().toDouble(), 0.0);
        // Finishes the fade back to 0, so an animation still running below could only come from
        // the next setTile.
        view.borderAnimation()->setCurrentTime(120);
        // Editing ends while the tile is not hovered, so the combined condition was false already
        // and stays false.
        tile.isEditing = false;
        view.setTile(tile);
        QVERIFY(view.borderAnimation()->state() != QAbstractAnimation::Running);
    }

    void tooltips()
    {
        TileView view;
        view.resize(226, 84);
        MetricSeries series = test::revenueSeries();
        series.stale = true;
        view.setTile(test::tileOf({ 2, 1 }, ChartKind::sparkline, TileState::value(series)));
        const auto l = view.tile().layout(QRectF(view.rect()));
        QCOMPARE(view.tooltipAt(l.staleBadge->rect.center()), u"Showing the last value we could fetch."_s);
        QCOMPARE(view.tooltipAt(l.title.rect.center()), QString());
        QCOMPARE(view.accessibleName(), u"MRR"_s);
    }

    void scaledTileKeepsItsTooltipsAndMovingPartsInPlace()
    {
        // A tile laid out at twice the widget's size: its tooltips and what its frames repaint are
        // found where they are drawn.
        TileView view;
        // At scale 0.5 the 103 by 42 widget holds a tile laid out at 206 by 84.
        view.setTileScale(0.5);
        view.resize(103, 42);
        MetricSeries stale = test::revenueSeries();
        stale.stale = true;
        view.setTile(test::tileOf(WidgetSize::twoByOne, ChartKind::sparkline, TileState::value(stale)));
        QCOMPARE(view.tileRect(), QRectF(0, 0, 206, 84));
        const QRectF badge = view.tileLayout().staleBadge->rect;
        // The layout is in tile coordinates and tooltipAt takes widget ones, so the badge's centre
        // is halved to hit it; the unscaled point finds no tooltip.
        QCOMPARE(view.tooltipAt(badge.center() * 0.5), QString::fromUtf16(WidgetTile::staleTooltip));
        QVERIFY(view.tooltipAt(badge.center()).isEmpty());
        view.setTile(test::tileOf(WidgetSize::twoByOne, ChartKind::sparkline, TileState::loading()));
        QVERIFY(!view.movingRegion().isEmpty());
        // The region to repaint must be in widget coordinates too; left unscaled, it could reach
        // past the 103 by 42 rect.
        QVERIFY(view.rect().contains(view.movingRegion().boundingRect()));
    }

    void widgetAndImageDrawTheSame()
    {
        const PaintFunction paint = [](QPainter& p, const QRectF& r) {
            // The sparkline gets the top 50 of the 80 points and the gauge the 30 below, so the
            // two do not overlap.
            Sparkline { { 3, 5, 4, 8, 6, 9 }, QColor(255, 60, 60), true, 0.45 }.paint(p, r.adjusted(0, 0, 0, -30));
            GaugeArc { 0.7, QColor(255, 60, 60), 6 }.paint(p, QRectF(r.left(), r.bottom() - 30, 60, 30));
        };
        PainterWidget widget(paint);
        widget.resize(120, 80);
        QImage fromWidget(240, 160, QImage::Format_ARGB32_Premultiplied);
        fromWidget.setDevicePixelRatio(2);
        // A new QImage holds undefined pixels, so it must be cleared before a comparison pixel by
        // pixel.
        fromWidget.fill(Qt::transparent);
        // Passing only DrawChildren leaves out the window background, which would otherwise fill
        // the pixels the direct image keeps transparent.
        widget.render(&fromWidget, QPoint(), QRegion(), QWidget::DrawChildren);
        const QImage direct = renderImage(QSizeF(120, 80), 2, paint);
        QCOMPARE(fromWidget.size(), direct.size());
        // Guards the comparison below, since two blank images would also be equal.
        QVERIFY(test::touchedInside(direct, QRectF(0, 0, 120, 80)) > 100);
        QCOMPARE(fromWidget, direct);
    }
};

QTEST_MAIN(TestTileView)
#include "tst_tile_view.moc"
