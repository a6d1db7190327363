/*
 * Checks how a widget tile lays itself out and draws, by comparing computed rectangles, fonts,
 * colours and texts with expected numbers and by probing rendered pixels. Most tests build a tile
 * from sample inputs, call its layout for a frame with a fixed time, and read the result's parts.
 * Where drawing matters, the same frame is painted into an image, so a rectangle from the layout
 * also addresses that image. The later tests compare drawing through the image cache with direct
 * drawing and count how often the cache has to render. The last one saves sheets of tiles for a
 * person to look at.
 */
#include "core/metric_formatter.h"
#include "notch/icon_images.h"
#include "notch/painting.h"
#include "notch/theme.h"
#include "notch/tile_image_cache.h"
#include "notch/tile_samples.h"
#include "notch/widget_tile.h"
#include "platform/fonts.h"

#include "support/image_probe.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Ages are measured against this fixed moment, so their texts do not depend on when the test runs.
// The "1h" expected in listRows comes from it and the 11:00 UTC stamp that item() writes; moving
// one means moving the other.
const QDateTime now = test::sheetNow;

using test::NamedState;
using test::sheetStates;

QImage contactSheet(const NamedState& state, ChartKind chart) { return test::contactSheet(state, chart, {}); }

// The tolerance is absolute, not relative. It absorbs the rounding left by halving and summing
// doubles, as in row tops at multiples of 18.3.
bool near(double a, double b, double tolerance = 1e-6) { return std::abs(a - b) <= tolerance; }

// Unlike QRectF::contains, this lets an edge lie outside by the slack and gives an empty rectangle
// no special treatment: its position still counts. A default rectangle at the origin therefore
// fails against a tile's content, which starts beyond the frame's corner at 5, 5.
bool contains(const QRectF& outer, const QRectF& inner, double slack = 1e-6)
{
    return inner.left() >= outer.left() - slack && inner.top() >= outer.top() - slack
        && inner.right() <= outer.right() + slack && inner.bottom() <= outer.bottom() + slack;
}

// layoutOf() and render() both use this frame. That shared origin is what lets a test take a
// rectangle from a layout and look it up in the rendered image without shifting it.
QRectF frameOf(WidgetSize size) { return QRectF(QPointF(5, 5), test::tileSize(size)); }

WidgetTile::Layout layoutOf(const WidgetTile& tile) { return tile.layout(frameOf(tile.widget.size), now); }

// The tile at its grid size, 5 points in from the image's corner.
QImage render(const WidgetTile& tile, double seconds = 0, bool reduceMotion = true)
{
    const QRectF frame = frameOf(tile.widget.size);
    return renderImage(frame.size() + QSizeF(10, 10), 2, [&](QPainter& p, const QRectF&) {
        // Reduced motion is on by default, so an image does not depend on the seconds unless a
        // test asks for movement. The empty last field means that no border is part of the way
        // through a change.
        tile.paint(p, frame, TileFrame { seconds, reduceMotion, now, {} });
    });
}

// Returns the strongest alpha among the pixels lying wholly inside the rectangle, or 0 if there
// are none. Rounding the near edges up and the far edges down leaves out pixels shared with a
// neighbour: at ratio 2, a span from 16.3 to 20.2 covers device pixels 33 to 39. The rectangle
// must lie within the image, since QImage::pixel has no valid result outside it.
int maxAlpha(const QImage& image, const QRectF& logical)
{
    const qreal dpr = image.devicePixelRatio();
    int most = 0;
    for (int y = int(std::ceil(logical.top() * dpr)); y < int(std::floor(logical.bottom() * dpr)); ++y)
        for (int x = int(std::ceil(logical.left() * dpr)); x < int(std::floor(logical.right() * dpr)); ++x)
            most = std::max(most, qAlpha(image.pixel(x, y)));
    return most;
}

// With no percentage the series still has a delta, just one that cannot be written as a
// percentage. figureLine uses this to check that the change text is then left out.
MetricSeries withDelta(std::optional<double> percent)
{
    MetricSeries s = test::revenueSeries();
    s.delta = MetricDelta { 10, percent };
    return s;
}

// The item has no amount, detail, status or state, so a test adds just the fields it is about.
// Left as it is, it gives the breakdown charts no figure to work with.
MetricListItem item(const QString& id, const QString& label)
{
    MetricListItem i;
    i.id = id;
    i.t = u"2025-02-01T11:00:00Z"_s;
    i.label = label;
    return i;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name without the ending. A failing QVERIFY or QCOMPARE returns from its
// function at once, so the checks after it do not run for that row.
class TestWidgetTile : public QObject {
    Q_OBJECT

private slots:
    void tileStatesCompareByCaseAndContent()
    {
        QVERIFY(TileState::loading() == TileState::loading());
        // The same text under another case must not compare equal, because the two draw different
        // symbols: a warning triangle for a failure, a link for missing set-up.
        QVERIFY(TileState::failed(u"x"_s) != TileState::needsSetup(u"x"_s));
        QVERIFY(TileState::failed(u"x"_s) == TileState::failed(u"x"_s));
        QVERIFY(TileState::needsSetup(u"x"_s) != TileState::needsSetup(u"y"_s));
        MetricSeries series = test::revenueSeries();
        QVERIFY(TileState::value(series) == TileState::value(series));
        MetricSeries stale = series;
        // Staleness is part of the comparison although the figures are the same. A stale tile
        // draws a clock badge and dimmer text, so treating the two as equal would hide a visible
        // change.
        stale.stale = true;
        QVERIFY(TileState::value(series) != TileState::value(stale));
        QVERIFY(TileState::value(series) != TileState::loading());
        QVERIFY(TileState().isLoading());
        QCOMPARE(TileState::value(series).series()->value, series.value);
        // Outside the value case there is no series to hand out, so callers have to test the
        // result before reading through it.
        QVERIFY(!TileState::failed(u"x"_s).series());
    }

    // The height in rows decides the chart's height (12, 42, then 60) and the vertical inset,
    // while the value's font also grows with the width once there are two rows: 19.5, 25, 30.5 and
    // 44 for 1, 2, 3 and 6 columns. 1x1 stands apart with no chart, narrower sides and a smaller
    // radius. Figures are written as 12.0 rather than 12 because a column of doubles does not
    // accept an int.
    void sizeRules_data()
    {
        QTest::addColumn<WidgetSize>("size");
        QTest::addColumn<double>("valueFont");
        QTest::addColumn<double>("chartHeight");
        QTest::addColumn<double>("side");
        QTest::addColumn<double>("topBottom");
        QTest::addColumn<double>("radius");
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
        // The height belongs to the chart kind as well as to the size: without a chart, nothing is
        // reserved for one even on tiles that have room.
        QCOMPARE(WidgetTile::chartHeight(size, ChartKind::none), 0.0);

        const bool small = size == WidgetSize(1, 1);
        const auto l = layoutOf(test::tileOf(size, ChartKind::sparkline, TileState::value(test::revenueSeries())));
        const QRectF frame = frameOf(size);
        QCOMPARE(l.valueFontSize, valueFont);
        QCOMPARE(l.chartHeight, chartHeight);
        QCOMPARE(l.cornerRadius, radius);
        // The content is the frame less the insets on both sides. For 2x2 that is 14 and 13, so
        // with the frame at 5, 5 the content starts at 19, 18.
        QCOMPARE(l.content, frame.adjusted(side, topBottom, -side, -topBottom));
        QCOMPARE(l.iconRect.size(), small ? QSizeF(13, 13) : QSizeF(15, 15));
        QCOMPARE(l.icon.size, small ? 13.0 : 15.0);
        QCOMPARE(l.title.font.pixelSize(), small ? 10 : 12);
        QCOMPARE(l.connectionLabel.isEmpty(), small);
        // In the row layout the header and title form a column beside the block, and this distance
        // is not checked there. The wide one-row sizes therefore skip the comparison.
        if (!l.rowLayout)
            QCOMPARE(l.title.rect.top(), l.headerRow.bottom() + (small ? 3 : 7));
        // The loading skeleton gets the same numbers.
        const auto loading = layoutOf(test::tileOf(size, ChartKind::sparkline, TileState::loading()));
        // The skeleton must be given the chart kind too, not just the heights, since the loading
        // state has no series from which a chart could be worked out.
        QCOMPARE(loading.block, WidgetTile::Block::skeleton);
        QCOMPARE(loading.skeleton.valueHeight, valueFont);
        QCOMPARE(loading.skeleton.chartHeight, chartHeight);
        QCOMPARE(loading.skeleton.chart, ChartKind::sparkline);
    }

    // In these cases the row layout needs one row and at least three columns. Loading, failed and
    // set-up states use it whatever the chart, and so does a plain value. A list uses it for a
    // split chart but keeps the column layout for ranked, pie or plain rows, which need the
    // height.
    void arrangement_data()
    {
        QTest::addColumn<WidgetSize>("size");
        QTest::addColumn<ChartKind>("chart");
        QTest::addColumn<TileState>("state");
        QTest::addColumn<bool>("rowLayout");
        const TileState value = TileState::value(test::revenueSeries());
        const TileState list = TileState::value(test::listSeries(test::planItems()));
        // A list without items is still a list, not a plain value. That is why the 3x1 sparkline
        // below uses the column layout for it, while the same chart with a revenue series uses the
        // row layout.
        const TileState emptyList = TileState::value(test::listSeries({}));
        QTest::newRow("2x1 value") << WidgetSize(2, 1) << ChartKind::sparkline << value << false;
        QTest::newRow("2x1 loading") << WidgetSize(2, 1) << ChartKind::sparkline << TileState::loading() << false;
        QTest::newRow("3x1 loading") << WidgetSize(3, 1) << ChartKind::sparkline << TileState::loading() << true;
        QTest::newRow("3x1 failed") << WidgetSize(3, 1) << ChartKind::bars << TileState::failed(u"x"_s) << true;
        QTest::newRow("3x1 setup") << WidgetSize(3, 1) << ChartKind::none << TileState::needsSetup(u"x"_s) << true;
        QTest::newRow("3x1 value") << WidgetSize(3, 1) << ChartKind::pie << value << true;
        QTest::newRow("3x1 list split") << WidgetSize(3, 1) << ChartKind::split << list << true;
        QTest::newRow("3x1 list ranked") << WidgetSize(3, 1) << ChartKind::ranked << list << false;
        QTest::newRow("3x1 list pie") << WidgetSize(3, 1) << ChartKind::pie << list << false;
        QTest::newRow("3x1 empty list") << WidgetSize(3, 1) << ChartKind::sparkline << emptyList << false;
        QTest::newRow("6x1 value") << WidgetSize(6, 1) << ChartKind::bars << value << true;
        QTest::newRow("3x2 value") << WidgetSize(3, 2) << ChartKind::bars << value << false;
        QTest::newRow("1x1 failed") << WidgetSize(1, 1) << ChartKind::none << TileState::failed(u"x"_s) << false;
    }
    void arrangement()
    {
        QFETCH(WidgetSize, size);
        QFETCH(ChartKind, chart);
        QFETCH(TileState, state);
        QFETCH(bool, rowLayout);
        const WidgetTile tile = test::tileOf(size, chart, state);
        // The tile's own answer and the layout's flag are checked separately, so that code asking
        // the tile beforehand cannot disagree with what is then laid out.
        QCOMPARE(tile.usesRowLayout(), rowLayout);
        QCOMPARE(layoutOf(tile).rowLayout, rowLayout);
    }

    void rowLayoutBlocks()
    {
        // A loading 6x1 tile: the skeleton at most 180 wide, right of the header column.
        auto l = layoutOf(test::tileOf({ 6, 1 }, ChartKind::sparkline, TileState::loading()));
        QCOMPARE(l.block, WidgetTile::Block::skeleton);
        QCOMPARE(l.blockRect.width(), 180.0);
        QCOMPARE(l.blockRect.right(), l.content.right());
        // At least 28 points separate the header column from the block. The tiny allowance is for
        // rounding in the sums, not for a narrower gap.
        QVERIFY(l.headerColumn.right() + 28 <= l.blockRect.left() + 1e-9);

        // 4x1 and 3x1 sparklines: the figure, then the chart 150 × 30 (90 × 30) at the right.
        for (const int cols : { 4, 3 }) {
            l = layoutOf(test::tileOf({ cols, 1 }, ChartKind::sparkline, TileState::value(test::revenueSeries())));
            QCOMPARE(l.block, WidgetTile::Block::figure);
            QVERIFY(l.lineChart);
            QCOMPARE(l.lineChart->rect.size(), QSizeF(cols == 4 ? 150 : 90, 30));
            QCOMPARE(l.lineChart->rect.right(), l.content.right());
            QCOMPARE(l.lineChart->rect.center().y(), l.content.center().y());
            QVERIFY(l.figure.figure.rect.left() >= l.headerColumn.right());
            // The figure has to end at least 10 points before the chart. Its left edge is bounded
            // by the header column, so a long figure has to give way inside that span.
            QVERIFY(l.figure.figure.rect.right() <= l.lineChart->rect.left() - 10 + 1e-9);
        }
        // With one point only the figure.
        l = layoutOf(test::tileOf({ 4, 1 }, ChartKind::sparkline, TileState::value(test::revenueSeries(1))));
        QCOMPARE(l.block, WidgetTile::Block::figure);
        QVERIFY(!l.lineChart);
        QCOMPARE(l.figure.figure.rect.right() <= l.content.right() + 1e-9, true);

        // A 3x1 gauge: the half ring in 68 × 34 at the right; 2x2: below the title, 2 points down.
        l = layoutOf(test::tileOf({ 3, 1 }, ChartKind::gauge, TileState::value(test::ratioSeries())));
        QCOMPARE(l.block, WidgetTile::Block::gauge);
        // A half circle is twice as wide as it is high: 68 × 34 just holds one of radius 34.
        // Changing one of these numbers without the other would leave unused space or cut the
        // ring.
        QCOMPARE(l.gauge.rect.size(), QSizeF(68, 34));
        QCOMPARE(l.gauge.rect.right(), l.content.right());
        QCOMPARE(l.gauge.rect.center().y(), l.content.center().y());
        QCOMPARE(l.gauge.arc.lineWidth, 8.0);
        l = layoutOf(test::tileOf({ 2, 2 }, ChartKind::gauge, TileState::value(test::ratioSeries())));
        QCOMPARE(l.block, WidgetTile::Block::gauge);
        // Below the title the gauge takes everything down to the content's bottom edge. Unlike a
        // sparkline, it has no chart strip under it to keep free.
        QCOMPARE(l.gauge.rect.top(), l.title.rect.bottom() + 2);
        QCOMPARE(l.gauge.rect.bottom(), l.content.bottom());
        QVERIFY(!l.lineChart);
        l = layoutOf(test::tileOf({ 1, 1 }, ChartKind::gauge, TileState::value(test::ratioSeries())));
        QCOMPARE(l.gauge.arc.lineWidth, 5.0);

        // A split list in the row layout: the compact bar, 8 high, no legend rows.
        l = layoutOf(test::tileOf({ 3, 1 }, ChartKind::split, TileState::value(test::listSeries(test::planItems()))));
        QCOMPARE(l.block, WidgetTile::Block::listChart);
        QVERIFY(l.listChart.compact);
        QCOMPARE(l.blockRect.width(), 90.0);
        QCOMPARE(l.listChart.split.height, 8.0);
        // No legend rows are allowed here because the compact bar has just a single grid row of
        // height. The width follows the line charts: 90 at three columns and 150 at four.
        QCOMPARE(l.listChart.legend.maxRows, 0);
        l = layoutOf(test::tileOf({ 4, 1 }, ChartKind::split, TileState::value(test::listSeries(test::planItems()))));
        QCOMPARE(l.blockRect.width(), 150.0);
    }

    void columnLayoutBlocks()
    {
        // A figure with a sparkline: centred in the height left above the chart strip.
        auto l = layoutOf(test::tileOf({ 2, 2 }, ChartKind::sparkline, TileState::value(test::revenueSeries())));
        QCOMPARE(l.block, WidgetTile::Block::figure);
        QVERIFY(l.lineChart);
        // The strip is the bottom 42 points of the content at full width, the chart height that
        // sizeRules expects for 2x2. The figure's block ends exactly where the strip begins, so a
        // change to one has to move the other.
        QCOMPARE(l.lineChart->rect, QRectF(l.content.left(), l.content.bottom() - 42, l.content.width(), 42));
        QCOMPARE(l.lineChart->sparkline.values.size(), 30);
        QCOMPARE(l.blockRect.bottom(), l.lineChart->rect.top());
        QVERIFY(near(l.figure.figure.rect.center().y(), l.blockRect.center().y()));

        // The breakdown kinds draw no chart of the points and keep no room for one.
        for (const ChartKind kind : { ChartKind::split, ChartKind::ranked, ChartKind::pie }) {
            l = layoutOf(test::tileOf({ 2, 2 }, kind, TileState::value(test::listSeries(test::planItems()))));
            QCOMPARE(l.block, WidgetTile::Block::listChart);
            QVERIFY(!l.lineChart);
            // The block starts 6 points under the title and runs to the bottom of the content. Its
            // height subtracts the same 6 points; leaving them out would push the block past the
            // content's edge.
            QCOMPARE(l.blockRect,
                QRectF(l.content.left(), l.title.rect.bottom() + 6, l.content.width(),
                    l.content.bottom() - l.title.rect.bottom() - 6));
        }
        // A 1x1 tile has no chart strip.
        l = layoutOf(test::tileOf({ 1, 1 }, ChartKind::sparkline, TileState::value(test::revenueSeries())));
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
        QCOMPARE(l.tooltips.size(), 1);
        QCOMPARE(l.tooltips[0].text, u"Server said no"_s);
        // The tooltip's area has to cover the symbol, because on this size the symbol is all that
        // a pointer can find of the message.
        QVERIFY(l.tooltips[0].rect.contains(l.message.symbol.rect.center()));
    }

    void headerIsNeverClipped_data()
    {
        QTest::addColumn<WidgetSize>("size");
        for (const WidgetSize size : test::tableSizes())
            QTest::newRow(qPrintable(test::sizeName(size))) << size;
    }
    void headerIsNeverClipped()
    {
        QFETCH(WidgetSize, size);
        for (const NamedState& named : sheetStates()) {
            for (const ChartKind chart : allChartKinds()) {
                // Each row of this test walks through every sample state and chart kind, so a
                // failure needs this text to tell which combination stopped it.
                const QString what = named.name + u' ' + rawValue(chart);
                WidgetTile tile = test::tileOf(size, chart, named.make(chart));
                // Showing the range asks for the longest title line, which makes this the tightest
                // case for the title and its suffix.
                tile.showsRange = true;
                const auto l = layoutOf(tile);
                QVERIFY2(contains(l.content, l.headerRow), qPrintable(what));
                QVERIFY2(contains(l.content, l.iconRect), qPrintable(what));
                QVERIFY2(l.title.rect.top() >= l.headerRow.bottom(), qPrintable(what));
                QVERIFY2(contains(l.content, l.title.rect), qPrintable(what));
                // This is checked even when the suffix has been dropped for lack of room. Its
                // rectangle must then still lie inside the content and not fall back to the
                // origin.
                QVERIFY2(contains(l.content, l.titleSuffix.rect), qPrintable(what));
                if (!l.connectionLabel.isEmpty())
                    QVERIFY2(contains(l.headerRow, l.connectionLabel.rect), qPrintable(what));
                if (l.staleBadge)
                    QVERIFY2(contains(l.headerRow, l.staleBadge->rect), qPrintable(what));
                // Nothing else is laid over the header and the title.
                if (l.rowLayout) {
                    // The row layout places the block beside the header, so the horizontal gap is
                    // what prevents an overlap. In the column layout the same is shown by the
                    // block and the chart starting at or below the title's bottom.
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
        // The probe sits 1.5 points in from the icon's left edge at half its height, clear of the
        // rounded corners and of the mark in the middle. The expected blue belongs to the sample
        // tile's app, so another sample app would need other bounds.
        const QRgb iconEdge = test::pixelAt(image, l.iconRect.topLeft() + QPointF(1.5, l.iconRect.height() / 2));
        QVERIFY(qBlue(iconEdge) > 200 && qRed(iconEdge) < 130);
        // An alpha above 120 can only come from text here: the tile's own background stays below
        // 30, the bound that the list test uses for an empty area.
        QVERIFY(maxAlpha(image, l.title.rect) > 120);
    }

    void headerTexts()
    {
        WidgetTile tile = test::tileOf({ 2, 1 }, ChartKind::none, TileState::loading());
        // The label takes the first name it finds: the widget's own, then the connection's, then
        // the app's. The three checks remove one at a time, so their order matters.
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

        // With neither a title nor a known metric the tile says "Metric". A custom metric's id
        // takes the place of that word as soon as there is one.
        tile.widget.title.reset();
        tile.widget.metric.reset();
        QCOMPARE(layoutOf(tile).title.text, u"Metric"_s);
        tile.widget.customMetricId = u"signups"_s;
        QCOMPARE(layoutOf(tile).title.text, u"signups"_s);

        tile = test::tileOf({ 6, 2 }, ChartKind::none, TileState::loading());
        tile.widget.range = TimeRange::quarter;
        tile.showsRange = true;
        auto l = layoutOf(tile);
        QCOMPARE(l.title.text, u"MRR"_s);
        QCOMPARE(l.titleSuffix.text, u" · 90d"_s);
        QCOMPARE(l.title.colour, NotchTheme::textSecondary());
        // The suffix has the title's colour at 70 % of its alpha. The tolerance of 0.01 covers the
        // rounding of alpha values stored in a colour.
        QVERIFY(near(l.titleSuffix.colour.alphaF(), NotchTheme::textSecondary().alphaF() * 0.7, 0.01));
        // The suffix starts right at the title's end. The space before the dot is part of its own
        // text, so adding a gap here would count it twice.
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
        QVERIFY(l.titleSuffix.isEmpty());
        QVERIFY(l.title.rect.width() <= l.content.width());
    }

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
        // The badge holds the right end of the header row, and the connection label has to stop at
        // least 8 points before it. A long name is shortened instead of running under the clock.
        QVERIFY(l.connectionLabel.rect.right() <= l.staleBadge->rect.left() - 8 + 1e-9);
        // A stale figure is dimmer.
        QCOMPARE(l.figure.figure.colour, NotchTheme::textSecondary());

        series.stale = false;
        l = layoutOf(test::tileOf({ 2, 1 }, ChartKind::sparkline, TileState::value(series)));
        QVERIFY(!l.staleBadge);
        QVERIFY(l.tooltips.isEmpty());
        QCOMPARE(l.figure.figure.colour, NotchTheme::textPrimary());
        for (const TileState& other :
            { TileState::loading(), TileState::failed(u"x"_s), TileState::needsSetup(u"x"_s) })
            QVERIFY(!layoutOf(test::tileOf({ 2, 1 }, ChartKind::sparkline, other)).staleBadge);
    }

    void border()
    {
        WidgetTile tile = test::tileOf({ 2, 1 }, ChartKind::none, TileState::loading());
        const QRectF frame = frameOf(tile.widget.size);
        // The probe lies 1.2 points inside the left edge, past a border 1 point wide but within
        // one 2 points wide. It therefore shows the accent for the wide border and just the faint
        // tile fill for the thin one. Half the height keeps it away from the rounded corners.
        auto borderPixel = [&](const WidgetTile& t) {
            const QImage image = render(t);
            return test::pixelAt(image, QPointF(frame.left() + 1.2, frame.center().y()));
        };
        // Editing alone or hovering alone must leave the plain border; the accent needs both at
        // once.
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

    void figureLine()
    {
        auto change = [](WidgetSize size, std::optional<double> percent) {
            return layoutOf(test::tileOf(size, ChartKind::none, TileState::value(withDelta(percent)))).figure.change;
        };
        // A change of zero counts as a gain: it has a plus sign and the positive colour. The
        // losses below are written with the real minus sign U+2212, not a hyphen, and −4.04 is
        // rounded to one decimal.
        QCOMPARE(change({ 2, 2 }, 0.0).text, u"+0.0%"_s);
        QCOMPARE(change({ 2, 2 }, 0.0).colour, NotchTheme::positive());
        QCOMPARE(change({ 2, 2 }, -4.04).text, u"−4.0%"_s);
        QCOMPARE(change({ 2, 2 }, -4.04).colour, NotchTheme::negative());
        QCOMPARE(change({ 2, 2 }, 3.0).font.pixelSize(), 10);
        QVERIFY(change({ 2, 2 }, std::nullopt).isEmpty());
        // A 1x1 tile leaves out the change even when there is a percentage to show.
        QVERIFY(change({ 1, 1 }, 12.0).isEmpty());

        // On one baseline, 6 apart, the figure at the value font size when it fits.
        const auto l = layoutOf(test::tileOf({ 3, 2 }, ChartKind::none, TileState::value(withDelta(5))));
        QCOMPARE(l.figure.figure.text, u"$12.3k"_s);
        QCOMPARE(l.figure.figure.font.pixelSize(), 31); // 30.5, rounded to whole pixels
        QCOMPARE(l.figure.change.baseline, l.figure.figure.baseline);
        QCOMPARE(l.figure.change.rect.left(), l.figure.figure.rect.right() + 6);

        // A long figure shrinks to 60 % before it is cut.
        WidgetTile tile = test::tileOf({ 1, 2 }, ChartKind::none, TileState::value(withDelta(std::nullopt)));
        tile.widget.format = WidgetFormat { MetricUnit::count, false, 2, std::nullopt, std::nullopt };
        auto shrunk = layoutOf(tile).figure.figure;
        // The full size of 19.5 would be rounded to 20 pixels, so anything below 20 proves that
        // the text shrank. The lower bound is 60 % of 19.5, which is 11.7 and rounds to 12.
        QVERIFY(shrunk.font.pixelSize() >= 12 && shrunk.font.pixelSize() < 20);
        QVERIFY(shrunk.rect.width() <= layoutOf(tile).content.width() + 1e-9);
        tile.widget.format->suffix = u" customers and counting"_s;
        shrunk = layoutOf(tile).figure.figure;
        // With the suffix the text does not fit even at the smallest size. Shrinking stops at 12
        // pixels, and the ellipsis takes care of the rest.
        QCOMPARE(shrunk.font.pixelSize(), 12);
        QVERIFY(shrunk.text.endsWith(u'…'));
    }

    void gauge()
    {
        MetricSeries series = test::ratioSeries();
        // A ratio above one reaches the arc unchanged, and the label also tells the real figure,
        // 140.0%. Clamping it in the tile would make the label wrong too.
        series.value = 1.4;
        WidgetTile tile = test::tileOf({ 2, 2 }, ChartKind::gauge, TileState::value(series));
        QVERIFY(tile.showsGauge());
        auto l = layoutOf(tile);
        QCOMPARE(l.gauge.arc.fraction, 1.4); // the gauge clamps, not the tile
        QCOMPARE(l.gauge.arc.tint, chartTint(tile.app));
        QCOMPARE(l.gauge.label.text, u"140.0%"_s);
        QCOMPARE(l.gauge.label.font.weight(), QFont::DemiBold);
        // The label may be at most 78 % of the 2x2 value font: 0.78 × 25 is 19.5, which rounds to
        // 20 pixels.
        QVERIFY(l.gauge.label.font.pixelSize() <= qRound(0.78 * 25));
        QVERIFY(!l.lineChart);

        // The list is empty but present, and that is enough to rule out the gauge even though the
        // value is still a ratio.
        series.items = QList<MetricListItem> {};
        QVERIFY(!test::tileOf({ 2, 2 }, ChartKind::gauge, TileState::value(series)).showsGauge());
        QVERIFY(!test::tileOf({ 2, 2 }, ChartKind::gauge, TileState::value(test::revenueSeries())).showsGauge());
        // Not shown as a gauge, the gauge kind draws no chart beneath the figure either.
        l = layoutOf(test::tileOf({ 2, 2 }, ChartKind::gauge, TileState::value(test::revenueSeries())));
        QCOMPARE(l.block, WidgetTile::Block::figure);
        QVERIFY(!l.lineChart);
    }

    // An amount is preferred over digits in the detail, and signs are dropped either way, because
    // a slice cannot have a negative size. An item without a readable number gets 0 while another
    // item has one. If no item has one, each gets 1, so the slices come out equal instead of the
    // pie being empty.
    void sliceShares_data()
    {
        QTest::addColumn<QList<MetricListItem>>("items");
        QTest::addColumn<QList<double>>("shares");
        auto withDetail = [](const QString& detail) {
            MetricListItem i = item(detail, detail);
            i.detail = detail;
            return i;
        };
        MetricListItem refund = item(u"r"_s, u"Refund"_s);
        refund.amount = -2500;
        refund.detail = u"999"_s;
        QTest::newRow("amounts win, as magnitudes")
            << QList { refund, withDetail(u"1,234.50 EUR"_s) } << QList<double> { 2500, 1234.5 };
        // The first detail has the minus sign U+2212 and the second an ordinary hyphen, so both
        // spellings have to be recognised. Text after the number, such as "runs", is ignored.
        QTest::newRow("signs drop") << QList { withDetail(u"−3"_s), withDetail(u"-7 runs"_s) }
                                    << QList<double> { 3, 7 };
        QTest::newRow("two full stops are no number")
            << QList { withDetail(u"1.2.3"_s), withDetail(u"4"_s) } << QList<double> { 0, 4 };
        QTest::newRow("no digits anywhere")
            << QList { withDetail(u"n/a"_s), item(u"b"_s, u"B"_s) } << QList<double> { 1, 1 };
        QTest::newRow("empty") << QList<MetricListItem> {} << QList<double> {};
    }
    void sliceShares()
    {
        QFETCH(QList<MetricListItem>, items);
        QFETCH(QList<double>, shares);
        QCOMPARE(
            test::tileOf({ 2, 2 }, ChartKind::pie, TileState::value(test::listSeries(items))).sliceShares(), shares);
    }

    // The columns hold how many legend and ranked rows have room at each tile height. They are
    // limits rather than numbers of items: the sample list has five, which is more than 3 and
    // fewer than 7.
    void breakdownCharts_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("legendRows");
        QTest::addColumn<int>("rankedRows");
        // One row holds one ranked row whole, label and bar: the second is left out.
        QTest::newRow("1 row") << 1 << 0 << 1;
        QTest::newRow("2 rows") << 2 << 3 << 3;
        QTest::newRow("3 rows") << 3 << 7 << 6;
        QTest::newRow("4 rows") << 4 << 11 << 9;
    }
    void breakdownCharts()
    {
        QFETCH(int, rows);
        QFETCH(int, legendRows);
        QFETCH(int, rankedRows);
        const TileState list = TileState::value(test::listSeries(test::planItems()));
        auto l = layoutOf(test::tileOf({ 2, rows }, ChartKind::split, list));
        QCOMPARE(l.block, WidgetTile::Block::listChart);
        QVERIFY(!l.listChart.compact);
        QCOMPARE(l.listChart.split.height, 10.0);
        QCOMPARE(l.listChart.legend.maxRows, legendRows);
        QCOMPARE(l.listChart.legend.fontSize, 11.0);
        // The legend receives all five entries even where fewer have room, as with a limit of 0 at
        // one row. The limit travels beside them, and cutting is left to the drawing.
        QCOMPARE(l.listChart.legend.rows.size(), 5);
        QCOMPARE(l.listChart.legend.rows[2].colourIndex, 2);
        QCOMPARE(l.listChart.legend.rows[2].label, u"Starter"_s);
        QCOMPARE(l.listChart.legendRect.top(), l.listChart.splitRect.bottom() + 7);
        l = layoutOf(test::tileOf({ 2, rows }, ChartKind::ranked, list));
        QCOMPARE(l.listChart.ranked.maxRows, rankedRows);
        l = layoutOf(test::tileOf({ 2, rows }, ChartKind::pie, list));
        QCOMPARE(l.listChart.pie.thickness, 0.18);
        QCOMPARE(l.listChart.pieRect.top(), l.blockRect.top());
        // The figure in the pie's middle is the number of items, not a sum of their amounts.
        QCOMPARE(l.listChart.pieLabel.text, u"5"_s);
    }

    void rankedShares()
    {
        // Each call lays out a whole tile and returns just the ranked chart, so the shares below
        // have gone through the same parsing of figures that sliceShares checks.
        auto ranked = [](QList<MetricListItem> items, WidgetSize size = { 2, 2 }) {
            return layoutOf(test::tileOf(size, ChartKind::ranked, TileState::value(test::listSeries(items))))
                .listChart.ranked;
        };
        auto withAmount = [](const QString& id, double cents) {
            MetricListItem i = item(id, id);
            i.amount = cents;
            return i;
        };
        // A total of 0.6 is not scaled up; a total of 3 divides every share by 3.
        auto r = ranked({ withAmount(u"a"_s, 0.4), withAmount(u"b"_s, 0.2) });
        QCOMPARE(r.rows[0].share, 0.4);
        QCOMPARE(r.rows[1].share, 0.2);
        r = ranked({ withAmount(u"a"_s, 2), withAmount(u"b"_s, 1) });
        QCOMPARE(r.rows[0].share, 2.0 / 3);
        // Without figures every item gets an equal part; a single one the whole width.
        r = ranked({ item(u"a"_s, u"A"_s), item(u"b"_s, u"B"_s), item(u"c"_s, u"C"_s), item(u"d"_s, u"D"_s) });
        QCOMPARE(r.rows[3].share, 0.25);
        QCOMPARE(ranked({ item(u"a"_s, u"A"_s) }).rows[0].share, 1.0);
        QCOMPARE(ranked({ item(u"a"_s, u"A"_s) }, { 1, 1 }).fontSize, 9.0);
        // A 1x1 tile holds one ranked row whole.
        QCOMPARE(ranked({ item(u"a"_s, u"A"_s) }, { 1, 1 }).maxRows, 1);
    }

    // A row is 14.3 high with a gap of 4 below it, or 11.7 and 2 on a 1x1 tile. The last row needs
    // no gap, so the count is the height plus one gap, divided by the pitch and rounded down: (60
    // + 4) / 18.3 gives 3, and (30 + 2) / 13.7 gives 2. The result is at least 1, even for no
    // height or a negative one.
    void visibleRowCount_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("oneByOne");
        QTest::addColumn<int>("count");
        QTest::newRow("60 high") << 60.0 << false << 3;
        QTest::newRow("10 high") << 10.0 << false << 1;
        // The exact fits guard the boundary: 14.3 + 4 is one pitch and 32.6 + 4 is two. Forgetting
        // to add the gap, or losing a little to rounding, would drop a row that fits.
        QTest::newRow("one row exactly") << 14.3 << false << 1;
        QTest::newRow("two rows exactly") << 32.6 << false << 2;
        QTest::newRow("1x1, 30 high") << 30.0 << true << 2;
        QTest::newRow("nothing") << 0.0 << false << 1;
        QTest::newRow("negative") << -8.0 << true << 1;
    }
    void visibleRowCount()
    {
        QFETCH(double, height);
        QFETCH(bool, oneByOne);
        QFETCH(int, count);
        QCOMPARE(WidgetTile::visibleRowCount(height, oneByOne), count);
    }

    void listDrawsTheRowsThatFitAndNoMore_data()
    {
        QTest::addColumn<WidgetSize>("size");
        QTest::addColumn<int>("items");
        for (const WidgetSize size : test::tableSizes())
            for (const int items : { 1, 3, 40 })
                QTest::newRow(qPrintable(u"%1, %2 items"_s.arg(test::sizeName(size)).arg(items))) << size << items;
    }
    void listDrawsTheRowsThatFitAndNoMore()
    {
        QFETCH(WidgetSize, size);
        QFETCH(int, items);
        const WidgetTile tile
            = test::tileOf(size, ChartKind::none, TileState::value(test::listSeries(test::runItems(items, now))));
        const auto l = layoutOf(tile);
        QCOMPARE(l.block, WidgetTile::Block::listRows);
        const bool small = WidgetTile::isOneByOne(size);
        const QRectF area = l.blockRect;
        QCOMPARE(area.top(), l.title.rect.bottom() + 6);
        QCOMPARE(l.listRows.fitting, WidgetTile::visibleRowCount(area.height(), small));
        // The layout holds just the rows that will be drawn, whichever is smaller of the items and
        // the places. Later code can go through them without checking the height again.
        QCOMPARE(l.listRows.rows.size(), std::min(items, l.listRows.fitting));
        const double pitch = small ? 13.7 : 18.3;
        const double gap = small ? 2 : 4;
        // Tops are compared with the index times the pitch, so an error that builds up from row to
        // row shows in the last rows of a long list.
        for (qsizetype i = 0; i < l.listRows.rows.size(); ++i)
            QVERIFY(near(l.listRows.rows[i].rect.top(), area.top() + double(i) * pitch, 1e-9));
        // One row is shown even where the area is lower than a row, and that row may stick out
        // below. The bottom edge is therefore checked when several rows fit or the area holds a
        // whole one, 14.3 or 11.7 high.
        if (l.listRows.fitting > 1 || area.height() >= pitch - gap)
            QVERIFY(l.listRows.rows.back().rect.bottom() <= area.bottom() + 1e-9);

        // Below the last row the list area stays empty.
        const QImage image = render(tile);
        // The strip starts one point under the last row, so smoothed edges of its text do not
        // count. What remains may show the faint tile background but no part of another row, hence
        // the low alpha bound.
        const QRectF below(area.left(), l.listRows.rows.back().rect.bottom() + 1, area.width(),
            area.bottom() - l.listRows.rows.back().rect.bottom() - 1);
        if (below.height() > 1)
            QVERIFY2(maxAlpha(image, below) < 30, qPrintable(QString::number(maxAlpha(image, below))));
    }

    void listRows()
    {
        MetricListItem paid = item(u"p"_s, u"Invoice 1042"_s);
        paid.detail = u"acme.io"_s;
        paid.amount = 4999;
        paid.status = u"paid"_s;
        paid.state = MetricListItemState::succeeded;
        MetricListItem refunded = item(u"r"_s, u"Invoice 1041"_s);
        refunded.amount = -2500;
        refunded.currency = u"EUR"_s;
        refunded.status = u"partially refunded"_s;
        refunded.t = u"yesterday"_s;
        MetricListItem running = item(u"b"_s, u"Build 12"_s);
        running.state = MetricListItemState::running;
        running.detail = u"main"_s;
        const QList<MetricListItem> items { paid, refunded, running };

        // Every call lays out the same three items afresh; the parameters change the size, the
        // staleness or the first label. The label is changed in the new series, so the shared
        // items stay as they were for the next call.
        auto rowsOf = [&](WidgetSize size, bool stale = false, const QString& firstLabel = {}) {
            MetricSeries series = test::listSeries(items);
            if (!firstLabel.isEmpty())
                (*series.items)[0].label = firstLabel;
            series.stale = stale;
            return layoutOf(test::tileOf(size, ChartKind::none, TileState::value(series))).listRows.rows;
        };
        auto rows = rowsOf({ 3, 2 });
        QCOMPARE(rows.size(), 3);
        // This reference and the next one point into rows. They hold until rows is assigned again
        // for the narrower sizes, so the checks on them have to stay above that point.
        const auto& first = rows[0];
        QCOMPARE(first.dot->name, u"checkmark.circle.fill"_s);
        QCOMPARE(first.dot->colour, NotchTheme::positive());
        QCOMPARE(first.dot->rect.width(), 13.0);
        QCOMPARE(first.label.text, u"Invoice 1042"_s);
        QCOMPARE(first.label.font.pixelSize(), 11);
        QCOMPARE(first.label.colour, NotchTheme::textPrimary());
        QCOMPARE(first.detail.text, u"acme.io"_s);
        QCOMPARE(first.detail.colour, NotchTheme::textTertiary());
        QCOMPARE(first.amount.text, u"$49.99"_s);
        QCOMPARE(first.amount.colour, NotchTheme::textPrimary());
        QCOMPARE(first.age.text, u"1h"_s);
        QCOMPARE(first.age.rect.right(), first.rect.right());
        // The age has a column of its own, and the amount ends 30 points before the row's right
        // edge to leave room for it. The second row has no readable time and gives the column up,
        // so its amount reaches the edge.
        QCOMPARE(first.amount.rect.right(), first.rect.right() - 30);
        QCOMPARE(first.label.baseline, first.amount.baseline);
        // The tooltip spells out the status as given, while the accessible label starts with a
        // word for the state, because the dot that shows it cannot be read aloud.
        QCOMPARE(first.tooltip, u"Invoice 1042 · acme.io · paid"_s);
        QCOMPARE(first.accessibleLabel, u"Passed, Invoice 1042, acme.io"_s);

        const auto& second = rows[1];
        QVERIFY(!second.dot);
        QCOMPARE(second.label.rect.left(), second.rect.left());
        // Amounts are in hundredths, so −2500 becomes −25. The item's own currency is used, and
        // the text begins with its symbol, not with a sign.
        QCOMPARE(second.amount.text, MetricFormatter::currencyText(u"EUR"_s, -25, false, 2));
        QVERIFY(second.amount.text.startsWith(u"€"_s));
        QCOMPARE(second.amount.colour, NotchTheme::negative());
        QVERIFY(second.age.isEmpty()); // its time does not parse
        QCOMPARE(second.amount.rect.right(), second.rect.right());

        QCOMPARE(rows[2].dot->name, u"circle.dotted"_s);
        // The pulsing dot is what makes a tile with a list animate, as
        // animatesOnlyWhileSomethingMoves checks.
        QVERIFY(rows[2].dot->pulses);
        QCOMPARE(rows[2].accessibleLabel, u"Running, Build 12, main"_s);
        QVERIFY(rows[2].amount.isEmpty());

        // Two columns: no detail; stale: dimmer labels.
        rows = rowsOf({ 2, 2 }, true);
        QVERIFY(rows[0].detail.isEmpty());
        QCOMPARE(rows[0].label.colour, NotchTheme::textSecondary());
        // 1x1: the small sizes, no age.
        rows = rowsOf({ 1, 1 });
        QCOMPARE(rows[0].label.font.pixelSize(), 9);
        QCOMPARE(rows[0].label.text, u"Invoice 1042"_s); // the amount gives way to the label
        QVERIFY(rows[0].amount.isEmpty());
        // With a label of one letter the amount comes back. It is thus left out for lack of room
        // beside the longer label, not because the tile is 1x1.
        QCOMPARE(rowsOf({ 1, 1 }, false, u"A"_s)[0].amount.font.pixelSize(), 9);
        QCOMPARE(rows[0].dot->pointSize, 9.0);
        QVERIFY(rows[0].age.isEmpty());

        // A status with "Refund" (another case) is not a refund.
        MetricListItem other = paid;
        other.status = u"Refund pending"_s;
        const auto l = layoutOf(test::tileOf({ 3, 2 }, ChartKind::none, TileState::value(test::listSeries({ other }))));
        QCOMPARE(l.listRows.rows[0].amount.colour, NotchTheme::textPrimary());
        // Each row's tooltip is laid out over it.
        QCOMPARE(l.tooltips.size(), 1);
        QCOMPARE(l.tooltips[0].rect, l.listRows.rows[0].rect);
    }

    void lineChartStyle()
    {
        WidgetTile tile = test::tileOf({ 2, 2 }, ChartKind::sparkline, TileState::value(test::revenueSeries()));
        auto l = layoutOf(tile);
        QCOMPARE(l.lineChart->sparkline.fill, true);
        QCOMPARE(l.lineChart->sparkline.fillOpacity, 0.45);
        QCOMPARE(l.lineChart->sparkline.tint, chartTint(tile.app));
        // Each part of the style replaces its default on its own. The last case leaves fill and
        // opacity unset and gives a colour that cannot be read: the app's tint and the filled area
        // come back.
        tile.widget.chartStyle = WidgetChartStyle { u"#00FF00"_s, false, 0.2 };
        l = layoutOf(tile);
        QCOMPARE(l.lineChart->sparkline.fill, false);
        QCOMPARE(l.lineChart->sparkline.fillOpacity, 0.2);
        QCOMPARE(l.lineChart->sparkline.tint, QColor(0, 255, 0));
        tile.widget.chartStyle = WidgetChartStyle { u"nope"_s, std::nullopt, std::nullopt };
        l = layoutOf(tile);
        QCOMPARE(l.lineChart->sparkline.tint, chartTint(tile.app));
        QCOMPARE(l.lineChart->sparkline.fill, true);
        tile.widget.chart = ChartKind::bars;
        l = layoutOf(tile);
        QCOMPARE(l.lineChart->kind, ChartKind::bars);
        // The points go to the part that matches the chart kind, so with bars the test has to read
        // them from there and not from the sparkline.
        QCOMPARE(l.lineChart->bars.values.size(), 30);
    }

    void animatesOnlyWhileSomethingMoves()
    {
        QVERIFY(layoutOf(test::tileOf({ 2, 2 }, ChartKind::bars, TileState::loading())).animates);
        QVERIFY(!layoutOf(test::tileOf({ 2, 2 }, ChartKind::bars, TileState::value(test::revenueSeries()))).animates);
        QVERIFY(!layoutOf(test::tileOf({ 2, 2 }, ChartKind::bars, TileState::failed(u"x"_s))).animates);
        // A running item pulses only while its row is shown.
        QList<MetricListItem> items = test::runItems(12, now);
        QVERIFY(layoutOf(test::tileOf({ 2, 2 }, ChartKind::none, TileState::value(test::listSeries(items)))).animates);
        for (MetricListItem& i : items)
            i.state = MetricListItemState::succeeded;
        // The one running item is now the last of twelve, below what a 2x2 tile shows. Its row is
        // not laid out, so nothing on the tile moves and no repaints are needed.
        items.back().state = MetricListItemState::running;
        QVERIFY(!layoutOf(test::tileOf({ 2, 2 }, ChartKind::none, TileState::value(test::listSeries(items)))).animates);
    }

    void shimmerStopsUnderReducedMotion()
    {
        const WidgetTile tile = test::tileOf({ 2, 2 }, ChartKind::bars, TileState::loading());
        // The two times have to fall at different points of the shimmer's course. If its period
        // changed so that they matched, the first check would fail although the shimmer still
        // moves.
        QVERIFY(render(tile, 0.3, false) != render(tile, 0.9, false));
        QCOMPARE(render(tile, 0.3, true), render(tile, 0.9, true));
    }

    // Fractional positions matter because a kept image has to be drawn for the same offset within
    // a device pixel. At scale 2, 10.3 falls on 20.6; an image made for a whole position would
    // show its edges and text shifted there.
    void keptImagesMatchDirectDrawing_data()
    {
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
        // One cache serves all the states in turn at the same place and size. An image handed out
        // for the wrong state would show up as differing pixels.
        TileImageCache cache;
        for (const NamedState& named : sheetStates()) {
            const WidgetTile tile = test::tileOf({ 2, 2 }, ChartKind::sparkline, named.make(ChartKind::sparkline));
            const QRectF frame(position, test::tileSize(tile.widget.size));
            // Motion is on at 0.4 seconds, so the moving parts have to match as well as the still
            // ones.
            const TileFrame f { 0.4, false, now, {} };
            const QSizeF canvas = frame.size() + QSizeF(20, 20);
            const QImage direct = renderImage(
                canvas, scale, [&](QPainter& p, const QRectF&) { WidgetTile::paint(p, tile.layout(frame, now), f); });
            const QImage kept
                = renderImage(canvas, scale, [&](QPainter& p, const QRectF&) { tile.paint(p, frame, f, cache); });
            int differing = 0;
            for (int y = 0; y < direct.height(); ++y)
                for (int x = 0; x < direct.width(); ++x) {
                    const QRgb a = direct.pixel(x, y), b = kept.pixel(x, y);
                    // Going through a stored image blends and rounds the colours one more time
                    // than drawing directly, so a difference of up to 2 in a channel is accepted.
                    // A single pixel beyond that fails the row.
                    if (std::abs(qAlpha(a) - qAlpha(b)) > 2 || std::abs(qRed(a) - qRed(b)) > 2
                        || std::abs(qGreen(a) - qGreen(b)) > 2 || std::abs(qBlue(a) - qBlue(b)) > 2)
                        ++differing;
                }
            QVERIFY2(differing == 0, qPrintable(named.name + u": "_s + QString::number(differing)));
        }
    }

    void keptImagesAreDrawnOnceForTheSameInputs()
    {
        // The cache keeps using the icons after it is made, and the icons are made from the clock.
        // This order of declaration destroys the cache first and the clock last.
        ManualClock clock;
        IconImages icons(clock);
        TileImageCache cache(&icons);
        WidgetTile tile = test::tileOf({ 2, 2 }, ChartKind::bars, TileState::value(test::revenueSeries()));
        const QRectF frame(10, 10, 226, 178);
        QImage image(500, 400, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        // The painter lives for one call, so painting has ended before the next call opens another
        // on the same image. The image is 250 × 200 points at ratio 2, enough for the frame.
        auto paint = [&](const WidgetTile& t, TileFrame f = TileFrame { 0, false, now, {} }, QTransform world = {}) {
            QPainter p(&image);
            p.setWorldTransform(world);
            t.paint(p, frame, f, cache);
        };
        // The seconds differ in each of the ten calls, but nothing on this tile moves, so time
        // alone must not cause another render.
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
        tile.isEditing = tile.isHovered = true;
        paint(tile);
        QCOMPARE(cache.renders(), 3);
        // Scaled drawing and a border on its way are drawn directly.
        paint(tile, TileFrame { 0, false, now, {} }, QTransform::fromScale(0.5, 0.5));
        paint(tile, TileFrame { 0, false, now, 0.5 });
        QCOMPARE(cache.renders(), 3);
        // The three inputs drawn so far each keep their image: the first series, the one with the
        // new delta and the one with the accent border. Direct drawing adds none.
        QCOMPARE(cache.count(), 3);

        // Ages move on: the image is drawn again when the first shown age changes, not before.
        tile = test::tileOf({ 3, 2 }, ChartKind::none, TileState::value(test::listSeries(test::runItems(3, now))));
        const int before = cache.renders();
        paint(tile, TileFrame { 0, true, now, {} }); // the first age reads "2m" until 3 minutes have passed
        // The first item is two minutes old at the fixed time. After 59 more seconds it is 2:59
        // old and still reads "2m"; at 60 it reaches three minutes, the text changes and a new
        // image is due.
        paint(tile, TileFrame { 0, true, now.addSecs(59), {} });
        QCOMPARE(cache.renders(), before + 1);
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
        // The three tiles take 1 + 2 + 3 = 6 columns. The 7 gaps are the left margin, one after
        // each tile, and the three inside the wider tiles. Each state gets a line of 84 + 10
        // points, and the last 10 are the margin around the lines. Another size in the list needs
        // a wider image.
        const QImage closeUp
            = renderImage({ 6 * test::cellWidth + 7 * test::cellSpacing, sheetStates().size() * rowHeight + 10 }, 3,
                [&](QPainter& p, const QRectF& r) {
                    p.fillRect(r, NotchTheme::panelMaterial(false));
                    for (qsizetype i = 0; i < sheetStates().size(); ++i) {
                        double x = test::cellSpacing;
                        for (const WidgetSize size : small) {
                            WidgetTile tile
                                = test::tileOf(size, ChartKind::sparkline, sheetStates()[i].make(ChartKind::sparkline));
                            tile.showsRange = true;
                            const QRectF frame(QPointF(x, 10 + double(i) * rowHeight), test::tileSize(size));
                            tile.paint(p, frame, TileFrame { 0.5, false, now, std::nullopt });
                            // Each tile starts one gap after the end of the one before it, so the
                            // widths may differ within a line.
                            x = frame.right() + test::cellSpacing;
                        }
                    }
                });
        test::saveArtifact(closeUp, u"tile-close-up"_s);

        for (const NamedState& state : sheetStates()) {
            for (const ChartKind chart : allChartKinds()) {
                const QImage image = contactSheet(state, chart);
                test::saveArtifact(image, u"tile-%1-%2"_s.arg(state.name, rawValue(chart)));
                // This proves no more than that something was drawn. Whether the sheet looks right
                // is left to the person who opens the saved image.
                QVERIFY(test::touchedInside(image, QRectF(QPointF(), image.deviceIndependentSize())) > 0);
            }
        }
    }
};

// The macro's main creates the application object first, which fonts and painting need, and then
// runs the slots. The moc file is included after it because the class with Q_OBJECT is defined in
// a source file and not in a header.
QTEST_MAIN(TestWidgetTile)
#include "tst_widget_tile.moc"
