/*
 * Checks how GridGeometry turns a width, a row count and a spacing into cell sizes and frames, and
 * how it maps points back to cells. canvasGrid supplies the fixed-height grid for both directions.
 * The cells table sends a point through cell(), which rounds down, and nearestCell(), which rounds
 * to the closest cell origin; both keep the result inside the grid.
 */
#include "notch/model/grid_geometry.h"

#include <QtTest>

#include <limits>

using namespace bl;

namespace QTest {
template <> char* toString(const GridCell& cell)
{
    // QtTest frees the result with delete[], so it must be a qstrdup copy and not point into the
    // temporary QByteArray.
    return qstrdup(QByteArray::number(cell.col).append(',').append(QByteArray::number(cell.row)).constData());
}
} // namespace QTest

namespace {

// The canvas's grid: fixed 84-point cells, spacing 10, at the origin; 650 points wide gives
// 100-point columns, so the column stride is 110 and the row stride 94.
GridGeometry canvasGrid(qint64 rows) { return GridGeometry(rows, 84.0, QSizeF(650, 0), 10, QPointF(0, 0)); }

} // namespace

class TestGridGeometry : public QObject {
    Q_OBJECT
private slots:
    void measures()
    {
        const GridGeometry g = canvasGrid(2);
        QCOMPARE(g.cellSize, QSizeF(100, 84));
        QCOMPARE(g.rows, 2);
        QCOMPARE(g.rowStride(), 94.0);
        QCOMPARE(g.size(), QSizeF(650, 178));
        QCOMPARE(g.frame(1, 1, 2, 1), QRectF(110, 94, 210, 84));
        QCOMPARE(g.frame(0, 0, 6, 2), QRectF(0, 0, 650, 178));

        NotchWidget w;
        w.col = 4;
        w.row = 0;
        w.size = WidgetSize::twoByTwo;
        QCOMPARE(g.frame(w), QRectF(440, 0, 210, 178));

        // Offset origin, and cells that share the available height.
        const GridGeometry shared(3, std::nullopt, QSizeF(650, 300), 10, QPointF(5, 20));
        // Without a fixed height, two gaps of 10 come off 300 and the remaining 280 is split over
        // three rows.
        QCOMPARE(shared.cellSize, QSizeF(100, 280.0 / 3));
        QCOMPARE(shared.frame(2, 1, 1, 1).topLeft(), QPointF(5 + 220, 20 + 280.0 / 3 + 10));
    }

    void clampsItsInputs()
    {
        // At least one row; cells never below one point.
        const GridGeometry tiny(0, std::nullopt, QSizeF(10, 0), 10);
        QCOMPARE(tiny.rows, 1);
        QCOMPARE(tiny.cellSize, QSizeF(1, 1));
        // Five gaps of 10 exceed the width of 10, so the column width is raised to 1: 6 * 1 + 50 =
        // 56.
        QCOMPARE(tiny.size(), QSizeF(56, 1));
        QVERIFY(GridGeometry(2, 84.0, QSizeF(650, 0), 10) == canvasGrid(2));
        QVERIFY(!(GridGeometry(3, 84.0, QSizeF(650, 0), 10) == canvasGrid(2)));
    }

    void cells_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<GridCell>("cell");
        QTest::addColumn<GridCell>("nearest");
        QTest::newRow("origin") << QPointF(0, 0) << GridCell { 0, 0 } << GridCell { 0, 0 };
        QTest::newRow("left of and above the grid") << QPointF(-40, -500) << GridCell { 0, 0 } << GridCell { 0, 0 };
        QTest::newRow("beyond the last column and row")
            << QPointF(5000, 5000) << GridCell { 5, 2 } << GridCell { 5, 2 };
        // 105 / 110 and 90 / 94 are just under 1: rounding down gives cell 0,0, rounding to the
        // nearest 1,1.
        QTest::newRow("inside the gap after a cell") << QPointF(105, 90) << GridCell { 0, 0 } << GridCell { 1, 1 };
        // Half a stride right of column 2's left edge (220 + 55) rounds up to column 3.
        QTest::newRow("half a stride") << QPointF(275, 47) << GridCell { 2, 0 } << GridCell { 3, 1 };
        QTest::newRow("just under half a stride") << QPointF(274.99, 46.99) << GridCell { 2, 0 } << GridCell { 2, 0 };
        QTest::newRow("last row") << QPointF(600, 200) << GridCell { 5, 2 } << GridCell { 5, 2 };
        // The NaN column becomes 0, while the row still comes from 100 / 94, which gives 1.
        QTest::newRow("not a number") << QPointF(std::numeric_limits<double>::quiet_NaN(), 100) << GridCell { 0, 1 }
                                      << GridCell { 0, 1 };
    }
    void cells()
    {
        QFETCH(QPointF, point);
        const GridGeometry g = canvasGrid(3);
        QTEST(g.cell(point), "cell");
        QTEST(g.nearestCell(point), "nearest");
    }
};

QTEST_GUILESS_MAIN(TestGridGeometry)
#include "tst_grid_geometry.moc"
