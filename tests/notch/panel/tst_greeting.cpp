/*
 * Checks the greeting's two drawn parts: the fade along the bottom edge of the grid and the
 * handwritten hello. The fade is followed from bare gradient stops, through a painted image, to a
 * live widget effect. The lettering is followed from its raw outline, through fitting and
 * trimming, to the animated widget and the painted stroke. Results are measured as pixel alpha,
 * path points or animation values, while a few renderings are also saved as artifacts to look at.
 */
#include "notch/canvas/grid_edge_softening.h"
#include "notch/panel/hello_mark.h"
#include "tiles/painting.h"
#include "tiles/theme.h"

#include "support/image_probe.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QtTest>

#include <cmath>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// The tolerance is absolute, not relative, so callers comparing long lengths or rounded pixels
// pass their own.
bool near(double a, double b, double tolerance = 1e-3) { return std::abs(a - b) <= tolerance; }

// Returns the start point of one sub-path followed by the end point of each of its curves, so n
// curves give n + 1 points. Straight lines would be left out, which is why letteringShape also
// checks that the outline has none.
QList<QPointF> segmentEnds(const QPainterPath& path, int subPath)
{
    QList<QPointF> ends;
    // Starts at -1 so that the first MoveTo makes the count 0, the index of the first sub-path.
    int seen = -1;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        if (e.type == QPainterPath::MoveToElement)
            ++seen;
        if (seen != subPath)
            continue;
        // Qt stores a cubic as one CurveTo element and two CurveToData elements, and the last of
        // the three is the end point. A data element followed by another is therefore a control
        // point and is skipped.
        if (e.type == QPainterPath::MoveToElement || e.type == QPainterPath::CurveToDataElement)
            if (i + 1 == path.elementCount() || path.elementAt(i + 1).type != QPainterPath::CurveToDataElement)
                ends.append(e);
    }
    return ends;
}

// A few tiles on the panel, for looking at the softening.
void paintTiles(QPainter& p, const QRectF& r)
{
    p.fillRect(r, QColor(60, 130, 240));
    p.setRenderHint(QPainter::Antialiasing);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            // At 320 wide the column pitch is (320 - 8) / 4 = 78 and a tile is 70 wide, which
            // leaves 8 between tiles and at both sides. Rows start at 8, 68, 128 and 188, so in a
            // 200 high picture the 24 point fade crosses the third and fourth rows.
            const QRectF tile(
                r.left() + 8 + col * (r.width() - 8) / 4, r.top() + 8 + row * 60, (r.width() - 8) / 4 - 8, 52);
            p.setPen(QPen(Qt::white, 1));
            p.setBrush(QColor(255, 255, 255, 60));
            p.drawRoundedRect(tile, 12, 12);
        }
}

} // namespace

class TestGreeting : public QObject {
    Q_OBJECT

private slots:
    void softeningStops_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("band");
        QTest::addColumn<double>("solidUntil");
        // The solid part ends at 1 - 24 / 100 = 0.76 of the height.
        QTest::newRow("band 24") << 100.0 << 24.0 << 0.76;
        QTest::newRow("no band") << 100.0 << 0.0 << 1.0;
        QTest::newRow("negative band") << 100.0 << -8.0 << 1.0;
        // 80 of 100 would leave only 0.2 solid; the fade may take at most the lower half.
        QTest::newRow("band over half") << 100.0 << 80.0 << 0.5;
        // A widget can be painted before it has a height, so zero must still give a usable stop
        // and not a division by zero.
        QTest::newRow("before layout") << 0.0 << 24.0 << 0.5;
        QTest::newRow("half a point") << 0.5 << 24.0 << 0.5;
    }
    void softeningStops()
    {
        QFETCH(double, height);
        QFETCH(double, band);
        QFETCH(double, solidUntil);
        const QGradientStops stops = GridEdgeSoftening::stops(height, band);
        QCOMPARE(stops.size(), 3);
        QCOMPARE(stops[0], QGradientStop(0, Qt::black));
        // The position comes out of a floating-point division, so it is compared with a tiny
        // tolerance, while the fixed end stops are compared exactly.
        QVERIFY(near(stops[1].first, solidUntil, 1e-12));
        QCOMPARE(stops[1].second, QColor(Qt::black));
        QCOMPARE(stops[2], QGradientStop(1, Qt::transparent));
    }

    void softeningFadesTheBottomBand()
    {
        const GridEdgeSoftening softening { 24 };
        const QImage image = renderImage(QSizeF(100, 100), 2, [&](QPainter& p, const QRectF& r) {
            p.fillRect(r, Qt::white);
            softening.apply(p, r);
        });
        // With 24 of 100 points fading, the band starts at y = 76: 75.5 is still opaque, 88 is its
        // middle at about half of 255, and 99.9 is almost clear.
        QCOMPARE(qAlpha(test::pixelAt(image, { 50, 10 })), 255);
        QCOMPARE(qAlpha(test::pixelAt(image, { 50, 75.5 })), 255);
        QVERIFY(std::abs(qAlpha(test::pixelAt(image, { 50, 88 })) - 128) < 8);
        QVERIFY(qAlpha(test::pixelAt(image, { 50, 99.9 })) < 8);

        test::saveArtifact(renderImage(QSizeF(320, 200), 2,
                               [](QPainter& p, const QRectF& r) {
                                   // The softening lowers the alpha of whatever is already
                                   // painted. The tiles therefore get a layer of their own;
                                   // applied to the finished picture, the fade would eat into the
                                   // panel material as well.
                                   QImage layer = renderImage(r.size(), 2, paintTiles);
                                   {
                                       // The inner scope ends this painter before the layer is
                                       // drawn into the picture.
                                       QPainter lp(&layer);
                                       GridEdgeSoftening { 24 }.apply(lp, r);
                                   }
                                   p.fillRect(r, NotchTheme::panelMaterial(false));
                                   p.drawImage(r, layer);
                               }),
            u"grid-edge-softening"_s);
    }

    void softeningEffectOnAWidget()
    {
        QWidget panel;
        panel.resize(120, 100);
        auto* content = new QWidget(&panel);
        content->resize(120, 100);
        // Without this the white palette would not be painted and there would be no opaque pixels
        // to measure.
        content->setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::white);
        content->setPalette(palette);
        // The widget takes ownership of the effect, so the raw pointer stays valid as long as
        // content keeps it.
        auto* effect = new GridEdgeSofteningEffect(30);
        content->setGraphicsEffect(effect);
        QImage image(120, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the panel's own background, so the alpha read below is the
        // content's. The 30 point band starts at 70, which puts its middle at 85.
        panel.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(qAlpha(image.pixel(60, 20)), 255);
        QVERIFY(std::abs(qAlpha(image.pixel(60, 85)) - 128) < 12);
        QVERIFY(qAlpha(image.pixel(60, 99)) < 10);
        effect->setBandHeight(0);
        // Rendering composites over what the image holds, so it is cleared before the second pass.
        image.fill(Qt::transparent);
        panel.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(qAlpha(image.pixel(60, 99)), 255);
    }

    void letteringShape()
    {
        const QPainterPath& path = HelloScript::letteringPath();
        const auto loop = segmentEnds(path, 0);
        const auto rest = segmentEnds(path, 1);
        // One start point plus five curves; the second sub-path has 29.
        QCOMPARE(loop.size(), 1 + 5);
        QCOMPARE(rest.size(), 1 + 29);
        QCOMPARE(loop.front(), QPointF(8.69214, 166.553));
        QCOMPARE(loop.back(), QPointF(54.1166, 190.356));
        QCOMPARE(rest.front(), QPointF(55.1624, 181.135));
        QCOMPARE(rest.back(), QPointF(630.047, 96.7186));
        QCOMPARE(loop[3], QPointF(101.759, 7.43883)); // the top of the h's loop
        for (int i = 0; i < path.elementCount(); ++i)
            QVERIFY(path.elementAt(i).type != QPainterPath::LineToElement);
        int tall = 0;
        double lowest = 0;
        for (const QPointF& p : loop + rest) {
            QVERIFY(p.x() >= 8.69 && p.x() <= 630.05);
            QVERIFY(p.y() >= 7.43 && p.y() <= 192.35);
            // Adds 1 for a point within 0.01 of 7.56. The top of the h at 7.43883 lies about 0.12
            // away and is not counted.
            tall += near(p.y(), 7.56, 0.01);
            lowest = std::max(lowest, p.y());
        }
        QCOMPARE(tall, 2); // both l's
        QVERIFY(near(lowest, 192.34, 0.005));
        // The ratio is that of the 638 × 200 design box: 638 / 200 = 3.19.
        QCOMPARE(HelloScript::aspectRatio, 3.19);
        QCOMPARE(HelloScript::strokeFactor, 0.0744415);
    }

    void letteringFitsItsRect()
    {
        // 638 × 200: inset 7.44415 on each side, scale ≈ 0.9256, about 23.75 to either side.
        const QPainterPath placed = HelloScript::path(QRectF(0, 0, 638, 200));
        const QPointF start = placed.elementAt(0);
        // The inset is half a line width, 200 × 0.0744415 / 2 = 7.44415, so that a stroke centred
        // on the path does not spill over the rect.
        const double s = (200 - 2 * 7.44415) / 200;
        QVERIFY(near(s, 0.9256, 1e-4));
        const double left = (638 - 638 * s) / 2;
        QVERIFY(near(left, 23.75, 0.01));
        QVERIFY(near(start.x(), left + 8.69214 * s, 1e-6));
        QVERIFY(near(start.y(), 7.44415 + 166.553 * s, 1e-6));
        // In a wide rect the height decides and the lettering is centred across.
        const QPainterPath wide = HelloScript::path(QRectF(100, 10, 1000, 100));
        // Height 100 gives a scale of about 0.4628 and lettering about 295 wide. Centred in 1000
        // it begins near x = 452, and the first point lands near 456.
        const double ws = (100 - 100 * 0.0744415) / 200;
        QVERIFY(near(QPointF(wide.elementAt(0)).x(), 100 + (1000 - 638 * ws) / 2 + 8.69214 * ws, 1e-6));
    }

    void markSizes()
    {
        const HelloMark mark { 78 };
        // 78 × 3.19 = 248.82, and the line is 78 × 0.0744415, about 5.81.
        QVERIFY(near(mark.size().width(), 248.82, 1e-9));
        QCOMPARE(mark.size().height(), 78.0);
        QVERIFY(near(mark.lineWidth(), 5.81, 0.01));
    }

    void trimming()
    {
        const QPainterPath full = HelloScript::path(QRectF(0, 0, 248.82, 78));
        QVERIFY(HelloMark::trimmed(full, 0).isEmpty());
        QVERIFY(HelloMark::trimmed(full, -1).isEmpty());
        QCOMPARE(HelloMark::trimmed(full, 1), full);
        for (const double progress : { 0.05, 0.3, 0.5, 0.9 }) {
            const QPainterPath part = HelloMark::trimmed(full, progress);
            // Length along a curve is approximated numerically, so the trimmed part may be off by
            // 0.2 % of the whole.
            QVERIFY2(near(part.length(), full.length() * progress, full.length() * 0.002),
                qPrintable(QString::number(progress)));
            QCOMPARE(QPointF(part.elementAt(0)), QPointF(full.elementAt(0)));
        }
        // The h's loop comes first: a short stroke stays at the left.
        QVERIFY(HelloMark::trimmed(full, 0.05).boundingRect().right() < 45);
    }

    void widgetDrawsOnOverTime()
    {
        HelloMarkWidget widget(78);
        // The width of 248.82 is rounded up to a whole pixel so that the mark is not cut.
        QCOMPARE(widget.sizeHint(), QSize(249, 78));
        widget.resize(widget.sizeHint());
        widget.show();
        QCOMPARE(widget.progress(), 0.0);
        QVariantAnimation* animation = widget.animation();
        QCOMPARE(animation->duration(), 1900);
        QCOMPARE(animation->state(), QAbstractAnimation::Running);
        // Paused, the animation stays at the times set by hand instead of running on with the
        // clock.
        animation->pause();
        animation->setCurrentTime(950);
        QVERIFY(near(widget.progress(), 0.5, 1e-3)); // ease-in-out: half way at half time
        animation->setCurrentTime(300);
        // An ease-in lags behind linear progress at first, so it must be below 300 / 1900, about
        // 0.158.
        QVERIFY(widget.progress() < 300.0 / 1900);
        animation->setCurrentTime(1900);
        QCOMPARE(widget.progress(), 1.0);
        // Shown again, it draws on afresh.
        widget.hide();
        widget.show();
        QCOMPARE(widget.progress(), 0.0);
        widget.animation()->stop();

        HelloMarkWidget calm(78);
        // Set before show, because showing is what starts the drawing.
        calm.setReduceMotion(true);
        calm.show();
        QCOMPARE(calm.progress(), 1.0);
        QCOMPARE(calm.animation()->state(), QAbstractAnimation::Stopped);
    }

    void paintsTheGradientStroke()
    {
        const HelloMark mark { 78 };
        const QSizeF size(280, 90);
        const QImage image = renderImage(size, 2, [&](QPainter& p, const QRectF& r) { mark.paint(p, r, 1); });
        // The mark is centred in 280 × 90, so its frame starts at (280 - 248.82) / 2 = 15.59
        // across and (90 - 78) / 2 = 6 down.
        const QRectF frame((280 - 248.82) / 2, 6, 248.82, 78);
        QVERIFY(test::touchedInside(image, frame) > 2000);
        QCOMPARE(test::touchedOutside(image, frame), 0); // the stroke stays inside the mark's frame
        const QImage part = renderImage(size, 2, [&](QPainter& p, const QRectF& r) { mark.paint(p, r, 0.2); });
        QVERIFY(test::touchedInside(part, frame) < test::touchedInside(image, frame) / 2);

        for (const double height : { 40.0, 78.0, 156.0 }) {
            const HelloMark sized { height };
            test::saveArtifact(renderImage(sized.size() + QSizeF(24, 24), 2,
                                   [&](QPainter& p, const QRectF& r) {
                                       p.fillRect(r, NotchTheme::panelMaterial(false));
                                       sized.paint(p, r, 1);
                                   }),
                u"hello-%1"_s.arg(height));
        }
        test::saveArtifact(renderImage(HelloMark { 78 }.size() + QSizeF(24, 24), 2,
                               [&](QPainter& p, const QRectF& r) {
                                   p.fillRect(r, NotchTheme::panelMaterial(false));
                                   HelloMark { 78 }.paint(p, r, 0.4);
                               }),
            u"hello-78-partly-drawn"_s);
    }
};

QTEST_MAIN(TestGreeting)
#include "tst_greeting.moc"
