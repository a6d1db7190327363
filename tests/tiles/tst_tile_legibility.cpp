#include "platform/symbols.h"
#include "tiles/painting.h"
#include "tiles/theme.h"
#include "tiles/tile/widget_tile.h"
#include "tiles/tile_samples.h"

#include "support/image_probe.h"

#include <QLineF>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <numbers>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Every text a laid-out tile draws, with what it is.
struct PlacedText {
    QString what;
    QString text;
    QRectF rect;

    bool isCut() const { return text.endsWith(u'…'); }
};

void addRun(QList<PlacedText>& out, const QString& what, const TextRun& run)
{
    if (!run.isEmpty())
        out.append({ what, run.text, run.rect });
}

QList<PlacedText> textsOf(const WidgetTile::Layout& l)
{
    QList<PlacedText> out;
    addRun(out, u"connection label"_s, l.connectionLabel);
    addRun(out, u"title"_s, l.title);
    addRun(out, u"title suffix"_s, l.titleSuffix);
    switch (l.block) {
    case WidgetTile::Block::figure:
        addRun(out, u"figure"_s, l.figure.figure);
        addRun(out, u"change"_s, l.figure.change);
        break;
    case WidgetTile::Block::message:
        addRun(out, u"message"_s, l.message.text);
        break;
    case WidgetTile::Block::gauge:
        addRun(out, u"gauge label"_s, l.gauge.label);
        break;
    case WidgetTile::Block::listChart: {
        const auto& chart = l.listChart;
        if (chart.kind == ChartKind::pie) {
            addRun(out, u"pie label"_s, chart.pieLabel);
        } else if (chart.kind == ChartKind::split) {
            for (const auto& line : chart.legend.layout(chart.legendRect).lines) {
                if (!line.labelText.isEmpty())
                    out.append({ u"legend label"_s, line.labelText, line.label });
                if (!line.detailText.isEmpty())
                    out.append({ u"legend detail"_s, line.detailText, line.detail });
            }
        } else {
            for (const auto& line : chart.ranked.layout(chart.rankedRect).lines) {
                if (!line.labelText.isEmpty())
                    out.append({ u"ranked label"_s, line.labelText, line.label });
                if (!line.detailText.isEmpty())
                    out.append({ u"ranked detail"_s, line.detailText, line.detail });
            }
        }
        break;
    }
    case WidgetTile::Block::listRows:
        addRun(out, u"empty list"_s, l.listRows.empty);
        for (const auto& row : l.listRows.rows) {
            addRun(out, u"row label"_s, row.label);
            addRun(out, u"row detail"_s, row.detail);
            addRun(out, u"row amount"_s, row.amount);
            addRun(out, u"row age"_s, row.age);
        }
        break;
    case WidgetTile::Block::nothing:
    case WidgetTile::Block::skeleton:
        break;
    }
    return out;
}

bool inside(const QRectF& outer, const QRectF& inner, double slack = 0.5)
{
    return inner.left() >= outer.left() - slack && inner.top() >= outer.top() - slack
        && inner.right() <= outer.right() + slack && inner.bottom() <= outer.bottom() + slack;
}

bool overlap(const QRectF& a, const QRectF& b, double slack = 0.5)
{
    return a.adjusted(slack, slack, -slack, -slack).intersects(b.adjusted(slack, slack, -slack, -slack));
}

// Within the inner edge of the half ring: every corner of the box no farther from the ring's centre
// than the ring's inner radius.
bool insideOpening(const WidgetTile::GaugeBlock& gauge, const QRectF& box)
{
    const GaugeArc::Layout ring = gauge.arc.layout(gauge.rect);
    const double inner = ring.radius - gauge.arc.lineWidth / 2;
    for (const QPointF corner : { box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight() })
        if (QLineF(ring.centre, corner).length() > inner + 0.01)
            return false;
    return true;
}

// The layout rules every tile keeps; empty when it keeps them, else what it breaks.
QStringList brokenRules(const WidgetTile::Layout& l)
{
    QStringList broken;
    const QList<PlacedText> texts = textsOf(l);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const PlacedText& t = texts[i];
        const QString named = u"%1 \"%2\""_s.arg(t.what, t.text);
        if (!inside(l.tile, t.rect))
            broken << named + u" leaves the tile"_s;
        if (t.isCut() && t.rect.width() < TextFit::readableWidth - 0.5)
            broken << named + u" is cut to %1 px"_s.arg(t.rect.width());
        for (qsizetype j = i + 1; j < texts.size(); ++j)
            if (overlap(t.rect, texts[j].rect))
                broken << named + u" overlaps %1 \"%2\""_s.arg(texts[j].what, texts[j].text);
        if (t.what == u"change"_s && t.isCut())
            broken << u"the change is cut: "_s + t.text;
    }
    if (l.block == WidgetTile::Block::figure && l.figure.figure.text.endsWith(u'…') && !l.title.isEmpty()
        && !l.title.text.endsWith(u'…'))
        broken << u"the figure is cut beside a whole title"_s;
    if (l.block == WidgetTile::Block::gauge && !insideOpening(l.gauge, l.gauge.label.rect))
        broken << u"the gauge label reaches over the ring"_s;
    if (l.block == WidgetTile::Block::listChart && l.listChart.kind == ChartKind::ranked) {
        for (const auto& line : l.listChart.ranked.layout(l.listChart.rankedRect).lines)
            if (!inside(l.listChart.rect, line.bar.united(line.label)))
                broken << u"a ranked row is not whole: "_s + line.labelText;
    }
    if (l.block == WidgetTile::Block::listChart && l.listChart.kind == ChartKind::split) {
        for (const auto& line : l.listChart.legend.layout(l.listChart.legendRect).lines)
            if (!inside(l.listChart.rect, line.label.united(line.dot)))
                broken << u"a legend line is not whole: "_s + line.labelText;
    }
    return broken;
}

// Long titles, names, labels, details, figures and amounts.
void withLongTexts(WidgetTile& tile)
{
    tile.widget.title = u"Monthly recurring revenue across every storefront"_s;
    tile.connectionName = u"Acme Incorporated International Holdings"_s;
    if (auto* failed = std::get_if<TileState::Failed>(&tile.state.state))
        failed->reason = u"The server answered 503 Service Unavailable three times in a row"_s;
    if (auto* setup = std::get_if<TileState::NeedsSetup>(&tile.state.state))
        setup->text = u"Connect a Stripe account with read access to subscriptions"_s;
    if (auto* value = std::get_if<TileState::Value>(&tile.state.state)) {
        MetricSeries& s = value->series;
        s.value = s.unit == MetricUnit::ratio ? 0.987654 : 98765432109.87;
        if (s.delta)
            s.delta->percent = -1234.5;
        tile.widget.format = WidgetFormat { s.unit, false, 2, std::nullopt, std::nullopt };
        if (s.items)
            for (MetricListItem& item : *s.items) {
                item.label = u"Nightly deploy of the payments service to production "_s + item.label;
                item.detail
                    = u"refs/heads/main · build, test and publish $"_s + QString::number(item.id.size() * 1234567);
                if (item.amount)
                    item.amount = *item.amount * 100000 + 0.99;
            }
    }
}

} // namespace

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
                        if (auto* value = std::get_if<TileState::Value>(&tile.state.state))
                            value->series.stale = stale;
                        else if (stale)
                            continue;
                        if (longTexts)
                            withLongTexts(tile);
                        const auto l = tile.layout(QRectF(QPointF(3, 7), test::tileSize(size)), test::sheetNow);
                        for (const QString& broken : brokenRules(l))
                            failures << u"%1 %2 %3%4: %5"_s.arg(state.name, rawValue(chart), test::sizeName(size),
                                stale ? u" stale"_s : QString(), broken);
                        ++checked;
                    }
        // Every state, kind and size, and the stale form of each value.
        QVERIFY(checked >= int(test::sheetStates().size() * allChartKinds().size() * test::tableSizes().size()));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 20).join(u'\n')));
    }

    void brokenLayoutsAreCaught()
    {
        // The checks themselves: a layout with text over text, over the edge, cut to a sliver and a
        // label over the ring is caught.
        auto l = test::tileOf({ 2, 2 }, ChartKind::none, TileState::value(test::revenueSeries()))
                     .layout(QRectF(0, 0, 206, 178), test::sheetNow);
        QVERIFY(brokenRules(l).isEmpty());
        auto moved = l;
        moved.figure.figure.rect.moveTopLeft(moved.title.rect.topLeft());
        QVERIFY(brokenRules(moved).join(u' ').contains(u"overlaps"_s));
        moved = l;
        moved.figure.figure.rect.moveLeft(200);
        QVERIFY(brokenRules(moved).join(u' ').contains(u"leaves the tile"_s));
        moved = l;
        moved.title.text = u"M…"_s;
        moved.title.rect.setWidth(12);
        QVERIFY(brokenRules(moved).join(u' ').contains(u"cut to"_s));
        moved = l;
        moved.figure.figure.text = u"$12…"_s;
        QVERIFY(brokenRules(moved).join(u' ').contains(u"whole title"_s));

        auto gauge = test::tileOf({ 3, 1 }, ChartKind::gauge, TileState::value(test::ratioSeries()))
                         .layout(QRectF(0, 0, 314, 84), test::sheetNow);
        QVERIFY(brokenRules(gauge).isEmpty());
        gauge.gauge.label.rect.translate(0, -8);
        QVERIFY(brokenRules(gauge).join(u' ').contains(u"ring"_s));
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
            QVERIFY(!tall.figure.figure.text.endsWith(u'…'));
        }
    }

    void gaugeLabelKeepsItsSizeWhereItFits()
    {
        // A deep ring keeps the label's size; the flat one-row ring shrinks it, not below half.
        const auto tall = test::tileOf({ 2, 2 }, ChartKind::gauge, TileState::value(test::ratioSeries()))
                              .layout(QRectF(0, 0, 206, 178), test::sheetNow);
        QCOMPARE(tall.gauge.label.font.pixelSize(), qRound(0.78 * 25));
        const auto flat = test::tileOf({ 3, 1 }, ChartKind::gauge, TileState::value(test::ratioSeries()))
                              .layout(QRectF(0, 0, 314, 84), test::sheetNow);
        QVERIFY(flat.gauge.label.font.pixelSize() < qRound(0.78 * 21));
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
        for (int step = 0; step <= 360; ++step) {
            const double angle = step * std::numbers::pi / 180;
            const QRgb pixel = test::pixelAt(image, centre + QPointF(std::cos(angle), std::sin(angle)) * radius);
            const bool on = qAlpha(pixel) > 128;
            if (on && QColor::fromRgba(pixel).hueF() > 0
                && std::abs(QColor::fromRgba(pixel).hueF() - NotchTheme::warning().hueF()) > 0.05)
                QFAIL("a dot is not in the warning colour");
            if (step > 0 && on != wasOn)
                ++turns;
            wasOn = on;
        }
        QVERIFY2(turns >= 16, qPrintable(QString::number(turns)));
        // The pulse fades it, but not away.
        QVERIFY(StateDot::pulseOpacity(0.5) >= 0.35 && StateDot::pulseOpacity(0) == 1);
    }

    void longTextSheets()
    {
        for (const test::NamedState& state : test::sheetStates())
            for (const ChartKind chart :
                { ChartKind::sparkline, ChartKind::gauge, ChartKind::split, ChartKind::ranked }) {
                const QImage image = test::contactSheet(state, chart, withLongTexts);
                test::saveArtifact(image, u"tile-long-%1-%2"_s.arg(state.name, rawValue(chart)));
                QVERIFY(test::touchedInside(image, QRectF(QPointF(), image.deviceIndependentSize())) > 0);
            }
    }
};

QTEST_MAIN(TestTileLegibility)
#include "tst_tile_legibility.moc"
