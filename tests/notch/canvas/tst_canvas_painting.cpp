#include "canvas_fixture.h"
#include "notch/canvas/grid_edge_softening.h"
#include "notch/canvas/widget_canvas.h"
#include "notch/view_model_edits.h"
#include "support/image_probe.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

// What the grid paints: its softened bottom, partial repaints, refreshed and animated tiles, and
// what shows through a see-through canvas.
class TestCanvasPainting : public QObject {
    Q_OBJECT

private slots:
    void softenedBottomLooksAsTheEffectDid()
    {
        // The grid fades its bottom itself, repaint by repaint, instead of through the effect. Above
        // the fading band it draws as it does unsoftened (an effect's drawing over transparency
        // rounds a level apart there); in the band it matches the effect pixel for pixel.
        Panel own(sampleLayout()), effect(sampleLayout()), plain(sampleLayout());
        own.canvas->setBottomFade(22);
        effect.canvas->setGraphicsEffect(new GridEdgeSofteningEffect(22, effect.canvas));
        const auto settled = [&] {
            for (const Panel* panel : { &own, &effect, &plain })
                QTRY_VERIFY(!panel->canvas->isEasing());
        };
        settled(); // the fold button fades in
        // What the window shows, from its backing store.
        auto shown = [](Panel& p) {
            if (!QTest::qWaitFor([&] { return !p.canvas->isDrawingTiles(); }, 5000))
                return QImage();
            QCoreApplication::processEvents();
            return p.window.screen()->grabWindow(p.window.winId()).toImage();
        };
        // Rows above `band` from the unsoftened canvas, the rest from the effect's.
        const int band = int(std::floor(own.canvas->height() - 22.0)) - 1;
        auto expected = [&] {
            QImage out = shown(effect);
            const QImage above = shown(plain);
            if (out.isNull() || above.size() != out.size())
                return QImage();
            QPainter p(&out);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QPoint(0, 0), above, QRect(0, 0, above.width(), band));
            return out;
        };
        const QImage softened = shown(own);
        QVERIFY(!softened.isNull());
        QCOMPARE(softened, expected());
        QVERIFY(softened != shown(plain));
        // Hovering the bottom tile repaints it alone, faded the same.
        own.hover(own.centre(u"d"_s));
        effect.hover(effect.centre(u"d"_s));
        plain.hover(plain.centre(u"d"_s));
        settled();
        const QImage hovered = shown(own);
        test::saveArtifact(hovered, u"canvas_softened_bottom"_s);
        QVERIFY(hovered != softened);
        QCOMPARE(hovered, expected());
    }

    void repaintOfATileEdgeDrawsItsEdge()
    {
        // A repaint of a few pixels along a tile's edges draws them as the full repaint did.
        Panel p(sampleLayout());
        QVERIFY(QTest::qWaitFor([&] { return !p.canvas->isDrawingTiles(); }, 5000));
        QCoreApplication::processEvents();
        const auto shown = [&] { return p.window.screen()->grabWindow(p.window.winId()).toImage(); };
        const QImage full = shown();
        const QRect tile = p.tile(u"b"_s).toAlignedRect();
        for (const QRect& edge : { QRect(tile.left() - 1, tile.top(), 2, tile.height()),
                 QRect(tile.left(), tile.top() - 1, tile.width(), 2), QRect(tile.right(), tile.top(), 2, tile.height()),
                 QRect(tile.left(), tile.bottom(), tile.width(), 2) }) {
            p.canvas->repaint(edge);
            QCOMPARE(shown(), full);
        }
    }

    void refreshedTileKeepsItsImageUntilItsNewOneIsDrawn()
    {
        // New figures for b: nothing of b is painted again while its new image is being drawn (the
        // last one would show the same pixels), then b alone, and the window ends up as a grid that
        // draws the new figures at once shows.
        Panel p(sampleLayout()), given(sampleLayout());
        given.canvas->setDefersRefreshedTiles(false);
        QTRY_VERIFY(!p.canvas->isEasing()); // the fold button fades in
        QTRY_VERIFY(!given.canvas->isEasing());
        QTRY_VERIFY(!p.canvas->isDrawingTiles());
        struct PaintSpy : QObject {
            const NotchWidgetCanvas* canvas = nullptr;
            QRegion whileDrawing, after;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    (canvas->isDrawingTiles() ? whileDrawing : after) += static_cast<QPaintEvent*>(e)->region();
                return false;
            }
        } spy;
        spy.canvas = p.canvas;
        p.canvas->installEventFilter(&spy);
        MetricSeries figures = test::revenueSeries();
        figures.value = 987654;
        for (Panel* panel : { &p, &given })
            test::editTileData(
                panel->view, [&](NotchTileData& data) { data.states[u"b"_s] = TileState::value(figures); });
        QVERIFY(p.canvas->isDrawingTiles());
        const QRect b = p.tile(u"b"_s).toAlignedRect();
        QTRY_VERIFY(spy.after.intersects(b));
        QVERIFY(!spy.whileDrawing.intersects(b));
        QVERIFY(b.contains(spy.after.boundingRect()));
        QCoreApplication::processEvents();
        const QImage shown = p.window.screen()->grabWindow(p.window.winId()).toImage();
        test::saveArtifact(shown, u"canvas_refreshed_tile"_s);
        QCOMPARE(shown, given.window.screen()->grabWindow(given.window.winId()).toImage());
    }

    void onlyShownTilesAnimateAndRepaintsStayLocal()
    {
        // Four rows of 6x1 tiles in a canvas two rows high; only the last one is loading.
        Panel p(packed({ widget(u"a"_s, { 6, 1 }), widget(u"b"_s, { 6, 1 }), widget(u"c"_s, { 6, 1 }),
                           widget(u"d"_s, { 6, 1 }) },
                    2),
            198);
        QVERIFY(!p.canvas->isAnimatingTiles());
        auto states = p.view.tileData().states;
        states.remove(u"d"_s);
        test::editTileData(p.view, [&](NotchTileData& data) { data.states = states; });
        QVERIFY(!p.canvas->isAnimatingTiles()); // d is below the fold
        p.canvas->scrollToNextFold();
        QTRY_VERIFY(p.canvas->isAnimatingTiles());
        p.canvas->setReduceMotion(true);
        QVERIFY(!p.canvas->isAnimatingTiles());
        p.canvas->setReduceMotion(false);
        QVERIFY(p.canvas->isAnimatingTiles());

        // Hovering one tile repaints that tile alone, never the whole canvas.
        struct PaintSpy : QObject {
            QRegion painted;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    painted += static_cast<QPaintEvent*>(e)->region();
                return false;
            }
        } spy;
        p.canvas->setReduceMotion(true); // no animation frames in the way
        QTRY_VERIFY(!p.canvas->isScrolling()); // nor the glide to the fold
        QTRY_VERIFY(!p.canvas->isDrawingTiles()); // nor the repaint of a tile drawn afresh
        QTest::qWait(50);
        p.canvas->installEventFilter(&spy);
        p.hover(p.centre(u"c"_s));
        QTRY_VERIFY(!spy.painted.isEmpty());
        QVERIFY(spy.painted.boundingRect().height() < p.canvas->height());
        QVERIFY(spy.painted.intersects(p.tile(u"c"_s).toAlignedRect()));
        QVERIFY(!spy.painted.contains(p.tile(u"d"_s).center().toPoint()));
        p.window.hide();
        QVERIFY(!p.canvas->isAnimatingTiles());
    }

    void animationFramesLeaveWhatAFullRepaintShows()
    {
        // a shimmers, c lists running builds; frame by frame only their changed pixels are
        // painted, each repaint a few small rects, and what the window shows stays what painting
        // the whole canvas at that moment shows.
        Panel p(sampleLayout());
        test::editTileData(p.view, [&](NotchTileData& data) {
            data.states.remove(u"a"_s);
            data.states[u"c"_s] = TileState::value(test::listSeries(test::runItems(6, p.clock.now())));
        });
        QTRY_VERIFY(p.canvas->isAnimatingTiles());
        QTRY_VERIFY(!p.canvas->isDrawingTiles());
        // Hover looks and badges ease on the wall clock, not the test's: let them settle first.
        QTRY_VERIFY(!p.canvas->isEasing());
        const auto shown = [&] { return p.window.screen()->grabWindow(p.window.winId()).toImage(); };
        QImage first;
        for (int step = 1; step <= 6; ++step) {
            p.nextFrameAfter(Milliseconds(97));
            const QImage framed = shown();
            p.canvas->repaint();
            QCOMPARE(framed, shown());
            if (step == 1)
                first = framed;
        }
        QVERIFY(shown() != first); // it did move
        test::saveArtifact(first, u"canvas_shimmer"_s);
    }

    void underlayShowsWhatTheWindowShowsUnderASeeThroughCanvas_data()
    {
        QTest::addColumn<QString>("hovered");
        QTest::addColumn<bool>("refreshing");
        QTest::newRow("pointer on another tile") << u"b"_s << false;
        // What goes over the shimmering tile: its badges, its spinner.
        QTest::newRow("pointer on the shimmering tile") << u"a"_s << false;
        QTest::newRow("shimmering tile refreshing") << u"b"_s << true;
    }
    void underlayShowsWhatTheWindowShowsUnderASeeThroughCanvas()
    {
        QFETCH(QString, hovered);
        QFETCH(bool, refreshing);
        // The panel under the canvas, uneven: an opaque gradient crossed by stripes, painted by a
        // widget beneath it as the panel paints its backdrop.
        Panel p(sampleLayout());
        const qreal dpr = p.canvas->devicePixelRatioF();
        QImage pixels((QSizeF(p.canvas->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        pixels.setDevicePixelRatio(dpr);
        {
            QPainter painter(&pixels);
            QLinearGradient gradient(0, 0, p.canvas->width(), p.canvas->height());
            gradient.setColorAt(0, QColor(40, 60, 90));
            gradient.setColorAt(1, QColor(90, 30, 50));
            painter.fillRect(p.canvas->rect(), gradient);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(200, 220, 120, 140), 3));
            for (int x = -p.canvas->height(); x < p.canvas->width(); x += 23)
                painter.drawLine(QPointF(x, 0), QPointF(x + p.canvas->height(), p.canvas->height()));
        }
        struct Backdrop : QWidget {
            QImage image;
            using QWidget::QWidget;
            void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(QPointF(0, 0), image); }
        };
        auto* backdrop = new Backdrop(&p.window);
        backdrop->image = pixels;
        backdrop->setGeometry(p.canvas->geometry());
        backdrop->show();
        backdrop->stackUnder(p.canvas);

        // a shimmers, c lists running builds, the pointer rests on a tile, and the lowest tiles fade.
        p.canvas->setBottomFade(40);
        test::editTileData(p.view, [&](NotchTileData& data) {
            data.states.remove(u"a"_s);
            data.states[u"c"_s] = TileState::value(test::listSeries(test::runItems(6, p.clock.now())));
            if (refreshing)
                data.refreshingIDs = { u"a"_s };
        });
        p.hover(p.centre(hovered));
        QTRY_VERIFY(p.canvas->isAnimatingTiles());
        QTRY_VERIFY(!p.canvas->isDrawingTiles());
        // Hover looks and badges ease on the wall clock, not the test's: let them settle first.
        QTRY_VERIFY(!p.canvas->isEasing());
        const auto shown = [&] { return p.window.screen()->grabWindow(p.window.winId()).toImage(); };
        const auto seeThrough = [&] {
            p.canvas->setUnderlay({});
            QVERIFY(!p.canvas->testAttribute(Qt::WA_OpaquePaintEvent));
            p.window.repaint();
        };
        // Frame by frame over its underlay, each frame a few rects, the canvas shows what the
        // see-through canvas over the widget shows at that moment.
        QImage first;
        for (int step = 1; step <= 5; ++step) {
            p.canvas->setUnderlay(pixels);
            QVERIFY(p.canvas->testAttribute(Qt::WA_OpaquePaintEvent));
            p.window.repaint();
            p.nextFrameAfter(Milliseconds(97));
            const QImage framed = shown();
            seeThrough();
            QCOMPARE(framed, shown());
            if (step == 1)
                first = framed;
        }
        QVERIFY(shown() != first); // it did move
        if (hovered == u"b"_s && !refreshing)
            test::saveArtifact(first, u"canvas_underlay"_s);
    }
};

QTEST_MAIN(TestCanvasPainting)
#include "tst_canvas_painting.moc"
