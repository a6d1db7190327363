#include "core/logic/notch_geometry.h"
#include "notch/panel/notch_shape.h"
#include "notch/panel/panel_backdrop.h"
#include "notch/window/hit_testing_container.h"
#include "notch/window/notch_panel.h"
#include "platform/gui/x11_window.h"
#include "support/image_probe.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(bl::NotchShapeLayout)

namespace QTest {
template <> char* toString(const NotchShapeLayout& l)
{
    return qstrdup(
        qPrintable(u"top %1 bottom %2 inner %3…%4"_s.arg(l.top).arg(l.bottom).arg(l.innerLeft).arg(l.innerRight)));
}
} // namespace QTest

namespace {

// The outline as its segments: each corner's start, control point and end, recovered from the
// cubic Qt stores for a quadratic curve, and each straight line's end.
struct Segment {
    QPointF control; // a null point for a straight line
    QPointF end;
    bool operator==(const Segment&) const = default;
};

QList<Segment> segments(const QPainterPath& path, QPointF* start)
{
    QList<Segment> out;
    QPointF current;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::MoveToElement) {
            *start = current = e;
        } else if (e.type == QPainterPath::LineToElement) {
            out.append({ QPointF(), e });
            current = e;
        } else if (e.type == QPainterPath::CurveToElement) {
            // c1 = p0 + 2/3 (control − p0)
            const QPointF control = current + (QPointF(e) - current) * 1.5;
            const QPointF end = path.elementAt(i + 2);
            out.append({ control, end });
            current = end;
            i += 2;
        }
    }
    return out;
}

// The Part's bottom-left examples live on a primary screen 900 points high.
constexpr double primaryHeight = 900;

NotchGeometry fromBottomLeft(QRectF notch, QRectF screen)
{
    NotchGeometry g;
    g.notchRect = flippedFromBottomLeft(notch, primaryHeight);
    g.screenFrame = flippedFromBottomLeft(screen, primaryHeight);
    return g;
}

} // namespace

class TestNotchShape : public QObject {
    Q_OBJECT
private slots:
    void layout_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("bottom");
        QTest::addColumn<NotchShapeLayout>("expected");
        const QRectF wide(0, 0, 200, 40);
        QTest::newRow("plain") << wide << 8.0 << 12.0 << NotchShapeLayout { 8, 12, 8, 192 };
        QTest::newRow("flares meet in the middle: square bottom")
            << wide << 150.0 << 12.0 << NotchShapeLayout { 100, 0, 100, 100 };
        QTest::newRow("negative radii count as zero") << wide << -5.0 << -3.0 << NotchShapeLayout { 0, 0, 0, 200 };
        QTest::newRow("bottom cut to half the height") << wide << 8.0 << 50.0 << NotchShapeLayout { 8, 20, 8, 192 };
        QTest::newRow("bottom cut to half the inner width")
            << QRectF(0, 0, 40, 200) << 10.0 << 50.0 << NotchShapeLayout { 10, 10, 10, 30 };
        QTest::newRow("offset rect") << QRectF(30, 5, 100, 60) << 6.0 << 14.0 << NotchShapeLayout { 6, 14, 36, 124 };
    }
    void layout()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, top);
        QFETCH(double, bottom);
        QTEST(notchShapeLayout(NotchShape { top, bottom }, rect), "expected");
    }

    void outlineIsFourQuadraticCorners()
    {
        QPointF start;
        const QList<Segment> outline = segments(NotchShape { 8, 12 }.path(QRectF(0, 0, 200, 40)), &start);
        QCOMPARE(start, QPointF(0, 0));
        const QList<Segment> expected {
            { { 8, 0 }, { 8, 8 } }, // left flare
            { {}, { 8, 28 } }, { { 8, 40 }, { 20, 40 } }, // bottom left
            { {}, { 180, 40 } }, { { 192, 40 }, { 192, 28 } }, // bottom right
            { {}, { 192, 8 } }, { { 192, 0 }, { 200, 0 } }, // right flare
            { {}, { 0, 0 } }, // closed along the top edge
        };
        QCOMPARE(outline.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QVERIFY2(qFuzzyCompare(outline[i].end.x() + 1, expected[i].end.x() + 1)
                    && qFuzzyCompare(outline[i].end.y() + 1, expected[i].end.y() + 1),
                qPrintable(u"segment %1 ends at %2,%3"_s.arg(i).arg(outline[i].end.x()).arg(outline[i].end.y())));
            QVERIFY2(expected[i].control.isNull() == outline[i].control.isNull()
                    && qAbs(outline[i].control.x() - expected[i].control.x()) < 1e-9
                    && qAbs(outline[i].control.y() - expected[i].control.y()) < 1e-9,
                qPrintable(u"segment %1's control point"_s.arg(i)));
        }

        // Radii above the height: the sides run upwards (from 15 down to 10) and the outline
        // crosses itself, as drawn.
        const QList<Segment> tall = segments(NotchShape { 15, 10 }.path(QRectF(0, 0, 200, 20)), &start);
        QCOMPARE(tall[0].end, QPointF(15, 15));
        QCOMPARE(tall[1].end, QPointF(15, 10));

        // Without radii the outline is the rect.
        const QPainterPath plain = NotchShape { -1, 0 }.path(QRectF(0, 0, 200, 40));
        QCOMPARE(plain.boundingRect(), QRectF(0, 0, 200, 40));
        QVERIFY(plain.contains(QPointF(0.5, 39.5)) && plain.contains(QPointF(199.5, 39.5)));
    }

    void radiiAnimateTogether()
    {
        QCOMPARE(NotchShape({ 8, 12 }).flareWidth(), 16.0);
        QCOMPARE(NotchShape({ -4, 12 }).flareWidth(), 0.0);
        const NotchShape halfway = NotchShape::interpolated({ 6, 10 }, { 14, 30 }, 0.5);
        QCOMPARE(halfway, NotchShape({ 10, 20 }));
        NotchShape animated;
        animated.setAnimatableData({ 3, 4 });
        QCOMPARE(animated.animatableData(), std::pair(3.0, 4.0));
    }

    void painting()
    {
        QImage image(QSize(480, 120), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            paintNotchShape(painter, NotchShape { 10, 12 }, QRectF(20, 0, 200, 40));
        }
        test::saveArtifact(image, u"notch_shape"_s);
        QVERIFY(qAlpha(test::pixelAt(image, { 120, 20 })) > 150); // the body
        QVERIFY(qAlpha(test::pixelAt(image, { 29, 1 })) > 150); // inside the left flare, along the top
        QCOMPARE(qAlpha(test::pixelAt(image, { 21, 9 })), 0); // under the flare's curve
        QCOMPARE(qAlpha(test::pixelAt(image, { 31, 39 })), 0); // cut by the bottom-left corner
        QCOMPARE(qAlpha(test::pixelAt(image, { 120, 50 })), 0); // below the outline
        QCOMPARE(test::touchedOutside(image, QRectF(20, 0, 200, 40).adjusted(-1, -1, 1, 1)), 0);

        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            paintNotchShape(painter, NotchShape { 10, 12 }, QRectF(20, 0, 200, 40), false);
        }
        QCOMPARE(qAlpha(test::pixelAt(image, { 120, 20 })), 255); // no compositor: opaque
    }

    void backdropIsKeptOnceItHoldsStill_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("scale 2") << 2.0 << true;
        QTest::newRow("scale 1") << 1.0 << true;
        QTest::newRow("scale 1.5: drawn every time") << 1.5 << false;
    }
    void backdropIsKeptOnceItHoldsStill()
    {
        // A few small repaints over the panel, as a tile's frame makes: from the second paint of
        // the same look on they copy a kept image, and leave the same pixels as drawing it.
        QFETCH(qreal, scale);
        QFETCH(bool, keeps);
        const QRect bounds(0, 0, 300, 160);
        const PanelBackdrop::Look look { QRectF(30, 0, 240, 110), NotchShape { 8, 16 }, 0.9, true };
        QRegion region(QRect(40, 20, 30, 12));
        region += QRect(100, 95, 61, 40); // across the lower edge and into the shadow
        region += QRect(0, 0, 12, 12); // beside the outline
        const auto paint = [&](PanelBackdrop& backdrop, const PanelBackdrop::Look& l, const QRegion& where) {
            QImage image((QSizeF(bounds.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setClipRegion(where); // as a widget's repaint is clipped
            backdrop.paint(painter, where, l, bounds, scale);
            return image;
        };
        PanelBackdrop backdrop;
        const QImage drawn = paint(backdrop, look, region);
        QVERIFY(!backdrop.paintedFromKept());
        const QImage kept = paint(backdrop, look, region);
        QCOMPARE(backdrop.paintedFromKept(), keeps);
        QCOMPARE(kept, drawn);
        QVERIFY(qAlpha(test::pixelAt(kept, { 50, 25 })) > 150); // inside the outline
        QVERIFY(qAlpha(test::pixelAt(kept, { 130, 125 })) > 0); // the shadow below it
        QCOMPARE(qAlpha(test::pixelAt(kept, { 200, 60 })), 0); // outside the repaint

        // What a child placed over it has under it, from the outline's fill across its lower edge
        // into the shadow: what the backdrop lays down there.
        const QRect area(60, 40, 120, 90);
        const QImage whole = paint(backdrop, look, QRegion(bounds));
        QCOMPARE(backdrop.pixels(look, area, scale),
            whole.copy(QRect((QPointF(area.topLeft()) * scale).toPoint(), (QSizeF(area.size()) * scale).toSize())));

        // On its way somewhere, every paint draws.
        PanelBackdrop::Look fading = look;
        fading.opacity = 0.5;
        const QImage faded = paint(backdrop, fading, region);
        QVERIFY(!backdrop.paintedFromKept());
        QVERIFY(faded != kept);
        fading.opacity = 0.4;
        paint(backdrop, fading, region);
        QVERIFY(!backdrop.paintedFromKept());
        PanelBackdrop fresh;
        QCOMPARE(paint(backdrop, fading, region), paint(fresh, fading, region));
        QCOMPARE(backdrop.paintedFromKept(), keeps);
    }

    void panelPlacement()
    {
        // A notch centred 100 points left of the screen's centre (720): the panel sits 100 points
        // left of the screen's centre too, its top on the screen's top edge.
        const NotchGeometry leftNotch = fromBottomLeft({ 520, 868, 200, 32 }, { 0, 0, 1440, 900 });
        QCOMPARE(NotchPanel::frameFor(leftNotch), QRectF(720 - 450 - 100, 0, 900, 680));
        // A taller screen to the right whose bottom sits 200 points above the primary's: the
        // Part's origin y = maxY(screen) − 680 = 600, that is 900 − 600 − 680 from the top.
        const NotchGeometry raised = fromBottomLeft({ 2300, 1248, 200, 32 }, { 1440, 200, 1920, 1080 });
        QCOMPARE(NotchPanel::frameFor(raised), QRectF(2400 - 450, 900 - 600 - 680, 900, 680));

        // The notch zone: 8 points wider each side, 4 below the notch, 2 above the top edge.
        QCOMPARE(NotchPanel::notchZone(true, { 200, 32 }), QRectF(342, -2, 216, 38));
        QCOMPARE(NotchPanel::notchZone(false, { 200, 32 }), QRectF(382, -2, 136, 16));
    }

    void panelWindow()
    {
        auto* first = new HitTestingContainerView;
        NotchPanel panel(first);
        QCOMPARE(panel.size(), NotchPanel::panelSize);
        QCOMPARE(first->parentWidget(), &panel);
        QCOMPARE(first->geometry(), QRect(0, 0, 900, 680));
        const Qt::WindowFlags flags = panel.windowFlags();
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus)); // the panel takes the keyboard itself
        QCOMPARE(panel.windowType(), Qt::Tool);
        QVERIFY(panel.testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(panel.testAttribute(Qt::WA_TranslucentBackground));

        // A new installation replaces the container.
        QPointer<HitTestingContainerView> old(first);
        auto* second = new HitTestingContainerView;
        panel.setContentView(second);
        QVERIFY(!old);
        QCOMPARE(panel.contentView(), second);
        QCOMPARE(second->geometry(), QRect(0, 0, 900, 680));
    }

    void hitTesting()
    {
        HitTestingContainerView view;
        view.resize(900, 680);
        auto* child = new QWidget(&view);
        child->setGeometry(150, 60, 20, 20);
        // The default zero rect takes nothing.
        QCOMPARE(view.hitTest({ 0, 0 }), nullptr);
        QCOMPARE(view.hitTest({ 450, 10 }), nullptr);

        view.setActiveHitRect(QRectF(100, 50, 200, 40));
        QCOMPARE(view.hitTest({ 100, 50 }), &view); // left and top edges belong to the rect
        QCOMPARE(view.hitTest({ 299.9, 89.9 }), &view);
        QCOMPARE(view.hitTest({ 300, 60 }), nullptr); // right edge
        QCOMPARE(view.hitTest({ 150, 90 }), nullptr); // bottom edge
        QCOMPARE(view.hitTest({ 99.9, 60 }), nullptr);
        QCOMPARE(view.hitTest({ 155, 65 }), child);

        int entered = 0;
        int exited = 0;
        view.onPointerEntered = [&] { ++entered; };
        view.onPointerExited = [&] { ++exited; };
        view.pointerEntered();
        view.pointerExited();
        QCOMPARE(std::pair(entered, exited), std::pair(1, 1));
    }

    void inputShapeCoversWholeDevicePixels_data()
    {
        QTest::addColumn<QRectF>("logical");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QRect>("device");
        QTest::newRow("whole points") << QRectF(0, 0, 100, 50) << 1.0 << QRect(0, 0, 100, 50);
        QTest::newRow("fractional points") << QRectF(10.2, 5.5, 20.3, 10.1) << 1.0 << QRect(10, 5, 21, 11);
        QTest::newRow("scale 2") << QRectF(10.2, 5.5, 20.3, 10.1) << 2.0 << QRect(20, 11, 41, 21);
        QTest::newRow("scale 1.5") << QRectF(0, 0, 100, 50) << 1.5 << QRect(0, 0, 150, 75);
        QTest::newRow("above the window's top") << QRectF(-2.5, -2, 10, 5) << 1.0 << QRect(-3, -2, 11, 5);
        QTest::newRow("empty") << QRectF(10, 10, 0, 5) << 1.0 << QRect();
        QTest::newRow("zero") << QRectF() << 2.0 << QRect();
    }
    void inputShapeCoversWholeDevicePixels()
    {
        QFETCH(QRectF, logical);
        QFETCH(double, ratio);
        QTEST(deviceRectCovering(logical, ratio), "device");
    }
};

QTEST_MAIN(TestNotchShape)
#include "tst_notch_shape.moc"
