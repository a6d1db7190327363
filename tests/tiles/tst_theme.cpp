/*
 * Pins down the look the tiles share: parsing of hex colours, theme and tint colours, motion
 * curves, and the painted marks and dotted grid. Colours are checked as numbers and, for text, by
 * contrast once laid over the ground they appear on. Marks are checked first by their geometry,
 * where they expose it, and then by probing a rendered image. Some tests also save pictures on the
 * panel's colour for a person to look at; those pictures decide nothing about pass or fail.
 */
#include "tiles/marks.h"
#include "tiles/painting.h"
#include "tiles/theme.h"

#include "support/image_probe.h"

#include <QPainter>
#include <QtTest>

#include <cmath>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// The tolerance is below one 8-bit step, 1 / 255 = 0.0039. It absorbs the rounding of stored
// channels but still catches a colour that is off by a whole level.
bool near(double a, double b, double tolerance = 0.003) { return std::abs(a - b) <= tolerance; }

bool sameColour(const QColor& c, double r, double g, double b, double a = 1)
{
    return near(c.redF(), r) && near(c.greenF(), g) && near(c.blueF(), b) && near(c.alphaF(), a);
}

// Lays the opaque panel colour down first, so that translucent white drawn by the callback looks
// in a saved picture as it does on the panel.
QImage onPanel(const QSizeF& size, const PaintFunction& paint)
{
    return renderImage(size, 2, [&](QPainter& p, const QRectF& r) {
        p.fillRect(r, NotchTheme::panelMaterial(false));
        paint(p, r);
    });
}

// `top` laid over the opaque `ground`.
QColor over(const QColor& top, const QColor& ground)
{
    // Ordinary source-over mixing, per channel. White at 0.12 over a channel of 0.1 gives 0.12 +
    // 0.1 * 0.88 = 0.208. The ground's own alpha is not read, so it has to be opaque, and the
    // result is opaque too.
    const double a = top.alphaF();
    const auto mix = [a](double t, double g) { return float(t * a + g * (1 - a)); };
    return QColor::fromRgbF(
        mix(top.redF(), ground.redF()), mix(top.greenF(), ground.greenF()), mix(top.blueF(), ground.blueF()));
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT

private slots:
    void hexParsing_data()
    {
        QTest::addColumn<QString>("text");
        // Real colours fill 0 to 0xFFFFFF, so -1 is free to stand for text that must be refused.
        QTest::addColumn<int>("rgb"); // -1: no colour
        QTest::newRow("with hash") << u"#D819C2"_s << 0xD819C2;
        QTest::newRow("lower case, no hash") << u"d819c2"_s << 0xD819C2;
        QTest::newRow("three digits") << u"#FFF"_s << -1;
        QTest::newRow("two hashes") << u"##D819C"_s << -1;
        QTest::newRow("leading blank") << u" D819C2"_s << -1;
        QTest::newRow("trailing blank") << u"D819C2 "_s << -1;
        // A sign takes one of the six places and the other five characters are read as digits, so
        // 0A0B0 gives 0x0A0B0, with a red of 0.
        QTest::newRow("plus sign") << u"+0A0B0"_s << 0x00A0B0;
        QTest::newRow("minus zero") << u"-00000"_s << 0;
        // Minus zero is still zero, but -1 lies below the range of colours and is refused.
        QTest::newRow("minus other") << u"-00001"_s << -1;
        QTest::newRow("two signs") << u"+-1234"_s << -1;
        QTest::newRow("not hex") << u"GG0000"_s << -1;
        QTest::newRow("0x prefix") << u"0x1234"_s << -1;
        QTest::newRow("empty") << QString() << -1;
        QTest::newRow("hash only") << u"#"_s << -1;
        // Six user-perceived characters, seven code units: the accent makes it no number.
        QTest::newRow("combining mark") << u"ABCDE\u0301F"_s << -1;
        // Seven digits must be refused, not cut to the first six.
        QTest::newRow("seven digits") << u"D819C2A"_s << -1;
    }
    void hexParsing()
    {
        QFETCH(QString, text);
        QFETCH(int, rgb);
        const auto colour = colorFromHex(text);
        if (rgb < 0) {
            QVERIFY2(!colour, qPrintable(colour ? colour->name() : QString()));
            // A refused text has no colour to look into, so the row ends here, before the checks
            // that dereference it.
            return;
        }
        QVERIFY(colour);
        // Splits the expected number into channels: 0xD819C2 becomes 0xD8, 0x19 and 0xC2, or 216,
        // 25 and 194. Alpha must be full, as the text never carries one.
        QCOMPARE(colour->rgba(), qRgba((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255));
        // An RGB colour, not another colour model with the same pixels.
        QCOMPARE(*colour, QColor::fromRgba(colour->rgba()));
    }

    void themeColours()
    {
        using namespace NotchTheme;
        QVERIFY(sameColour(textPrimary(), 1, 1, 1));
        QVERIFY(sameColour(textSecondary(), 1, 1, 1, 0.62));
        QVERIFY(sameColour(positive(), 0.26, 0.84, 0.52));
        QVERIFY(sameColour(negative(), 1.0, 0.38, 0.38));
        QVERIFY(sameColour(warning(), 1.0, 0.72, 0.23));
        QCOMPARE(brandStart(), QColor(216, 25, 194));
        QCOMPARE(brandEnd(), QColor(255, 193, 7));
        QVERIFY(sameColour(panelTint(), 0, 0, 0, 0.55));
        QVERIFY(sameColour(panelStroke(), 1, 1, 1, 0.14));
        QVERIFY(sameColour(tileFill(), 1, 1, 1, 0.055));
        QVERIFY(sameColour(tileStroke(), 1, 1, 1, 0.09));
        // The argument chooses between an opaque and a see-through panel. Other tests here use the
        // opaque one as a ground for mixing, which relies on this alpha of 255.
        QCOMPARE(panelMaterial(false).alpha(), 255);
        QVERIFY(panelMaterial(true).alpha() < 255);

        const QLinearGradient gradient = brandGradient(QRectF(10, 20, 100, 50));
        QCOMPARE(gradient.start(), QPointF(10, 70)); // bottom leading
        QCOMPARE(gradient.finalStop(), QPointF(110, 20)); // top trailing
        QCOMPARE(gradient.stops().front().second, brandStart());
        QCOMPARE(gradient.stops().back().second, brandEnd());
    }

    // The quietest text still reads at 4.5:1 on each ground the panel lays it on: the panel, a tile,
    // a selected row.
    void tertiaryTextIsReadable_data()
    {
        QTest::addColumn<QColor>("ground");
        const QColor panel = NotchTheme::panelMaterial(false);
        QTest::newRow("the panel") << panel;
        // Tile and selection fills are translucent, so the colour the text really lies on has to
        // be mixed first. A lighter ground lowers the contrast of light text, which is why the
        // bare panel alone would not be enough.
        QTest::newRow("a tile") << over(NotchTheme::tileFill(), panel);
        QTest::newRow("a selected row") << over(QColor::fromRgbF(1, 1, 1, 0.12f), panel);
    }

    void tertiaryTextIsReadable()
    {
        QFETCH(QColor, ground);
        // The text is translucent as well, so it is mixed with the same ground before it is
        // compared with it.
        const double contrast = contrastRatio(over(NotchTheme::textTertiary(), ground), ground);
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
        // Guards the other direction: text made stronger to gain contrast must still stay quieter
        // than the secondary text.
        QVERIFY(NotchTheme::textTertiary().alphaF() < NotchTheme::textSecondary().alphaF());
    }

    void iconTint()
    {
        // Black is raised to brightness 0.28: a dark grey.
        QVERIFY(sameColour(bl::iconTint(u"000000"), 0.28, 0.28, 0.28));
        QCOMPARE(bl::iconTint(u"#FFC107"), QColor(255, 193, 7));
        // Text that cannot be parsed falls back to the start of the brand gradient, so an icon
        // always gets a colour.
        QCOMPARE(bl::iconTint(u"nonsense"), NotchTheme::brandStart());
        // Dark but saturated: its hue and saturation stay, only the brightness rises.
        const QColor raised = bl::iconTint(u"200040");
        // The largest channel of 200040 is 0x40, a brightness of 0.25, just under the 0.28 it is
        // raised to. Scaling the channels together keeps the hue, where adding white would wash it
        // out.
        QCOMPARE(raised.hsvHue(), QColor(0x20, 0x00, 0x40).hsvHue());
        QVERIFY(near(raised.valueF(), 0.28) && near(raised.hsvSaturationF(), 1));
        // Luminance at the threshold keeps the colour.
        QCOMPARE(bl::iconTint(u"292929"), QColor(41, 41, 41)); // L = 0.1608
    }

    void chartTint()
    {
        // A chart colour that is present wins over the accent even when it is empty.
        QCOMPARE(bl::chartTint(u"635BFF", u""_s), NotchTheme::brandStart());
        // A chart colour that cannot be parsed leads to the brand colour, not back to the accent
        // given beside it.
        QCOMPARE(bl::chartTint(u"635BFF", u"zzz"_s), NotchTheme::brandStart());
        QCOMPARE(bl::chartTint(u"635BFF", std::nullopt), QColor(0x63, 0x5B, 0xFF));
        QCOMPARE(bl::chartTint(u"111111", u"C6FE1E"_s), QColor(0xC6, 0xFE, 0x1E));
        // A grey is raised to 0.72 and stays grey, whereas colours with a hue go to 0.78 below. It
        // has no hue to strengthen, so the minimum saturation must not be applied to it.
        QVERIFY(sameColour(bl::chartTint(u"333333", std::nullopt), 0.72, 0.72, 0.72));
        const QColor blue = bl::chartTint(u"1A237E", std::nullopt);
        QCOMPARE(blue.hsvHue(), QColor(0x1A, 0x23, 0x7E).hsvHue());
        QVERIFY(near(blue.valueF(), 0.78));
        // The saturation, (0x7E - 0x1A) / 0x7E = 0.79, is already above one half and must pass
        // through unchanged.
        QVERIFY(near(blue.hsvSaturationF(), QColor(0x1A, 0x23, 0x7E).hsvSaturationF()));
        // Saturation below one half is raised to it.
        const QColor muted = bl::chartTint(u"403030", std::nullopt);
        // 403030 has a saturation of 16 / 64 = 0.25 and a brightness of 0.25, so both minimums
        // take effect at once.
        QVERIFY(near(muted.hsvSaturationF(), 0.5) && near(muted.valueF(), 0.78));
        QCOMPARE(bl::chartTint(u"AAAAAA", std::nullopt), QColor(0xAA, 0xAA, 0xAA)); // bright enough

        // From the app records.
        const MetricApp posthog = AppCatalog::app(u"posthog"_s, {});
        // The overloads taking a record read different colours from it: the chart keeps its bright
        // orange, while the icon starts from a near black.
        QCOMPARE(bl::chartTint(posthog), QColor(0xF5, 0x4E, 0x00));
        QVERIFY(sameColour(bl::iconTint(posthog), 0.28, 0.28, 0.28)); // 1D1D1D raised to brightness 0.28
    }

    void motion_data()
    {
        QTest::addColumn<Animation>("reduced");
        QTest::addColumn<Animation>("normal");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("response");
        QTest::addColumn<double>("damping");
        // Each row pairs the two variants of one motion with the numbers they are built from:
        // seconds for the reduced one, response and damping for the normal one.
        QTest::newRow("expand") << NotchMotion::expand(true) << NotchMotion::expand(false) << 0.1 << 0.34 << 0.62;
        QTest::newRow("collapse") << NotchMotion::collapse(true) << NotchMotion::collapse(false) << 0.08 << 0.26 << 0.9;
        QTest::newRow("bannerDrop") << NotchMotion::bannerDrop(true) << NotchMotion::bannerDrop(false) << 0.12 << 0.42
                                    << 0.58;
        QTest::newRow("bannerOpen") << NotchMotion::bannerOpen(true) << NotchMotion::bannerOpen(false) << 0.1 << 0.3
                                    << 0.76;
        QTest::newRow("bannerRetreat") << NotchMotion::bannerRetreat(true) << NotchMotion::bannerRetreat(false) << 0.08
                                       << 0.26 << 0.95;
    }
    void motion()
    {
        QFETCH(Animation, reduced);
        QFETCH(Animation, normal);
        QFETCH(double, seconds);
        QFETCH(double, response);
        QFETCH(double, damping);
        // Reduced motion must be a plain ease-out, so nothing springs or overshoots. Whole
        // animations are compared, so a wrong kind of curve fails as well as a wrong number.
        QCOMPARE(reduced, Motion::easeOut(seconds));
        QCOMPARE(normal, Motion::spring(response, damping));
    }

    void panelTransition()
    {
        const PanelTransition calm = NotchMotion::panelTransition(true);
        QCOMPARE(calm.fromScale, 1.0);
        const QRectF body(0, 0, 200, 100);
        // Even at progress 0 the far corner is where it belongs: with a scale of 1 nothing moves,
        // and the opacity alone carries the change.
        QCOMPARE(calm.transform(0, body).map(QPointF(0, 100)), QPointF(0, 100)); // a plain cross-fade
        QCOMPARE(calm.opacity(0.25), 0.25);

        const PanelTransition full = NotchMotion::panelTransition(false);
        QCOMPARE(full.fromScale, 0.94);
        // Scaled about the top centre: that point stays, the bottom corners draw in.
        QCOMPARE(full.transform(0, body).map(QPointF(100, 0)), QPointF(100, 0));
        // At progress 0 the scale is 0.94 about (100, 0): x goes from 0 to 100 - 100 * 0.94 = 6,
        // and y from 100 to 94.
        QCOMPARE(full.transform(0, body).map(QPointF(0, 100)), QPointF(6, 94));
        QCOMPARE(full.transform(1, body).map(QPointF(0, 100)), QPointF(0, 100));
    }

    void dottedGrid()
    {
        // The number of dots grows with the inverse square of the pitch, and a pitch of zero would
        // never advance, so a pitch of 1 or less gives no dots.
        QVERIFY(DottedGrid::dotCentres(1, QSizeF(100, 20)).isEmpty());
        QVERIFY(DottedGrid::dotCentres(0, QSizeF(100, 20)).isEmpty());
        QVERIFY(DottedGrid::dotCentres(-4, QSizeF(100, 20)).isEmpty());
        const auto dots = DottedGrid::dotCentres(10, QSizeF(100, 20));
        // Ten columns by two rows, with centres half a pitch in from the edges. They are listed
        // row by row, so index 9 is the end of the first row.
        QCOMPARE(dots.size(), 20);
        QCOMPARE(dots.front(), QPointF(5, 5));
        QCOMPARE(dots[9], QPointF(95, 5));
        QCOMPARE(dots.back(), QPointF(95, 15));

        const DottedGrid grid { 10, 0.5 };
        const QImage image = renderImage(QSizeF(100, 20), 2, [&](QPainter& p, const QRectF& r) { grid.paint(p, r); });
        QVERIFY(test::isTouched(image, QPointF(5, 5)));
        // 0.28 away from the last centre, within the dot's radius of 0.9. The probe at (6.5, 5) is
        // 1.5 away and has to stay bare.
        QVERIFY(test::isTouched(image, QPointF(95.2, 15.2)));
        QVERIFY(!test::isTouched(image, QPointF(10, 10)));
        QVERIFY(!test::isTouched(image, QPointF(6.5, 5))); // a dot is 1.8 across
        QVERIFY(std::abs(qAlpha(test::pixelAt(image, QPointF(5, 5))) - 128) <= 2); // white at one half

        for (const double pitch : { 8.0, 14.0 })
            test::saveArtifact(onPanel(QSizeF(240, 120),
                                   [&](QPainter& p, const QRectF& r) {
                                       DottedGrid { pitch, 0.16 }.paint(p, r);
                                   }),
                u"dotted-grid-pitch-%1"_s.arg(pitch));
    }

    void logo()
    {
        const auto layout = NotchLogo::layout(QRectF(0, 0, 32, 20));
        // The artwork is described on a square of 512 units and scaled by the shorter side of the
        // rect, 20 here, so the expected points can be written in artwork units.
        const double s = 20.0 / 512;
        QCOMPARE(layout.scale, s);
        QCOMPARE(layout.line.elementAt(0), QPainterPath::Element({ 61 * s, 334 * s, QPainterPath::MoveToElement }));
        QCOMPARE(layout.arrow.currentPosition(), QPointF(451 * s, 275 * s));
        QCOMPARE(layout.lineWidth, 58 * s);
        QCOMPARE(layout.gradientStart, QPointF(32 * s, 348 * s));
        QCOMPARE(layout.gradientEnd, QPointF(480 * s, 161 * s));
        // Drawn from the canvas's corner, not centred in it.
        QCOMPARE(NotchLogo::layout(QRectF(100, 50, 32, 20)).line.elementAt(0),
            QPainterPath::Element({ 100 + 61 * s, 50 + 334 * s, QPainterPath::MoveToElement }));
        // The size of 24 is centred in the larger rect: (100 - 24) / 2 = 38 and (40 - 24) / 2 = 8.
        QCOMPARE(NotchLogo { 24 }.frame(QRectF(0, 0, 100, 40)), QRectF(38, 8, 24, 24));

        const QImage image
            = renderImage(QSizeF(64, 64), 2, [](QPainter& p, const QRectF& r) { NotchLogo::paint(p, r); });
        // The arrow's corner is brand end orange-ish, the line's start brand start magenta-ish.
        const QRgb start = test::pixelAt(image, QPointF(64 * 70 / 512.0, 64 * 325 / 512.0));
        const QRgb corner = test::pixelAt(image, QPointF(64 * 445 / 512.0, 64 * 180 / 512.0));
        // The limits are loose because the gradient has already moved on a little from its end
        // colours at both probes; they only separate magenta from orange.
        QVERIFY(qRed(start) > 180 && qBlue(start) > 120 && qGreen(start) < 100);
        QVERIFY(qRed(corner) > 200 && qGreen(corner) > 120 && qBlue(corner) < 100);
        QVERIFY(!test::isTouched(image, QPointF(10, 10)));

        for (const int size : { 20, 64, 256 })
            test::saveArtifact(
                onPanel(QSizeF(size, size), [](QPainter& p, const QRectF& r) { NotchLogo::paint(p, r); }),
                u"logo-%1"_s.arg(size));
    }

    void widgetsMark()
    {
        const WidgetsMark mark { 16 };
        const QImage image = renderImage(
            QSizeF(30, 30), 2, [&](QPainter& p, const QRectF& r) { mark.paint(p, r, NotchTheme::textSecondary()); });
        // The mark of 16 is centred in 30, from 7 to 23. Some pixels must be touched there, and
        // strokes may reach up to 3 beyond that square but no further.
        QVERIFY(test::touchedInside(image, QRectF(7, 7, 16, 16)) > 40);
        QCOMPARE(test::touchedOutside(image, QRectF(4, 4, 22, 22)), 0);
        test::saveArtifact(
            onPanel(QSizeF(40, 40), [&](QPainter& p, const QRectF& r) { WidgetsMark { 24 }.paint(p, r, Qt::white); }),
            u"widgets-mark"_s);
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
