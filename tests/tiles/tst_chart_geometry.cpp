/*
 * Checks the plain geometry behind the charts: thinning and placing series points, averaging into
 * buckets, smoothing a line, cycling slice colours and building arcs. Inputs are small enough to
 * work out by hand, so most expected values are exact literals, while curves and arcs are compared
 * within a tolerance. Nothing is painted; paths are examined through their elements, points along
 * their length or a stroked outline. The tests share only the two helpers and no state, so they
 * can run in any order.
 */
#include "tiles/charts/chart_geometry.h"
#include "tiles/theme.h"

#include <QtTest>

#include <cmath>
#include <numbers>

using namespace bl;
using namespace bl::SeriesDownsampler;
using namespace Qt::StringLiterals;

namespace {

QList<QPointF> pointsOf(std::initializer_list<std::pair<double, double>> pairs)
{
    QList<QPointF> points;
    for (const auto& [x, y] : pairs)
        points.append({ x, y });
    return points;
}

// Measures straight-line distance, so the tolerance is a radius around the expected point. A path
// element converts to QPointF, which lets elementAt() results be passed in directly.
bool near(QPointF a, QPointF b, double tolerance = 1e-9) { return QLineF(a, b).length() <= tolerance; }

} // namespace

// QtTest runs the private slots through the meta-object. A slot ending in _data is not a test
// itself: it fills the table of rows for its namesake, which then runs once per row.
class TestChartGeometry : public QObject {
    Q_OBJECT

private slots:
    void downsampleLeavesShortOrUnreducibleInputAlone()
    {
        // Five points, tried with limits on both sides of what can be reduced. Limits 2 and 0
        // leave no place between the two ends, and limits 5 and 9 are no smaller than the input,
        // so the list must come back unchanged.
        const auto points = pointsOf({ { 0, 0 }, { 1, 3 }, { 2, 1 }, { 3, 4 }, { 4, 2 } });
        QCOMPARE(downsample(points, 2), points);
        QCOMPARE(downsample(points, 0), points);
        QCOMPARE(downsample(points, 5), points);
        QCOMPARE(downsample(points, 9), points);
        QCOMPARE(downsample({}, 3), QList<QPointF>());
    }

    void downsampleKeepsTheLargestTriangles()
    {
        const auto points = pointsOf(
            { { 0, 0 }, { 1, 5 }, { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 6, 1 }, { 7, 9 }, { 8, 1 }, { 9, 0 } });
        // With a limit of 4 the two ends stay, leaving two places for the eight points between
        // them. They go to the peaks (1, 5) and (7, 9), as the points lying at height 1 span far
        // smaller triangles.
        QCOMPARE(downsample(points, 4), pointsOf({ { 0, 0 }, { 1, 5 }, { 7, 9 }, { 9, 0 } }));
    }

    void downsampleTiesKeepTheEarlierPoint()
    {
        // From (0,0) towards the next bucket's mean (4,0), points 1 and 2 span equal areas.
        const auto points = pointsOf({ { 0, 0 }, { 1, 2 }, { 2, -2 }, { 3, 0 }, { 4, 0 } });
        // Twice the triangle's area is 4 * 2 = 8 for both candidates, on opposite sides of the
        // base line. The sign must not count, and an equal area must not replace the point already
        // found.
        QCOMPARE(downsample(points, 3), pointsOf({ { 0, 0 }, { 1, 2 }, { 4, 0 } }));
    }

    void downsampleOfALongSeries()
    {
        QList<QPointF> points;
        // A slow wave between -100 and 100 with 500 added at a single index. Plain striding or
        // averaging could lose that one point, so it shows whether the selection really goes by
        // shape.
        for (int i = 0; i < 100000; ++i)
            points.append({ double(i), std::sin(i / 500.0) * 100 + (i == 61234 ? 500 : 0) });
        const auto reduced = downsample(points, 200);
        QCOMPARE(reduced.size(), 200);
        QCOMPARE(reduced.front(), points.front());
        QCOMPARE(reduced.back(), points.back());
        QVERIFY(reduced.contains(points[61234])); // a lone spike survives
        // Strictly rising x proves that no point is taken twice and that the order of the input is
        // kept.
        for (qsizetype i = 1; i < reduced.size(); ++i)
            QVERIFY(reduced[i].x() > reduced[i - 1].x());
    }

    void chartPoints()
    {
        // The slot bears the function's name and hides it inside the class, hence the qualified
        // calls. Equal values have no range to scale by and go to the middle: 2.75 + 20 / 2 =
        // 12.75.
        QCOMPARE(SeriesDownsampler::chartPoints({ 3, 3, 3 }, QRectF(2, 2.75, 96, 20)),
            pointsOf({ { 2, 12.75 }, { 50, 12.75 }, { 98, 12.75 } }));
        // The smallest value sits on the bottom edge and the largest on the top, as y grows
        // downward. Three values are two steps apart, so x advances by 100 / 2 = 50.
        QCOMPARE(SeriesDownsampler::chartPoints({ 1, 2, 3 }, QRectF(0, 0, 100, 50)),
            pointsOf({ { 0, 50 }, { 50, 25 }, { 100, 0 } }));
        // A lone value has neither a step nor a range, so it lands in the centre of the rect: 10 +
        // 20 / 2 across and 10 + 40 / 2 down.
        QCOMPARE(SeriesDownsampler::chartPoints({ 7 }, QRectF(10, 10, 20, 40)), pointsOf({ { 20, 30 } }));
        QVERIFY(SeriesDownsampler::chartPoints({}, QRectF(0, 0, 10, 10)).isEmpty());
        // Negative values place like any others: the smallest on the bottom edge.
        QCOMPARE(SeriesDownsampler::chartPoints({ -5, -1, -3 }, QRectF(0, 0, 10, 8)),
            pointsOf({ { 0, 8 }, { 5, 0 }, { 10, 4 } }));
    }

    void smoothedPathKeepsPeaksOnDataPoints()
    {
        const QPainterPath path = smoothedPath(pointsOf({ { 0, 10 }, { 10, 0 }, { 20, 5 } }), 0.2);
        QCOMPARE(path.elementCount(), 7); // move-to and two cubic curves of three elements each
        QCOMPARE(QPointF(path.elementAt(0)), QPointF(0, 10));
        // The first control point leaves the start by 0.2 of the way to the next point: (0, 10) +
        // 0.2 * (10, -10) = (2, 8).
        QVERIFY(near(path.elementAt(1), { 2, 8 }));
        // At an inner point the tangent follows its two neighbours: (20, 5) - (0, 10) = (20, -5),
        // times 0.2 is (4, -1). Subtracted from (10, 0), that gives (6, 1).
        QVERIFY(near(path.elementAt(2), { 6, 1 }));
        QVERIFY(near(path.elementAt(3), { 10, 0 }));
        // The same tangent added to (10, 0) would give (14, -1), above the peak. The clamp holds y
        // within the segment's ends, 0 to 5, so the curve cannot overshoot the data.
        QVERIFY(near(path.elementAt(4), { 14, 0 })); // -1 before the clamp
        QVERIFY(near(path.elementAt(5), { 18, 4 }));
        QVERIFY(near(path.elementAt(6), { 20, 5 }));
        QCOMPARE(path.elementAt(4).type, QPainterPath::CurveToElement);

        QCOMPARE(smoothedPath({}, 0.2).elementCount(), 0);
        const QPainterPath one = smoothedPath(pointsOf({ { 3, 4 } }), 0.2);
        QCOMPARE(one.elementCount(), 1);
        const QPainterPath two = smoothedPath(pointsOf({ { 0, 0 }, { 5, 5 } }), 0.2);
        QCOMPARE(two.elementCount(), 2);
        // Two points have no inner point to bend around, so they are joined by a straight line
        // instead of a curve.
        QCOMPARE(two.elementAt(1).type, QPainterPath::LineToElement);

        // No segment of a jagged line leaves the band of its own two ends.
        const auto jagged = pointsOf({ { 0, 5 }, { 1, 0 }, { 2, 9 }, { 3, 1 }, { 4, 8 }, { 5, 8 }, { 6, 0 } });
        const QPainterPath line = smoothedPath(jagged, 0.2);
        // Samples the line along its length against 0 and 9, the lowest and highest data values. A
        // cubic curve stays within the hull of its control points, so clamping those is enough to
        // hold the curve.
        for (double t = 0; t <= 1; t += 0.001) {
            const QPointF p = line.pointAtPercent(t);
            QVERIFY(p.y() >= -1e-9 && p.y() <= 9 + 1e-9);
        }
    }

    void bucketAverages_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QList<double>>("expected");
        // Bucket edges are rounded down: 5 values in 2 buckets split at 2, giving {1, 2} and {3,
        // 4, 5}, with means 1.5 and 4.
        QTest::newRow("five to two") << QList<double> { 1, 2, 3, 4, 5 } << qsizetype(2) << QList<double> { 1.5, 4 };
        // More buckets than values: each bucket still holds one value, so values repeat rather
        // than leave an empty bucket to divide by.
        QTest::newRow("two to four") << QList<double> { 7, 9 } << qsizetype(4) << QList<double> { 7, 7, 9, 9 };
        QTest::newRow("seven to three") << QList<double> { 1, 2, 3, 4, 5, 6, 7 } << qsizetype(3)
                                        << QList<double> { 1.5, 3.5, 6 };
        QTest::newRow("to one") << QList<double> { 2, 4, 9 } << qsizetype(1) << QList<double> { 5 };
        QTest::newRow("to none") << QList<double> { 2, 4 } << qsizetype(0) << QList<double> {};
        QTest::newRow("no values") << QList<double> {} << qsizetype(3) << QList<double> {};
    }
    void bucketAverages()
    {
        QFETCH(QList<double>, values);
        QFETCH(qsizetype, count);
        QFETCH(QList<double>, expected);
        QCOMPARE(SeriesDownsampler::bucketAverages(values, count), expected);
    }

    void sliceColours()
    {
        const QStringList hex = { u"5E9EFF"_s, u"F2B34B"_s, u"4FD1A5"_s, u"E86A8C"_s, u"A98BFF"_s, u"8C96A8"_s };
        QCOMPARE(SliceColours::palette().size(), 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(SliceColours::palette()[i], *colorFromHex(hex[i]));
        // Indexes wrap in both directions: -1 gives the last of the six colours, and 13 gives the
        // one at 13 - 12 = 1.
        QCOMPARE(sliceColour(-1), *colorFromHex(u"8C96A8"));
        QCOMPARE(sliceColour(6), *colorFromHex(u"5E9EFF"));
        QCOMPARE(sliceColour(7), *colorFromHex(u"F2B34B"));
        QCOMPARE(sliceColour(13), *colorFromHex(u"F2B34B"));
        QCOMPARE(sliceColour(-6), *colorFromHex(u"5E9EFF"));
        // The smallest 64-bit value has no positive counterpart, so wrapping must not negate it.
        // C++ keeps the sign in a remainder, so the right side passes -2, which wraps in turn.
        QCOMPARE(sliceColour(std::numeric_limits<qint64>::min()), sliceColour(std::numeric_limits<qint64>::min() % 6));
    }

    void arcsGrowClockwiseOnScreen()
    {
        constexpr double pi = std::numbers::pi;
        const QPointF c(50, 50);
        // From pointing right to pointing down (y grows downward): the middle is down-right.
        const QPainterPath quarter = clockwiseArc(c, 10, 0, pi / 2);
        QVERIFY(near(quarter.pointAtPercent(0), { 60, 50 }, 1e-6));
        QVERIFY(near(quarter.pointAtPercent(1), { 50, 60 }, 1e-6));
        QVERIFY(near(quarter.pointAtPercent(0.5), c + QPointF(10 / std::sqrt(2.0), 10 / std::sqrt(2.0)), 0.05));
        // From the left end over the top to the right end.
        const QPainterPath half = clockwiseArc(c, 10, pi, 2 * pi);
        QVERIFY(near(half.pointAtPercent(0.5), { 50, 40 }, 0.05));
        // The upper half of the circle never dips below the centre's y of 50; an arc swept the
        // wrong way round would reach 60.
        QVERIFY(half.boundingRect().bottom() <= 50 + 1e-6);
        QVERIFY(near(pointOnCircle(c, 10, -pi / 2), { 50, 40 }, 1e-9));
    }

    void roundCappedArcsStayWithinTheirCaps_data()
    {
        constexpr double pi = std::numbers::pi;
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        // Pie slices and the gauge at the sizes the tiles draw them.
        QTest::newRow("gauge track") << 27.0 << 6.0 << pi << 2 * pi;
        QTest::newRow("gauge value") << 27.0 << 8.0 << pi << 1.3 * pi;
        // The sweep is drawn in by 3 / 17 at both ends, half the width over the radius, so that
        // the round caps fill the rest of the turn.
        QTest::newRow("whole pie") << 17.0 << 6.0 << -pi / 2 + 3.0 / 17 << 1.5 * pi - 3.0 / 17;
        QTest::newRow("slice from the lower left") << 120.0 << 40.0 << 2.71 << 4.46;
        QTest::newRow("slice from the lower right") << 120.0 << 40.0 << 0.93 << 2.37;
        QTest::newRow("slice on the right") << 80.0 << 14.0 << -0.61 << 0.87;
    }

    void roundCappedArcsStayWithinTheirCaps()
    {
        // Stroked with round caps and miter joins, an arc covers the points within half the width
        // of its centre line, and nothing else: no corner may stick out at either end.
        QFETCH(double, radius);
        QFETCH(double, width);
        QFETCH(double, start);
        QFETCH(double, end);
        const QPointF c(200, 200);
        QPainterPathStroker stroker;
        stroker.setWidth(width);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::MiterJoin);
        stroker.setMiterLimit(10);
        const QPainterPath outline = stroker.createStroke(clockwiseArc(c, radius, start, end));
        double worst = 0;
        for (const QPolygonF& polygon : outline.toFillPolygons()) {
            for (const QPointF& p : polygon) {
                const QPointF d = p - c;
                double angle = std::atan2(d.y(), d.x());
                // atan2 answers between -pi and pi, while arcs may run up to 2 * pi, so the angle
                // is lifted to the first turn at or after start. The top of the gauge, -pi / 2,
                // becomes 1.5 * pi. It is never lowered, so a row's start must not lie below -pi.
                while (angle < start)
                    angle += 2 * std::numbers::pi;
                double distance;
                // Beside the arc the nearest centre-line point lies on the same ray, so the
                // difference in radius is the distance. Past either end the nearest point is an
                // end of the arc, where the cap is centred.
                if (angle <= end) {
                    distance = std::abs(std::hypot(d.x(), d.y()) - radius);
                } else {
                    distance = std::min(QLineF(p, pointOnCircle(c, radius, start)).length(),
                        QLineF(p, pointOnCircle(c, radius, end)).length());
                }
                worst = std::max(worst, distance);
            }
        }
        // The allowance of 2 % of the width covers the flattening of curves into polygons: a
        // stroke 6 wide may reach 3.12 from its line.
        QVERIFY2(worst <= width / 2 + 0.02 * width, qPrintable(u"reaches %1 from the line"_s.arg(worst)));
    }
};

// Q_OBJECT is used in a source file here, so the generated .moc has to be included below for the
// class to get its meta-object code.
QTEST_MAIN(TestChartGeometry)
#include "tst_chart_geometry.moc"
