/*
 * Paints widget tiles into images and checks what changes over time and what is kept between
 * paints. A tile can be laid out and painted directly, or painted through a TileImageCache that
 * reuses an image while its inputs stay the same. The tests compare both ways pixel by pixel, and
 * use the cache's renders() counter to see when a new image was made. That counter keeps adding
 * up, so the order of paints within a slot matters. Contact sheets are also saved for a person to
 * look at.
 */
#include "base/clock.h"
#include "tiles/icon_images.h"
#include "tiles/painting.h"
#include "tiles/theme.h"
#include "tiles/tile/tile_image_cache.h"
#include "tiles/tile/widget_tile.h"
#include "tiles/tile_fixture.h"
#include "tiles/tile_samples.h"

#include "support/image_probe.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

using test::layoutOf;
using test::NamedState;
using test::now;
using test::render;
using test::sheetStates;
using test::withDelta;

namespace {

// Passes an empty third argument to the shared helper, so the loop at the end names just the state
// and the chart.
QImage contactSheet(const NamedState& state, ChartKind chart) { return test::contactSheet(state, chart, {}); }

} // namespace

// Drawing over time: animation, kept images against direct drawing, and the contact sheets.
class TestWidgetTileDrawing : public QObject {
    Q_OBJECT

private slots:
    void animatesOnlyWhileSomethingMoves()
    {
        QVERIFY(layoutOf(test::tileOf({ 2, 2 }, ChartKind::bars, TileState::loading())).animates);
        QVERIFY(!layoutOf(test::tileOf({ 2, 2 }, ChartKind::bars, TileState::value(test::revenueSeries()))).animates);
        QVERIFY(!layoutOf(test::tileOf({ 2, 2 }, ChartKind::bars, TileState::failed(u"x"_s))).animates);
        // A running item pulses only while its row is shown.
        QList<MetricListItem> items = test::runItems(12, now);
        // At least one of the sample runs is running and among the rows shown, which is enough to
        // animate the tile.
        QVERIFY(layoutOf(test::tileOf({ 2, 2 }, ChartKind::none, TileState::value(test::listSeries(items)))).animates);
        for (MetricListItem& i : items)
            i.state = MetricListItemState::succeeded;
        // Now just the twelfth item runs. Twelve rows would need 12 * 18.3 − 4 = 215.6 units, more
        // than the 178 of the frame used below for this size, so its row is not shown and nothing
        // may animate.
        items.back().state = MetricListItemState::running;
        QVERIFY(!layoutOf(test::tileOf({ 2, 2 }, ChartKind::none, TileState::value(test::listSeries(items)))).animates);
    }

    void shimmerStopsUnderReducedMotion()
    {
        const WidgetTile tile = test::tileOf({ 2, 2 }, ChartKind::bars, TileState::loading());
        // The two moments must lie at visibly different points of the shimmer, or the images would
        // match even with motion on.
        QVERIFY(render(tile, 0.3, false) != render(tile, 0.9, false));
        QCOMPARE(render(tile, 0.3, true), render(tile, 0.9, true));
        // The same from the kept image a view draws from.
        TileImageCache cache;
        // An offset of 4 and a canvas 8 larger leave a margin of 4 on each side.
        const QRectF frame(QPointF(4, 4), test::tileSize(tile.widget.size));
        const auto kept = [&](double seconds, bool reduceMotion) {
            return renderImage(frame.size() + QSizeF(8, 8), 2, [&](QPainter& p, const QRectF&) {
                tile.paint(p, frame, TileFrame { seconds, reduceMotion, now, {} }, cache);
            });
        };
        QVERIFY(kept(0.3, false) != kept(0.9, false));
        QCOMPARE(kept(0.3, true), kept(0.9, true));
        // Four paints, one image: the shimmer goes on top of the kept image, so neither the time
        // nor the reduced motion setting asks for a new one.
        QCOMPARE(cache.renders(), 1);
    }

    void keptImagesMatchDirectDrawing_data()
    {
        // Where the tile lies decides whether its edges meet device pixels: 10 at scale 2 is pixel
        // 20, but 10.3 is 20.6. A kept image has to match direct drawing in both cases.
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<double>("scale");
        QTest::newRow("whole points, scale 2") << QPointF(10, 10) << 2.0;
        QTest::newRow("fractions, scale 2") << QPointF(10.3, 7.77) << 2.0;
        QTest::newRow("fractions, scale 1") << QPointF(3.5, 2.25) << 1.0;
        QTest::newRow("scale 1.5") << QPointF(4.2, 9.9) << 1.5;
    }
    void keptImagesMatchDirectDrawing()
    {
        QFETCH(QPointF, position);
        QFETCH(double, scale);
        // One cache serves all cases of a table row, so an image wrongly reused for another state
        // or chart would show up as differing pixels.
        TileImageCache cache;
        struct Case {
            QString name;
            WidgetTile tile;
            double seconds;
        };
        QList<Case> cases;
        // These cases use 2x2 tiles and the shimmer cases below 2x1. The size is what later picks
        // out the frames for the saved sheet, so the two must stay different.
        for (const NamedState& named : sheetStates())
            cases.append(
                { named.name, test::tileOf({ 2, 2 }, ChartKind::sparkline, named.make(ChartKind::sparkline)), 0.4 });
        // The shimmer over every placeholder, its band at the left, the middle and the right.
        for (const ChartKind chart : { ChartKind::sparkline, ChartKind::bars, ChartKind::gauge, ChartKind::split })
            for (const double seconds : { 0.35, 0.7, 1.05 })
                cases.append({ u"loading %1 at %2 s"_s.arg(int(chart)).arg(seconds),
                    test::tileOf({ 2, 1 }, chart, TileState::loading()), seconds });
        QList<QImage> shimmering; // the kept frames of loading tiles, to look at
        for (const auto& [name, tile, seconds] : std::as_const(cases)) {
            const QRectF frame(position, test::tileSize(tile.widget.size));
            const TileFrame f { seconds, false, now, {} };
            const QSizeF canvas = frame.size() + QSizeF(20, 20);
            // A plain reference: Clang 14 cannot capture a structured binding.
            const auto& drawn = tile;
            // The direct way lays out the tile and calls the static paint without a cache. Canvas,
            // scale, frame and time are the same as for the kept image, so both images have equal
            // size and can be compared by the same coordinates.
            const QImage direct = renderImage(
                canvas, scale, [&](QPainter& p, const QRectF&) { WidgetTile::paint(p, drawn.layout(frame, now), f); });
            const QImage kept
                = renderImage(canvas, scale, [&](QPainter& p, const QRectF&) { drawn.paint(p, frame, f, cache); });
            int differing = 0;
            for (int y = 0; y < direct.height(); ++y)
                for (int x = 0; x < direct.width(); ++x) {
                    const QRgb a = direct.pixel(x, y), b = kept.pixel(x, y);
                    // Each channel may be off by 2 out of 255, which covers rounding when an image
                    // is blended in a second step. A pixel counts once, however many channels
                    // differ.
                    if (std::abs(qAlpha(a) - qAlpha(b)) > 2 || std::abs(qRed(a) - qRed(b)) > 2
                        || std::abs(qGreen(a) - qGreen(b)) > 2 || std::abs(qBlue(a) - qBlue(b)) > 2)
                        ++differing;
                }
            QVERIFY2(differing == 0, qPrintable(name + u": "_s + QString::number(differing)));
            if (tile.state == TileState::loading() && tile.widget.size == WidgetSize(2, 1))
                shimmering.append(kept);
        }
        // Three frames a row, one placeholder a row, over the panel's own fill.
        if (scale == 2 && position == QPointF(10, 10) && !shimmering.isEmpty()) {
            // The size is in device pixels, and so is the sheet. Twelve frames, four charts at
            // three moments, give (12 + 2) / 3 = 4 rows in integer division, which rounds up.
            const QSize cell = shimmering.front().size();
            QImage sheet(cell.width() * 3, cell.height() * int((shimmering.size() + 2) / 3),
                QImage::Format_ARGB32_Premultiplied);
            sheet.fill(NotchTheme::panelMaterial(false));
            QPainter p(&sheet);
            for (qsizetype i = 0; i < shimmering.size(); ++i)
                p.drawImage(
                    QRect(QPoint(int(i % 3) * cell.width(), int(i / 3) * cell.height()), cell), shimmering.at(i));
            // The painter must let go of the sheet before it is saved.
            p.end();
            test::saveArtifact(sheet, u"tile-shimmer-kept"_s);
        }
    }

    void keptImagesAreDrawnOnceForTheSameInputs()
    {
        // Declared in this order because the cache holds a pointer to the icons: locals are
        // destroyed in reverse, so the cache goes first.
        ManualClock clock;
        IconImages icons(clock);
        TileImageCache cache(&icons);
        WidgetTile tile = test::tileOf({ 2, 2 }, ChartKind::bars, TileState::value(test::revenueSeries()));
        const QRectF frame(10, 10, 226, 178);
        QImage image(500, 400, QImage::Format_ARGB32_Premultiplied);
        // At two pixels per unit the image covers 250 by 200 units, enough for the frame. It also
        // makes the 0.5 shift below exactly one device pixel.
        image.setDevicePixelRatio(2);
        // Each call opens its own painter on the same image, like a new paint event. The defaults
        // stand for a still frame at test::now without a transform.
        auto paint = [&](const WidgetTile& t, TileFrame f = TileFrame { 0, false, now, {} }, QTransform world = {}) {
            QPainter p(&image);
            p.setWorldTransform(world);
            t.paint(p, frame, f, cache);
        };
        // The time runs from 0 to 0.9 s, but a bar chart with a value does not move, so the first
        // image serves all ten paints.
        for (int i = 0; i < 10; ++i)
            paint(tile, TileFrame { i * 0.1, false, now, {} });
        QCOMPARE(cache.renders(), 1);
        // Moved by whole device pixels: the same image.
        paint(tile, TileFrame { 0, false, now, {} }, QTransform::fromTranslate(40, 0.5));
        QCOMPARE(cache.renders(), 1);
        // New inputs or a new size: drawn again.
        tile.state = TileState::value(withDelta(-2));
        paint(tile);
        QCOMPARE(cache.renders(), 2);
        // Both flags change before one paint, so they cost a single new image.
        tile.isEditing = tile.isHovered = true;
        paint(tile);
        QCOMPARE(cache.renders(), 3);
        // Scaled drawing and a border on its way are drawn directly.
        paint(tile, TileFrame { 0, false, now, {} }, QTransform::fromScale(0.5, 0.5));
        paint(tile, TileFrame { 0, false, now, 0.5 });
        QCOMPARE(cache.renders(), 3);
        // Three images for three sets of inputs: earlier ones stay in the cache when the tile
        // changes.
        QCOMPARE(cache.count(), 3);

        // Ages move on: the image is drawn again when the first shown age changes, not before.
        tile = test::tileOf({ 3, 2 }, ChartKind::none, TileState::value(test::listSeries(test::runItems(3, now))));
        // Taken after the tile is replaced but before it is painted, so the checks below count
        // just the images made for this list.
        const int before = cache.renders();
        paint(tile, TileFrame { 0, true, now, {} }); // the first age reads "2m" until 3 minutes have passed
        paint(tile, TileFrame { 0, true, now.addSecs(59), {} });
        QCOMPARE(cache.renders(), before + 1);
        // At 60 seconds the first age turns from "2m" to "3m". One second earlier the kept image
        // was still right.
        paint(tile, TileFrame { 0, true, now.addSecs(60), {} });
        QCOMPARE(cache.renders(), before + 2);

        // A mark decoded for the view after the images were drawn: they are drawn again, with it.
        QTemporaryDir dir;
        const QString path = dir.filePath(u"icon.png"_s);
        QImage mark(16, 16, QImage::Format_ARGB32);
        mark.fill(Qt::green);
        QVERIFY(mark.save(path));
        tile.app = MetricApp::forCustomApp(u"local.weather"_s, u"Weather"_s, std::nullopt, path);
        paint(tile, TileFrame { 0, true, now, {} });
        const int withStandIn = cache.renders();
        icons.prepare(tile.headerIcon());
        QCOMPARE(cache.renders(), withStandIn);
        paint(tile, TileFrame { 0, true, now, {} });
        QCOMPARE(cache.renders(), withStandIn + 1);
        QCOMPARE(tile.layout(frame, now, &icons).icon.layout(frame).glyph, ConnectorIcon::Glyph::image);

        cache.clear();
        QCOMPARE(cache.count(), 0);
    }

    void contactSheets()
    {
        // The small sizes up close, every state, for a person to check the details.
        const QList<WidgetSize> small { { 1, 1 }, { 2, 1 }, { 3, 1 } };
        const double rowHeight = test::cellHeight + test::cellSpacing;
        // The three sizes side by side are 1 + 2 + 3 = 6 cells wide, with one line per state and
        // 10 units of margin at the top. Scale 3 makes small details visible.
        const QImage closeUp = renderImage(
            { 6 * test::cellWidth + 7 * test::cellSpacing, double(sheetStates().size()) * rowHeight + 10 }, 3,
            [&](QPainter& p, const QRectF& r) {
                p.fillRect(r, NotchTheme::panelMaterial(false));
                for (qsizetype i = 0; i < sheetStates().size(); ++i) {
                    double x = test::cellSpacing;
                    for (const WidgetSize size : small) {
                        WidgetTile tile
                            = test::tileOf(size, ChartKind::sparkline, sheetStates()[i].make(ChartKind::sparkline));
                        tile.showsRange = true;
                        const QRectF frame(QPointF(x, 10 + double(i) * rowHeight), test::tileSize(size));
                        // Uses the paint overload without a cache, so the sheet shows direct
                        // drawing.
                        tile.paint(p, frame, TileFrame { 0.5, false, now, std::nullopt });
                        x = frame.right() + test::cellSpacing;
                    }
                }
            });
        test::saveArtifact(closeUp, u"tile-close-up"_s);

        for (const NamedState& state : sheetStates()) {
            for (const ChartKind chart : allChartKinds()) {
                const QImage image = contactSheet(state, chart);
                test::saveArtifact(image, u"tile-%1-%2"_s.arg(state.name, rawValue(chart)));
                // The only check in this slot: a sheet must not be blank. Whether it looks right
                // is for a person to judge. The area is given in units, not pixels, hence the
                // device-independent size.
                QVERIFY(test::touchedInside(image, QRectF(QPointF(), image.deviceIndependentSize())) > 0);
            }
        }
    }
};

// QTEST_MAIN creates the application object before the slots run, which Qt needs for fonts and for
// drawing text into images.
QTEST_MAIN(TestWidgetTileDrawing)
#include "tst_widget_tile_drawing.moc"
