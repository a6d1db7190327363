#include "tile_frame_probe.h"
#include "tiles/device_pixels.h"
#include "tiles/painting.h"
#include "tiles/tile/tile_image_cache.h"
#include "tiles/tile/widget_tile.h"
#include "tiles/tile_samples.h"

#include <QPainter>
#include <QPicture>
#include <QRandomGenerator>
#include <QtTest>

#include <array>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

namespace {

// What a frame leaves of the tile to move on: the layout kept with its image, where it went.
WidgetTile::Drawn keptLayout(const WidgetTile& tile)
{
    TileImageCache cache;
    WidgetTile::Drawn drawn;
    renderImage(canvas, 2, [&](QPainter& p, const QRectF&) {
        drawn = tile.paint(p, frameRect, TileFrame { 0, false, test::sheetNow, {} }, cache);
    });
    return drawn;
}

} // namespace

// A tile's frame down to the pixel: the loading band's light, blending as the raster engine does,
// and the rects a moving tile changes from one frame to the next.
class TestTilePixels : public QObject {
    Q_OBJECT

private slots:
    void theBandLightsAColumnAlikeWhereverARepaintBegins()
    {
        // A frame repaints a loading tile in pieces: a column's light must not depend on where
        // its piece begins, nor on how many columns the piece has.
        const WidgetTile tile = test::tileOf({ 2, 2 }, ChartKind::sparkline, TileState::loading());
        TileImageCache cache;
        const TileFrame frame { 0.45, false, test::sheetNow, {} };
        const auto draw = [&](QPainter& p) { tile.paint(p, frameRect, frame, cache); };
        const QImage whole = renderImage(canvas, 2, [&](QPainter& p, const QRectF&) { draw(p); });
        const QImage pieces = renderImage(canvas, 2, [&](QPainter& p, const QRectF&) {
            const std::array<double, 4> widths { 0.5, 1, 1.5, 2.5 }; // 1, 2, 3 and 5 device pixels
            int i = 0;
            for (double x = 0; x < canvas.width(); x += widths.at(size_t(i++ % 4))) {
                p.save();
                p.setClipRect(QRectF(x, 0, widths.at(size_t(i % 4)), canvas.height()));
                draw(p);
                p.restore();
            }
        });
        QVERIFY(differing(whole, pieces, 0).isEmpty());
        // The band is there to be compared: the frame differs from one without it.
        const QImage still = renderImage(canvas, 2, [&](QPainter& p, const QRectF&) {
            tile.paint(p, frameRect, TileFrame { 0.45, true, test::sheetNow, {} }, cache);
        });
        QVERIFY(differing(whole, still, 4).size() > 100);
    }

    void lightBlendsAsTheRasterEngineBlends_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<int>("count");
        for (const auto& [name, format] : { std::pair { "premultiplied", QImage::Format_ARGB32_Premultiplied },
                 std::pair { "opaque", QImage::Format_RGB32 } })
            for (const int count : { 1, 3, 8, 13, 64, 203 }) // a few pixels, whole steps and their rests
                QTest::addRow("%s, %d pixels", name, count) << format << count;
    }

    void lightBlendsAsTheRasterEngineBlends()
    {
        // Any light, from none to opaque, over any pixels: what the raster engine's own blend
        // leaves, to the last bit.
        QFETCH(QImage::Format, format);
        QFETCH(int, count);
        QRandomGenerator random { quint32(count) };
        const auto premultiplied = [&] {
            const int alpha = random.bounded(256);
            const auto channel = [&] { return random.bounded(alpha + 1); };
            return qRgba(channel(), channel(), channel(), alpha);
        };
        QImage light(count, 8, QImage::Format_ARGB32_Premultiplied);
        QImage under(count, 8, format);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < count; ++x) {
                // Rows of no light and of opaque light among the rest.
                light.setPixel(x, y, y == 0 ? 0u : y == 1 ? qRgb(9, 200, 30) : premultiplied());
                under.setPixel(x, y, format == QImage::Format_RGB32 ? premultiplied() | 0xff000000u : premultiplied());
            }
        QImage expected = under.copy();
        QPainter(&expected).drawImage(0, 0, light);
        QImage blended = under.copy();
        for (int y = 0; y < 8; ++y)
            blendOver(reinterpret_cast<quint32*>(blended.scanLine(y)),
                reinterpret_cast<const quint32*>(light.constScanLine(y)), count);
        QCOMPARE(blended, expected);
    }

    void devicePixelsOnlyWherePixelsLiePlainlyUnderThePainter_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("straight");
        QTest::newRow("an image at scale 2") << u"image"_s << true;
        QTest::newRow("an opaque image") << u"opaque"_s << true;
        QTest::newRow("an image without premultiplied pixels") << u"argb"_s << false;
        QTest::newRow("16-bit pixels") << u"rgb16"_s << false;
        QTest::newRow("a recording") << u"picture"_s << false;
        QTest::newRow("half opacity") << u"opacity"_s << false;
        QTest::newRow("turned") << u"rotated"_s << false;
        QTest::newRow("a clip off the pixel grid") << u"half pixel"_s << false;
        QTest::newRow("no clip") << u"unclipped"_s << false;
    }

    void devicePixelsOnlyWherePixelsLiePlainlyUnderThePainter()
    {
        QFETCH(QString, setup);
        QFETCH(bool, straight);
        QImage image(200, 100,
            setup == u"opaque"      ? QImage::Format_RGB32
                : setup == u"argb"  ? QImage::Format_ARGB32
                : setup == u"rgb16" ? QImage::Format_RGB16
                                    : QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::black);
        QPicture picture;
        QPainter painter;
        if (setup == u"picture")
            painter.begin(&picture);
        else
            painter.begin(&image);
        painter.translate(3, 4);
        if (setup == u"opacity")
            painter.setOpacity(0.5);
        if (setup == u"rotated")
            painter.rotate(10);
        if (setup != u"unclipped")
            painter.setClipRect(setup == u"half pixel" ? QRectF(10.25, 5, 20, 10) : QRectF(10, 5.5, 20, 10));
        const std::optional<DevicePixels> pixels = DevicePixels::of(painter);
        QCOMPARE(pixels.has_value(), straight);
        if (!pixels)
            return;
        // The clip and the painter's offset in device pixels; nothing is copied past the clip.
        QCOMPARE(pixels->clip(), QRect(26, 19, 40, 20));
        QCOMPARE(pixels->wholePixel(QPointF(1.5, 2)), QPoint(9, 12));
        QVERIFY(!pixels->wholePixel(QPointF(1.25, 2)));
        QImage white(100, 100, QImage::Format_ARGB32_Premultiplied);
        white.fill(Qt::white);
        pixels->copy(white, QPoint(0, 0));
        painter.end();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(image.pixelColor(x, y) == Qt::white, pixels->clip().contains(x, y));
    }

    void composedTilesGoStraightIntoAnImageAsTheRasterEngineDrawsThem()
    {
        // A loading tile over its underlay, repainted rect by rect as a frame repaints it: laid
        // straight into an image's pixels, it shows what the raster engine draws when the underlay
        // is laid down first and the tile drawn over it.
        const WidgetTile tile = test::tileOf({ 2, 2 }, ChartKind::bars, TileState::loading());
        QImage underlay((canvas * 2).toSize(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < underlay.height(); ++y)
            for (int x = 0; x < underlay.width(); ++x)
                underlay.setPixel(x, y, qPremultiply(qRgba(x % 256, y % 200, 90, 140 + (x + y) % 116)));
        underlay.setDevicePixelRatio(2);
        TileImageCache cache;
        cache.setUnderlay(underlay);
        // Inside the tile, across its edge, and one device pixel wide.
        const QList<QRectF> rects { QRectF(40, 60, 80, 40), QRectF(0, 100, 120, 30.5), QRectF(150, 20, 0.5, 150) };
        int straightRects = 0;
        const auto repaint = [&](bool over, bool reduceMotion) {
            QImage out((canvas * 2).toSize(), QImage::Format_ARGB32_Premultiplied);
            out.setDevicePixelRatio(2);
            out.fill(Qt::transparent);
            TileFrame frame { 0.45, reduceMotion, test::sheetNow, {} };
            frame.overUnderlay = over;
            QPainter p(&out);
            for (const QRectF& r : rects) {
                p.save();
                p.setClipRect(r);
                if (over) {
                    straightRects += DevicePixels::of(p) ? 1 : 0;
                } else {
                    p.setCompositionMode(QPainter::CompositionMode_Source);
                    p.drawImage(QPointF(0, 0), underlay);
                    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                }
                tile.paint(p, frameRect, frame, cache);
                p.restore();
            }
            return out;
        };
        const QImage straight = repaint(true, false);
        QCOMPARE(straightRects, rects.size());
        QVERIFY(differing(straight, repaint(false, false), 0).isEmpty());
        // The band is there to be compared: without it the frame differs.
        QVERIFY(differing(straight, repaint(true, true), 4).size() > 100);
    }

    void changedRectsHoldEveryChangeBetweenFrames_data()
    {
        QTest::addColumn<WidgetTile>("tile");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        const WidgetTile loading = test::tileOf({ 2, 2 }, ChartKind::bars, TileState::loading());
        const WidgetTile oneRow = test::tileOf({ 3, 1 }, ChartKind::sparkline, TileState::loading());
        const WidgetTile runs = test::tileOf(
            { 2, 2 }, ChartKind::none, TileState::value(test::listSeries(test::runItems(6, test::sheetNow))));
        QTest::newRow("shimmer, a frame on") << loading << 0.3 << 0.3 + 1.0 / 120;
        QTest::newRow("shimmer, a long step") << loading << 0.2 << 0.5;
        QTest::newRow("shimmer, across the restart") << loading << 1.30 << 1.40;
        QTest::newRow("one-row shimmer") << oneRow << 0.6 << 0.65;
        QTest::newRow("gauge shimmer") << test::tileOf({ 2, 2 }, ChartKind::gauge, TileState::loading()) << 0.5
                                       << 0.5 + 1.0 / 60;
        QTest::newRow("sparkline shimmer")
            << test::tileOf({ 2, 2 }, ChartKind::sparkline, TileState::loading()) << 0.7 << 0.7 + 1.0 / 60;
        QTest::newRow("pulse") << runs << 0.1 << 0.35;
    }
    void changedRectsHoldEveryChangeBetweenFrames()
    {
        QFETCH(WidgetTile, tile);
        QFETCH(double, from);
        QFETCH(double, to);
        const auto l = tile.layout(frameRect, test::sheetNow);
        const QList<QPoint> changes = differing(direct(tile, from), direct(tile, to), 0);
        QVERIFY(!changes.isEmpty());
        // Both as laid out and as kept with the tile's image, which narrows the band to the rows it
        // lights.
        const WidgetTile::Drawn kept = keptLayout(tile);
        QVERIFY(kept.moving);
        for (const auto& [layout, origin] :
            { std::pair { &l, QPointF() }, std::pair { kept.moving.get(), kept.origin } }) {
            WidgetTile::Rects rects = WidgetTile::changedRects(*layout, from, to);
            QRectF all;
            for (QRectF& r : rects) {
                r.translate(origin);
                all = all.united(r);
            }
            // Each changed device pixel's middle inside a rect as the canvas repaints it: rounded
            // out to whole points.
            for (const QPoint& pixel : changes) {
                const QPointF at = (QPointF(pixel) + QPointF(0.5, 0.5)) / 2;
                QVERIFY2(std::any_of(rects.cbegin(), rects.cend(),
                             [&](const QRectF& r) { return QRectF(r.toAlignedRect()).contains(at); }),
                    qPrintable(u"(%1, %2) changed outside the rects"_s.arg(at.x()).arg(at.y())));
            }
            // And they stay within what moves at all, well short of the whole tile.
            QVERIFY(all.width() * all.height() < l.tile.width() * l.tile.height() * 0.75);
        }
        QVERIFY(
            WidgetTile::changedRects(test::tileOf({ 2, 2 }, ChartKind::bars, TileState::value(test::revenueSeries()))
                                         .layout(frameRect, test::sheetNow),
                from, to)
                .isEmpty());
    }

    void unionOfCoversEveryRectAndNothingElse_data()
    {
        QTest::addColumn<QList<QRect>>("rects");
        QTest::newRow("none") << QList<QRect> {};
        QTest::newRow("one") << QList<QRect> { { 3, 4, 10, 5 } };
        QTest::newRow("a row, out of order, with a gap")
            << QList<QRect> { { 40, 0, 10, 8 }, { 0, 0, 10, 8 }, { 20, 0, 10, 8 } };
        QTest::newRow("a row, touching") << QList<QRect> { { 0, 0, 10, 8 }, { 10, 0, 5, 8 } };
        QTest::newRow("a row, the later one inside the first")
            << QList<QRect> { { 0, 0, 30, 8 }, { 5, 0, 4, 8 }, { 20, 0, 20, 8 } };
        QTest::newRow("rows that overlap")
            << QList<QRect> { { 0, 0, 10, 8 }, { 5, 4, 10, 8 }, { 0, 0, 3, 20 }, { 30, 4, 5, 8 } };
        QTest::newRow("empty ones left out") << QList<QRect> { { 0, 0, 0, 8 }, { 2, 2, 4, 4 }, { 9, 9, 5, 0 } };
        QTest::newRow("stacked, the same width")
            << QList<QRect> { { 0, 10, 10, 5 }, { 0, 0, 10, 10 }, { 0, 15, 10, 3 } };
        QTest::newRow("apart, one above the other") << QList<QRect> { { 0, 0, 10, 4 }, { 0, 6, 10, 4 } };
        QTest::newRow("one inside another") << QList<QRect> { { 0, 0, 20, 20 }, { 5, 5, 5, 5 } };
        // A frame's bands over a grid of tiles: many rects, overlapping at random.
        QList<QRect> many;
        quint32 seed = 7;
        const auto next = [&seed](int below) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 16) % quint32(below));
        };
        for (int i = 0; i < 120; ++i)
            many.append(QRect(next(600), next(400), 1 + next(80), 1 + next(40)));
        QTest::newRow("many") << many;
    }
    void unionOfCoversEveryRectAndNothingElse()
    {
        QFETCH(QList<QRect>, rects);
        QRegion expected;
        for (const QRect& r : rects)
            expected += r;
        const QRegion united = unionOf(rects);
        QVERIFY(united.xored(expected).isEmpty());
        // The same rects as the region's own union makes: what Qt's region operations expect.
        QCOMPARE(QList<QRect>(united.begin(), united.end()), QList<QRect>(expected.begin(), expected.end()));
        QCOMPARE(united.boundingRect(), expected.boundingRect());
    }

    void changedRectsLeaveTheGapsBetweenLitShapes()
    {
        // The band lights the value bar and the eight bars below it; between the value bar and
        // the tallest bar nothing changes, so nothing there is repainted.
        const WidgetTile tile = test::tileOf({ 2, 2 }, ChartKind::bars, TileState::loading());
        const auto l = tile.layout(frameRect, test::sheetNow);
        const TileSkeleton::Layout s = l.skeleton.layout(l.blockRect);
        const QRectF third = s.bars.at(2);
        const double tallest = std::min_element(s.bars.cbegin(), s.bars.cend(), [](const QRectF& a, const QRectF& b) {
            return a.top() < b.top();
        })->top();
        const QPointF gap(third.center().x(), (s.valueBar.bottom() + tallest) / 2);
        QVERIFY(tallest - s.valueBar.bottom() > 4);
        // When the band's middle passes over the gap.
        const double w = l.blockRect.width();
        const double phase = (gap.x() - 0.3 * w - l.blockRect.left()) / w;
        const double seconds
            = (phase - Shimmer::startPhase) / (Shimmer::endPhase - Shimmer::startPhase) * Shimmer::period;
        QVERIFY(Shimmer::band(l.blockRect, Shimmer::phase(seconds)).contains(gap));
        const WidgetTile::Rects rects = WidgetTile::changedRects(l, seconds, seconds + 1.0 / 60);
        QVERIFY(std::any_of(rects.cbegin(), rects.cend(), [&](const QRectF& r) { return r.intersects(third); }));
        QVERIFY(std::none_of(rects.cbegin(), rects.cend(), [&](const QRectF& r) { return r.contains(gap); }));
    }

    void keptChangedRectsLeaveWhatTheBandLightsNothingOf()
    {
        // Where the band passes over the wave's low part, the rows above it up to the wave's crest
        // stay as they were: the kept layout leaves them out, while the layout of a single paint
        // holds the chart's whole height under the band.
        const WidgetTile tile = test::tileOf({ 2, 2 }, ChartKind::sparkline, TileState::loading());
        const auto l = tile.layout(frameRect, test::sheetNow);
        const QPainterPath wave = l.skeleton.layout(l.blockRect).wave;
        const double crest = wave.boundingRect().top();
        const auto bandAt = [&](double seconds) {
            return Shimmer::band(l.blockRect, Shimmer::phase(seconds))
                .united(Shimmer::band(l.blockRect, Shimmer::phase(seconds + 1.0 / 60)))
                .intersected(l.blockRect);
        };
        // The frame whose band meets the wave lowest.
        double seconds = 0;
        double lowest = crest;
        for (double t = 0; t < Shimmer::period; t += 0.01) {
            const QRectF band = bandAt(t);
            if (band.width() < 8)
                continue;
            QPainterPath under;
            under.addRect(band);
            if (const double top = wave.intersected(under).boundingRect().top(); top > lowest) {
                lowest = top;
                seconds = t;
            }
        }
        QVERIFY2(lowest - crest > 6, "the fixture needs a wave whose low part the band passes alone");
        const QPointF above(bandAt(seconds).center().x(), (crest + lowest) / 2);
        const auto covers = [&](const WidgetTile::Rects& rects, QPointF at) {
            return std::any_of(rects.cbegin(), rects.cend(), [&](const QRectF& r) { return r.contains(at); });
        };
        QVERIFY(covers(WidgetTile::changedRects(l, seconds, seconds + 1.0 / 60), above));
        const WidgetTile::Drawn kept = keptLayout(tile);
        QVERIFY(kept.moving);
        WidgetTile::Rects rects = WidgetTile::changedRects(*kept.moving, seconds, seconds + 1.0 / 60);
        for (QRectF& r : rects)
            r.translate(kept.origin);
        QVERIFY(!rects.isEmpty());
        QVERIFY(!covers(rects, above));
    }
};

QTEST_MAIN(TestTilePixels)
#include "tst_tile_pixels.moc"
