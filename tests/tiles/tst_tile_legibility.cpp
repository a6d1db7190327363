/*
 * Lays out widget tiles for combinations of state, chart kind and size and asks one rule checker
 * whether their texts stay readable. Another test feeds the same checker layouts spoiled by hand,
 * so a checker that let everything pass would be noticed. Two more compare font sizes between
 * small and large tiles. These work on the geometry that layout() returns; the running mark and
 * the long-text sheets are rendered and judged by their pixels.
 */
#include "platform/symbols.h"
#include "tiles/painting.h"
#include "tiles/theme.h"
#include "tiles/tile/widget_tile.h"
#include "tiles/tile_rules.h"
#include "tiles/tile_samples.h"

#include "support/image_probe.h"

#include <QPainter>
#include <QtTest>

#include <cmath>
#include <numbers>

using namespace bl;
using namespace Qt::StringLiterals;

class TestTileLegibility : public QObject {
    Q_OBJECT

private slots:
    void everyTileKeepsTheLayoutRules_data()
    {
        QTest::addColumn<bool>("longTexts");
        QTest::newRow("sample texts") << false;
        QTest::newRow("long texts") << true;
    }
    void everyTileKeepsTheLayoutRules()
    {
        QFETCH(bool, longTexts);
        int checked = 0;
        QStringList failures;
        for (const test::NamedState& state : test::sheetStates())
            for (const ChartKind chart : allChartKinds())
                for (const WidgetSize size : test::tableSizes())
                    for (const bool stale : { false, true }) {
                        WidgetTile tile = test::tileOf(size, chart, state.make(chart));
                        tile.showsRange = size.cols >= 3;
                        // Only a value has a series to mark as stale. Other states skip that pass,
                        // which would repeat the layout just checked, so a value counts twice
                        // towards checked and the rest once.
                        if (auto* value = std::get_if<TileState::Value>(&tile.state.state))
                            value->series.stale = stale;
                        else if (stale)
                            continue;
                        if (longTexts)
                            test::withLongTexts(tile);
                        // The rectangle starts at (3, 7), not at the origin, so a layout that
                        // ignored the offset would give different positions.
                        const auto l = tile.layout(QRectF(QPointF(3, 7), test::tileSize(size)), test::sheetNow);
                        for (const QString& broken : test::brokenRules(l))
                            failures << u"%1 %2 %3%4: %5"_s.arg(state.name, rawValue(chart), test::sizeName(size),
                                stale ? u" stale"_s : QString(), broken);
                        ++checked;
                    }
        // Every state, kind and size, and the stale form of each value.
        QVERIFY(checked >= int(test::sheetStates().size() * allChartKinds().size() * test::tableSizes().size()));
        // Failures are gathered over all combinations and the first 20 printed, so one run shows
        // whether a rule breaks in one place or in many.
        QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 20).join(u'\n')));
    }

    void brokenLayoutsAreCaught()
    {
        // The checks themselves: a layout with text over text, over the edge, cut to a sliver and a
        // label over the ring is caught.
        auto l = test::tileOf({ 2, 2 }, ChartKind::none, TileState::value(test::revenueSeries()))
                     .layout(QRectF(0, 0, 206, 178), test::sheetNow);
        // The untouched layout has to pass first; only then is a message found below owed to the
        // one change made. Each case starts again from l, so the changes do not add up.
        QVERIFY(test::brokenRules(l).isEmpty());
        auto moved = l;
        moved.figure.figure.rect.moveTopLeft(moved.title.rect.topLeft());
        QVERIFY(test::brokenRules(moved).join(u' ').contains(u"overlaps"_s));
        moved = l;
        // The tile is 206 wide, so from 200 only 6 units remain for the figure before the right
        // edge.
        moved.figure.figure.rect.moveLeft(200);
        QVERIFY(test::brokenRules(moved).join(u' ').contains(u"leaves the tile"_s));
        moved = l;
        moved.title.text = u"M…"_s;
        moved.title.rect.setWidth(12);
        QVERIFY(test::brokenRules(moved).join(u' ').contains(u"cut to"_s));
        moved = l;
        moved.figure.figure.text = u"$12…"_s;
        QVERIFY(test::brokenRules(moved).join(u' ').contains(u"whole title"_s));

        auto strip = test::tileOf({ 2, 2 }, ChartKind::sparkline, TileState::value(test::revenueSeries()))
                         .layout(QRectF(0, 0, 206, 178), test::sheetNow);
        QVERIFY(test::brokenRules(strip).isEmpty());
        strip.figure.figure.rect.moveTop(strip.lineChart->rect.top());
        QVERIFY(test::brokenRules(strip).join(u' ').contains(u"overlaps the chart"_s));

        auto gauge = test::tileOf({ 3, 1 }, ChartKind::gauge, TileState::value(test::ratioSeries()))
                         .layout(QRectF(0, 0, 314, 84), test::sheetNow);
        QVERIFY(test::brokenRules(gauge).isEmpty());
        gauge.gauge.label.rect.translate(0, -8);
        QVERIFY(test::brokenRules(gauge).join(u' ').contains(u"ring"_s));
    }

    void aTallerTileNeverShowsASmallerFigure()
    {
        // The change gives way before the figure shrinks below what the same widget shows at 1x1.
        for (const ChartKind chart : { ChartKind::none, ChartKind::sparkline, ChartKind::bars }) {
            const TileState value = TileState::value(test::revenueSeries());
            const auto small = test::tileOf({ 1, 1 }, chart, value).layout(QRectF(0, 0, 98, 84), test::sheetNow);
            const auto tall = test::tileOf({ 1, 2 }, chart, value).layout(QRectF(0, 0, 98, 178), test::sheetNow);
            QCOMPARE(tall.block, WidgetTile::Block::figure);
            QVERIFY(tall.figure.figure.font.pixelSize() >= small.figure.figure.font.pixelSize());
            // A figure could keep its font size by being cut instead, so an ellipsis is ruled out
            // as well.
            QVERIFY(!tall.figure.figure.text.endsWith(u'…'));
        }
    }

    void gaugeLabelKeepsItsSizeWhereItFits()
    {
        // A deep ring keeps the label's size; the flat one-row ring shrinks it, not below half.
        const auto tall = test::tileOf({ 2, 2 }, ChartKind::gauge, TileState::value(test::ratioSeries()))
                              .layout(QRectF(0, 0, 206, 178), test::sheetNow);
        // 0.78 × 25 = 19.5, which rounds to 20 pixels.
        QCOMPARE(tall.gauge.label.font.pixelSize(), qRound(0.78 * 25));
        const auto flat = test::tileOf({ 3, 1 }, ChartKind::gauge, TileState::value(test::ratioSeries()))
                              .layout(QRectF(0, 0, 314, 84), test::sheetNow);
        QVERIFY(flat.gauge.label.font.pixelSize() < qRound(0.78 * 21));
        // 0.78 × 21 = 16.38 gives a full size of 16 and a lower limit of 8.19, rounded up to 9, so
        // 9 to 15 pixels pass.
        QVERIFY(flat.gauge.label.font.pixelSize() >= qCeil(0.78 * 21 * 0.5));
        QCOMPARE(flat.gauge.label.text, u"64.0%"_s);
    }

    void runningMarkIsADottedRing()
    {
        const SymbolMark mark = StateDot { MetricListItemState::running, 11 }.mark(0, 10);
        QCOMPARE(mark.colour, NotchTheme::warning());
        QVERIFY(mark.pulses);
        const QImage image = renderImage(QSizeF(20, 20), 4, [&](QPainter& p, const QRectF&) { mark.paint(p); });
        const QPointF centre = mark.rect.center();
        // Hollow in the middle.
        QCOMPARE(qAlpha(test::pixelAt(image, centre)), 0);
        // Around the ring, dots and gaps take turns, in the warning colour.
        const double radius = Symbols::boxSize(11) * 20 / 24 / 2 - 1.2;
        int turns = 0;
        bool wasOn = false;
        // Runs to 360 so that the last sample falls on the first again and a change across the
        // starting point is counted.
        for (int step = 0; step <= 360; ++step) {
            const double angle = step * std::numbers::pi / 180;
            const QRgb pixel = test::pixelAt(image, centre + QPointF(std::cos(angle), std::sin(angle)) * radius);
            const bool on = qAlpha(pixel) > 128;
            // QColor gives a hue of -1 for a grey, which the first comparison leaves out of the
            // check.
            if (on && QColor::fromRgba(pixel).hueF() > 0
                && std::abs(QColor::fromRgba(pixel).hueF() - NotchTheme::warning().hueF()) > 0.05)
                QFAIL("a dot is not in the warning colour");
            // The first sample has no neighbour to differ from, and wasOn starts out false
            // whatever is there.
            if (step > 0 && on != wasOn)
                ++turns;
            wasOn = on;
        }
        // A dot brings two changes, one on and one off, so 16 turns mean at least 8 dots.
        QVERIFY2(turns >= 16, qPrintable(QString::number(turns)));
        // The pulse fades it, but not away.
        QVERIFY(StateDot::pulseOpacity(0.5) >= 0.35 && StateDot::pulseOpacity(0) == 1);
    }

    // Saves a sheet for each state and four chart kinds to be looked at; the check only asks that
    // something was drawn. The rules themselves are applied to long texts in
    // everyTileKeepsTheLayoutRules.
    void longTextSheets()
    {
        for (const test::NamedState& state : test::sheetStates())
            for (const ChartKind chart :
                { ChartKind::sparkline, ChartKind::gauge, ChartKind::split, ChartKind::ranked }) {
                const QImage image = test::contactSheet(state, chart, test::withLongTexts);
                test::saveArtifact(image, u"tile-long-%1-%2"_s.arg(state.name, rawValue(chart)));
                QVERIFY(test::touchedInside(image, QRectF(QPointF(), image.deviceIndependentSize())) > 0);
            }
    }
};

QTEST_MAIN(TestTileLegibility)
#include "tst_tile_legibility.moc"
