/*
 * Checks the small parts a tile is put together from: connector icons with the image files behind
 * them, the loading skeleton with its shimmer, and the spinner. Most checks read the plain values
 * that layout() returns for a fixed rectangle, and render only where pixels have to be seen. An
 * icon file reaches a layout in two steps: IconImages::prepare() reads it, and the icon's layout
 * then finds it through its pointer to that cache. Time is handed in, by a manual clock for the
 * files and as an argument for the shimmer and the spinner, so no test has to wait.
 */
#include "tiles/charts/breakdown_charts.h"
#include "tiles/connector_icon.h"
#include "tiles/icon_images.h"
#include "tiles/painting.h"
#include "tiles/theme.h"
#include "tiles/tile/tile_skeleton.h"
#include "tiles/tile/tile_spinner.h"

#include "support/image_probe.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <numbers>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The tolerance is absolute and inclusive. Colour channels are rounded when QColor stores them, so
// callers widen it to 0.005 for those.
bool near(double a, double b, double tolerance = 1e-6) { return std::abs(a - b) <= tolerance; }
// Measures the straight distance between the points, not each coordinate by itself.
bool near(QPointF a, QPointF b, double tolerance = 1e-6) { return QLineF(a, b).length() <= tolerance; }

// The id and name are fixed, so what differs between two custom apps here is the icon and the
// app's own image file, which is left out by default.
MetricApp customApp(const std::optional<CustomAppIcon>& icon, const std::optional<QString>& file = std::nullopt)
{
    return MetricApp::forCustomApp(u"local.weather"_s, u"Weather"_s, icon, file);
}

// Takes any of the icon's alternatives, so a test can write just the symbol, emoji or borrowed app
// it is about.
CustomAppIcon iconOf(std::variant<CustomAppIcon::Symbol, CustomAppIcon::Emoji, CustomAppIcon::App, CustomAppIcon::File,
    CustomAppIcon::Unknown>
        value)
{
    return CustomAppIcon { std::move(value) };
}

// One flat colour and a size chosen by the caller let a test tell which file was used, from a
// single pixel or from the image's size.
void writePng(const QString& path, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QVERIFY(image.save(path, "PNG"));
}

// The box is 40 by 40 throughout, so an icon of size 30 has its tile 5 units in from each side.
ConnectorIcon::Layout layoutOf(const ConnectorIcon& icon) { return icon.layout(QRectF(0, 0, 40, 40)); }

} // namespace

// The slots share no state: each makes its own icons, clock, folder and image cache, so they can
// run alone or in any order.
class TestTileParts : public QObject {
    Q_OBJECT

private slots:
    // Goes through the three tile backgrounds, tint, light and material, by picking a catalogue
    // app that gets each, then looks at how dark accents are treated.
    void builtInIcons()
    {
        // A built-in app without a bundled mark: its symbol in white at 46 % on a tile of its tint.
        auto l = layoutOf({ AppCatalog::app(u"stripe"_s), 30, true, std::nullopt });
        QCOMPARE(l.tile, QRectF(5, 5, 30, 30));
        QCOMPARE(l.cornerRadius, 30 * 0.26);
        QCOMPARE(l.background, ConnectorIcon::Background::tint);
        QCOMPARE(l.fill, iconTint(AppCatalog::app(u"stripe"_s)));
        QCOMPARE(l.glyph, ConnectorIcon::Glyph::symbol);
        QCOMPARE(l.symbol, u"creditcard.fill"_s);
        QCOMPARE(l.symbolPointSize, 30 * 0.46);
        QCOMPARE(l.glyphColour, QColor(Qt::white));
        QVERIFY(near(l.border.alphaF(), 0.12, 0.005));
        QCOMPARE(l.opacity, 1.0);

        // The near-white tile, with the symbol in the app's colour where a bundled mark would be, or
        // dark where that colour is too light for it.
        l = layoutOf({ AppCatalog::app(u"google-search-console"_s), 30, true, std::nullopt });
        QCOMPARE(l.background, ConnectorIcon::Background::light);
        QVERIFY(near(l.fill.redF(), 0.96, 0.005) && near(l.fill.blueF(), 0.96, 0.005));
        QCOMPARE(l.glyphColour, *colorFromHex(u"4285F4"));
        l = layoutOf({ AppCatalog::app(u"google-analytics"_s), 30, true, std::nullopt });
        QCOMPARE(l.background, ConnectorIcon::Background::light);
        // Shows that the case applies: the app's own orange has a contrast below 3 with the light
        // tile, the limit symbolsStandOutOnEveryTile holds symbols to. Only then is the dark
        // symbol below the expected outcome.
        QVERIFY(contrastRatio(*colorFromHex(u"E8710A"), l.fill) < 3);
        QVERIFY(l.glyphColour.lightnessF() < 0.2);

        // GitHub: the material tile, the white symbol, the brighter border.
        l = layoutOf({ AppCatalog::app(u"github"_s), 30, true, std::nullopt });
        QCOMPARE(l.background, ConnectorIcon::Background::material);
        QCOMPARE(l.fill, NotchTheme::panelMaterial());
        QCOMPARE(l.glyphColour, QColor(Qt::white));
        QVERIFY(near(l.border.alphaF(), 0.16, 0.005));

        // Raw accent apps keep their colour, however dark; others are raised to be seen.
        QCOMPARE(
            layoutOf({ AppCatalog::app(u"dodopayments"_s), 30, true, std::nullopt }).fill, QColor(0x11, 0x11, 0x11));
        // A copy of an app whose colour is not kept raw, given pure black. Black has a brightness
        // of 0, so the 0.28 found below comes from the raising alone.
        MetricApp dark = AppCatalog::app(u"stripe"_s);
        dark.accentHex = u"000000"_s;
        const QColor raised = layoutOf({ dark, 30, true, std::nullopt }).fill;
        QVERIFY(near(raised.valueF(), 0.28, 0.005));
    }

    void customIcons()
    {
        // Borrowing GitHub's icon looks exactly like GitHub.
        auto l = layoutOf({ customApp(iconOf(CustomAppIcon::App { u"github"_s })), 30, true, std::nullopt });
        QCOMPARE(l.background, ConnectorIcon::Background::material);
        QCOMPARE(l.symbol, AppCatalog::app(u"github"_s).symbol);
        // The inner parentheses keep the commas between the braces from splitting the macro's
        // arguments.
        QCOMPARE(
            (ConnectorIcon { customApp(iconOf(CustomAppIcon::App { u"stripe"_s })), 30, true, std::nullopt }.tint()),
            QColor(0x63, 0x5B, 0xFF));

        // A symbol the layer lacks falls back to the app's own; a valid tint colours the tile.
        l = layoutOf(
            { customApp(iconOf(CustomAppIcon::Symbol { u"cloud.sun.rain"_s, u"#3366CC"_s })), 30, true, std::nullopt });
        // Symbol and tint fall back separately: the unknown symbol is replaced while its tint
        // still counts.
        QCOMPARE(l.fill, QColor(0x33, 0x66, 0xCC));
        QCOMPARE(l.symbol, AppCatalog::app(u"custom"_s).symbol);
        l = layoutOf(
            { customApp(iconOf(CustomAppIcon::Symbol { u"bolt.fill"_s, u"blue"_s })), 30, true, std::nullopt });
        // The reverse case: the symbol is known and kept, but the word blue is not taken as a
        // tint, so the custom app's own colour is used.
        QCOMPARE(l.symbol, u"bolt.fill"_s);
        QCOMPARE(l.fill, iconTint(AppCatalog::app(u"custom"_s)));

        // An emoji at 56 % of the size, shrinking to half that to fit.
        l = layoutOf({ customApp(iconOf(CustomAppIcon::Emoji { u"🌦"_s })), 30, true, std::nullopt });
        QCOMPARE(l.glyph, ConnectorIcon::Glyph::emoji);
        // 30 × 0.56 = 16.8, so a single emoji is set at 17 pixels.
        QCOMPARE(l.emojiFont.pixelSize(), qRound(30 * 0.56));
        l = layoutOf(
            { customApp(iconOf(CustomAppIcon::Emoji { u"🌦🌦🌦🌦🌦🌦"_s })), 30, true, std::nullopt });
        QVERIFY(l.emojiFont.pixelSize() < qRound(30 * 0.56));
        // Half of 16.8 is 8.4, rounded up to 9, so six emoji may end up anywhere from 9 to 16
        // pixels.
        QVERIFY(l.emojiFont.pixelSize() >= int(std::ceil(30 * 0.56 * 0.5)));
    }

    // Follows one file from unread to painted, then checks which file wins, how often files are
    // read and how large a decoded image may stay.
    void iconFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"icon.png"_s);
        writePng(path, { 64, 32 }, QColor(0, 200, 0));
        ManualClock clock;
        IconImages images(clock);
        // The image fills the tile, fitted; the tile is tinted, never light, even for a borrowed light mark.
        const MetricApp app = customApp(iconOf(CustomAppIcon::App { u"github"_s }), path);
        const ConnectorIcon icon { app, 30, true, std::nullopt, &images };
        // Until the view prepares it, the icon paints its stand-in without reading the file.
        QCOMPARE(layoutOf(icon).glyph, ConnectorIcon::Glyph::symbol);
        // Laying out alone must not touch the disk; the count stays at 0 until prepare() is
        // called.
        QCOMPARE(images.fileReads(), 0);
        images.prepare(icon);
        const auto l = layoutOf(icon);
        QCOMPARE(l.background, ConnectorIcon::Background::tint);
        QCOMPARE(l.glyph, ConnectorIcon::Glyph::image);
        // The glyph box is the whole tile, although the picture is twice as wide as high and
        // fitting it leaves room above and below.
        QCOMPARE(l.glyphBox, l.tile);
        QCOMPARE(l.image.size(), QSize(64, 32));
        const QImage image = renderImage({ 40, 40 }, 2, [&](QPainter& p, const QRectF& r) { icon.paint(p, r); });
        // Fitted into 30 by 30, the 64 by 32 picture covers 30 by 15 around the centre, so this
        // pixel lies well inside it. The limits below leave some room around its green of 200.
        const QRgb middle = test::pixelAt(image, { 20, 20 });
        QVERIFY(qGreen(middle) > 180 && qRed(middle) < 30);

        // The caller's file wins over the app's.
        const QString other = dir.filePath(u"other.png"_s);
        writePng(other, { 8, 8 }, Qt::red);
        // The fourth field names a file for this icon alone. Its 8 by 8 size tells it from the
        // app's 64 by 32 one.
        const ConnectorIcon withOther { app, 30, true, other, &images };
        images.prepare(withOther);
        QCOMPARE(layoutOf(withOther).image.size(), QSize(8, 8));

        // Decoded once; a huge file is kept small.
        const int reads = images.fileReads();
        // Each step of 5 s is longer than the second that must pass between two looks at a file,
        // so the file may be looked at again each time, yet being unchanged it is not decoded
        // again.
        for (int i = 0; i < 20; ++i) {
            clock.advance(5s);
            images.prepare(icon);
        }
        QCOMPARE(images.fileReads(), reads);
        const QString huge = dir.filePath(u"huge.png"_s);
        writePng(huge, { 2000, 1000 }, Qt::blue);
        // This icon has no pointer to the cache. prepare() is called on the cache itself, which
        // keeps the image under its path, where file() finds it.
        images.prepare(ConnectorIcon { app, 30, true, huge });
        // The longer side is brought down to 256 and the other follows: 1000 × 256 / 2000 = 128.
        QCOMPARE(images.file(huge)->size(), QSize(256, 128));
    }

    // Counts reads while a manual clock moves, to show that a file that failed is not tried again
    // on each call, but is once it has changed.
    void brokenIconFilesAreReadAgainOnlyOnceChanged()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"icon.png"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The name says PNG but the content cannot be decoded, so the file is there and is read,
        // yet gives no image.
        file.write("not an image");
        file.close();
        ManualClock clock;
        IconImages images(clock);
        const ConnectorIcon icon { customApp(iconOf(CustomAppIcon::Emoji { u"☂"_s }), path), 30, true, std::nullopt,
            &images };
        // The emoji stands in, on the tinted tile.
        for (int i = 0; i < 50; ++i) {
            // Fifty rounds of 100 ms make 5 s, time for several looks at the file, while the read
            // count must stay at 1.
            images.prepare(icon);
            clock.advance(100ms);
        }
        QCOMPARE(layoutOf(icon).glyph, ConnectorIcon::Glyph::emoji);
        QCOMPARE(layoutOf(icon).background, ConnectorIcon::Background::tint);
        QCOMPARE(images.fileReads(), 1);

        // Mended, the file is read again once its change is seen, and not sooner than a second after
        // the last look.
        const quint64 generation = images.generation();
        // The clock stands at 5 s and the last look was at 4 s, so this call looks again and
        // starts a new second. At 5.9 s it is too early for the next look; at 6 s, exactly one
        // second on, the change is seen.
        images.prepare(icon);
        writePng(path, { 16, 16 }, Qt::yellow);
        clock.advance(900ms);
        images.prepare(icon);
        QCOMPARE(images.fileReads(), 1);
        clock.advance(100ms);
        images.prepare(icon);
        QCOMPARE(images.fileReads(), 2);
        QCOMPARE(layoutOf(icon).glyph, ConnectorIcon::Glyph::image);
        // The generation is compared only for being different, so a test or caller should not
        // count on how far it moves.
        QVERIFY(images.generation() != generation);

        // Folders and missing files give nothing, and are not read again either.
        for (const QString& bad : { dir.path(), dir.filePath(u"missing.png"_s) }) {
            const ConnectorIcon broken { customApp(std::nullopt, bad), 30, true, std::nullopt, &images };
            images.prepare(broken);
            // Two seconds is past the wait between looks, so the second prepare() is free to look
            // again and still must not read.
            clock.advance(2s);
            images.prepare(broken);
            QVERIFY(!images.file(bad));
        }
        // Two reads of the icon file from before, plus one for the folder and one for the missing
        // file.
        QCOMPARE(images.fileReads(), 4);
    }

    void symbolsStandOutOnEveryTile()
    {
        QList<MetricApp> apps = AppCatalog::all();
        // Custom tints, light and dark.
        for (const QString& tint : { u"FFD60A"_s, u"FFFFFF"_s, u"8E8E93"_s, u"000000"_s })
            apps.append(customApp(iconOf(CustomAppIcon::Symbol { u"bolt.fill"_s, tint })));
        // Icons that show something other than a symbol are passed over, as the contrast rule here
        // concerns a symbol's colour.
        for (const MetricApp& app : apps) {
            const auto l = layoutOf({ app, 30, true, std::nullopt });
            if (l.glyph != ConnectorIcon::Glyph::symbol)
                continue;
            // A translucent tile is seen over the panel.
            const QColor panel = NotchTheme::panelMaterial(false);
            // Ordinary blending by channel: the fill times its opacity plus the panel times the
            // rest. An opaque fill comes out unchanged.
            const double a = l.fill.alphaF();
            const QColor tile = QColor::fromRgbF(float(l.fill.redF() * a + panel.redF() * (1 - a)),
                float(l.fill.greenF() * a + panel.greenF() * (1 - a)),
                float(l.fill.blueF() * a + panel.blueF() * (1 - a)));
            QVERIFY2(contrastRatio(l.glyphColour, tile) >= 3, qPrintable(app.id + u" "_s + l.fill.name()));
        }
        // The two ends of the scale, so that the limit of 3 above is measured by a correct ratio:
        // (1 + 0.05) / (0 + 0.05) = 21 for black on white, and 1 for a colour on itself.
        QCOMPARE(contrastRatio(Qt::black, Qt::white), 21.0);
        QCOMPARE(contrastRatio(Qt::red, Qt::red), 1.0);
    }

    void disabledIconsFade()
    {
        const MetricApp app = AppCatalog::app(u"stripe"_s);
        auto render = [&](bool enabled) {
            return renderImage({ 40, 40 }, 2, [&](QPainter& p, const QRectF& r) {
                ConnectorIcon { app, 30, enabled, {} }.paint(p, r);
            });
        };
        const auto l = layoutOf({ app, 30, false, std::nullopt });
        QCOMPARE(l.opacity, 0.45);
        QCOMPARE(l.saturation, 0.4);
        // The tile starts at x = 5, so (9, 20) is past its border and still left of the symbol in
        // the middle: the pixel shows the tile's colour.
        const QColor on = QColor::fromRgba(test::pixelAt(render(true), { 9, 20 }));
        const QColor off = QColor::fromRgba(test::pixelAt(render(false), { 9, 20 }));
        QVERIFY(near(off.alphaF(), on.alphaF() * 0.45, 0.02));
        // Looser than the 0.4 in the layout: it asks that the colour drains visibly, and the next
        // line that its hue stays within 8 degrees.
        QVERIFY(off.hsvSaturationF() < on.hsvSaturationF() * 0.7);
        QVERIFY(std::abs(off.hsvHue() - on.hsvHue()) < 8);
    }

    void iconSheet()
    {
        QList<ConnectorIcon> icons;
        for (const MetricApp& app : AppCatalog::all())
            icons.append({ app, 28, true, std::nullopt });
        icons.append({ customApp(iconOf(CustomAppIcon::Emoji { u"🌦"_s })), 28, true, std::nullopt });
        icons.append({ customApp(iconOf(CustomAppIcon::Symbol { u"bolt.fill"_s, u"2E7D32"_s })), 28, true, {} });
        icons.append({ customApp(iconOf(CustomAppIcon::App { u"github"_s })), 28, true, std::nullopt });
        icons.append({ AppCatalog::app(u"stripe"_s), 28, false, std::nullopt });
        // Each icon takes 36 units, a box of 32 and a gap of 4, and the extra 4 closes the row on
        // the right.
        const QImage image = renderImage({ 36.0 * double(icons.size()) + 4, 40 }, 2, [&](QPainter& p, const QRectF& r) {
            p.fillRect(r, NotchTheme::panelMaterial(false));
            for (qsizetype i = 0; i < icons.size(); ++i)
                icons[i].paint(p, QRectF(4 + 36.0 * double(i), 4, 32, 32));
        });
        // Saved before the checks, so the picture is there to look at when one of them fails.
        test::saveArtifact(image, u"connector-icons"_s);
        // Every icon puts its tile down.
        for (qsizetype i = 0; i < icons.size(); ++i)
            QVERIFY(qAlpha(test::pixelAt(image, { 8 + 36.0 * double(i), 20 })) == 255);
    }

    void skeletonValueBar()
    {
        // No chart: only the value bar, centred in the height.
        TileSkeleton skeleton { 20, 0, ChartKind::sparkline };
        // A chart height of 0 means no chart even though the kind is a sparkline. The bar is 16
        // high, so it starts at (60 - 16) / 2 = 22.
        auto l = skeleton.layout(QRectF(0, 0, 200, 60));
        QCOMPARE(l.valueBar, QRectF(0, 22, 64, 16));
        QVERIFY(l.chartArea.isEmpty());
        QVERIFY(l.bars.isEmpty() && l.wave.isEmpty());
        // The other way to have no chart: the kind is none, and the 30 units of height are not set
        // aside.
        skeleton = { 20, 30, ChartKind::none };
        QCOMPARE(skeleton.layout(QRectF(0, 0, 200, 60)).valueBar, QRectF(0, 22, 64, 16));
        // With a chart the bar is centred in what is left above it.
        skeleton = { 20, 20, ChartKind::sparkline };
        l = skeleton.layout(QRectF(10, 10, 200, 60));
        // The chart takes the bottom 20 of 60, which leaves 40 above. (40 - 16) / 2 = 12, counted
        // from the rectangle's top at 10, gives 22.
        QCOMPARE(l.valueBar, QRectF(10, 22, 64, 16));
        QCOMPARE(l.chartArea, QRectF(10, 50, 200, 20));
        QCOMPARE(TileSkeleton::accessibleName, u"Loading");
    }

    // The expected heights are fixed shares of the chart height, but never under 3. The first
    // bar's share is 0.45: 9.45 of 21, while 2.25 of 5 is raised to 3. Split, ranked and pie use
    // 0.4 for all three shapes.
    void skeletonPlaceholders_data()
    {
        QTest::addColumn<ChartKind>("chart");
        QTest::addColumn<double>("chartHeight");
        QTest::addColumn<QList<double>>("heights");
        QTest::newRow("bars 21") << ChartKind::bars << 21.0
                                 << QList<double> { 9.45, 14.7, 7.35, 17.85, 11.55, 19.95, 12.6, 16.8 };
        QTest::newRow("bars 5") << ChartKind::bars << 5.0 << QList<double> { 3, 3.5, 3, 4.25, 3, 4.75, 3, 4 };
        QTest::newRow("split 21") << ChartKind::split << 21.0 << QList<double> { 8.4, 8.4, 8.4 };
        QTest::newRow("ranked 5") << ChartKind::ranked << 5.0 << QList<double> { 3, 3, 3 };
        QTest::newRow("pie 21") << ChartKind::pie << 21.0 << QList<double> { 8.4, 8.4, 8.4 };
    }
    void skeletonPlaceholders()
    {
        QFETCH(ChartKind, chart);
        QFETCH(double, chartHeight);
        QFETCH(QList<double>, heights);
        // With a width of 101 the eight bars come out at (101 - 7 × 3) / 8 = 10 units each; three
        // shapes with gaps of 2 get 97 / 3.
        const QRectF rect(0, 0, 101, 80);
        const auto l = TileSkeleton { 20, chartHeight, chart }.layout(rect);
        QCOMPARE(l.bars.size(), heights.size());
        const double spacing = chart == ChartKind::bars ? 3 : 2;
        const double width = (101 - spacing * double(heights.size() - 1)) / double(heights.size());
        for (qsizetype i = 0; i < heights.size(); ++i) {
            QVERIFY2(near(l.bars[i].height(), heights[i], 1e-9), qPrintable(QString::number(l.bars[i].height())));
            QVERIFY(near(l.bars[i].width(), width));
            QVERIFY(near(l.bars[i].left(), double(i) * (width + spacing)));
            if (chart == ChartKind::bars)
                QCOMPARE(l.bars[i].bottom(), 80.0); // standing on the bottom
            else
                QCOMPARE(l.bars[i].center().y(), 80 - chartHeight / 2); // centred in the chart area
        }
    }

    void skeletonWaveAndGauge()
    {
        const QPainterPath wave = SkeletonWave::path(QRectF(0, 0, 100, 20));
        const QList<QPointF> knots { { 0, 7.6 }, { 20, 14 }, { 40, 5.6 }, { 60, 11.6 }, { 80, 2 }, { 100, 9 } };
        QList<QPointF> ends;
        // QPainterPath stores a curve as three elements, two control points and then the end
        // point, and only the first is marked CurveToElement. The end is therefore the element two
        // after that mark. The straight lines that close the shape do not match.
        for (int i = 0; i < wave.elementCount(); ++i) {
            const auto e = wave.elementAt(i);
            if (e.type == QPainterPath::MoveToElement
                || (i >= 3 && wave.elementAt(i - 2).type == QPainterPath::CurveToElement))
                ends.append(e);
        }
        // The starting point and the ends of five curves.
        QCOMPARE(ends.size(), 6);
        for (qsizetype i = 0; i < knots.size(); ++i)
            QVERIFY2(near(ends[i], knots[i], 1e-9), qPrintable(u"%1,%2"_s.arg(ends[i].x()).arg(ends[i].y())));
        // Each knot has a level tangent: the control points beside it share its height.
        QCOMPARE(wave.elementAt(1).y, 7.6);
        QCOMPARE(wave.elementAt(2).y, 14.0);
        // Closed along the bottom.
        QCOMPARE(wave.boundingRect().bottom(), 20.0);

        const auto l = TileSkeleton { 20, 30, ChartKind::gauge }.layout(QRectF(0, 0, 100, 80));
        QCOMPARE(l.gauge, QRectF(0, 50, 100, 30));
        // Only the track shows: light at the ring's top, clear at its centre.
        const QImage image = renderImage({ 100, 80 }, 2, [](QPainter& p, const QRectF& r) {
            // Without a phase no shimmer is painted, so the opacity measured below is that of the
            // track alone.
            TileSkeleton { 20, 30, ChartKind::gauge }.paint(p, r, std::nullopt);
        });
        // Laid out only to learn the ring's centre and radius for choosing the pixels.
        const GaugeArc::Layout gauge = GaugeArc { 0, Qt::transparent, 6 }.layout(l.gauge);
        const QRgb top = test::pixelAt(image, gauge.centre - QPointF(0, gauge.radius));
        QVERIFY(qAlpha(top) > 30 && qAlpha(top) < 45); // white at 0.14
        QVERIFY(!test::isTouched(image, gauge.centre - QPointF(0, gauge.radius / 2)));
    }

    // The phase goes from -0.4 to 1.4 in 1.35 s and starts over; the band's left edge lies that
    // share of the width from the rectangle's left.
    void shimmer()
    {
        QCOMPARE(Shimmer::phase(0), -0.4);
        QVERIFY(near(Shimmer::phase(1.35 / 2), 0.5));
        // Three whole rounds drop out and 0.27 / 1.35 = 0.2 of one is left, so the phase is -0.4 +
        // 0.36 = -0.04.
        QVERIFY(near(Shimmer::phase(1.35 * 3 + 0.27), -0.4 + 1.8 * 0.2));
        QCOMPARE(Shimmer::band(QRectF(10, 0, 100, 40), -0.4), QRectF(-30, 0, 60, 40));
        // 10 + 1.4 × 100 = 150, beyond the right edge at 110, so the band has left the rectangle
        // when the round ends.
        QCOMPARE(Shimmer::band(QRectF(10, 0, 100, 40), 1.4), QRectF(150, 0, 60, 40));

        // The band lights the shapes under it and nothing else; without it the skeleton is still.
        const TileSkeleton skeleton { 20, 30, ChartKind::bars };
        const QRectF rect(0, 0, 200, 80);
        auto render = [&](std::optional<double> phase) {
            return renderImage(rect.size(), 2, [&](QPainter& p, const QRectF& r) { skeleton.paint(p, r, phase); });
        };
        const QImage still = render(std::nullopt);
        const QImage lit = render(0.0); // the band spans 0…120, brightest at 60
        const auto l = skeleton.layout(rect);
        const QPointF onBar(60, l.valueBar.center().y());
        QVERIFY(qAlpha(test::pixelAt(lit, onBar)) > qAlpha(test::pixelAt(still, onBar)) + 20);
        QVERIFY(!test::isTouched(lit, QPointF(60, l.valueBar.top() - 4))); // between the shapes
        // x = 150 is past 120, where the band ends, so the two images must agree exactly here.
        const QPointF outside(150, l.bars.back().center().y());
        QCOMPARE(test::pixelAt(lit, outside), test::pixelAt(still, outside));
    }

    // One turn takes 0.85 s, and the angle depends only on the time passed in.
    void spinner()
    {
        constexpr double pi = std::numbers::pi;
        TileSpinner spinner { false, true };
        auto l = spinner.layout(QRectF(0, 0, 21, 21), 0.85 / 2);
        QCOMPARE(l.frame, QRectF(5, 5, 11, 11));
        // The turn is kept apart from the arc: even at half a turn, the arc checked below still
        // starts at its right-hand point.
        QVERIFY(near(l.rotation, pi));
        QCOMPARE(l.opacity, 1.0);
        // Seven full turns drop out, and 0.2125 is a quarter of 0.85.
        QVERIFY(near(spinner.layout(QRectF(0, 0, 21, 21), 0.85 * 7 + 0.2125).rotation, pi / 2));
        // The arc runs from the right-hand point, clockwise, over 70 % of the circle.
        QVERIFY(near(l.arc.pointAtPercent(0), QPointF(16, 10.5)));
        // Curves only approximate a circle, so the length is allowed to be off by 0.1 in about
        // 24.2.
        QVERIFY2(near(l.arc.length(), 0.7 * pi * 11, 0.1), qPrintable(QString::number(l.arc.length())));

        // Not yet shown, or with reduced motion: still; reduced motion also dims it.
        QCOMPARE((TileSpinner { false, false }.layout(QRectF(0, 0, 11, 11), 0.3).rotation), 0.0);
        l = TileSpinner { true, true }.layout(QRectF(0, 0, 11, 11), 0.3);
        QCOMPARE(l.rotation, 0.0);
        QCOMPARE(l.opacity, 0.75);

        // In a box of 11 the arc's line starts right at the edge, x = 11, so its pixel is taken
        // half a unit further in.
        const QImage image = renderImage({ 11, 11 }, 4, [](QPainter& p, const QRectF& r) {
            TileSpinner { true, true }.paint(p, r, 0);
        });
        QVERIFY(test::isTouched(image, { 10.5, 5.5 })); // the start of the arc
        QVERIFY(!test::isTouched(image, { 5.5, 5.5 })); // the hollow centre
    }
};

QTEST_MAIN(TestTileParts)
#include "tst_tile_parts.moc"
