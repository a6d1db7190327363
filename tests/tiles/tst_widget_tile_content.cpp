/*
 * Builds sample widget tiles from fixtures, lays them out and checks the resulting geometry,
 * texts, colours and fonts. Most slots go through layoutOf, which turns a tile into a layout
 * struct, so they compare numbers and not pixels; the list test also renders an image to probe the
 * space below the rows. Slots ending in _data fill a table, and Qt Test then runs the slot of the
 * same name once per table row. The slots share no state, so their order does not matter. Ages
 * rest on the fixed test::now, not on the system clock.
 */
#include "core/logic/metric_formatter.h"
#include "tiles/theme.h"
#include "tiles/tile/widget_tile.h"
#include "tiles/tile_fixture.h"
#include "tiles/tile_samples.h"

#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

using test::layoutOf;
using test::maxAlpha;
using test::near;
using test::now;
using test::render;
using test::withDelta;

namespace {

// The time is the same for each item, so an age in an expected text depends on test::now alone:
// listRows expects "1h" from it. Amount, state, status and detail stay unset, and tests add just
// what they examine.
MetricListItem item(const QString& id, const QString& label)
{
    MetricListItem i;
    i.id = id;
    i.t = u"2025-02-01T11:00:00Z"_s;
    i.label = label;
    return i;
}

} // namespace

// What a tile shows: the figure line, the gauge, breakdown charts, list rows and the line chart.
class TestWidgetTileContent : public QObject {
    Q_OBJECT

private slots:
    void figureLine()
    {
        // Lays out a whole tile and hands back just the change text beside the figure. The
        // optional goes into withDelta, so nullopt stands for a series without a change.
        auto change = [](WidgetSize size, std::optional<double> percent) {
            return layoutOf(test::tileOf(size, ChartKind::none, TileState::value(withDelta(percent)))).figure.change;
        };
        // Zero counts as a gain: it gets a plus sign and the positive colour.
        QCOMPARE(change({ 2, 2 }, 0.0).text, u"+0.0%"_s);
        QCOMPARE(change({ 2, 2 }, 0.0).colour, NotchTheme::positive());
        // The expected minus is the typographic sign U+2212, not the ASCII hyphen, so an edit to
        // this literal must keep that character. −4.04 is shown with one decimal, as −4.0%.
        QCOMPARE(change({ 2, 2 }, -4.04).text, u"−4.0%"_s);
        QCOMPARE(change({ 2, 2 }, -4.04).colour, NotchTheme::negative());
        QCOMPARE(change({ 2, 2 }, 3.0).font.pixelSize(), 10);
        // Two separate reasons for an empty change: the series has none, or the tile is 1x1, which
        // drops it even though 12.0 is given.
        QVERIFY(change({ 2, 2 }, std::nullopt).isEmpty());
        QVERIFY(change({ 1, 1 }, 12.0).isEmpty());

        // On one baseline, 6 apart, the figure at the value font size when it fits.
        const auto l = layoutOf(test::tileOf({ 3, 2 }, ChartKind::none, TileState::value(withDelta(5))));
        QCOMPARE(l.figure.figure.text, u"$12.3k"_s);
        QCOMPARE(l.figure.figure.font.pixelSize(), 31); // 30.5, rounded to whole pixels
        QCOMPARE(l.figure.change.baseline, l.figure.figure.baseline);
        QCOMPARE(l.figure.change.rect.left(), l.figure.figure.rect.right() + 6);

        // A long figure shrinks to 60 % before it is cut.
        WidgetTile tile = test::tileOf({ 1, 2 }, ChartKind::none, TileState::value(withDelta(std::nullopt)));
        // The new format makes the figure text too wide for a narrow 1x2 tile, so the font has to
        // give way. The lower bound of 12 is 60 % of 20, and staying under 20 proves that
        // shrinking took place.
        tile.widget.format = WidgetFormat { MetricUnit::count, false, 2, std::nullopt, std::nullopt };
        auto shrunk = layoutOf(tile).figure.figure;
        QVERIFY(shrunk.font.pixelSize() >= 12 && shrunk.font.pixelSize() < 20);
        // The 1e-9 absorbs floating-point error when the text fills the content width exactly.
        QVERIFY(shrunk.rect.width() <= layoutOf(tile).content.width() + 1e-9);
        // With the suffix the text is too wide even at the smallest font. The size then stops at
        // 12 and the text is cut with an ellipsis instead of shrinking further.
        tile.widget.format->suffix = u" customers and counting"_s;
        shrunk = layoutOf(tile).figure.figure;
        QCOMPARE(shrunk.font.pixelSize(), 12);
        QVERIFY(shrunk.text.endsWith(u'…'));
    }

    void gauge()
    {
        MetricSeries series = test::ratioSeries();
        // A ratio above 1 is chosen on purpose: 1.4 must reach both the arc and the label
        // unchanged, giving 140.0%.
        series.value = 1.4;
        WidgetTile tile = test::tileOf({ 2, 2 }, ChartKind::gauge, TileState::value(series));
        QVERIFY(tile.showsGauge());
        auto l = layoutOf(tile);
        QCOMPARE(l.gauge.arc.fraction, 1.4); // the gauge clamps, not the tile
        QCOMPARE(l.gauge.arc.tint, chartTint(tile.app));
        QCOMPARE(l.gauge.label.text, u"140.0%"_s);
        QCOMPARE(l.gauge.label.font.weight(), QFont::DemiBold);
        // An upper bound, not an exact size, since the label may shrink to fit: 0.78 * 25 is 19.5,
        // which qRound takes to 20 pixels.
        QVERIFY(l.gauge.label.font.pixelSize() <= qRound(0.78 * 25));
        QVERIFY(!l.lineChart);

        // An item list that is present but empty is enough to turn the gauge off, although the
        // ratio value is still there. The revenue series below is refused as well, so the chart
        // kind alone does not decide.
        series.items = QList<MetricListItem> {};
        QVERIFY(!test::tileOf({ 2, 2 }, ChartKind::gauge, TileState::value(series)).showsGauge());
        QVERIFY(!test::tileOf({ 2, 2 }, ChartKind::gauge, TileState::value(test::revenueSeries())).showsGauge());
        // Not shown as a gauge, the gauge kind draws no chart beneath the figure either.
        l = layoutOf(test::tileOf({ 2, 2 }, ChartKind::gauge, TileState::value(test::revenueSeries())));
        QCOMPARE(l.block, WidgetTile::Block::figure);
        QVERIFY(!l.lineChart);
    }

    // Expected shares are raw magnitudes, not fractions of a total; rankedShares covers the
    // scaling.
    void sliceShares_data()
    {
        QTest::addColumn<QList<MetricListItem>>("items");
        QTest::addColumn<QList<double>>("shares");
        // The detail text doubles as id and label, so each item in a row is distinct without more
        // arguments.
        auto withDetail = [](const QString& detail) {
            MetricListItem i = item(detail, detail);
            i.detail = detail;
            return i;
        };
        // Has both an amount and a numeric detail, so the first row shows which one wins: the
        // share is 2500, not 999. The item next to it has no amount and falls back to its detail,
        // where the thousands comma is dropped and the currency ignored: 1234.5.
        MetricListItem refund = item(u"r"_s, u"Refund"_s);
        refund.amount = -2500;
        refund.detail = u"999"_s;
        QTest::newRow("amounts win, as magnitudes")
            << QList { refund, withDetail(u"1,234.50 EUR"_s) } << QList<double> { 2500, 1234.5 };
        // The first detail uses the minus sign U+2212 and the second an ASCII hyphen; both must be
        // recognised. The word after the 7 is skipped.
        QTest::newRow("signs drop") << QList { withDetail(u"−3"_s), withDetail(u"-7 runs"_s) }
                                    << QList<double> { 3, 7 };
        // An unreadable detail counts as 0 as long as another item yields a number, so it gets no
        // slice while the 4 keeps its own.
        QTest::newRow("two full stops are no number")
            << QList { withDetail(u"1.2.3"_s), withDetail(u"4"_s) } << QList<double> { 0, 4 };
        // When no item yields a number, each gets 1, which makes equal slices instead of an empty
        // pie.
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

    void breakdownCharts_data()
    {
        // The tile's height in grid rows; its width stays at two columns. The other two columns
        // are the row limits expected for the legend and the ranked list at that height.
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("legendRows");
        QTest::addColumn<int>("rankedRows");
        // One row holds one ranked row whole, label and bar: the second is left out.
        QTest::newRow("1 row") << 1 << 0 << 1;
        // The legend limit rises by 4 with each further grid row from here (3, 7, 11) and the
        // ranked limit by 3 (3, 6, 9), because a ranked row holds a bar as well as a label and is
        // taller.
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
        // maxRows is a limit for drawing and does not shorten the data: legend.rows has all 5
        // entries even for the one-row tile, whose limit is 0.
        QCOMPARE(l.listChart.legend.maxRows, legendRows);
        QCOMPARE(l.listChart.legend.fontSize, 11.0);
        QCOMPARE(l.listChart.legend.rows.size(), 5);
        // The colour index follows the item's position, which ties a legend entry to its part of
        // the chart.
        QCOMPARE(l.listChart.legend.rows[2].colourIndex, 2);
        QCOMPARE(l.listChart.legend.rows[2].label, u"Starter"_s);
        QCOMPARE(l.listChart.legendRect.top(), l.listChart.splitRect.bottom() + 7);
        l = layoutOf(test::tileOf({ 2, rows }, ChartKind::ranked, list));
        QCOMPARE(l.listChart.ranked.maxRows, rankedRows);
        l = layoutOf(test::tileOf({ 2, rows }, ChartKind::pie, list));
        QCOMPARE(l.listChart.pie.thickness, 0.18);
        QCOMPARE(l.listChart.pieRect.top(), l.blockRect.top());
        // The pie's label gives the number of items, the same 5 as in the legend.
        QCOMPARE(l.listChart.pieLabel.text, u"5"_s);
    }

    void rankedShares()
    {
        auto ranked = [](QList<MetricListItem> items, WidgetSize size = { 2, 2 }) {
            return layoutOf(test::tileOf(size, ChartKind::ranked, TileState::value(test::listSeries(items))))
                .listChart.ranked;
        };
        // The id serves as label too. Amounts below 1 are allowed here, which the case with a
        // total of 0.6 needs.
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

    void visibleRowCount_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("oneByOne");
        QTest::addColumn<int>("count");
        // A row is 14.3 high with a gap of 4, or 11.7 with a gap of 2 on a 1x1 tile. The last row
        // needs no gap, so n rows take n * 18.3 − 4: three take 50.9 and four take 69.2, hence 3
        // for a height of 60.
        QTest::newRow("60 high") << 60.0 << false << 3;
        QTest::newRow("10 high") << 10.0 << false << 1;
        QTest::newRow("one row exactly") << 14.3 << false << 1;
        // Two rows take exactly 2 * 18.3 − 4 = 32.6. This and the row before it are the edge cases
        // where a rounding error in the division would lose a row.
        QTest::newRow("two rows exactly") << 32.6 << false << 2;
        QTest::newRow("1x1, 30 high") << 30.0 << true << 2;
        // The count never drops below 1 in these rows, even for no height or a negative one, so a
        // list with items still shows its first.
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
        // Each tile size is paired with a single item, a few, and 40, which is meant to overflow.
        // Size and item count both go into the row name, so a failure points at one combination.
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
        // Ties the layout to the static function tested above: both must get the same answer from
        // the same height.
        QCOMPARE(l.listRows.fitting, WidgetTile::visibleRowCount(area.height(), small));
        QCOMPARE(l.listRows.rows.size(), std::min(items, l.listRows.fitting));
        // Distance from one row's top to the next, gap included: 14.3 + 4, or 11.7 + 2 on a 1x1
        // tile. These repeat the sizes behind visibleRowCount and must change together with them.
        const double pitch = small ? 13.7 : 18.3;
        const double gap = small ? 2 : 4;
        for (qsizetype i = 0; i < l.listRows.rows.size(); ++i)
            QVERIFY(near(l.listRows.rows[i].rect.top(), area.top() + double(i) * pitch, 1e-9));
        // One row is laid out even where the area is lower than a row, and it may then stick out.
        // The bottom edge is therefore checked just where at least one row really fits.
        if (l.listRows.fitting > 1 || area.height() >= pitch - gap)
            QVERIFY(l.listRows.rows.back().rect.bottom() <= area.bottom() + 1e-9);

        // Below the last row the list area stays empty.
        const QImage image = render(tile);
        // Starts one unit below the last row, so that soft edges of its text are not counted.
        const QRectF below(area.left(), l.listRows.rows.back().rect.bottom() + 1, area.width(),
            area.bottom() - l.listRows.rows.back().rect.bottom() - 1);
        // The limit is 30 and not 0, which leaves room for a faint tile background while a stray
        // row of text would exceed it.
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
        // Negative amount, its own currency, no state and a time that cannot be parsed: this one
        // item covers the missing dot, the missing age and the negative colour.
        refunded.amount = -2500;
        refunded.currency = u"EUR"_s;
        refunded.status = u"partially refunded"_s;
        refunded.t = u"yesterday"_s;
        MetricListItem running = item(u"b"_s, u"Build 12"_s);
        running.state = MetricListItemState::running;
        running.detail = u"main"_s;
        const QList<MetricListItem> items { paid, refunded, running };

        // Lays out the three items and returns their rows. Changing the first label detaches the
        // series' list from the shared const one, so later calls start from the unchanged items.
        auto rowsOf = [&](WidgetSize size, bool stale = false, const QString& firstLabel = {}) {
            MetricSeries series = test::listSeries(items);
            if (!firstLabel.isEmpty())
                (*series.items)[0].label = firstLabel;
            series.stale = stale;
            return layoutOf(test::tileOf(size, ChartKind::none, TileState::value(series))).listRows.rows;
        };
        auto rows = rowsOf({ 3, 2 });
        QCOMPARE(rows.size(), 3);
        // first and second refer into rows, so they must not be used once rows is assigned again
        // further down.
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
        // The 30 units at the right edge are kept for the age. The second row has no age, and its
        // amount moves out to the edge.
        QCOMPARE(first.amount.rect.right(), first.rect.right() - 30);
        QCOMPARE(first.label.baseline, first.amount.baseline);
        // The tooltip ends with the status text, whereas the accessible label starts with a word
        // for the state and leaves the status out.
        QCOMPARE(first.tooltip, u"Invoice 1042 · acme.io · paid"_s);
        QCOMPARE(first.accessibleLabel, u"Passed, Invoice 1042, acme.io"_s);

        const auto& second = rows[1];
        QVERIFY(!second.dot);
        QCOMPARE(second.label.rect.left(), second.rect.left());
        // Amounts are in hundredths: −2500 is formatted as −25 with two decimals. The formatter
        // builds the expected text, so the test does not repeat its sign and spacing rules.
        QCOMPARE(second.amount.text, MetricFormatter::currencyText(u"EUR"_s, -25, false, 2));
        QVERIFY(second.amount.text.startsWith(u"€"_s));
        QCOMPARE(second.amount.colour, NotchTheme::negative());
        QVERIFY(second.age.isEmpty()); // its time does not parse
        QCOMPARE(second.amount.rect.right(), second.rect.right());

        QCOMPARE(rows[2].dot->name, u"circle.dotted"_s);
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
        // With a label of one letter there is room again, and the amount comes back at the small
        // font size.
        QCOMPARE(rowsOf({ 1, 1 }, false, u"A"_s)[0].amount.font.pixelSize(), 9);
        QCOMPARE(rows[0].dot->pointSize, 9.0);
        QVERIFY(rows[0].age.isEmpty());

        // A status with "Refund" (another case) is not a refund.
        MetricListItem other = paid;
        // The amount is copied from paid and is positive, so its sign cannot cause the negative
        // colour and the check rests on the status text.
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
        tile.widget.chartStyle = WidgetChartStyle { u"#00FF00"_s, false, 0.2 };
        l = layoutOf(tile);
        QCOMPARE(l.lineChart->sparkline.fill, false);
        QCOMPARE(l.lineChart->sparkline.fillOpacity, 0.2);
        QCOMPARE(l.lineChart->sparkline.tint, QColor(0, 255, 0));
        // A colour that cannot be parsed and unset options fall back one by one to the app's tint
        // and a filled line.
        tile.widget.chartStyle = WidgetChartStyle { u"nope"_s, std::nullopt, std::nullopt };
        l = layoutOf(tile);
        QCOMPARE(l.lineChart->sparkline.tint, chartTint(tile.app));
        QCOMPARE(l.lineChart->sparkline.fill, true);
        // Just the chart kind changes; the layout then fills bars instead of the sparkline, from
        // the same 30 values.
        tile.widget.chart = ChartKind::bars;
        l = layoutOf(tile);
        QCOMPARE(l.lineChart->kind, ChartKind::bars);
        QCOMPARE(l.lineChart->bars.values.size(), 30);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// file has to be included below it.
QTEST_MAIN(TestWidgetTileContent)
#include "tst_widget_tile_content.moc"
