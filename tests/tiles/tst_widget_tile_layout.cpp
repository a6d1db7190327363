/*
 * Builds sample tiles for a size, chart kind and state, runs them through the layout code, and
 * compares the rectangles, fonts, colours and texts that come back with fixed numbers. Most slots
 * stay with this computed layout; the header and border tests also render the tile and probe
 * pixels, which ties the numbers to what is painted. Slots whose name ends in _data fill a table,
 * and Qt Test then runs the slot of the same name once per row. The slots share no state, so each
 * builds its own tiles and can run alone.
 */
#include "tiles/theme.h"
#include "tiles/tile/widget_tile.h"
#include "tiles/tile_fixture.h"
#include "tiles/tile_samples.h"

#include "support/image_probe.h"

#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

using test::frameOf;
using test::layoutOf;
using test::maxAlpha;
using test::NamedState;
using test::near;
using test::render;
using test::sheetStates;

namespace {

// The slack widens the outer rectangle on all four sides, so an edge that overshoots by a
// floating-point rounding error still counts as inside. An empty inner rectangle is judged by its
// position too: it passes only if its edges lie within the outer one.
bool contains(const QRectF& outer, const QRectF& inner, double slack = 1e-6)
{
    return inner.left() >= outer.left() - slack && inner.top() >= outer.top() - slack
        && inner.right() <= outer.right() + slack && inner.bottom() <= outer.bottom() + slack;
}

} // namespace

// Where the parts of a tile go: size rules, row and column layouts, the header and the border.
class TestWidgetTileLayout : public QObject {
    Q_OBJECT

private slots:
    // Two states are equal only if both the case and what it carries agree: the same text as a
    // failure and as a set-up hint differs, and so do two hints with different texts.
    void tileStatesCompareByCaseAndContent()
    {
        QVERIFY(TileState::loading() == TileState::loading());
        QVERIFY(TileState::failed(u"x"_s) != TileState::needsSetup(u"x"_s));
        QVERIFY(TileState::failed(u"x"_s) == TileState::failed(u"x"_s));
        QVERIFY(TileState::needsSetup(u"x"_s) != TileState::needsSetup(u"y"_s));
        MetricSeries series = test::revenueSeries();
        QVERIFY(TileState::value(series) == TileState::value(series));
        MetricSeries stale = series;
        // Only this flag differs between the two series, so the comparison has to take in more
        // than the figure. If it did not, a value turning stale would look like no change.
        stale.stale = true;
        QVERIFY(TileState::value(series) != TileState::value(stale));
        QVERIFY(TileState::value(series) != TileState::loading());
        QVERIFY(TileState().isLoading());
        QCOMPARE(TileState::value(series).series()->value, series.value);
        // States other than a value have no series to give, so the result has to be tested before
        // it is dereferenced as in the check above.
        QVERIFY(!TileState::failed(u"x"_s).series());
    }

    // The value fonts fit 14 + 5.5 × columns, held at 21 for one row and at 44 for two. Six
    // columns give 47: 6x4 shows it in full, 6x2 is held at 44 and 6x1 at 21. The chart height and
    // the top and bottom padding follow the number of rows alone, except that 1x1 has no chart.
    void sizeRules_data()
    {
        QTest::addColumn<WidgetSize>("size");
        QTest::addColumn<double>("valueFont");
        QTest::addColumn<double>("chartHeight");
        QTest::addColumn<double>("side");
        QTest::addColumn<double>("topBottom");
        QTest::addColumn<double>("radius");
        // The smallest tile is the exception in three columns: no chart height, side padding 11
        // instead of 14 and corner radius 12 instead of 16.
        QTest::newRow("1x1") << WidgetSize(1, 1) << 19.5 << 0.0 << 11.0 << 8.0 << 12.0;
        QTest::newRow("2x1") << WidgetSize(2, 1) << 21.0 << 12.0 << 14.0 << 8.0 << 16.0;
        QTest::newRow("3x1") << WidgetSize(3, 1) << 21.0 << 12.0 << 14.0 << 8.0 << 16.0;
        QTest::newRow("6x1") << WidgetSize(6, 1) << 21.0 << 12.0 << 14.0 << 8.0 << 16.0;
        QTest::newRow("1x2") << WidgetSize(1, 2) << 19.5 << 42.0 << 14.0 << 13.0 << 16.0;
        QTest::newRow("2x2") << WidgetSize(2, 2) << 25.0 << 42.0 << 14.0 << 13.0 << 16.0;
        QTest::newRow("3x2") << WidgetSize(3, 2) << 30.5 << 42.0 << 14.0 << 13.0 << 16.0;
        QTest::newRow("6x2") << WidgetSize(6, 2) << 44.0 << 42.0 << 14.0 << 13.0 << 16.0;
        QTest::newRow("2x3") << WidgetSize(2, 3) << 25.0 << 60.0 << 14.0 << 13.0 << 16.0;
        QTest::newRow("6x4") << WidgetSize(6, 4) << 47.0 << 60.0 << 14.0 << 13.0 << 16.0;
    }
    // Each row is checked in three places that must agree: the static size functions, the layout
    // of a tile with a value, and the skeleton of a loading tile. A number changed in just one of
    // them would make the tile jump when its data arrives.
    void sizeRules()
    {
        QFETCH(WidgetSize, size);
        QFETCH(double, valueFont);
        QFETCH(double, chartHeight);
        QFETCH(double, side);
        QFETCH(double, topBottom);
        QFETCH(double, radius);
        QCOMPARE(WidgetTile::valueFontSize(size), valueFont);
        QCOMPARE(WidgetTile::chartHeight(size, ChartKind::sparkline), chartHeight);
        // Without a chart no height is kept for one, whatever the size.
        QCOMPARE(WidgetTile::chartHeight(size, ChartKind::none), 0.0);

        const bool small = size == WidgetSize(1, 1);
        const auto l = layoutOf(test::tileOf(size, ChartKind::sparkline, TileState::value(test::revenueSeries())));
        const QRectF frame = frameOf(size);
        QCOMPARE(l.valueFontSize, valueFont);
        QCOMPARE(l.chartHeight, chartHeight);
        QCOMPARE(l.cornerRadius, radius);
        // The content rectangle is the frame moved inwards: a 2x1 tile loses 14 at the left and
        // right and 8 at the top and bottom. The other tests measure against this rectangle, not
        // against the frame.
        QCOMPARE(l.content, frame.adjusted(side, topBottom, -side, -topBottom));
        QCOMPARE(l.iconRect.size(), small ? QSizeF(13, 13) : QSizeF(15, 15));
        QCOMPARE(l.icon.size, small ? 13.0 : 15.0);
        QCOMPARE(l.title.font.pixelSize(), small ? 10 : 12);
        // Only 1x1 drops the connection label; the other sizes in the table must show one.
        QCOMPARE(l.connectionLabel.isEmpty(), small);
        // The 3x1 and 6x1 rows of the table take the row layout, which has a header column of its
        // own, so the gap between header and title is pinned for the column layout only.
        if (!l.rowLayout)
            QCOMPARE(l.title.rect.top(), l.headerRow.bottom() + (small ? 3 : 7));
        // The loading skeleton gets the same numbers.
        const auto loading = layoutOf(test::tileOf(size, ChartKind::sparkline, TileState::loading()));
        QCOMPARE(loading.block, WidgetTile::Block::skeleton);
        QCOMPARE(loading.skeleton.valueHeight, valueFont);
        QCOMPARE(loading.skeleton.chartHeight, chartHeight);
        QCOMPARE(loading.skeleton.chart, ChartKind::sparkline);
    }

    // The row layout needs a tile one row high and at least three columns wide, and the content
    // can still rule it out. The rows sit on both sides of each limit: 2x1 is too narrow and 3x2
    // too tall.
    void arrangement_data()
    {
        QTest::addColumn<WidgetSize>("size");
        QTest::addColumn<ChartKind>("chart");
        QTest::addColumn<TileState>("state");
        QTest::addColumn<bool>("rowLayout");
        const TileState value = TileState::value(test::revenueSeries());
        const TileState list = TileState::value(test::listSeries(test::planItems()));
        const TileState emptyList = TileState::value(test::listSeries({}));
        QTest::newRow("2x1 value") << WidgetSize(2, 1) << ChartKind::sparkline << value << false;
        QTest::newRow("2x1 loading") << WidgetSize(2, 1) << ChartKind::sparkline << TileState::loading() << false;
        QTest::newRow("3x1 loading") << WidgetSize(3, 1) << ChartKind::sparkline << TileState::loading() << true;
        QTest::newRow("3x1 failed") << WidgetSize(3, 1) << ChartKind::bars << TileState::failed(u"x"_s) << true;
        QTest::newRow("3x1 setup") << WidgetSize(3, 1) << ChartKind::none << TileState::needsSetup(u"x"_s) << true;
        // A pie over a plain value keeps the row layout, while the same kind over a list, three
        // rows below, loses it. The data decides here, not the chart kind alone.
        QTest::newRow("3x1 value") << WidgetSize(3, 1) << ChartKind::pie << value << true;
        // Of the list rows here, only the split chart fits beside the header, as it has a compact
        // form; the ranked and pie charts and the empty list under a sparkline fall back to the
        // column layout.
        QTest::newRow("3x1 list split") << WidgetSize(3, 1) << ChartKind::split << list << true;
        QTest::newRow("3x1 list ranked") << WidgetSize(3, 1) << ChartKind::ranked << list << false;
        QTest::newRow("3x1 list pie") << WidgetSize(3, 1) << ChartKind::pie << list << false;
        QTest::newRow("3x1 empty list") << WidgetSize(3, 1) << ChartKind::sparkline << emptyList << false;
        QTest::newRow("6x1 value") << WidgetSize(6, 1) << ChartKind::bars << value << true;
        QTest::newRow("3x2 value") << WidgetSize(3, 2) << ChartKind::bars << value << false;
        QTest::newRow("1x1 failed") << WidgetSize(1, 1) << ChartKind::none << TileState::failed(u"x"_s) << false;
    }
    // The tile's own answer and the flag in the finished layout are both compared, so callers that
    // ask the tile beforehand get the same arrangement as the one drawn.
    void arrangement()
    {
        QFETCH(WidgetSize, size);
        QFETCH(ChartKind, chart);
        QFETCH(TileState, state);
        QFETCH(bool, rowLayout);
        const WidgetTile tile = test::tileOf(size, chart, state);
        QCOMPARE(tile.usesRowLayout(), rowLayout);
        QCOMPARE(layoutOf(tile).rowLayout, rowLayout);
    }

    // Blocks in the row layout are pinned to the right edge of the content and centred on its
    // height, so these checks compare right edges and centres rather than left edges. The gauge
    // cases for 2x2 and 1x1 are here for contrast with the column layout.
    void rowLayoutBlocks()
    {
        // A loading 6x1 tile: the skeleton at most 180 wide, right of the header column.
        auto l = layoutOf(test::tileOf({ 6, 1 }, ChartKind::sparkline, TileState::loading()));
        QCOMPARE(l.block, WidgetTile::Block::skeleton);
        QCOMPARE(l.blockRect.width(), 180.0);
        QCOMPARE(l.blockRect.right(), l.content.right());
        // At least 28 points stay free between the header column and the block. The tiny tolerance
        // takes up rounding in the sums.
        QVERIFY(l.headerColumn.right() + 28 <= l.blockRect.left() + 1e-9);

        // 4x1 and 3x1 sparklines: the figure, then the chart 150 × 30 (90 × 30) at the right.
        for (const int cols : { 4, 3 }) {
            l = layoutOf(test::tileOf({ cols, 1 }, ChartKind::sparkline, TileState::value(test::revenueSeries())));
            QCOMPARE(l.block, WidgetTile::Block::figure);
            // The chart is optional. QVERIFY leaves the test function when it fails, so the
            // dereferences below are reached only when there is a chart.
            QVERIFY(l.lineChart);
            QCOMPARE(l.lineChart->rect.size(), QSizeF(cols == 4 ? 150 : 90, 30));
            QCOMPARE(l.lineChart->rect.right(), l.content.right());
            QCOMPARE(l.lineChart->rect.center().y(), l.content.center().y());
            QVERIFY(l.figure.figure.rect.left() >= l.headerColumn.right());
            // The figure has to end at least 10 points before the chart, however long its text is.
            QVERIFY(l.figure.figure.rect.right() <= l.lineChart->rect.left() - 10 + 1e-9);
        }
        // With one point only the figure.
        l = layoutOf(test::tileOf({ 4, 1 }, ChartKind::sparkline, TileState::value(test::revenueSeries(1))));
        QCOMPARE(l.block, WidgetTile::Block::figure);
        QVERIFY(!l.lineChart);
        // A line needs two points, so a single one leaves no chart and the figure may use the
        // width up to the content's right edge.
        QCOMPARE(l.figure.figure.rect.right() <= l.content.right() + 1e-9, true);

        // A 3x1 gauge: the half ring in 68 × 34 at the right; 2x2: below the title, 2 points down.
        l = layoutOf(test::tileOf({ 3, 1 }, ChartKind::gauge, TileState::value(test::ratioSeries())));
        QCOMPARE(l.block, WidgetTile::Block::gauge);
        // A half ring is twice as wide as it is high, which is why 68 goes with 34.
        QCOMPARE(l.gauge.rect.size(), QSizeF(68, 34));
        QCOMPARE(l.gauge.rect.right(), l.content.right());
        QCOMPARE(l.gauge.rect.center().y(), l.content.center().y());
        QCOMPARE(l.gauge.arc.lineWidth, 8.0);
        l = layoutOf(test::tileOf({ 2, 2 }, ChartKind::gauge, TileState::value(test::ratioSeries())));
        QCOMPARE(l.block, WidgetTile::Block::gauge);
        QCOMPARE(l.gauge.rect.top(), l.title.rect.bottom() + 2);
        // In the column layout the gauge has no fixed size: it takes the whole height from 2
        // points below the title down to the end of the content.
        QCOMPARE(l.gauge.rect.bottom(), l.content.bottom());
        QVERIFY(!l.lineChart);
        l = layoutOf(test::tileOf({ 1, 1 }, ChartKind::gauge, TileState::value(test::ratioSeries())));
        // The ring's stroke is thinner on the smallest tile, 5 against 8 on the 3x1 tile above.
        QCOMPARE(l.gauge.arc.lineWidth, 5.0);

        // A split list in the row layout: the compact bar, 8 high, no legend rows.
        l = layoutOf(test::tileOf({ 3, 1 }, ChartKind::split, TileState::value(test::listSeries(test::planItems()))));
        QCOMPARE(l.block, WidgetTile::Block::listChart);
        QVERIFY(l.listChart.compact);
        // The split bar gets the same widths as a sparkline in this layout: 90 at three columns
        // and 150 at four.
        QCOMPARE(l.blockRect.width(), 90.0);
        QCOMPARE(l.listChart.split.height, 8.0);
        QCOMPARE(l.listChart.legend.maxRows, 0);
        l = layoutOf(test::tileOf({ 4, 1 }, ChartKind::split, TileState::value(test::listSeries(test::planItems()))));
        QCOMPARE(l.blockRect.width(), 150.0);
    }

    // In the column layout the title comes first, then the block, then an optional chart strip at
    // the bottom. The cases go through the kinds of block in turn and check which of them give up
    // height to the strip.
    void columnLayoutBlocks()
    {
        // A figure with a sparkline: centred in the height left above the chart strip.
        auto l = layoutOf(test::tileOf({ 2, 2 }, ChartKind::sparkline, TileState::value(test::revenueSeries())));
        QCOMPARE(l.block, WidgetTile::Block::figure);
        QVERIFY(l.lineChart);
        // The strip spans the full content width and stands on its bottom edge. Its 42 points are
        // the chart height that the size table gives for tiles two rows high.
        QCOMPARE(l.lineChart->rect, QRectF(l.content.left(), l.content.bottom() - 42, l.content.width(), 42));
        QCOMPARE(l.lineChart->sparkline.values.size(), 30);
        // The block ends exactly where the strip begins, so the figure is centred in what is left
        // and not in the whole content.
        QCOMPARE(l.blockRect.bottom(), l.lineChart->rect.top());
        QVERIFY(near(l.figure.figure.rect.center().y(), l.blockRect.center().y()));

        // The breakdown kinds draw no chart of the points and keep no room for one.
        for (const ChartKind kind : { ChartKind::split, ChartKind::ranked, ChartKind::pie }) {
            l = layoutOf(test::tileOf({ 2, 2 }, kind, TileState::value(test::listSeries(test::planItems()))));
            QCOMPARE(l.block, WidgetTile::Block::listChart);
            QVERIFY(!l.lineChart);
            // With no strip to leave room for, the block reaches from 6 points below the title to
            // the bottom of the content.
            QCOMPARE(l.blockRect,
                QRectF(l.content.left(), l.title.rect.bottom() + 6, l.content.width(),
                    l.content.bottom() - l.title.rect.bottom() - 6));
        }
        // A 1x1 tile has no chart strip.
        l = layoutOf(test::tileOf({ 1, 1 }, ChartKind::sparkline, TileState::value(test::revenueSeries())));
        // The chart height for this size is 0, so no chart may be laid out even though the series
        // has enough points for one.
        QVERIFY(!l.lineChart);

        // A split chart whose list is empty shows the list rows' "Nothing yet"; in the row layout, the figure.
        l = layoutOf(test::tileOf({ 2, 2 }, ChartKind::split, TileState::value(test::listSeries({}))));
        QCOMPARE(l.block, WidgetTile::Block::listRows);
        QCOMPARE(l.listRows.empty.text, u"Nothing yet"_s);
        QCOMPARE(l.listRows.empty.colour, NotchTheme::textTertiary());
        l = layoutOf(test::tileOf({ 3, 1 }, ChartKind::split, TileState::value(test::listSeries({}))));
        QCOMPARE(l.block, WidgetTile::Block::figure);

        // Failures and set-up texts: the message with its symbol, the full text as its tooltip.
        l = layoutOf(test::tileOf({ 2, 2 }, ChartKind::bars, TileState::failed(u"Server said no"_s)));
        QCOMPARE(l.block, WidgetTile::Block::message);
        QCOMPARE(l.message.symbol.name, u"exclamationmark.triangle.fill"_s);
        QCOMPARE(l.message.text.text, u"Server said no"_s);
        QVERIFY(!l.lineChart);
        l = layoutOf(test::tileOf({ 2, 2 }, ChartKind::bars, TileState::needsSetup(u"Pick a connection"_s)));
        QCOMPARE(l.message.symbol.name, u"link"_s);
        QCOMPARE(l.message.text.font.pixelSize(), 11);
        // On a 1x1 tile only the symbol, at 12, with the reason as its tooltip.
        l = layoutOf(test::tileOf({ 1, 1 }, ChartKind::none, TileState::failed(u"Server said no"_s)));
        QVERIFY(l.message.text.isEmpty());
        QCOMPARE(l.message.symbol.pointSize, 12.0);
        // The text is left out at this size, so the tooltip is the only way to read the reason.
        // There must be exactly one, and it must cover the middle of the symbol for the pointer to
        // find it.
        QCOMPARE(l.tooltips.size(), 1);
        QCOMPARE(l.tooltips[0].text, u"Server said no"_s);
        QVERIFY(l.tooltips[0].rect.contains(l.message.symbol.rect.center()));
    }

    // Each size is a row of its own, so a failure names the size. States and chart kinds are
    // looped over inside the test instead.
    void headerIsNeverClipped_data()
    {
        QTest::addColumn<WidgetSize>("size");
        for (const WidgetSize size : test::tableSizes())
            QTest::newRow(qPrintable(test::sizeName(size))) << size;
    }
    // Goes through each combination of sample state and chart kind for one size and checks the
    // geometry alone, which is cheap. Only one tile per size is rendered, at the end.
    void headerIsNeverClipped()
    {
        QFETCH(WidgetSize, size);
        for (const NamedState& named : sheetStates()) {
            for (const ChartKind chart : allChartKinds()) {
                // The loops share one table row, so this text is what tells a failing state and
                // chart kind apart in the output.
                const QString what = named.name + u' ' + rawValue(chart);
                WidgetTile tile = test::tileOf(size, chart, named.make(chart));
                // With the range shown the title line has a second part to fit in, which makes
                // this the harder case for clipping.
                tile.showsRange = true;
                const auto l = layoutOf(tile);
                QVERIFY2(contains(l.content, l.headerRow), qPrintable(what));
                QVERIFY2(contains(l.content, l.iconRect), qPrintable(what));
                QVERIFY2(l.title.rect.top() >= l.headerRow.bottom(), qPrintable(what));
                QVERIFY2(contains(l.content, l.title.rect), qPrintable(what));
                // This check has no guard for an empty suffix: even when the range is dropped for
                // lack of room, its rectangle has to lie within the content.
                QVERIFY2(contains(l.content, l.titleSuffix.rect), qPrintable(what));
                // The 1x1 tile has an empty label, whose rectangle need not lie in the header row,
                // so it is skipped. The badge is optional for the same reason.
                if (!l.connectionLabel.isEmpty())
                    QVERIFY2(contains(l.headerRow, l.connectionLabel.rect), qPrintable(what));
                if (l.staleBadge)
                    QVERIFY2(contains(l.headerRow, l.staleBadge->rect), qPrintable(what));
                // Nothing else is laid over the header and the title.
                if (l.rowLayout) {
                    // The block may only start to the right of the header column here, and only
                    // below the title in the other layout. Each layout is therefore checked along
                    // the one axis that separates its parts.
                    QVERIFY2(l.blockRect.left() >= l.headerColumn.right() + 28 - 1e-9, qPrintable(what));
                } else {
                    QVERIFY2(l.blockRect.top() >= l.title.rect.bottom() - 1e-9, qPrintable(what));
                    if (l.lineChart)
                        QVERIFY2(l.lineChart->rect.top() >= l.title.rect.bottom() - 1e-9, qPrintable(what));
                }
            }
        }
        // And the pixels agree: the icon's tile colour shows at its edge, the title's text below it.
        const WidgetTile tile = test::tileOf(size, ChartKind::sparkline, TileState::value(test::revenueSeries()));
        const auto l = layoutOf(tile);
        const QImage image = render(tile);
        // The probe is 1.5 points in from the icon's left edge at half its height, so it meets the
        // coloured tile behind the symbol rather than the symbol itself.
        const QRgb iconEdge = test::pixelAt(image, l.iconRect.topLeft() + QPointF(1.5, l.iconRect.height() / 2));
        QVERIFY(qBlue(iconEdge) > 200 && qRed(iconEdge) < 130);
        // At least one pixel in the title's rectangle must be clearly opaque, which shows that
        // text was drawn there without depending on the shapes of the glyphs.
        QVERIFY(maxAlpha(image, l.title.rect) > 120);
    }

    // The label takes the first name it finds: the widget's own, then the connection's, then the
    // fallback checked last. The test removes them in that order from a single tile, so the steps
    // build on each other and cannot be swapped.
    void headerTexts()
    {
        WidgetTile tile = test::tileOf({ 2, 1 }, ChartKind::none, TileState::loading());
        tile.widget.name = u"Ops"_s;
        QCOMPARE(layoutOf(tile).connectionLabel.text, u"Ops"_s);
        tile.widget.name.reset();
        QCOMPARE(layoutOf(tile).connectionLabel.text, u"Acme Inc."_s);
        tile.connectionName.reset();
        QCOMPARE(layoutOf(tile).connectionLabel.text, u"Stripe"_s);
        QCOMPARE(layoutOf(tile).connectionLabel.colour, NotchTheme::textTertiary());
        QCOMPARE(layoutOf(tile).connectionLabel.font.weight(), QFont::DemiBold);

        // Outside text stays plain text on one line.
        tile.widget.name = u"<b>Ops</b>\nteam"_s;
        QCOMPARE(layoutOf(tile).connectionLabel.text, u"<b>Ops</b> team"_s);

        // With neither a title nor a known metric the generic word is shown, and a custom metric
        // id takes its place once there is one.
        tile.widget.title.reset();
        tile.widget.metric.reset();
        QCOMPARE(layoutOf(tile).title.text, u"Metric"_s);
        tile.widget.customMetricId = u"signups"_s;
        QCOMPARE(layoutOf(tile).title.text, u"signups"_s);

        // A new tile is needed because the steps above have stripped the title and metric from the
        // old one.
        tile = test::tileOf({ 6, 2 }, ChartKind::none, TileState::loading());
        tile.widget.range = TimeRange::quarter;
        tile.showsRange = true;
        auto l = layoutOf(tile);
        QCOMPARE(l.title.text, u"MRR"_s);
        QCOMPARE(l.titleSuffix.text, u" · 90d"_s);
        QCOMPARE(l.title.colour, NotchTheme::textSecondary());
        // The range has the title's colour at 70 percent of its opacity. Colours store their
        // channels with limited precision, hence the tolerance.
        QVERIFY(near(l.titleSuffix.colour.alphaF(), NotchTheme::textSecondary().alphaF() * 0.7, 0.01));
        // The two texts touch; the space between them is part of the suffix text. The accessible
        // name is therefore the two joined as they stand.
        QCOMPARE(l.titleSuffix.rect.left(), l.title.rect.right());
        QCOMPARE(l.titleAccessibleName, u"MRR · 90d"_s);
        tile.showsRange = false;
        QVERIFY(layoutOf(tile).titleSuffix.isEmpty());

        // A title longer than the line is cut; the range goes first.
        tile = test::tileOf({ 1, 2 }, ChartKind::none, TileState::loading());
        tile.widget.title = u"Monthly recurring revenue across every plan"_s;
        tile.showsRange = true;
        l = layoutOf(tile);
        QVERIFY(l.title.text.endsWith(u'…'));
        // A cut title and a range are not shown together: the range gives up its room before the
        // title loses letters.
        QVERIFY(l.titleSuffix.isEmpty());
        QVERIFY(l.title.rect.width() <= l.content.width());
    }

    // Lays out the same series with the flag set and then cleared, so the badge, its tooltip and
    // the dimmer figure can come only from the flag.
    void staleBadge()
    {
        MetricSeries series = test::revenueSeries();
        series.stale = true;
        auto l = layoutOf(test::tileOf({ 2, 1 }, ChartKind::sparkline, TileState::value(series)));
        QVERIFY(l.staleBadge);
        QCOMPARE(l.staleBadge->name, u"clock"_s);
        QCOMPARE(l.staleBadge->pointSize, 8.0);
        QCOMPARE(l.staleBadge->rect.right(), l.content.right());
        QCOMPARE(l.tooltips.size(), 1);
        QCOMPARE(l.tooltips[0].text, u"Showing the last value we could fetch."_s);
        // The badge sits at the right edge and the label has to stop at least 8 points before it,
        // so a long connection name is shortened rather than drawn under the badge.
        QVERIFY(l.connectionLabel.rect.right() <= l.staleBadge->rect.left() - 8 + 1e-9);
        // A stale figure is dimmer.
        QCOMPARE(l.figure.figure.colour, NotchTheme::textSecondary());

        series.stale = false;
        l = layoutOf(test::tileOf({ 2, 1 }, ChartKind::sparkline, TileState::value(series)));
        QVERIFY(!l.staleBadge);
        QVERIFY(l.tooltips.isEmpty());
        QCOMPARE(l.figure.figure.colour, NotchTheme::textPrimary());
        // The flag belongs to a series, and these states have none, so there is nothing that could
        // be stale.
        for (const TileState& other :
            { TileState::loading(), TileState::failed(u"x"_s), TileState::needsSetup(u"x"_s) })
            QVERIFY(!layoutOf(test::tileOf({ 2, 1 }, ChartKind::sparkline, other)).staleBadge);
    }

    // The accent border needs editing and hovering at once. The loop takes the three other
    // combinations, where the tile keeps its plain thin border.
    void border()
    {
        WidgetTile tile = test::tileOf({ 2, 1 }, ChartKind::none, TileState::loading());
        const QRectF frame = frameOf(tile.widget.size);
        auto borderPixel = [&](const WidgetTile& t) {
            const QImage image = render(t);
            // The point lies 1.2 in from the left edge: past a border 1 wide, but still within one
            // 2 wide. One pixel is thus enough to tell the two borders apart.
            return test::pixelAt(image, QPointF(frame.left() + 1.2, frame.center().y()));
        };
        for (const auto& [editing, hovered] :
            { std::pair(true, false), std::pair(false, true), std::pair(false, false) }) {
            tile.isEditing = editing;
            tile.isHovered = hovered;
            const auto l = layoutOf(tile);
            QCOMPARE(l.borderWidth, 1.0);
            QCOMPARE(l.border, NotchTheme::tileStroke());
            QVERIFY(qAlpha(borderPixel(tile)) < 60);
        }
        tile.isEditing = tile.isHovered = true;
        const auto l = layoutOf(tile);
        QCOMPARE(l.borderWidth, 2.0);
        QCOMPARE(l.border, NotchTheme::accent());
        const QRgb accent = borderPixel(tile);
        QVERIFY(qBlue(accent) > 200 && qRed(accent) < 60);
    }
};

// Laying out text and rendering images need a GUI application object, which this macro creates
// before it runs the slots. The class is declared in a source file, so its generated moc code has
// to be included below it.
QTEST_MAIN(TestWidgetTileLayout)
#include "tst_widget_tile_layout.moc"
