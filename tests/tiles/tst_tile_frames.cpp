#include "tile_frame_probe.h"
#include "tiles/painting.h"
#include "tiles/tile/tile_image_cache.h"
#include "tiles/tile/widget_tile.h"
#include "tiles/tile_samples.h"

#include <QDeadlineTimer>
#include <QPainter>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

namespace {

QImage kept(const WidgetTile& tile, TileImageCache& cache)
{
    return renderImage(canvas, 2, [&](QPainter& p, const QRectF&) {
        tile.paint(p, frameRect, TileFrame { 0, false, test::sheetNow, {} }, cache);
    });
}

MetricSeries withValue(double value)
{
    MetricSeries s = test::revenueSeries();
    s.value = value;
    return s;
}

} // namespace

// Tiles whose images are drawn off the painting thread: what shows meanwhile, the pool it runs on,
// and the cache that keeps and recycles the images.
class TestTileFrames : public QObject {
    Q_OBJECT

private slots:
    void deferredImagesShowTheLastOneUntilTheNewIsDrawn()
    {
        TileImageCache cache;
        cache.setDeferred(true);
        QSignalSpy ready(&cache, &TileImageCache::imageReady);
        WidgetTile tile = test::tileOf({ 2, 2 }, ChartKind::sparkline, TileState::value(withValue(1000)));
        const WidgetTile first = tile;

        // Seen for the first time: drawn at once.
        QVERIFY(differing(kept(tile, cache), direct(tile)).isEmpty());
        QCOMPARE(cache.pendingCount(), 0);

        // New data: the last image stands in while the new one is drawn elsewhere.
        tile.state = TileState::value(withValue(987654));
        QVERIFY(!differing(direct(first), direct(tile)).isEmpty());
        QVERIFY(differing(kept(tile, cache), direct(first)).isEmpty());
        QCOMPARE(cache.pendingCount(), 1);
        kept(tile, cache); // asked again before it is done: drawn once
        QCOMPARE(cache.pendingCount(), 1);
        QTRY_COMPARE(ready.count(), 1);
        QCOMPARE(cache.pendingCount(), 0);
        QVERIFY(differing(kept(tile, cache), direct(tile)).isEmpty());
        QCOMPARE(cache.renders(), 2);

        // Another widget, or the same one at another size, has no stand-in.
        WidgetTile other = tile;
        other.widget.id = u"w2"_s;
        QVERIFY(differing(kept(other, cache), direct(other)).isEmpty());
        QCOMPARE(cache.pendingCount(), 0);

        // Not deferred: drawn at once.
        cache.setDeferred(false);
        tile.state = TileState::loading();
        QVERIFY(differing(kept(tile, cache), direct(tile)).isEmpty());
        QCOMPARE(cache.pendingCount(), 0);

        // Waiting keeps what was being drawn.
        cache.setDeferred(true);
        tile.state = TileState::value(withValue(5));
        kept(tile, cache);
        cache.waitForPending();
        QCOMPARE(cache.pendingCount(), 0);
        QVERIFY(differing(kept(tile, cache), direct(tile)).isEmpty());
    }

    void deferredDrawingLeavesAThreadOfThePoolFree()
    {
        // Qt's own pool by default: its threads do not hand their large fills on.
        const auto onSharedPool = [] {
            TileImageCache cache;
            QSignalSpy ready(&cache, &TileImageCache::imageReady);
            std::atomic<bool> shared { false };
            WidgetTile tile = test::tileOf({ 2, 1 }, ChartKind::none, TileState::loading());
            cache.drawLater(
                TileImageCache::Entry { tile, { 20, 10 }, 1, {}, {}, {}, {}, 0 }, [&](TileImageCache::Entry&) {
                    shared = QThreadPool::globalInstance()->contains(QThread::currentThread());
                });
            // Waiting for it would run it on this thread: the signal says it is done.
            return QTest::qWaitFor([&] { return ready.count() == 1; }) && shared.load();
        };
        QVERIFY(onSharedPool());

        QThreadPool pool;
        pool.setMaxThreadCount(3);
        TileImageCache cache(nullptr, &pool);
        std::atomic<int> running { 0 };
        std::atomic<int> most { 0 };
        for (int n = 0; n < 6; ++n) {
            WidgetTile tile = test::tileOf({ 2, 1 }, ChartKind::none, TileState::loading());
            tile.widget.id = u"w%1"_s.arg(n);
            cache.drawLater(
                TileImageCache::Entry { tile, { 20, 10 }, 1, {}, {}, {}, {}, 0 }, [&](TileImageCache::Entry& e) {
                    const int now = ++running;
                    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) { }
                    // Overlapping whatever else may run, however slowly threads start on a busy machine.
                    for (const QDeadlineTimer wait(300); running < 3 && !wait.hasExpired();)
                        QThread::msleep(1);
                    e.image = QImage(20, 10, QImage::Format_ARGB32_Premultiplied);
                    --running;
                });
        }
        QSignalSpy ready(&cache, &TileImageCache::imageReady);
        QTRY_COMPARE(ready.count(), 6);
        QCOMPARE(cache.count(), 6);
        QCOMPARE(most.load(), 2);
        // Each is said to be ready once, though the threads hand them back together.
        QStringList ids;
        for (const QList<QVariant>& args : std::as_const(ready))
            ids.append(args.at(0).toString());
        ids.sort();
        QCOMPARE(ids, QStringList({ u"w0"_s, u"w1"_s, u"w2"_s, u"w3"_s, u"w4"_s, u"w5"_s }));
        QCOMPARE(cache.pendingCount(), 0);
    }

    void aCacheThatGoesLeavesItsDrawingsNotBegun()
    {
        // The pool's one thread is busy elsewhere, so none of the cache's drawings has begun when
        // it goes; nor does any begin afterwards, and the one that began finishes without it.
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        std::atomic<bool> release { false };
        pool.start([&] {
            while (!release)
                QThread::msleep(1);
        });
        std::atomic<int> drawn { 0 };
        {
            TileImageCache cache(nullptr, &pool);
            for (int n = 0; n < 3; ++n) {
                WidgetTile tile = test::tileOf({ 2, 1 }, ChartKind::none, TileState::loading());
                tile.widget.id = u"w%1"_s.arg(n);
                cache.drawLater(TileImageCache::Entry { tile, { 20, 10 }, 1, {}, {}, {}, {}, 0 },
                    [&](TileImageCache::Entry&) { ++drawn; });
            }
            QCoreApplication::processEvents(); // hands them to the pool
            QCOMPARE(cache.pendingCount(), 3);
        }
        release = true;
        QVERIFY(pool.waitForDone(5000));
        QCOMPARE(drawn.load(), 0);

        pool.setMaxThreadCount(2);
        release = false;
        std::atomic<bool> begun { false };
        {
            TileImageCache cache(nullptr, &pool);
            cache.drawLater(TileImageCache::Entry { test::tileOf({ 2, 1 }, ChartKind::none, TileState::loading()),
                                { 20, 10 }, 1, {}, {}, {}, {}, 0 },
                [&](TileImageCache::Entry& e) {
                    begun = true;
                    while (!release)
                        QThread::msleep(1);
                    e.image = QImage(20, 10, QImage::Format_ARGB32_Premultiplied);
                    ++drawn;
                });
            QTRY_VERIFY(begun.load());
        }
        release = true;
        QVERIFY(pool.waitForDone(5000));
        QCOMPARE(drawn.load(), 1);
    }

    void aTileComposedAgainTakesTheMemoryOfItsOldestLookThere_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::newRow("inside the underlay") << QPoint(10, 8);
        QTest::newRow("past its corner") << QPoint(80, 50);
    }

    void aTileComposedAgainTakesTheMemoryOfItsOldestLookThere()
    {
        QFETCH(QPoint, at);
        QImage underlay(100, 60, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < underlay.height(); ++y)
            for (int x = 0; x < underlay.width(); ++x)
                underlay.setPixel(x, y, qRgba(x * 2, y * 4, 200 - x, 255));
        underlay.setDevicePixelRatio(2);
        const auto look = [](QColor colour) {
            QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.fillRect(QRect(5, 0, 30, 20), colour);
            p.end();
            image.setDevicePixelRatio(2);
            return image;
        };
        // What the window shows: the underlay, transparent past it, the image blended over both.
        const auto expected = [&](const QImage& image) {
            QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
            out.fill(Qt::transparent);
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x)
                    if (underlay.rect().contains(at + QPoint(x, y)))
                        out.setPixel(x, y, underlay.pixel(at + QPoint(x, y)));
            QPainter p(&out);
            QImage plain = image.copy();
            plain.setDevicePixelRatio(1);
            p.drawImage(0, 0, plain);
            return out;
        };
        const QImage a = look(QColor(255, 0, 0, 128)), b = look(QColor(0, 255, 0, 200)), c = look(Qt::blue);

        TileImageCache cache;
        cache.setUnderlay(underlay);
        const uchar* first = cache.composed(a, at).constBits();
        const uchar* second = cache.composed(b, at).constBits();
        QVERIFY(first != second);
        const QImage& third = cache.composed(c, at);
        QCOMPARE(third.constBits(), first);
        QCOMPARE(third.devicePixelRatio(), 2.0);
        QVERIFY(differing(third, expected(c), 0).isEmpty());
        // The newer look stays as it was; another place has memory of its own.
        const QImage& again = cache.composed(b, at);
        QCOMPARE(again.constBits(), second);
        QVERIFY(differing(again, expected(b), 0).isEmpty());
        QVERIFY(cache.composed(a, at + QPoint(1, 0)).constBits() != first);
    }

    void refreshedTilesAreDrawnIntoDroppedImages()
    {
        TileImageCache cache;
        cache.setDeferred(true);
        QSignalSpy ready(&cache, &TileImageCache::imageReady);
        WidgetTile tile = test::tileOf({ 2, 2 }, ChartKind::sparkline, TileState::value(withValue(1000)));
        kept(tile, cache);
        // A widget keeps its last few images; beyond them the oldest is dropped, and its memory,
        // with the old figures still in it, is what the next new image is drawn into.
        for (int n = 1; n <= TileImageCache::perKey + 1; ++n) {
            tile.state = TileState::value(withValue(1000 + n * 77777.0));
            kept(tile, cache);
            QTRY_COMPARE(ready.count(), n);
        }
        QCOMPARE(cache.recycled(), 1);
        QVERIFY(differing(kept(tile, cache), direct(tile), 0).isEmpty());
        // Drawn at once, too.
        cache.setDeferred(false);
        tile.state = TileState::value(withValue(42));
        QVERIFY(differing(kept(tile, cache), direct(tile), 0).isEmpty());
        QCOMPARE(cache.recycled(), 2);
    }
};

QTEST_MAIN(TestTileFrames)
#include "tst_tile_frames.moc"
