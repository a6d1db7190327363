/*
 * Checks the canvas arithmetic with plain numbers and no window: how rows and width become sizes,
 * what lies under a point, and how a drag becomes a new span. Layouts are placed by hand, not
 * packed, so expected frames can be worked out on paper. The shared canvas is 664 points wide,
 * with cells of 99 by 84, gaps of 10 and a margin of 10 around the grid. Geometry frames and
 * widgetAt leave that margin out, while scene points include it; mixing the two shifts results by
 * 10.
 */
#include "core/logic/grid_packer.h"
#include "notch/canvas/canvas_metrics.h"
#include "notch/canvas/rows_grabber.h"
#include "tiles/theme.h"

#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

// These three types serve as columns in the data-driven resize tests below.
Q_DECLARE_METATYPE(bl::ResizeAnchor)
Q_DECLARE_METATYPE(bl::GridCell)
Q_DECLARE_METATYPE(bl::ResizeSpan)

namespace {

// The caller sets the cell directly, so a test can place a hidden tile over a visible one, which a
// packed layout might not allow.
NotchWidget widget(const QString& id, WidgetSize size, qint64 col, qint64 row, bool visible = true)
{
    NotchWidget w;
    w.id = id;
    w.size = size;
    w.col = col;
    w.row = row;
    w.visible = visible;
    return w;
}

// Six columns of 99 points: the canvas is 664 wide.
CanvasMetrics metricsOf(double height, qint64 rows) { return CanvasMetrics(QSizeF(664, height), rows); }

} // namespace

class TestCanvasMetrics : public QObject {
    Q_OBJECT

private slots:
    void sizesFollowRowsAndWidth()
    {
        // A row is 84 points and a gap 10, so two rows take 84 + 10 + 84 = 178. Below one row no
        // part of a gap is taken off: half a row is 42, not 37.
        QCOMPARE(CanvasMetrics::rowsHeight(1), 84.0);
        QCOMPARE(CanvasMetrics::rowsHeight(2), 178.0);
        QCOMPARE(CanvasMetrics::rowsHeight(0.5), 42.0);
        // The rows grabber holding 2.4 rows: 236 points tall, at least three rows laid out.
        QCOMPARE(CanvasMetrics::canvasHeight(2.4), 236);
        // The largest argument wins once the first is rounded up: 2.4 counts as 3 and beats both
        // 2s.
        QCOMPARE(CanvasMetrics::contentRowsFor(2.4, 2, 2), 3);
        QCOMPARE(CanvasMetrics::contentRowsFor(1, 3, 2), 3); // widgets reach further
        QCOMPARE(CanvasMetrics::contentRowsFor(1, 0, 4), 4); // the dragged layout's rows

        const CanvasMetrics m = metricsOf(198, 2);
        // 664 less two margins is 644; less five gaps of 10 it is 594, and a sixth of that is 99.
        QCOMPARE(m.cellWidth(), 99.0);
        QCOMPARE(m.gridWidth(), 644.0);
        QCOMPARE(m.gridHeight(), 178.0);
        QCOMPARE(m.contentHeight(), 198.0);
        // Column 2 starts at 2 × 109 = 218 and row 1 at 94, measured from the grid's corner. Two
        // columns span 99 + 10 + 99 = 208.
        QCOMPARE(m.geometry.frame(2, 1, 2, 1), QRectF(218, 94, 208, 84));
        // 76 points or less: cells one point wide, never less.
        QCOMPARE(CanvasMetrics(QSizeF(76, 100), 1).cellWidth(), 1.0);
        QCOMPARE(CanvasMetrics(QSizeF(10, 100), 1).cellWidth(), 1.0);
        // No rows at all still lays out one.
        QCOMPARE(CanvasMetrics(QSizeF(664, 100), 0).gridRows(), 1);
    }

    void foldButtonScrollsToTheNextCutOffRow()
    {
        // Four rows in a view two rows high.
        const CanvasMetrics m = metricsOf(198, 4);
        QCOMPARE(m.contentHeight(), 386.0);
        QVERIFY(m.hasMoreBelow(0));
        // Two rows fit, so row 2, counted from 0, is the first one cut off. Two steps of 94 bring
        // it to the top, and 188 is also the furthest offset: 386 - 198.
        QCOMPARE(m.nextFold(0), (CanvasMetrics::Fold { 2, 188 }));
        QVERIFY(!m.hasMoreBelow(188));
        QVERIFY(m.hasMoreBelow(186)); // one point of slack
        // Half a point remains below here, which is within the slack; at 186 two points remain and
        // count.
        QVERIFY(!m.hasMoreBelow(187.5));
        // From part-way down the target never passes the last row, nor the offset the content's end.
        QCOMPARE(m.nextFold(100), (CanvasMetrics::Fold { 3, 188 }));
        // The view is taller than the content, so the limit is 0 and not 386 - 600 = -214.
        QCOMPARE(metricsOf(600, 4).nextFold(0), (CanvasMetrics::Fold { 3, 0 }));
        QVERIFY(!metricsOf(600, 4).hasMoreBelow(0));
        // At the bottom edge, centred, two points up.
        QCOMPARE(m.foldButtonRect(), QRectF(320, 172, 24, 24));
    }

    void hoverFindsTheFirstVisibleTileUnderThePointer()
    {
        const CanvasMetrics m = metricsOf(198, 2);
        // The hidden tile comes first and covers the same cells as a, so a hit on a also proves
        // that hidden tiles are skipped.
        NotchLayout layout(1, 0, 2,
            { widget(u"hidden"_s, { 2, 1 }, 0, 0, false), widget(u"a"_s, { 2, 1 }, 0, 0),
                widget(u"b"_s, { 2, 2 }, 2, 0) });
        QCOMPARE(widgetAt(layout, m.geometry, { 10, 10 }), u"a"_s);
        QCOMPARE(widgetAt(layout, m.geometry, { 0, 0 }), u"a"_s);
        // The left edge at 0 counts as inside and the right edge at 208 does not. b starts at 218,
        // so the points between belong to no tile.
        QCOMPARE(widgetAt(layout, m.geometry, { 208, 40 }), std::nullopt); // right edge is outside
        QCOMPARE(widgetAt(layout, m.geometry, { 212, 40 }), std::nullopt); // in the gap
        QCOMPARE(widgetAt(layout, m.geometry, { 300, 170 }), u"b"_s);
        QCOMPARE(widgetAt(layout, m.geometry, { 100, 120 }), std::nullopt);
    }

    void resizeThreshold_data()
    {
        // Ten points pass and 9.9 do not. A side handle counts only travel along its own axis; a
        // corner needs ten on one axis, so 9,9 fails although the straight distance is about 12.7.
        QTest::addColumn<ResizeAnchor>("anchor");
        QTest::addColumn<QPointF>("travel");
        QTest::addColumn<bool>("passes");
        QTest::newRow("bottom 9 down") << ResizeAnchor::bottom << QPointF(0, 9) << false;
        QTest::newRow("bottom 10 down") << ResizeAnchor::bottom << QPointF(0, 10) << true;
        QTest::newRow("top 10 up") << ResizeAnchor::top << QPointF(0, -10) << true;
        QTest::newRow("top 30 sideways") << ResizeAnchor::top << QPointF(30, 0) << false;
        QTest::newRow("trailing 9.9") << ResizeAnchor::trailing << QPointF(9.9, 0) << false;
        QTest::newRow("leading 10 left") << ResizeAnchor::leading << QPointF(-10, 0) << true;
        QTest::newRow("leading 30 down") << ResizeAnchor::leading << QPointF(0, 30) << false;
        QTest::newRow("corner 10 down") << ResizeAnchor::bottomTrailing << QPointF(0, 10) << true;
        QTest::newRow("corner 10 left") << ResizeAnchor::topLeading << QPointF(-10, 0) << true;
        QTest::newRow("corner 9,9") << ResizeAnchor::topTrailing << QPointF(9, 9) << false;
    }
    void resizeThreshold()
    {
        QFETCH(ResizeAnchor, anchor);
        QFETCH(QPointF, travel);
        QFETCH(bool, passes);
        const QPointF start(100, 100);
        QCOMPARE(passesResizeThreshold(anchor, start, start + travel), passes);
    }

    // The dragged edge follows the pointer's cell while the opposite edge stays put, and a side
    // handle ignores the other axis. With trailing and the pointer at column 5, the left stays at
    // 2 and the width is 5 - 2 + 1 = 4; the pointer's row has no effect.
    void resizeSpanFollowsTheDraggedEdges_data()
    {
        QTest::addColumn<ResizeAnchor>("anchor");
        QTest::addColumn<GridCell>("pointer");
        // A span reads left column, top row, then the size in columns and rows.
        QTest::addColumn<ResizeSpan>("span");
        // The widget is 2x2 at column 2, row 1: columns 2…3, rows 1…2.
        QTest::newRow("trailing grows") << ResizeAnchor::trailing << GridCell { 5, 3 } << ResizeSpan { 2, 1, { 4, 2 } };
        // Dragging past the fixed edge stops at one cell: column 0 is left of column 2, so the
        // start stays at 2 and the width is 1.
        QTest::newRow("trailing left of its own left column")
            << ResizeAnchor::trailing << GridCell { 0, 1 } << ResizeSpan { 2, 1, { 1, 2 } };
        QTest::newRow("leading grows") << ResizeAnchor::leading << GridCell { 0, 0 } << ResizeSpan { 0, 1, { 4, 2 } };
        // The moving start stops at the fixed right column, 3, so the tile shrinks to one column
        // and is not pushed along to 5.
        QTest::newRow("leading past the right edge")
            << ResizeAnchor::leading << GridCell { 5, 1 } << ResizeSpan { 3, 1, { 1, 2 } };
        QTest::newRow("top grows") << ResizeAnchor::top << GridCell { 5, 0 } << ResizeSpan { 2, 0, { 2, 3 } };
        QTest::newRow("top past the bottom") << ResizeAnchor::top << GridCell { 2, 3 } << ResizeSpan { 2, 2, { 2, 1 } };
        QTest::newRow("bottom grows") << ResizeAnchor::bottom << GridCell { 0, 3 } << ResizeSpan { 2, 1, { 2, 3 } };
        QTest::newRow("topLeading") << ResizeAnchor::topLeading << GridCell { 1, 0 } << ResizeSpan { 1, 0, { 3, 3 } };
        // A corner applies both axes at once: the right edge goes to column 4, giving three
        // columns, and the top comes down to row 2, leaving one row.
        QTest::newRow("topTrailing") << ResizeAnchor::topTrailing << GridCell { 4, 2 } << ResizeSpan { 2, 2, { 3, 1 } };
        QTest::newRow("bottomLeading") << ResizeAnchor::bottomLeading << GridCell { 3, 3 }
                                       << ResizeSpan { 3, 1, { 1, 3 } };
        QTest::newRow("bottomTrailing") << ResizeAnchor::bottomTrailing << GridCell { 5, 3 }
                                        << ResizeSpan { 2, 1, { 4, 3 } };
    }
    void resizeSpanFollowsTheDraggedEdges()
    {
        QFETCH(ResizeAnchor, anchor);
        QFETCH(GridCell, pointer);
        QFETCH(ResizeSpan, span);
        QCOMPARE(resizeSpan(anchor, widget(u"w"_s, { 2, 2 }, 2, 1), pointer), span);
    }

    void handlesTakeThePointerWithinTheirGrabMargin()
    {
        const ResizeHandles handles;
        const QRectF tile(100, 100, 208, 84);
        QCOMPARE(ResizeHandles::centre(ResizeAnchor::topLeading, tile), QPointF(100, 100));
        QCOMPARE(ResizeHandles::centre(ResizeAnchor::bottom, tile), QPointF(204, 184));
        QCOMPARE(ResizeHandles::centre(ResizeAnchor::trailing, tile), QPointF(308, 142));
        // The grab area is 21 points on a side and so reaches 10.5 from the handle's centre, the
        // limit tried in the loop below.
        QCOMPARE(handles.hitRect(ResizeAnchor::top, tile, false).size(), QSizeF(21, 21));
        QCOMPARE(handles.visibleRect(ResizeAnchor::top, tile, true).size(), QSizeF(12, 12));
        // Neighbouring handles on this tile are at least 84 / 2 = 42 points apart, so their grab
        // areas cannot overlap and each point has one right answer. The edge at 10.5 counts as
        // inside, 11 does not.
        for (const ResizeAnchor anchor : allResizeAnchors()) {
            const QPointF c = ResizeHandles::centre(anchor, tile);
            QCOMPARE(handles.anchorAt(tile, c + QPointF(10.5, -10.5)), anchor);
            QCOMPARE(handles.anchorAt(tile, c + QPointF(-10.5, 10.5)), anchor);
            QCOMPARE(handles.anchorAt(tile, c + QPointF(11, 0)), std::nullopt);
        }
        QCOMPARE(handles.anchorAt(tile, QPointF(204, 142)), std::nullopt);
    }

    void cursorsNameWhatThePointerWouldDo()
    {
        QCOMPARE(ResizeHandles::cursor(ResizeAnchor::top), Qt::SizeVerCursor);
        QCOMPARE(ResizeHandles::cursor(ResizeAnchor::bottom), Qt::SizeVerCursor);
        QCOMPARE(ResizeHandles::cursor(ResizeAnchor::leading), Qt::SizeHorCursor);
        QCOMPARE(ResizeHandles::cursor(ResizeAnchor::trailing), Qt::SizeHorCursor);
        // Opposite corners move along the same diagonal and share a cursor: FDiag runs from top
        // left to bottom right, BDiag the other way.
        QCOMPARE(ResizeHandles::cursor(ResizeAnchor::topLeading), Qt::SizeFDiagCursor);
        QCOMPARE(ResizeHandles::cursor(ResizeAnchor::bottomTrailing), Qt::SizeFDiagCursor);
        QCOMPARE(ResizeHandles::cursor(ResizeAnchor::topTrailing), Qt::SizeBDiagCursor);
        QCOMPARE(ResizeHandles::cursor(ResizeAnchor::bottomLeading), Qt::SizeBDiagCursor);

        using Kind = CanvasHit::Kind;
        // A tile shows the hand with the first flag off and the second on; the next two lines show
        // that changing either one brings back the arrow.
        QCOMPARE(cursorFor({ Kind::tile, u"a"_s, {}, {} }, false, true), Qt::PointingHandCursor);
        QCOMPARE(cursorFor({ Kind::tile, u"a"_s, {}, {} }, false, false), Qt::ArrowCursor);
        QCOMPARE(cursorFor({ Kind::tile, u"a"_s, {}, {} }, true, true), Qt::ArrowCursor);
        QCOMPARE(cursorFor({ Kind::badge, u"a"_s, {}, TileBadgeKind::remove }, true, false), Qt::PointingHandCursor);
        QCOMPARE(cursorFor({ Kind::foldButton, {}, {}, {} }, false, false), Qt::PointingHandCursor);
        QCOMPARE(cursorFor({ Kind::handle, u"a"_s, ResizeAnchor::leading, {} }, true, false), Qt::SizeHorCursor);
        QCOMPARE(cursorFor({ Kind::addButton, {}, {}, {} }, false, false), Qt::ArrowCursor);
    }

    void sceneHitsFrontToBack()
    {
        using Kind = CanvasHit::Kind;
        NotchLayout layout(1, 0, 2, { widget(u"a"_s, { 2, 1 }, 0, 0), widget(u"b"_s, { 2, 1 }, 2, 0) });
        // Fields are filled by position, so reordering them in CanvasScene would change this
        // setup. Here the scroll offset is 0, editing is on, a is selected and offers handles, and
        // b is hovered and offers badges.
        CanvasScene s { metricsOf(198, 2), layout, 0, true, u"a"_s, u"b"_s, {}, {}, {}, false, false, {} };
        // Tile a spans 10…218 across, 10…94 down; its badges would sit at its top-trailing corner.
        QCOMPARE(s.hitAt({ 100, 50 }), (CanvasHit { Kind::tile, u"a"_s, {}, {} }));
        // This point lies in tile a as well as on its handle, so the handle must be tried first.
        QCOMPARE(s.hitAt({ 10, 10 }).kind, Kind::handle); // the selected tile's corner handle
        QCOMPARE(s.hitAt({ 10, 10 }).anchor, ResizeAnchor::topLeading);
        // Tile b is hovered: remove sits at its corner, configure left of it.
        const QList<QRectF> badges = s.badgeRects(*s.widget(u"b"_s));
        QCOMPARE(badges.size(), 2);
        // b ends at 228 + 208 = 436. Six points in and 25 wide puts remove at x = 405; configure
        // starts a gap of 4 and another 25 further left, at 376.
        QCOMPARE(badges.at(1), QRectF(228 + 208 - 6 - 25, 16, 25, 25));
        QCOMPARE(badges.at(0), QRectF(228 + 208 - 6 - 25 - 4 - 25, 16, 25, 25));
        QCOMPARE(s.hitAt(badges.at(1).center()), (CanvasHit { Kind::badge, u"b"_s, {}, TileBadgeKind::remove }));
        QCOMPARE(s.hitAt(badges.at(0).center()).badge, TileBadgeKind::configure);
        // The backdrop takes clicks between tiles while editing, nothing does otherwise.
        QCOMPARE(s.hitAt({ 300, 150 }).kind, Kind::backdrop);
        s.editing = false;
        QCOMPARE(s.hitAt({ 300, 150 }).kind, Kind::nothing);
        QCOMPARE(s.badgeRects(*s.widget(u"b"_s)).size(), 1); // share only
        // The fold button lies above everything; a spinner shifts no badge.
        s.showsFoldButton = true;
        // The centre of the button's rectangle, 320 to 344 across and 172 to 196 down. Two rows
        // fit this view, so the hit rests on the flag set above and not on a check for content
        // below.
        QCOMPARE(s.hitAt({ 332, 184 }).kind, Kind::foldButton);
        s.refreshingIDs = { u"b"_s };
        const TileOverlay overlay = tileOverlay(s.tileRect(*s.widget(u"b"_s)), true, 1);
        // With one badge the spinner sits 4 points left of it, at 405 - 4 - 11 = 390, and 7 points
        // down, which centres its 11 points on the badge's 25. With no badge it takes the corner
        // place itself.
        QCOMPARE(overlay.spinner, QRectF(228 + 208 - 6 - 25 - 4 - 11, 16 + 7, 11, 11));
        QCOMPARE(tileOverlay(QRectF(0, 0, 99, 84), true, 0).spinner, QRectF(99 - 6 - 11, 6, 11, 11));
        // Scrolled: everything moves up with the content.
        s.showsFoldButton = false;
        s.scrollOffset = 94;
        // Scrolled by one row step, this point meets the content at y = 144, below tile a, which
        // ends at 94.
        QCOMPARE(s.hitAt({ 100, 50 }).kind, Kind::nothing);
    }

    void emptyPromptButtonTakesTheClick()
    {
        NotchLayout empty(1, 0, 2, {});
        CanvasScene s { metricsOf(198, 2), empty, 0, false, {}, {}, {}, {}, {}, false, false, {} };
        const auto l = EmptyNotch::layout(s.metrics.emptyPromptFrame());
        // Centred in the grid.
        QCOMPARE(l.button.center().x(), 322.0);
        QVERIFY(std::abs((l.symbol.top() + l.button.bottom()) / 2 - 89) < 0.01);
        // The prompt is laid out in grid coordinates but hitAt takes canvas points, so the margin
        // of 10 is added.
        QCOMPARE(s.hitAt(l.button.center() + QPointF(10, 10)).kind, CanvasHit::Kind::addButton);
        QCOMPARE(s.hitAt(l.symbol.center() + QPointF(10, 10)).kind, CanvasHit::Kind::nothing);
        // A layout whose widgets are all hidden shows no prompt.
        CanvasScene hidden = s;
        hidden.layout.widgets = { widget(u"h"_s, { 2, 1 }, 0, 0, false) };
        QCOMPARE(hidden.hitAt(l.button.center() + QPointF(10, 10)).kind, CanvasHit::Kind::nothing);
    }

    void rowsGrabberLook()
    {
        const QRectF strip(0, 0, 600, 22);
        // The second argument widens the capsule from 44 points at 0 to 56 at 1 around the same
        // centre: x is (600 - 44) / 2 = 278, then (600 - 56) / 2 = 272. The height stays 4, so y
        // is (22 - 4) / 2 = 9.
        QCOMPARE(RowsGrabberMetrics::capsule(strip, 0), QRectF(278, 9, 44, 4));
        QCOMPARE(RowsGrabberMetrics::capsule(strip, 1), QRectF(272, 9, 56, 4));
        QCOMPARE(RowsGrabberMetrics::capsuleColour(1), NotchTheme::accent());
        // QColor stores alpha as an integer, so 0.22 does not come back exactly and needs a
        // tolerance.
        QVERIFY(std::abs(RowsGrabberMetrics::capsuleColour(0).alphaF() - 0.22f) < 0.001f);
    }
};

QTEST_MAIN(TestCanvasMetrics)
#include "tst_canvas_metrics.moc"
