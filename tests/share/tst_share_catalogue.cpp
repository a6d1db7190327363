/*
 * Checks the fixed lists of frames and backgrounds and the way a background fills a rect. The list
 * tests pin order, ids and counts, since other code can pick entries by position. The painting
 * tests go through paintView, which renders a background off screen, and then read single pixels
 * back. A picture has to be prepared in ShareImages before it can be painted; until then, or when
 * it does not exist, an opaque grey takes its place. Gradients need no images at all.
 */
#include "share/card/share_background.h"
#include "share/card/share_background_view.h"
#include "share/card/share_frame.h"
#include "share/card/share_images.h"
#include "share_samples.h"
#include "support/image_probe.h"
#include "tiles/painting.h"

#include <QImageReader>
#include <QPainter>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Two device pixels per point, so a 60 × 100 rect becomes an image of 120 × 200. The images may be
// null for a gradient, which has no picture to look up.
QImage paintView(const ShareBackground& background, const QSizeF& size, const ShareImages* images)
{
    return renderImage(
        size, 2, [&](QPainter& p, const QRectF& rect) { ShareBackgroundView { background }.paint(p, rect, images); });
}

// The tolerance applies to each channel on its own, not to their sum: with 6, a colour may be off
// by 6 in red, green and blue at once and still pass.
bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

} // namespace

class TestShareCatalogue : public QObject {
    Q_OBJECT

private slots:
    // The index column fixes each preset's place in the list, because tests elsewhere choose a
    // frame with all()[3].
    void framePresets_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QSizeF>("pixels");
        QTest::newRow("square") << 0 << u"square"_s << u"Square"_s << u"Instagram post"_s << QSizeF(1080, 1080);
        QTest::newRow("portrait") << 1 << u"portrait"_s << u"Portrait"_s << u"Instagram 4:5"_s << QSizeF(1080, 1350);
        QTest::newRow("story") << 2 << u"story"_s << u"Story"_s << u"Reels, TikTok"_s << QSizeF(1080, 1920);
        QTest::newRow("post") << 3 << u"post"_s << u"Post"_s << u"X, LinkedIn"_s << QSizeF(1200, 675);
        QTest::newRow("landscape") << 4 << u"landscape"_s << u"Landscape"_s << u"YouTube, slides"_s
                                   << QSizeF(1920, 1080);
    }
    void framePresets()
    {
        QFETCH(int, index);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, detail);
        QFETCH(QSizeF, pixels);
        // Checked in every row, so adding or removing a preset fails them all until the table is
        // brought up to date.
        QCOMPARE(ShareFrame::all().size(), 5);
        const ShareFrame& frame = ShareFrame::all().at(index);
        QCOMPARE(frame.id, id);
        QCOMPARE(frame.name, name);
        QCOMPARE(frame.detail, detail);
        QCOMPARE(frame.pixels, pixels);
        // Laid out at half the pixels and rendered at twice that: exactly the pixels again.
        QCOMPARE(frame.pointSize(), pixels / 2);
        // The post frame's 675 pixels become 337.5 points. Sizes must stay fractional until they
        // are multiplied back, as rounding to 337 or 338 would give 674 or 676 pixels.
        QCOMPARE(frame.pointSize() * ShareFrame::renderScale, pixels);
        QCOMPARE(ShareFrame::square().id, u"square"_s);
    }

    // The names are listed in the order in which the group holds them, which here is alphabetical.
    // Moving one changes positions in all() as well.
    void backgroundGroups_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("aurora") << 0 << u"aurora"_s << u"Aurora"_s
                                << QStringList { u"Aurora"_s, u"Blush"_s, u"Cobalt"_s, u"Dusk"_s, u"Ember"_s,
                                       u"Indigo"_s, u"Iris"_s, u"Lilac"_s, u"Nebula"_s, u"Sage"_s };
        QTest::newRow("haze") << 1 << u"haze"_s << u"Haze"_s
                              << QStringList { u"Amber"_s, u"Amethyst"_s, u"Citrus"_s, u"Fuchsia"_s, u"Harvest"_s,
                                     u"Heather"_s, u"Marigold"_s, u"Nightfall"_s, u"Smoke"_s, u"Solstice"_s };
        QTest::newRow("anime") << 2 << u"anime"_s << u"Anime"_s
                               << QStringList { u"Bloom"_s, u"Blossom"_s, u"Cumulus"_s, u"Daybreak"_s, u"Monsoon"_s,
                                      u"Skyline"_s, u"Stardust"_s, u"Summit"_s };
    }
    void backgroundGroups()
    {
        QFETCH(int, index);
        QFETCH(QString, id);
        QFETCH(QString, label);
        QFETCH(QStringList, names);
        QCOMPARE(ShareBackground::groups().size(), 3);
        const ShareBackground::Group& group = ShareBackground::groups().at(index);
        QCOMPARE(group.id, id);
        QCOMPARE(group.label, label);
        QStringList shown;
        for (const ShareBackground& b : group.backgrounds) {
            shown << b.name;
            QCOMPARE(b.category, id);
            // The id is derived from the visible name: "Amber" in haze gives haze-amber, and its
            // picture is share-bg-haze-amber. Renaming a background therefore means renaming its
            // picture too.
            QCOMPARE(b.id, id + u'-' + b.name.toLower());
            QCOMPARE(b.fill, ShareBackground::Fill(ShareBackground::Asset { u"share-bg-"_s + b.id }));
        }
        // Comparing whole lists catches missing, extra and reordered backgrounds in one step.
        QCOMPARE(shown, names);
    }

    // all() has to follow the groups without gaps or sorting of its own: 10 aurora, 10 haze and 8
    // anime entries make 28.
    void allIsEveryGroupInOrder()
    {
        QList<ShareBackground> joined;
        for (const auto& group : ShareBackground::groups())
            joined += group.backgrounds;
        QCOMPARE(ShareBackground::all(), joined);
        QCOMPARE(ShareBackground::all().size(), 28);
        QCOMPARE(ShareBackground::all().front().id, u"aurora-aurora"_s);
        QCOMPARE(ShareBackground::all().back().id, u"anime-summit"_s);
        // Ten aurora entries come first, so haze starts at index 10, and its fourth name, Fuchsia,
        // is at 13. Tests that pick a background by number rely on this arithmetic.
        QCOMPARE(ShareBackground::all()[10].id, u"haze-amber"_s);
        QCOMPARE(ShareBackground::all()[13].id, u"haze-fuchsia"_s);

        // The default is the first entry of the first group, checked here field by field.
        const ShareBackground& standard = ShareBackground::standard();
        QCOMPARE(standard.id, u"aurora-aurora"_s);
        QCOMPARE(standard.name, u"Aurora"_s);
        QCOMPARE(standard.category, u"aurora"_s);
        QCOMPARE(standard.fill, ShareBackground::Fill(ShareBackground::Asset { u"share-bg-aurora-aurora"_s }));
    }

    // Every background has its picture among the application's images, large enough to fill a card.
    void everyPictureShips()
    {
        // Holds a hash of each picture's decoded pixels. If one picture were shipped under two
        // names, both would give the same hash and the set would end up smaller than the list.
        QSet<qint64> distinct;
        for (const ShareBackground& b : ShareBackground::all()) {
            // std::get throws when the fill is not an image, so a gradient added to the catalogue
            // would make this test fail here.
            const auto& asset = std::get<ShareBackground::Asset>(b.fill);
            // Reading through the same assetPath as the application's images checks the name and
            // the file together. A missing or undecodable file gives a null image.
            QImageReader reader(ShareBackground::assetPath(asset.name));
            const QImage picture = reader.read();
            QVERIFY2(!picture.isNull(), qPrintable(asset.name));
            // The shorter side is the one that counts, because covering a card scales the picture
            // until that side reaches across.
            QVERIFY2(std::min(picture.width(), picture.height()) >= 512, qPrintable(asset.name));
            distinct.insert(qint64(qHashBits(picture.constBits(), size_t(picture.sizeInBytes()))));
        }
        // 28 pictures, no two the same.
        QCOMPARE(distinct.size(), 28);
    }

    // Fills are equal when they hold the same kind and the same contents, with the order and
    // number of colours included.
    void fillsCompareByCaseAndContents_data()
    {
        QTest::addColumn<ShareBackground::Fill>("a");
        QTest::addColumn<ShareBackground::Fill>("b");
        QTest::addColumn<bool>("equal");
        const QColor red(Qt::red), blue(Qt::blue);
        using G = ShareBackground::Gradient;
        using A = ShareBackground::Asset;
        QTest::newRow("same colours") << ShareBackground::Fill(G { { red, blue } })
                                      << ShareBackground::Fill(G { { red, blue } }) << true;
        QTest::newRow("colours in another order")
            << ShareBackground::Fill(G { { red, blue } }) << ShareBackground::Fill(G { { blue, red } }) << false;
        QTest::newRow("one colour more") << ShareBackground::Fill(G { { red, blue } })
                                         << ShareBackground::Fill(G { { red, blue, red } }) << false;
        QTest::newRow("same image") << ShareBackground::Fill(A { u"x"_s }) << ShareBackground::Fill(A { u"x"_s })
                                    << true;
        QTest::newRow("other image") << ShareBackground::Fill(A { u"x"_s }) << ShareBackground::Fill(A { u"y"_s })
                                     << false;
        // Both sides are default-made, so only the kind of fill can tell them apart.
        QTest::newRow("other case") << ShareBackground::Fill(G {}) << ShareBackground::Fill(A {}) << false;
    }
    void fillsCompareByCaseAndContents()
    {
        QFETCH(ShareBackground::Fill, a);
        QFETCH(ShareBackground::Fill, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        // Equal fills must hash alike, or a hash table would miss them. Nothing is asked of
        // unequal ones, as two different values may share a hash.
        if (equal)
            QCOMPARE(qHash(a), qHash(b));
    }

    // The larger of the two ratios is used and the overflow is split evenly. For the first row
    // they are 540 / 100 = 5.4 and 960 / 100 = 9.6; 9.6 gives 960 × 960, and x = (540 − 960) / 2 =
    // −210.
    void coverRect_data()
    {
        QTest::addColumn<QSizeF>("picture");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("square into tall") << QSizeF(100, 100) << QRectF(0, 0, 540, 960) << QRectF(-210, 0, 960, 960);
        QTest::newRow("square into wide")
            << QSizeF(100, 100) << QRectF(0, 0, 600, 337.5) << QRectF(0, -131.25, 600, 600);
        // Ratios of 0.25 and 0.5 select 0.5, so the picture becomes 100 × 50. It is centred on the
        // rect and not on the origin: x = 10 + (50 − 100) / 2 = −15, and y stays 20.
        QTest::newRow("wide into square, offset")
            << QSizeF(200, 100) << QRectF(10, 20, 50, 50) << QRectF(-15, 20, 100, 50);
        QTest::newRow("large picture shrinks")
            << QSizeF(2000, 1000) << QRectF(0, 0, 100, 100) << QRectF(-50, 0, 200, 100);
    }
    void coverRect()
    {
        QFETCH(QSizeF, picture);
        QFETCH(QRectF, rect);
        QFETCH(QRectF, expected);
        QCOMPARE(ShareBackgroundView::coverRect(picture, rect), expected);
    }

    void missingPicturePaintsOpaqueGrey()
    {
        // The category is a real one but the asset name has no file, so only the lookup of the
        // picture can fail.
        const ShareBackground missing { u"nowhere"_s, u"Nowhere"_s, u"aurora"_s,
            ShareBackground::Asset { u"share-bg-nowhere"_s } };
        ManualClock clock;
        ShareImages images(clock);
        // Preparing a picture that does not exist is allowed; it simply leaves nothing behind for
        // picture() to return.
        images.prepare(missing);
        QVERIFY(!images.picture(u"share-bg-nowhere"_s));
        const QColor grey = ShareBackgroundView::missingFill();
        // The grey has to be opaque, or whatever lies below the card would show through.
        QCOMPARE(grey.alphaF(), 1.0f);
        for (const float channel : { grey.redF(), grey.greenF(), grey.blueF() })
            QVERIFY(std::abs(channel - 0.06f) < 1e-4f);
        const QImage image = paintView(missing, QSizeF(40, 30), &images);
        // A channel of 0.06 is 15.3 out of 255, which is stored as 15. The points lie near two
        // opposite corners and in the middle, so a fill that misses part of the rect is noticed.
        for (const QPointF at : { QPointF(0.5, 0.5), QPointF(20, 15), QPointF(39.5, 29.5) })
            QCOMPARE(test::pixelAt(image, at), qRgba(15, 15, 15, 255));
    }

    void pictureCoversTheRect()
    {
        ManualClock clock;
        ShareImages images(clock);
        // Position 22 is two past the twenty aurora and haze entries. The id check below makes a
        // shifted list fail here rather than in the pixel comparisons.
        const ShareBackground& cumulus = ShareBackground::all()[22];
        QCOMPARE(cumulus.id, u"anime-cumulus"_s);
        // Never prepared: nothing to draw with, so the grey.
        QCOMPARE(test::pixelAt(paintView(cumulus, QSizeF(60, 100), &images), QPointF(30, 50)), qRgba(15, 15, 15, 255));

        // The picture is used on the very next line with no event loop in between, so prepare must
        // have it ready when it returns.
        images.prepare(cumulus);
        const QImage picture = *images.picture(u"share-bg-anime-cumulus"_s);
        const QImage image = paintView(cumulus, QSizeF(60, 100), &images);
        // A tall rect takes the picture's full height and its middle columns; every pixel is covered.
        QCOMPARE(test::touchedInside(image, QRectF(0, 0, 60, 100)), 120 * 200);
        for (const double y : { 2.0, 50.0, 98.0 }) {
            // The rect's centre column shows the picture's centre column, and heights map in
            // proportion: y = 50 of 100 is the row halfway down. The wide tolerance leaves room
            // for neighbouring pixels blending when the picture is scaled.
            const QColor expected = picture.pixelColor(picture.width() / 2, int(y / 100 * picture.height()));
            QVERIFY(near(test::pixelAt(image, QPointF(30, y)), expected, 24));
        }
        // Thumbnails are decoded small.
        images.prepare(cumulus, ShareImages::Detail::thumbnail);
        // The detail is given both when preparing and when asking. The longer side must equal the
        // limit exactly.
        const auto thumbnail = images.picture(u"share-bg-anime-cumulus"_s, ShareImages::Detail::thumbnail);
        QVERIFY(thumbnail);
        QCOMPARE(std::max(thumbnail->width(), thumbnail->height()), ShareImages::thumbnailSide);
    }

    // A gradient fill (none of the catalogue's, but the type allows it) runs from the top-left corner
    // to the bottom-right one.
    void gradientRunsDiagonally()
    {
        const ShareBackground gradient { u"g"_s, u"G"_s, u"test"_s,
            ShareBackground::Gradient { { QColor(255, 0, 0), QColor(0, 0, 255) } } };
        // Null images are fine here, as a gradient is painted from its colours alone.
        const QImage image = paintView(gradient, QSizeF(100, 100), nullptr);
        QVERIFY(near(test::pixelAt(image, QPointF(0.5, 0.5)), QColor(255, 0, 0), 6));
        QVERIFY(near(test::pixelAt(image, QPointF(99.5, 99.5)), QColor(0, 0, 255), 6));
        // The other two corners lie on the same diagonal line: halfway.
        QVERIFY(near(test::pixelAt(image, QPointF(99.5, 0.5)), QColor(128, 0, 127), 6));
        // Position along the gradient goes with x + y: (0.5, 99.5) gives 100 of 200, so red and
        // blue both come out at about 127.5. A gradient running straight across or down would give
        // nearly pure red or blue at one of these corners.
        QVERIFY(near(test::pixelAt(image, QPointF(0.5, 99.5)), QColor(128, 0, 127), 6));
    }
};

QTEST_MAIN(TestShareCatalogue)
#include "tst_share_catalogue.moc"
