/*
 * Checks the small charts in two stages: the geometry that layout() returns for a rect, and then,
 * for several of them, the pixels that paint() leaves. Layout numbers are compared with
 * hand-worked values, and the painted image is probed at points taken from the same geometry, so
 * the two stages must agree. Empty, negative, not-a-number and oversized input is covered along
 * with rects too small to draw in. Images are rendered at scale 2, while probe points are given in
 * the chart's own coordinates.
 */
#include "tiles/charts/breakdown_charts.h"
#include "tiles/charts/chart_geometry.h"
#include "tiles/charts/chart_rows.h"
#include "tiles/charts/line_charts.h"
#include "tiles/painting.h"
#include "tiles/theme.h"

#include "support/image_probe.h"

#include <QPainter>
#include <QtTest>

#include <cmath>
#include <numbers>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

constexpr double pi = std::numbers::pi;
// Strong red with little green and blue, so the pixel checks can tell it from white or grey by
// comparing channels.
const QColor tint(255, 60, 60);

bool near(double a, double b, double tolerance = 1e-3) { return std::abs(a - b) <= tolerance; }
// The overload for points makes many calls pass a braced pair. A macro would split its arguments
// at the comma inside the braces, which is why such checks wear a second pair of parentheses.
bool near(QPointF a, QPointF b, double tolerance = 1e-3) { return QLineF(a, b).length() <= tolerance; }

// Returns 1 to n, so the largest value is n and comes last: in a chart the first point sits lowest
// and the last one highest.
QList<double> ramp(int n)
{
    QList<double> values;
    for (int i = 1; i <= n; ++i)
        values.append(i);
    return values;
}

} // namespace

class TestCharts : public QObject {
    Q_OBJECT

private slots:
    void sparklineDrawsNothingWithoutTwoValuesOrRoom_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("draws");
        QTest::newRow("no value") << QList<double> {} << QSizeF(100, 30) << false;
        QTest::newRow("one value") << QList<double> { 3 } << QSizeF(100, 30) << false;
        // The plot is inset by 2 at the left and right and by 2.75 at the top and bottom. A width
        // of 4 or a height of 5.5 therefore leaves nothing, while 4.5 by 6 leaves a plot of 0.5 by
        // 0.5.
        QTest::newRow("4 wide") << QList<double> { 1, 2 } << QSizeF(4, 30) << false;
        QTest::newRow("5.5 tall") << QList<double> { 1, 2 } << QSizeF(100, 5.5) << false;
        QTest::newRow("just room") << QList<double> { 1, 2 } << QSizeF(4.5, 6) << true;
    }
    void sparklineDrawsNothingWithoutTwoValuesOrRoom()
    {
        QFETCH(QList<double>, values);
        QFETCH(QSizeF, size);
        QFETCH(bool, draws);
        const Sparkline chart { values, tint, true, 0.45 };
        QCOMPARE(!chart.layout(QRectF(QPointF(), size)).points.isEmpty(), draws);
        const QImage image = renderImage(size, 2, [&](QPainter& p, const QRectF& r) { chart.paint(p, r); });
        // Holds paint() to the same decision as layout(): when there are no points, not a single
        // pixel may be touched, the end dot included.
        QCOMPARE(test::touchedInside(image, QRectF(QPointF(), size)) > 0, draws);
    }

    void sparklineKeepsOnePointPerTwoOfWidth()
    {
        const Sparkline chart { ramp(100), tint, true, 0.45 };
        const auto layout = chart.layout(QRectF(0, 0, 40, 30));
        QCOMPARE(layout.plot, QRectF(2, 2.75, 36, 24.5));
        // One point per 2 of plot width: 36 / 2 = 18 of the 100 values remain, with the first and
        // last among them.
        QCOMPARE(layout.points.size(), 18);
        QCOMPARE(layout.points.front(), QPointF(2, 27.25));
        QCOMPARE(layout.points.back(), QPointF(38, 2.75));
        // The dot is 4 across and centred on the last point, (38, 2.75). Its right edge falls
        // exactly on the rect's edge at 40, which is what the horizontal inset leaves room for.
        QCOMPARE(layout.endDot, QRectF(36, 0.75, 4, 4));

        // Under 6 points of plot width every point is drawn.
        QCOMPARE((Sparkline { ramp(5), tint, true, 0.45 }.layout(QRectF(0, 0, 9, 30)).points.size()), 5);
        // The plot is 300 - 4 = 296 wide, and 296 / 2 = 148.
        QCOMPARE((Sparkline { ramp(10000), tint, true, 0.45 }.layout(QRectF(0, 0, 300, 60)).points.size()), 148);
    }

    void flatSparklineFillsTheLowerHalf()
    {
        const Sparkline chart { QList<double>(4, 4.0), tint, true, 0.45 };
        const QRectF rect(0, 0, 100, 30);
        const auto layout = chart.layout(rect);
        for (const QPointF& p : layout.points)
            QCOMPARE(p.y(), 15.0);
        // Equal values run along the middle, 2.75 + 24.5 / 2 = 15, and the fill goes from there
        // down to the plot's bottom at 27.25, a height of 12.25.
        QCOMPARE(layout.area.boundingRect(), QRectF(2, 15, 96, 12.25));

        const QImage image = renderImage(rect.size(), 2, [&](QPainter& p, const QRectF& r) { chart.paint(p, r); });
        QVERIFY(test::isTouched(image, { 50, 18 })); // the fill, under the line
        QVERIFY(!test::isTouched(image, { 50, 10 })); // nothing above it
        const QRgb line = test::pixelAt(image, { 50, 15 });
        QVERIFY(qRed(line) > 200 && qGreen(line) < 120);
        const QRgb dot = test::pixelAt(image, { 98, 15 });
        QVERIFY(qAlpha(dot) > 240 && qRed(dot) > 240);

        // The third member switches the fill: without it the area is empty, yet the line and the
        // end dot are still drawn.
        const Sparkline bare { QList<double>(4, 4.0), tint, false, 0.45 };
        QVERIFY(bare.layout(rect).area.isEmpty());
        const QImage lineOnly = renderImage(rect.size(), 2, [&](QPainter& p, const QRectF& r) { bare.paint(p, r); });
        QVERIFY((!test::isTouched(lineOnly, { 50, 18 })));
        QVERIFY((test::isTouched(lineOnly, { 50, 15 })));
        // 1.5 below the dot's centre at (98, 15): inside its radius of 2, and lower than the line
        // alone is expected to reach.
        QVERIFY(test::isTouched(lineOnly, { 98, 16.5 })); // the end dot
    }

    void sparklineFillFades()
    {
        // Four values stand 96 / 3 = 32 apart, so the first peak is at x = 34. Probing at x = 33
        // looks down through the fill under that peak almost from top to bottom.
        const Sparkline chart { { 0, 10, 0, 10 }, tint, true, 0.5 };
        const QImage image = renderImage(QSizeF(100, 60), 2, [&](QPainter& p, const QRectF& r) { chart.paint(p, r); });
        const int upper = qAlpha(test::pixelAt(image, { 33, 8 }));
        const int lower = qAlpha(test::pixelAt(image, { 33, 55 }));
        // The strength of 0.5 would be an alpha of about 127 at the very top. The fade has already
        // begun at y = 8, hence a band instead of one value.
        QVERIFY2(upper > 90 && upper < 135, qPrintable(QString::number(upper)));
        QVERIFY2(lower < 15, qPrintable(QString::number(lower)));
    }

    void miniBarsAverageIntoTheBarsAllowed()
    {
        const QList<double> twenty = ramp(20);
        const auto many = MiniBars { twenty, tint }.layout(QRectF(0, 0, 31, 20));
        QCOMPARE(many.plot, QRectF(1, 2, 29, 16));
        QCOMPARE(many.bars.size(), 9);
        // Twenty values are too many for a plot 29 wide, so they are averaged into the 9 bars that
        // fit. Going through the same function ties the bars to its rounding of bucket edges.
        QCOMPARE(many.barValues, SeriesDownsampler::bucketAverages(twenty, 9));

        const auto five = MiniBars { ramp(5), tint }.layout(QRectF(0, 0, 31, 20));
        QCOMPARE(five.bars.size(), 5);
        // Five bars share 29, which gives slots of 5.8. A bar takes 0.7 of its slot, 4.06, and the
        // remaining 1.74 is split into 0.87 on either side.
        QVERIFY(near(five.bars[0].width(), 4.06));
        QVERIFY(near(five.bars[0].left(), 1 + 0.87));
        QVERIFY(near(five.bars[1].left(), 1 + 5.8 + 0.87));
        QCOMPARE(five.bars[4].top(), 2.0); // the largest value reaches the top
        QCOMPARE(five.bars[4].bottom(), 18.0);
        // Heights are scaled from zero, not from the smallest value: 1 out of 5 gets a fifth of
        // the plot's height of 16.
        QVERIFY(near(five.bars[0].height(), 16 * 0.2));
        QCOMPARE(five.cornerRadius, 1.5);

        // A plot 2 wide still gets one bar, holding the mean of the three values, 15 / 3 = 5. It
        // is 0.7 * 2 = 1.4 wide, and its corner radius stops at half of that instead of 1.5.
        const auto narrow = MiniBars { { 2, 4, 9 }, tint }.layout(QRectF(0, 0, 4, 20));
        QCOMPARE(narrow.barValues, QList<double> { 5 });
        QCOMPARE(narrow.bars.size(), 1);
        QVERIFY(near(narrow.bars[0].width(), 1.4));
        QCOMPARE(narrow.cornerRadius, 0.7);

        QVERIFY((MiniBars { {}, tint }.layout(QRectF(0, 0, 31, 20)).bars.isEmpty()));
        // The inset of 1 on either side uses up a width of 2, so no bar is laid out.
        QVERIFY((MiniBars { { 1, 2 }, tint }.layout(QRectF(0, 0, 2, 20)).bars.isEmpty()));
    }

    void miniBarsFloors_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QList<double>>("heights");
        QTest::newRow("all zero") << QList<double> { 0, 0, 0 } << QList<double> { 1, 1, 1 };
        // The plot is 16 high and the largest value is 4: the value 2 gets 8, and zero is lifted
        // to the floor of 1 so that its bar stays visible.
        QTest::newRow("zero among positives") << QList<double> { 4, 0, 2 } << QList<double> { 16, 1, 8 };
        QTest::newRow("negative among positives") << QList<double> { -2, 4 } << QList<double> { 1, 16 };
        // With every value negative there is no scale: the bars stay on the floor instead of
        // growing past the plot.
        QTest::newRow("all negative") << QList<double> { -3, -1, -2 } << QList<double> { 1, 1, 1 };
        QTest::newRow("negative and zero") << QList<double> { -3, 0 } << QList<double> { 1, 1 };
    }
    void miniBarsFloors()
    {
        QFETCH(QList<double>, values);
        QFETCH(QList<double>, heights);
        const QRectF rect(0, 0, 60, 20);
        const auto layout = MiniBars { values, tint }.layout(rect);
        QCOMPARE(layout.bars.size(), heights.size());
        for (qsizetype i = 0; i < heights.size(); ++i) {
            // Besides its height, each bar must stand on the plot's bottom edge and stay inside
            // the plot, so a floored bar grows upward and never hangs below.
            QCOMPARE(layout.bars[i].height(), heights[i]);
            QCOMPARE(layout.bars[i].bottom(), layout.plot.bottom());
            QVERIFY(layout.plot.contains(layout.bars[i]));
        }
    }

    void gaugeGeometry()
    {
        const GaugeArc half { 0.5, tint, 6 };
        const auto layout = half.layout(QRectF(0, 0, 60, 34), 10);
        // The ring is 6 thick, so half of it is kept clear at either side: (60 - 6) / 2 = 27. The
        // centre lies 3 above the bottom edge, at y = 31, leaving room for the round caps.
        QCOMPARE(layout.radius, 27.0);
        QCOMPARE(layout.centre, QPointF(30, 31));
        // The gauge runs over the upper half, from pi at the left to 2 * pi at the right, so a
        // value of 0.5 ends at pi + 0.5 * pi.
        QCOMPARE(layout.valueEndAngle, 1.5 * pi); // 270°: the top
        QVERIFY((near(layout.value.currentPosition(), { 30, 4 })));
        QVERIFY((near(layout.track.currentPosition(), { 57, 31 })));
        QVERIFY(near(layout.label.width(), 40.5));
        // The label is centred 0.34 of the radius above the arc's centre: 31 - 27 * 0.34 = 21.82.
        // Its width of 40.5 is 1.5 times the radius.
        QVERIFY((near(layout.label.center(), { 30, 21.82 })));
        QCOMPARE(layout.label.height(), 10.0);

        QVERIFY((GaugeArc { -0.2, tint, 6 }.layout(QRectF(0, 0, 60, 34)).value.isEmpty()));
        QVERIFY((GaugeArc { 0, tint, 6 }.layout(QRectF(0, 0, 60, 34)).value.isEmpty()));
        // Comparisons with not-a-number are false, so a plain clamp could let it through into the
        // angles. It is treated as no value, leaving just the track.
        QVERIFY((GaugeArc { std::nan(""), tint, 6 }.layout(QRectF(0, 0, 60, 34)).value.isEmpty()));
        const auto over = GaugeArc { 1.7, tint, 6 }.layout(QRectF(0, 0, 60, 34));
        QCOMPARE(over.valueEndAngle, 2 * pi);
        QVERIFY((near(over.value.currentPosition(), { 57, 31 })));

        // A width or height no larger than the ring's thickness leaves a radius of zero. The
        // height of 5 would make it negative, and it must still come out as 0.
        for (const QSizeF size : { QSizeF(6, 34), QSizeF(60, 6), QSizeF(60, 5) }) {
            const auto tiny = GaugeArc { 0.5, tint, 6 }.layout(QRectF(QPointF(), size));
            QCOMPARE(tiny.radius, 0.0);
            QVERIFY(tiny.track.isEmpty() && tiny.value.isEmpty());
            QCOMPARE(tiny.label.width(), 0.0);
        }
    }

    void gaugePaintsValueOverTrack()
    {
        const GaugeArc gauge { 0.5, tint, 6 };
        bool labelled = false;
        const QImage image = renderImage(QSizeF(60, 34), 2, [&](QPainter& p, const QRectF& r) {
            // The gauge hands the label's rect to a callback. This one paints nothing, which keeps
            // the inside of the ring empty for the probe further down.
            gauge.paint(p, r, [&](QPainter&, const QRectF& label) { labelled = near(label.center(), { 30, 21.82 }); });
        });
        QVERIFY(labelled);
        const QPointF c(30, 31);
        // Both probes lie on the ring's centre line: 1.25 * pi is halfway along the value, and
        // 1.75 * pi is on the part that the value leaves uncovered.
        const QRgb value = test::pixelAt(image, pointOnCircle(c, 27, 1.25 * pi));
        const QRgb track = test::pixelAt(image, pointOnCircle(c, 27, 1.75 * pi));
        QVERIFY(qRed(value) > 240 && qGreen(value) < 80 && qAlpha(value) > 240);
        QVERIFY(std::abs(qAlpha(track) - 36) <= 2 && qRed(track) == qGreen(track)); // white at 14 %
        QVERIFY(!test::isTouched(image, { 30, 20 })); // inside the ring
        QVERIFY(test::isTouched(image, { 2, 33.5 })); // the round cap reaches the bottom edge
    }

    void normalisedShares()
    {
        // Shares are taken of the positive total, 3 + 1 = 4. Zero and negative entries stay in the
        // list as 0, so indexes, and with them the colours, keep matching the input.
        QCOMPARE(bl::normalisedShares({ 3, 1, 0, -2 }), (QList<double> { 0.75, 0.25, 0, 0 }));
        QCOMPARE(bl::normalisedShares({ std::nan(""), 1 }), (QList<double> { 0, 1 }));
        // Without a positive total there is nothing to divide by; the empty list tells a caller
        // that there is nothing to draw.
        QVERIFY((bl::normalisedShares({ 0, 0 }).isEmpty()));
        QVERIFY((bl::normalisedShares({ -1 }).isEmpty()));
        QVERIFY((bl::normalisedShares({}).isEmpty()));
    }

    void splitBarSegments()
    {
        const QRectF rect(0, 0, 100, 10);
        const auto a = SplitBar { { 2, -1, 2 }, 10 }.layout(rect);
        QCOMPARE(a.segments.size(), 3);
        QCOMPARE(a.segments[0], QRectF(0, 0, 48.5, 10));
        // The negative share keeps its place with no width, and the spacing of 1.5 on both sides
        // of it stays. The two real segments divide what is left: (100 - 2 * 1.5) / 2 = 48.5.
        QCOMPARE(a.segments[1], QRectF(50, 0, 0, 10));
        QCOMPARE(a.segments[2], QRectF(51.5, 0, 48.5, 10));

        const auto b = SplitBar { { 1, 1, 1 }, 10 }.layout(rect);
        // Three equal segments of 31.83 and the two gaps of 1.5 between them add up to 98.5, so
        // the capsule is measured from the segments rather than from the rect.
        QVERIFY(near(b.capsule.width(), 98.5)); // segments and spacing: the width less one spacing
        QVERIFY(near(b.segments[2].right(), 98.5));

        QVERIFY((SplitBar { { 0, 0 }, 10 }.layout(rect).segments.isEmpty()));
        QVERIFY((SplitBar { {}, 10 }.layout(rect).segments.isEmpty()));
        // Vertically centred in a taller rect.
        QCOMPARE((SplitBar { { 1 }, 8 }.layout(QRectF(0, 0, 100, 20)).bar), QRectF(0, 6, 100, 8));

        const QImage image = renderImage(QSizeF(100, 10), 2, [](QPainter& p, const QRectF& r) {
            SplitBar { { 2, -1, 2 }, 10 }.paint(p, r);
        });
        QCOMPARE(QColor(test::pixelAt(image, { 25, 5 })), sliceColour(0));
        // The second visible segment takes colour 2, not 1, because colours follow the share's
        // index with empty shares counted.
        QCOMPARE(QColor(test::pixelAt(image, { 75, 5 })), sliceColour(2));
        QVERIFY(!test::isTouched(image, { 49.2, 5 })); // the gap
        QVERIFY(!test::isTouched(image, { 0.3, 0.3 })); // the capsule's rounded corner
    }

    void pieOfOneShare()
    {
        const auto l = PieChart { { 1 }, 0.3 }.layout(QRectF(0, 0, 40, 40));
        // The ratio applies to half the canvas: 20 * 0.3 = 6. The centre line then runs at 20 - 3
        // = 17, and the round cap spans an angle of 3 / 17 there.
        QCOMPARE(l.ringWidth, 6.0);
        QCOMPARE(l.radius, 17.0);
        QCOMPARE(l.cap, 3.0 / 17);
        QCOMPARE(l.gap, 0.0);
        QCOMPARE(l.slices.size(), 1);
        QVERIFY(!l.slices[0].isDot);
        // Slices start at the top, -pi / 2. The arc is drawn in by one cap at either end, so that
        // the cap ends where the slice does.
        QVERIFY(near(l.slices[0].startAngle, -pi / 2 + 3.0 / 17, 1e-9));
        QVERIFY(near(l.slices[0].endAngle, 1.5 * pi - 3.0 / 17, 1e-9));
        // The hole is 0.7 * 40 = 28 across, and the label may use 0.72 of it.
        QVERIFY(near(l.label.width(), 0.7 * 40 * 0.72));
        QCOMPARE(l.label.center(), QPointF(20, 20));
    }

    void pieSmallSliceBecomesADot()
    {
        const PieChart pie { { 0.999, 0.001 }, 0.3 };
        const auto l = pie.layout(QRectF(0, 0, 40, 40));
        QVERIFY(near(l.gap, 0.05235987755982988, 1e-12));
        QCOMPARE(l.sweeps.size(), 2);
        // A share of 0.001 would be narrower than its own two caps, so its sweep is raised to
        // their size, about 0.353. The large slice gives way: 2 * pi - 2 * 0.0524 - 0.353 =
        // 5.8255.
        QVERIFY(near(l.sweeps[1], 2 * 3.0 / 17, 1e-9));
        QVERIFY(near(l.sweeps[0], 5.8255));
        QCOMPARE(l.slices.size(), 2);
        QVERIFY(!l.slices[0].isDot);
        // A sweep of exactly two caps leaves no arc between them, so the slice becomes a dot of
        // the ring's width, centred one cap after the slice's start.
        QVERIFY(l.slices[1].isDot);
        QVERIFY((near(l.slices[1].dotCentre, { 16.14, 3.44 }, 0.01)));

        const QImage image = renderImage(QSizeF(40, 40), 2, [&](QPainter& p, const QRectF& r) { pie.paint(p, r); });
        QCOMPARE(QColor(test::pixelAt(image, l.slices[1].dotCentre)), sliceColour(1));
        QCOMPARE(QColor(test::pixelAt(image, { 37, 20 })), sliceColour(0));
        QVERIFY(!test::isTouched(image, { 20, 20 })); // the hole
    }

    void pieSkipsEmptySlicesButKeepsTheirGaps()
    {
        const auto l = PieChart { { 3, 1, 0, -2 }, 0.25 }.layout(QRectF(0, 0, 80, 80));
        const double gap = 0.05235987755982988;
        QCOMPARE(l.sweeps.size(), 4);
        // The four gaps come off first: 2 * pi - 4 * 0.0524 = 6.0737. Three quarters of that is
        // 4.5553 and one quarter is 1.5184.
        QVERIFY(near(l.sweeps[0], 4.5553));
        QVERIFY(near(l.sweeps[1], 1.5184));
        QCOMPARE(l.sweeps[2], 0.0);
        QCOMPARE(l.sweeps[3], 0.0);
        QCOMPARE(l.slices.size(), 2);
        QCOMPARE(l.slices[1].index, 1);
        // With its cap the last arc ends three gaps short of the top.
        QVERIFY(near(l.slices[1].endAngle + l.cap, 1.5 * pi - 3 * gap, 1e-9));
    }

    void pieOfManyEqualShares()
    {
        const auto l = PieChart { QList<double>(40, 1.0), 0.3 }.layout(QRectF(0, 0, 40, 40));
        // Gaps of 0.0524 would eat a third of the circle here, so a gap is limited to a quarter of
        // an even slot: 2 * pi / 40 * 0.25 = 0.0393.
        QVERIFY(near(l.gap, 2 * pi / 40 * 0.25, 1e-12));
        QCOMPARE(l.slices.size(), 40);
        for (qsizetype i = 0; i < 40; ++i) {
            // Forty slices of at least 0.353 would need 14.1, more than a full turn, so the
            // minimum cannot apply. The sweeps stay equal at 0.1178 and become dots.
            QVERIFY(near(l.sweeps[i], (2 * pi - 40 * l.gap) / 40, 1e-9));
            QVERIFY(l.slices[i].isDot);
        }
        QVERIFY(near(l.sweeps[0], 0.1178));
    }

    void pieFitsASquare()
    {
        const auto l = PieChart { { 1, 2 }, 0.2 }.layout(QRectF(0, 0, 100, 40));
        QCOMPARE(l.canvas, QRectF(30, 0, 40, 40));
        QCOMPARE(l.centre, QPointF(50, 20));
        // A ratio of 2 makes the ring 40 thick on a canvas 40 wide, so the centre line's radius is
        // 20 - 20 = 0.
        QVERIFY((PieChart { { 1 }, 2.0 }.layout(QRectF(0, 0, 40, 40)).slices.isEmpty())); // no ring left
        QVERIFY((PieChart { { -1, 0 }, 0.3 }.layout(QRectF(0, 0, 40, 40)).slices.isEmpty()));
    }

    void legendRows()
    {
        const QList<SliceLegend::Row> rows = {
            { u"a"_s, u"Subscriptions"_s, u"$1,200"_s, 0 },
            { u"b"_s, u"A label far too long to fit in the little legend beside its dot"_s, u"12"_s, 7 },
            { u"c"_s, u"Refunds"_s, std::nullopt, 2 },
        };
        const QRectF rect(0, 0, 150, 80);
        QVERIFY((SliceLegend { rows, 11, 0 }.layout(rect).lines.isEmpty()));
        QVERIFY((SliceLegend { rows, 11, -2 }.layout(rect).lines.isEmpty()));
        // The last member limits the number of rows: zero or less gives none, and a limit above
        // the row count gives the rows there are.
        QCOMPARE((SliceLegend { rows, 11, 2 }.layout(rect).lines.size()), 2);

        const auto l = SliceLegend { rows, 11, 10 }.layout(rect);
        QCOMPARE(l.lines.size(), 3);
        QCOMPARE(l.font.pixelSize(), 11);
        // The dot scales with the font, 0.6 * 11 = 6.6, and the label starts 5 after it.
        QVERIFY(near(l.lines[0].dot.width(), 6.6));
        QCOMPARE(l.lines[0].dot.left(), 0.0);
        QCOMPARE(l.lines[1].dotColour, sliceColour(7));
        QVERIFY(near(l.lines[1].dot.top() - l.lines[0].dot.top(), l.lineHeight + 3));
        QVERIFY(near(l.lines[0].label.left(), 6.6 + 5));
        QVERIFY(near(l.lines[0].detail.right(), 150));
        QCOMPARE(l.lines[0].labelText, u"Subscriptions"_s);
        // A long label is cut to one line before the detail, with the space between them kept.
        QVERIFY(l.lines[1].labelText.endsWith(u"…"_s));
        QVERIFY(l.lines[1].label.right() <= l.lines[1].detail.left() - 12 + 1e-9);
        // No detail: only the dot and the label.
        QVERIFY(l.lines[2].detail.isNull() && l.lines[2].detailText.isEmpty());
    }

    void rankedRows()
    {
        const QList<RankedBars::Row> rows = {
            { u"a"_s, u"Pro"_s, u"$900"_s, 0.5 },
            { u"b"_s, u"Team"_s, std::nullopt, 0 },
            { u"c"_s, u"Free"_s, u"12"_s, -1 },
            { u"d"_s, u"Over"_s, std::nullopt, 1.5 },
            { u"e"_s, u"Odd"_s, std::nullopt, std::nan("") },
        };
        const QRectF rect(0, 0, 200, 200);
        // Unlike the legend, this list never shrinks to nothing for a small or negative limit as
        // long as there is a row to show.
        QCOMPARE((RankedBars { rows, 11, 0 }.layout(rect).lines.size()), 1); // at least the first row
        QCOMPARE((RankedBars { rows, 11, -5 }.layout(rect).lines.size()), 1);
        QCOMPARE((RankedBars { {}, 11, 3 }.layout(rect).lines.size()), 0);
        const auto l = RankedBars { rows, 11, 9 }.layout(rect);
        QCOMPARE(l.lines.size(), 5);
        QCOMPARE(l.lines[0].bar, QRectF(0, l.lineHeight + 2, 100, 4));
        // Shares of zero, below zero and not-a-number all end at a width of 2, so a row keeps a
        // visible bar whatever its share.
        QCOMPARE(l.lines[1].bar.width(), 2.0); // share 0 still shows a stub
        QCOMPARE(l.lines[2].bar.width(), 2.0);
        // Only the lower end is clamped: 1.5 * 200 = 300 runs past the row, and the bar keeps that
        // width.
        QCOMPARE(l.lines[3].bar.width(), 300.0); // wider than the row
        QCOMPARE(l.lines[4].bar.width(), 2.0);
        QVERIFY(near(l.lines[1].label.top(), l.lines[0].bar.bottom() + 5));
        QVERIFY(near(l.lines[0].detail.right(), 200));

        const QImage image = renderImage(QSizeF(200, 200), 2, [&](QPainter& p, const QRectF& r) {
            RankedBars { rows, 11, 9 }.paint(p, r);
        });
        // Line height depends on the font in use, so the probe's y comes from the layout instead
        // of a fixed number.
        QCOMPARE(QColor(test::pixelAt(image, { 50, l.lines[0].bar.center().y() })), sliceColour(0));
        QCOMPARE(QColor(test::pixelAt(image, { 150, l.lines[3].bar.center().y() })), sliceColour(3));
    }
};

// The main function defined here creates the application object before the tests run, which fonts
// and text measuring need.
QTEST_MAIN(TestCharts)
#include "tst_charts.moc"
