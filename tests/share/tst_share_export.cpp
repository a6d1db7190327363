/*
 * Checks what sharing produces without opening an editor: the card rendered as an image and as PNG
 * bytes, the suggested file name, and the small icons for frames, charts and backgrounds. The
 * rendering tests pass a sample request, a background and a frame to ShareExport along with a
 * ShareImages built on a clock, then decode the PNG and look at its size, resolution, alpha and
 * single pixels. The icon tests draw at scale 2 and probe positions given in points. Most
 * expectations sit in data rows, so a new frame, chart or naming case is a new row.
 */
#include "share/card/share_card.h"
#include "share/card/share_export.h"
#include "share/card/share_menu_icon.h"
#include "share_samples.h"
#include "support/image_probe.h"
#include "tiles/tile_samples.h"

#include <QImageReader>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Naming the format makes other encodings fail. Bytes that cannot be read leave the image null,
// with size 0 by 0, so the callers' size checks catch it.
QImage decoded(const QByteArray& png)
{
    QImage image;
    image.loadFromData(png, "PNG");
    return image;
}

} // namespace

class TestShareExport : public QObject {
    Q_OBJECT

private slots:
    // Each frame gives a PNG of exactly its pixels at 72 dpi, without an alpha channel.
    void everyFrameExports_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("square") << u"square"_s << QSize(1080, 1080);
        QTest::newRow("portrait") << u"portrait"_s << QSize(1080, 1350);
        QTest::newRow("story") << u"story"_s << QSize(1080, 1920);
        QTest::newRow("post") << u"post"_s << QSize(1200, 675);
        QTest::newRow("landscape") << u"landscape"_s << QSize(1920, 1080);
    }
    void everyFrameExports()
    {
        QFETCH(QString, frame);
        QFETCH(QSize, pixels);
        ManualClock clock;
        ShareImages images(clock);
        const ShareRequest request = test::shareRequest();
        // The length of the frame's id picks the background, so the rows cover different ones:
        // "post" takes entry 4, "story" 5, "square" 6, "portrait" 8 and "landscape" 9. The modulo
        // keeps a longer id inside the 28 entries.
        const auto png = ShareExport::renderCardPNG(request, ShareCard::standardWidgetSize,
            ShareBackground::all()[frame.size() % 28], std::nullopt, test::frameWithId(frame), images);
        QVERIFY(png);
        // The first four bytes of the PNG signature. The hex escape ends at P, which is not a hex
        // digit.
        QVERIFY(png->startsWith("\x89PNG"));
        const QImage image = decoded(*png);
        QCOMPARE(image.size(), pixels);
        QCOMPARE(image.dotsPerMeterX(), ShareExport::dotsPerMetre);
        QCOMPARE(image.dotsPerMeterY(), ShareExport::dotsPerMetre);
        // An inch is 0.0254 m and the image holds whole dots per metre, so 72 dpi cannot be met
        // exactly: 2835 x 0.0254 = 72.009. The neighbour 2834 gives 71.98 and fails, so the
        // tolerance admits 2835 alone.
        QVERIFY(std::abs(image.dotsPerMeterX() * 0.0254 - 72) < 0.01);
        QVERIFY(!image.hasAlphaChannel());
        test::saveArtifact(image, u"share-frame-"_s + frame);
    }

    // Whatever the tile shows, the card renders; the tile draws its own state.
    void everyStateRenders_data()
    {
        QTest::addColumn<TileState>("state");
        QTest::newRow("failed") << TileState::failed(u"Rate limited, retry in 30s"_s);
        QTest::newRow("needs setup") << TileState::needsSetup(u"Pick a connection"_s);
        QTest::newRow("loading") << TileState::loading();
        QTest::newRow("one point") << TileState::value(test::revenueSeries(1));
    }
    void everyStateRenders()
    {
        QFETCH(TileState, state);
        ManualClock clock;
        ShareImages images(clock);
        const ShareRequest request = test::shareRequest(state);
        const QImage image = ShareExport::renderCardImage(request, ShareCard::standardWidgetSize,
            ShareBackground::all()[5], std::nullopt, ShareFrame::square(), images);
        QCOMPARE(image.size(), QSize(1080, 1080));
        // Spaces in the row's name become hyphens for the picture's name: "needs setup" is saved
        // as share-state-needs-setup.
        test::saveArtifact(image, u"share-state-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        // The same card is made again as a PNG, since the image and the encoded bytes come from
        // separate calls and either could fail.
        const auto png = ShareExport::renderCardPNG(request, ShareCard::standardWidgetSize, ShareBackground::all()[5],
            std::nullopt, ShareFrame::square(), images);
        QVERIFY(png);
        QCOMPARE(decoded(*png).size(), QSize(1080, 1080));
    }

    void missingPictureStillExportsOnGrey()
    {
        ManualClock clock;
        ShareImages images(clock);
        // An asset name with no picture behind it. The export still has to succeed, with a flat
        // colour as the card's ground.
        const ShareBackground missing { u"gone"_s, u"Gone"_s, u"haze"_s,
            ShareBackground::Asset { u"share-bg-gone"_s } };
        const auto png = ShareExport::renderCardPNG(
            test::shareRequest(), ShareCard::standardWidgetSize, missing, std::nullopt, ShareFrame::square(), images);
        QVERIFY(png);
        const QImage image = decoded(*png);
        QCOMPARE(image.pixel(3, 3), qRgb(15, 15, 15));
        // 1076 is 1080 - 1 - 3, the mirror of x = 3: both upper corners have the same grey,
        // outside the tile.
        QCOMPARE(image.pixel(1076, 3), qRgb(15, 15, 15));
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<QString>("expected");
        using T = std::optional<QString>;
        QTest::newRow("slash and blanks") << u"Shop"_s << T(u"Orders / day"_s) << u"shop-orders-day.png"_s;
        QTest::newRow("accents and digits") << u"Café"_s << T(u"Orders 2024"_s) << u"café-orders-2024.png"_s;
        // The accent is a separate combining mark here. It has to stay attached to its letter,
        // neither merged into one character nor turned into a hyphen.
        QTest::newRow("accent written apart") << u"Cafe\u0301"_s << T(u"Menu"_s) << u"cafe\u0301-menu.png"_s;
        QTest::newRow("capitals of any script") << u"ÉCOLE"_s << T(u"Выручка"_s) << u"école-выручка.png"_s;
        QTest::newRow("other scripts") << u"店"_s << T(u"売上"_s) << u"店-売上.png"_s;
        QTest::newRow("symbols only") << u"★ ★"_s << T(u"!! → ??"_s) << u"bright-ledger.png"_s;
        // The heart is followed by a variation selector, which Unicode classes as a mark just like
        // the accent above. Nothing of it may remain, so with no letters or digits left the fixed
        // name is used.
        QTest::newRow("emoji only") << u"🚀"_s << T(u"❤️"_s) << u"bright-ledger.png"_s;
        QTest::newRow("emoji between words") << u"Rocket 🚀 Co"_s << T(u"MRR ❤️"_s) << u"rocket-co-mrr.png"_s;
        QTest::newRow("ends trimmed, runs joined")
            << u"--Acme!!"_s << T(u"...Net   revenue???"_s) << u"acme-net-revenue.png"_s;
        // An empty title is still a title, so the metric does not step in and the app's name
        // stands alone. Only a title that is not set, as in the next row, falls back to the
        // metric.
        QTest::newRow("an empty title still counts") << u"Shop"_s << T(u""_s) << u"shop.png"_s;
        // The underscore of net_revenue is treated like other separators, so the expected name is
        // shop-net-revenue.png.
        QTest::newRow("no title: the metric") << u"Shop"_s << T() << u"shop-net_revenue.png"_s.replace(u'_', u'-');
    }
    void fileNames()
    {
        QFETCH(QString, app);
        QFETCH(std::optional<QString>, title);
        QFETCH(QString, expected);
        ShareRequest request = test::shareRequest();
        request.app.name = app;
        request.widget.title = title;
        request.widget.metric = u"net_revenue"_s;
        const QString name = ShareExport::shareFileName(request);
        QCOMPARE(name, expected);
        QVERIFY(!name.startsWith(u'-'));
        // chopped(4) takes off ".png", so that the end of the stem is tested.
        QVERIFY(!name.chopped(4).endsWith(u'-'));
    }

    void frameOutlines_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QRectF>("outline");
        // The rows fit a frame scaled to 13 points on its longer side, less 1.2, and centred on
        // (8, 8). Story: 13 x 1080 / 1920 = 7.3125 wide, less 1.2 is 6.1125, so x = 8 - 6.1125 / 2
        // = 4.94375. Post and landscape are both 16:9 and share one outline.
        QTest::newRow("square") << u"square"_s << QRectF(2.1, 2.1, 11.8, 11.8);
        QTest::newRow("portrait") << u"portrait"_s << QRectF(3.4, 2.1, 9.2, 11.8);
        QTest::newRow("story") << u"story"_s << QRectF(4.94375, 2.1, 6.1125, 11.8);
        QTest::newRow("post") << u"post"_s << QRectF(2.1, 4.94375, 11.8, 6.1125);
        QTest::newRow("landscape") << u"landscape"_s << QRectF(2.1, 4.94375, 11.8, 6.1125);
    }
    void frameOutlines()
    {
        QFETCH(QString, frame);
        QFETCH(QRectF, outline);
        const QRectF actual = ShareMenuIcon::frameOutline(test::frameWithId(frame));
        QVERIFY2(std::abs(actual.x() - outline.x()) < 1e-9 && std::abs(actual.y() - outline.y()) < 1e-9
                && std::abs(actual.width() - outline.width()) < 1e-9
                && std::abs(actual.height() - outline.height()) < 1e-9,
            qPrintable(u"%1,%2 %3x%4"_s.arg(actual.x()).arg(actual.y()).arg(actual.width()).arg(actual.height())));
        const QImage icon = ShareMenuIcon::frameIcon(test::frameWithId(frame), 2);
        // 16 points at scale 2.
        QCOMPARE(icon.size(), QSize(32, 32));
        // A black outline, empty inside.
        QVERIFY(qAlpha(test::pixelAt(icon, QPointF(outline.left(), outline.center().y()))) > 100);
        QCOMPARE(qAlpha(test::pixelAt(icon, outline.center())), 0);
        QCOMPARE(qRed(test::pixelAt(icon, QPointF(outline.left(), outline.center().y()))), 0);
    }

    void chartIcons_data()
    {
        QTest::addColumn<ChartKind>("kind");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("none") << ChartKind::none << u"number"_s;
        QTest::newRow("sparkline") << ChartKind::sparkline << u"chart.xyaxis.line"_s;
        QTest::newRow("bars") << ChartKind::bars << u"chart.bar.fill"_s;
        QTest::newRow("gauge") << ChartKind::gauge << u"gauge.with.needle"_s;
        QTest::newRow("split") << ChartKind::split << u"rectangle.split.3x1.fill"_s;
        QTest::newRow("ranked") << ChartKind::ranked << u"chart.bar.xaxis"_s;
        QTest::newRow("pie") << ChartKind::pie << u"chart.pie.fill"_s;
    }
    void chartIcons()
    {
        QFETCH(ChartKind, kind);
        QFETCH(QString, symbol);
        QCOMPARE(ShareMenuIcon::chartSymbol(kind), symbol);
        const QImage icon = ShareMenuIcon::chartIcon(kind, 2);
        QCOMPARE(icon.size(), QSize(32, 32));
        // An icon of the right size could still be blank, as when a symbol is not found, so
        // something has to be drawn in it.
        QVERIFY(test::touchedInside(icon, QRectF(0, 0, 16, 16)) > 20);
    }

    void backgroundIcons()
    {
        ManualClock clock;
        ShareImages images(clock);
        // Taken by position; the id check makes a reordered list fail before any pixel is looked
        // at.
        const ShareBackground& smoke = ShareBackground::all()[18];
        QCOMPARE(smoke.id, u"haze-smoke"_s);
        // The thumbnail is prepared before the icon is drawn from the same ShareImages.
        images.prepare(smoke, ShareImages::Detail::thumbnail);
        const QImage icon = ShareMenuIcon::backgroundIcon(smoke, &images, 2);
        // 18 by 14 points at scale 2, so (9, 7) below is the centre.
        QCOMPARE(icon.size(), QSize(36, 28));
        QCOMPARE(qAlpha(test::pixelAt(icon, QPointF(9, 7))), 255);
        // The corners are cut round.
        QCOMPARE(qAlpha(test::pixelAt(icon, QPointF(0.1, 0.1))), 0);

        // Missing: only the outline, white at a quarter.
        const ShareBackground missing { u"gone"_s, u"Gone"_s, u"haze"_s,
            ShareBackground::Asset { u"share-bg-gone"_s } };
        images.prepare(missing, ShareImages::Detail::thumbnail);
        const QImage empty = ShareMenuIcon::backgroundIcon(missing, &images, 2);
        QCOMPARE(qAlpha(test::pixelAt(empty, QPointF(9, 7))), 0);
        const QRgb edge = test::pixelAt(empty, QPointF(9, 0.75));
        // A quarter of 255 is about 64. The range leaves room below for a softened edge and little
        // above.
        QVERIFY(qAlpha(edge) > 30 && qAlpha(edge) <= 70);
        // With premultiplied alpha, white has a red value equal to its alpha; a darker outline
        // would have less.
        QCOMPARE(qRed(edge), qAlpha(edge));
    }
};

QTEST_MAIN(TestShareExport)
#include "tst_share_export.moc"
