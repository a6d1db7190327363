/*
 * Checks where a share card puts its parts and what it paints, from the tile's size down to single
 * pixels. The layout tests build a card for a frame through cardFor, ask it for a layout without
 * any pictures and compare the numbers with fixed shares of the card's shorter side. The drawing
 * test has to load the backdrop before it paints, and then uses the card's own layout to find the
 * spots to sample. Expected values are in points, while the rendered images have two device pixels
 * per point.
 */
#include "share/card/share_card.h"
#include "share_samples.h"
#include "support/image_probe.h"
#include "tiles/painting.h"
#include "tiles/theme.h"

#include <QPainter>
#include <QtTest>

#include <cmath>

using namespace bl;
using namespace Qt::StringLiterals;

// QTest::addColumn takes only types declared to Qt's meta-type system, and tileTakesTheRequest has
// a column of this optional. The declaration must stand at global scope, ahead of that use.
Q_DECLARE_METATYPE(std::optional<ChartKind>)

namespace {

// A macro rather than a function, so that a failure returns from the calling test and reports the
// caller's line. Both values appear twice in the expansion, once to compare and once for the
// message, so pass expressions without side effects.
#define QVERIFY_NEAR(actual, expected, tolerance)                                                                      \
    QVERIFY2(std::abs((actual) - (expected)) <= (tolerance),                                                           \
        qPrintable(u"%1 is %2, expected %3"_s.arg(QString::fromLatin1(#actual)).arg(actual).arg(expected)))

// The empty chart choice leaves the request's own chart in force. The size is the frame's point
// size, half its pixels, so the square card measures 540 × 540 points.
ShareCard cardFor(const ShareFrame& frame, WidgetSize widgetSize = ShareCard::standardWidgetSize)
{
    return ShareCard { test::shareRequest(), widgetSize, ShareBackground::standard(), std::nullopt, frame.pointSize() };
}

// Weighs the stored channel values directly, without undoing their gamma. The weights add up to 1,
// so a grey gives its own level: black 0, white 1. That is enough for the relative comparisons and
// thresholds in drawing().
double luminance(const QColor& c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); }

} // namespace

class TestShareCard : public QObject {
    Q_OBJECT

private slots:
    // Cells are 128 × 84 points with 10 points between them. Six columns give 6 × 128 + 5 × 10 =
    // 818, and four rows give 4 × 84 + 3 × 10 = 366.
    void tileSizes_data()
    {
        QTest::addColumn<WidgetSize>("size");
        QTest::addColumn<QSizeF>("expected");
        QTest::newRow("1x1") << WidgetSize::oneByOne << QSizeF(128, 84);
        QTest::newRow("2x1") << WidgetSize::twoByOne << QSizeF(266, 84);
        QTest::newRow("2x2") << WidgetSize::twoByTwo << QSizeF(266, 178);
        QTest::newRow("6x2") << WidgetSize::sixByTwo << QSizeF(818, 178);
        QTest::newRow("3x4") << WidgetSize(3, 4) << QSizeF(404, 366);
    }
    void tileSizes()
    {
        QFETCH(WidgetSize, size);
        QFETCH(QSizeF, expected);
        QCOMPARE(ShareTileMetrics::tileSize(size), expected);
    }

    // The worked values of every frame with the 2 × 2 tile.
    void frameMetrics_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSizeF>("tile");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("textSize");
        QTest::addColumn<double>("lineWidth");
        QTest::newRow("square") << u"square"_s << 1.3805 << QSizeF(367.2, 245.7) << 22.09 << 17.28 << 1.188;
        QTest::newRow("portrait") << u"portrait"_s << 1.3805 << QSizeF(367.2, 245.7) << 22.09 << 17.28 << 1.188;
        QTest::newRow("story") << u"story"_s << 1.3805 << QSizeF(367.2, 245.7) << 22.09 << 17.28 << 1.188;
        // The height limits the tile here, and the thin lines stay 1 point wide.
        QTest::newRow("post") << u"post"_s << 0.9480 << QSizeF(252.2, 168.8) << 15.17 << 10.80 << 1.0;
        // Half the height, 270 points, is reached before 68 % of the 960-point width, so the scale
        // is 270 / 178 = 1.5169. Text and lines follow the shorter side of 540 and so match the
        // square's.
        QTest::newRow("landscape") << u"landscape"_s << 1.5169 << QSizeF(403.5, 270.0) << 24.27 << 17.28 << 1.188;
    }
    void frameMetrics()
    {
        QFETCH(QString, frame);
        QFETCH(double, scale);
        QFETCH(QSizeF, tile);
        QFETCH(double, radius);
        QFETCH(double, textSize);
        QFETCH(double, lineWidth);
        const ShareCard card = cardFor(test::frameWithId(frame));
        // The scale is asked for twice, from the card and from its layout, because the two must
        // agree.
        QVERIFY_NEAR(card.tileScale(), scale, 0.0001);
        const ShareCard::Layout l = card.layout(QRectF(QPointF(), card.size), nullptr);
        QVERIFY_NEAR(l.tileScale, scale, 0.0001);
        // The table rounds to a tenth.
        QVERIFY_NEAR(l.tile.width(), tile.width(), 0.0501);
        // The slack just above 0.05 matters: the post tile is exactly 168.75 points high and the
        // table says 168.8, which is a full 0.05 away.
        QVERIFY_NEAR(l.tile.height(), tile.height(), 0.0501);
        QVERIFY_NEAR(l.cornerRadius, radius, 0.005);
        QVERIFY_NEAR(l.textSize, textSize, 0.005);
        QVERIFY_NEAR(l.lineWidth, lineWidth, 0.0005);
        // The pill's outline and its divider take the same width as the card's thin lines,
        // including the 1-point minimum on the post frame.
        QCOMPARE(l.pill.lineWidth, l.lineWidth);
        QCOMPARE(l.pill.divider.width(), l.lineWidth);
        // Blur and shadows grow with the shorter side, not with the tile's scale. On the square
        // that makes a blur of 27 and a tile shadow of 21.6 points; on the post, with m = 337.5,
        // they are 16.875 and 13.5.
        const double m = std::min(card.size.width(), card.size.height());
        QVERIFY_NEAR(l.blurRadius, m * 0.05, 1e-9);
        QVERIFY_NEAR(l.tileShadow.radius, m * 0.04, 1e-9);
        QCOMPARE(l.tileShadow.offset, QPointF(0, m * 0.014));
        QVERIFY_NEAR(l.pill.shadow.radius, m * 0.02, 1e-9);
        QCOMPARE(l.pill.shadow.offset, QPointF(0, m * 0.006));
    }

    void smallTilesHaveTheSmallerCorner()
    {
        const ShareCard card = cardFor(ShareFrame::square(), WidgetSize::oneByOne);
        // 1 × 1: 128 × 84 points, limited by the width: 0.68 × 540 / 128.
        QVERIFY_NEAR(card.tileScale(), 0.68 * 540 / 128, 1e-9);
        // An empty rect is enough here, since the scale comes from the card's size and not from
        // the rect passed in. The corner is 12 × 2.869 = 34.4 points.
        QVERIFY_NEAR(card.layout(QRectF(), nullptr).cornerRadius, 12 * card.tileScale(), 1e-9);
        // A 2 × 1 tile is just as low as a 1 × 1 one, yet it has the 16-point corner, so the
        // height alone does not select the smaller one.
        const ShareCard wide = cardFor(ShareFrame::square(), WidgetSize::twoByOne);
        QVERIFY_NEAR(wide.layout(QRectF(), nullptr).cornerRadius, 16 * wide.tileScale(), 1e-9);
    }

    // Tile and pill are centred across; the tile sits halfway between the top edge and the pill, which
    // keeps 7 % of the shorter side below it.
    void columnPlacement_data()
    {
        QTest::addColumn<QString>("frame");
        for (const ShareFrame& f : ShareFrame::all())
            QTest::newRow(qPrintable(f.id)) << f.id;
    }
    void columnPlacement()
    {
        QFETCH(QString, frame);
        const ShareCard card = cardFor(test::frameWithId(frame));
        // An origin away from zero exposes any part that is placed relative to (0, 0) instead of
        // the rect's corner.
        const QPointF origin(30, 40);
        const ShareCard::Layout l = card.layout(QRectF(origin, card.size), nullptr);
        const double w = card.size.width(), h = card.size.height(), m = std::min(w, h);
        QCOMPARE(l.bounds, QRectF(origin, card.size));
        QVERIFY_NEAR(l.tile.center().x(), origin.x() + w / 2, 1e-9);
        QVERIFY_NEAR(l.pill.rect.center().x(), origin.x() + w / 2, 1e-9);
        // On the square frame the margin is 37.8 points, so the pill ends at y = 40 + 540 − 37.8 =
        // 542.2.
        QVERIFY_NEAR(l.pill.rect.bottom(), origin.y() + h - m * 0.07, 1e-9);
        QVERIFY(l.tile.top() > origin.y());
        // The gap above the tile is compared with the gap between tile and pill, so the check
        // holds for whatever height the font gives the pill.
        QVERIFY_NEAR(l.tile.top() - origin.y(), l.pill.rect.top() - l.tile.bottom(), 1e-9);

        // The pill: paddings, the row's parts in order and their spacings.
        const ShareCard::Pill& pill = l.pill;
        const double mark = m * 0.042;
        // The taller of mark and text sets the height. On the square the mark is 22.68 points, so
        // the pill is at least 22.68 + 2 × 11.88 = 46.44 points high, and more if the font's line
        // is taller.
        QVERIFY_NEAR(pill.rect.height(), std::max(mark, pill.appName.rect.height()) + 2 * m * 0.022, 1e-9);
        QCOMPARE(pill.icon.size(), QSizeF(mark, mark));
        QCOMPARE(pill.logo.size(), QSizeF(mark, mark));
        QVERIFY_NEAR(pill.divider.height(), mark, 1e-9);
        // The gaps mirror each other around the divider: 0.038, 0.018 and 0.026 of m, then the
        // same in reverse. On the square these are 20.52, 9.72 and 14.04 points.
        QVERIFY_NEAR(pill.icon.left() - pill.rect.left(), m * 0.038, 1e-9);
        QVERIFY_NEAR(pill.appName.rect.left() - pill.icon.right(), m * 0.018, 1e-9);
        QVERIFY_NEAR(pill.divider.left() - pill.appName.rect.right(), m * 0.026, 1e-9);
        QVERIFY_NEAR(pill.logo.left() - pill.divider.right(), m * 0.026, 1e-9);
        QVERIFY_NEAR(pill.productName.rect.left() - pill.logo.right(), m * 0.018, 1e-9);
        QVERIFY_NEAR(pill.rect.right() - pill.productName.rect.right(), m * 0.038, 1e-6);
        // Parts of different heights share one centre line, so a tall font cannot push the marks
        // out of line.
        for (const QRectF& part : { pill.icon, pill.appName.rect, pill.divider, pill.logo, pill.productName.rect })
            QVERIFY_NEAR(part.center().y(), pill.rect.center().y(), 1e-9);
        QCOMPARE(pill.appName.text, u"Stripe"_s);
        QCOMPARE(pill.productName.text, u"Bright Ledger"_s);
        QCOMPARE(pill.appName.colour, QColor::fromRgbF(1, 1, 1, 0.92f));
        QCOMPARE(pill.appName.font.weight(), QFont::DemiBold);
        QCOMPARE(pill.accessibleLabel, u"Stripe, Bright Ledger"_s);
        QCOMPARE(pill.iconLayout.tile, pill.icon);
    }

    void longAppNameIsCutInsideTheMargins()
    {
        // The post frame has the smallest text of the presets, 10.8 points, so the name has to be
        // long to overflow. Between two margins of 23.625 points the pill may be at most 552.75
        // wide.
        ShareCard card = cardFor(test::frameWithId(u"post"_s));
        card.request.app.name = u"An Application Whose Name Goes On And On And On Past Any Reasonable Width"_s;
        const ShareCard::Layout l = card.layout(QRectF(QPointF(), card.size), nullptr);
        const double m = std::min(card.size.width(), card.size.height());
        QVERIFY(l.pill.appName.text.endsWith(u'…'));
        QVERIFY(l.pill.rect.left() >= m * 0.07 - 1e-9);
        QVERIFY(l.pill.rect.right() <= card.size.width() - m * 0.07 + 1e-9);
        // Only the drawn name is shortened; the accessible label keeps it whole.
        QCOMPARE(l.pill.accessibleLabel, card.request.app.name + u", Bright Ledger"_s);
    }

    // The tile is the request's, drawn at the card's widget size with the card's chart.
    void tileTakesTheRequest_data()
    {
        QTest::addColumn<ChartKind>("own");
        QTest::addColumn<std::optional<ChartKind>>("chosen");
        QTest::addColumn<ChartKind>("drawn");
        // An empty optional and ChartKind::none mean different things: the first defers to the
        // widget, the second asks for no chart at all. This row and the next keep them apart.
        QTest::newRow("no choice: the widget's own")
            << ChartKind::gauge << std::optional<ChartKind>() << ChartKind::gauge;
        QTest::newRow("none is a choice") << ChartKind::sparkline << std::optional(ChartKind::none) << ChartKind::none;
        QTest::newRow("bars over a line") << ChartKind::sparkline << std::optional(ChartKind::bars) << ChartKind::bars;
    }
    void tileTakesTheRequest()
    {
        QFETCH(ChartKind, own);
        QFETCH(std::optional<ChartKind>, chosen);
        QFETCH(ChartKind, drawn);
        // A failed state rather than the default value, so the comparison below shows that the
        // tile carries over whatever state the request has.
        ShareRequest request = test::shareRequest(TileState::failed(u"Rate limited"_s));
        request.widget.chart = own;
        const ShareCard card { request, WidgetSize::twoByTwo, ShareBackground::standard(), chosen, QSizeF(540, 540) };
        const WidgetTile tile = card.tile();
        QCOMPARE(tile.widget.chart, drawn);
        QCOMPARE(tile.widget.size, WidgetSize::twoByTwo);
        // The sample widget is 2 × 1. The tile above came out as 2 × 2, so its size is the card's,
        // and building it left the caller's request unchanged.
        QCOMPARE(request.widget.size, WidgetSize::twoByOne);
        QCOMPARE(tile.widget.title, request.widget.title);
        QCOMPARE(tile.widget.id, request.widget.id);
        QCOMPARE(tile.app, request.app);
        QCOMPARE(tile.state, request.state);
        QCOMPARE(tile.connectionName, std::optional(u"Acme Inc."_s));
        QVERIFY(tile.showsRange);
        QVERIFY(!tile.isEditing);
        QVERIFY(!tile.isHovered);
    }

    // Drawn: the backdrop at the edges, the darkened tile card and pill over it, the tile's own text.
    void drawing()
    {
        ManualClock clock;
        ShareImages images(clock);
        const ShareCard card = cardFor(ShareFrame::square());
        // Has to come before the painting: a backdrop whose picture was never prepared is painted
        // as plain grey.
        card.prepare(images);
        const QRectF rect(QPointF(), card.size);
        const QImage drawn
            = renderImage(card.size, 2, [&](QPainter& p, const QRectF& r) { card.paint(p, r, &images); });
        // The backdrop alone, at the same size and from the same images, is the reference that the
        // card's pixels are compared with.
        const QImage backdrop = renderImage(card.size, 2,
            [&](QPainter& p, const QRectF& r) { ShareBackgroundView { card.background }.paint(p, r, &images); });
        // Saved ahead of the checks, because the first failing one returns from the test.
        test::saveArtifact(drawn, u"share-card-drawing"_s);
        const ShareCard::Layout l = card.layout(rect, &images);

        // Far from the tile and the pill the card is its backdrop.
        for (const QPointF at : { QPointF(4, 4), QPointF(536, 4), QPointF(4, 536) })
            QCOMPARE(test::pixelAt(drawn, at), test::pixelAt(backdrop, at));
        // The tile card and the pill darken what lies below them.
        const QRectF tileEdge(l.tile.left() + 4, l.tile.center().y() - 10, 8, 20);
        // The strip starts 4 points inside the tile's left edge; on this card the tile begins at
        // 86.4, so it covers x from 90.4 to 98.4. Comparing with the same strip of the bare
        // backdrop keeps the check independent of the picture's own brightness.
        QVERIFY(luminance(test::meanColour(drawn, tileEdge)) < 0.6 * luminance(test::meanColour(backdrop, tileEdge)));
        // At the least pill height of 46.44 this strip begins 18.58 points before the pill's right
        // end. That lies within the 20.52-point padding after the product name, so the light text
        // does not raise the mean.
        const QRectF pillEnd(l.pill.rect.right() - l.pill.rect.height() * 0.4, l.pill.rect.center().y() - 2, 3, 4);
        QVERIFY(luminance(test::meanColour(drawn, pillEnd)) < 0.8 * luminance(test::meanColour(backdrop, pillEnd)));
        // The tile's figure, scaled with it: light text on the dark card.
        const QRectF figure = l.tileLayout.figure.figure.rect;
        // With an empty rect the loops below would sample nothing, and the count would fail
        // without showing why.
        QVERIFY(!figure.isEmpty());
        // The tile is laid out from its own corner in unscaled points, so the figure has to be
        // scaled and then moved to the tile's place. A point 10 in from the tile's left lands at
        // 86.4 + 13.8 = 100.2 on the card.
        const QRectF onCard(l.tile.topLeft() + figure.topLeft() * l.tileScale, figure.size() * l.tileScale);
        int light = 0;
        for (double y = onCard.top(); y < onCard.bottom(); y += 0.5)
            for (double x = onCard.left(); x < onCard.right(); x += 0.5)
                light += luminance(test::pixelAt(drawn, QPointF(x, y))) > 0.8;
        QVERIFY2(light > 200, qPrintable(QString::number(light)));
        // The pill's words.
        int lit = 0;
        // Unlike the figure, the pill's parts are already in card coordinates and need no
        // conversion. Steps of half a point visit one device pixel each at scale 2.
        const QRectF product = l.pill.productName.rect;
        for (double y = product.top(); y < product.bottom(); y += 0.5)
            for (double x = product.left(); x < product.right(); x += 0.5)
                lit += luminance(test::pixelAt(drawn, QPointF(x, y))) > 0.75;
        QVERIFY2(lit > 60, qPrintable(QString::number(lit)));
    }
};

// Supplies main() with a Qt application object. The .moc include that follows is needed because a
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestShareCard)
#include "tst_share_card.moc"
