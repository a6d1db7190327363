/*
 * Checks a finished tile layout against the layout rules and stretches a tile's texts to put those
 * rules under strain. textsOf() flattens the layout into a list of named texts with their rects,
 * and brokenRules() compares each one with the tile, the other texts and the chart. Rules for one
 * kind of block follow after that loop. Nothing is painted: the checks work on rects and strings
 * alone, and withLongTexts() has to change the tile before its layout is made.
 */
#include "tiles/tile_rules.h"

#include "tiles/text_run.h"

#include <QLineF>

using namespace Qt::StringLiterals;

namespace bl::test {

namespace {

    // Every text a laid-out tile draws, with what it is.
    struct PlacedText {
        QString what;
        QString text;
        QRectF rect;

        // A text counts as cut when it ends in the ellipsis character, so a sample text that ends
        // in one by itself would be taken for a cut one.
        bool isCut() const { return text.endsWith(u'…'); }
    };

    void addRun(QList<PlacedText>& out, const QString& what, const TextRun& run)
    {
        // Empty runs are left out, so their rects cannot cause a false overlap or a text outside
        // the tile.
        if (!run.isEmpty())
            out.append({ what, run.text, run.rect });
    }

    QList<PlacedText> textsOf(const WidgetTile::Layout& l)
    {
        QList<PlacedText> out;
        addRun(out, u"connection label"_s, l.connectionLabel);
        addRun(out, u"title"_s, l.title);
        addRun(out, u"title suffix"_s, l.titleSuffix);
        // Only the block the tile shows is read. The label and titles above are collected for
        // every block, also for a skeleton or an empty tile.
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
                // The legend keeps no placed lines of its own, so they are laid out again here
                // from the same rect.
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

    // The slack of half a pixel allows for rounding: with an outer right edge at 206, an inner one
    // at 206.4 passes and 206.6 does not.
    bool inside(const QRectF& outer, const QRectF& inner, double slack = 0.5)
    {
        return inner.left() >= outer.left() - slack && inner.top() >= outer.top() - slack
            && inner.right() <= outer.right() + slack && inner.bottom() <= outer.bottom() + slack;
    }

    // Both rects shrink by the slack on each side, so they must share more than about one pixel
    // both ways to count. With one ending at 20.8 and the next starting at 20, the edges become
    // 20.3 and 20.5 and do not meet.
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
        // A circle is convex, so when the four corners are within it the whole box is. The 0.01
        // absorbs floating point error in the length.
        for (const QPointF corner : { box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight() })
            if (QLineF(ring.centre, corner).length() > inner + 0.01)
                return false;
        return true;
    }

} // namespace

// The layout rules every tile keeps; empty when it keeps them, else what it breaks.
QStringList brokenRules(const WidgetTile::Layout& l)
{
    QStringList broken;
    const QList<PlacedText> texts = textsOf(l);
    // One layout can break several rules, so messages are collected and the loop does not stop at
    // the first.
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const PlacedText& t = texts[i];
        const QString named = u"%1 \"%2\""_s.arg(t.what, t.text);
        if (!inside(l.tile, t.rect))
            broken << named + u" leaves the tile"_s;
        // A cut text must still have room to be read. Texts that are whole may be narrower than
        // this.
        if (t.isCut() && t.rect.width() < TextFit::readableWidth - 0.5)
            broken << named + u" is cut to %1 px"_s.arg(t.rect.width());
        // Starting at i + 1 compares each pair once and never a text with itself.
        for (qsizetype j = i + 1; j < texts.size(); ++j)
            if (overlap(t.rect, texts[j].rect))
                broken << named + u" overlaps %1 \"%2\""_s.arg(texts[j].what, texts[j].text);
        if (t.what == u"change"_s && t.isCut())
            broken << u"the change is cut: "_s + t.text;
        // Only sparklines and bars are held to this. A line chart of another kind is not compared
        // with the texts.
        if (l.lineChart && (l.lineChart->kind == ChartKind::sparkline || l.lineChart->kind == ChartKind::bars)
            && overlap(t.rect, l.lineChart->rect))
            broken << named + u" overlaps the chart"_s;
    }
    // The title has to be shortened before the figure, so a cut figure is accepted when the title
    // is cut too or there is none.
    if (l.block == WidgetTile::Block::figure && l.figure.figure.text.endsWith(u'…') && !l.title.isEmpty()
        && !l.title.text.endsWith(u'…'))
        broken << u"the figure is cut beside a whole title"_s;
    if (l.block == WidgetTile::Block::gauge && !insideOpening(l.gauge, l.gauge.label.rect))
        broken << u"the gauge label reaches over the ring"_s;
    if (l.block == WidgetTile::Block::listChart && l.listChart.kind == ChartKind::ranked) {
        // A row is whole when its bar and label both lie in the chart's rect. The detail is not
        // part of this union; the text loop above checks it against the tile only.
        for (const auto& line : l.listChart.ranked.layout(l.listChart.rankedRect).lines)
            if (!inside(l.listChart.rect, line.bar.united(line.label)))
                broken << u"a ranked row is not whole: "_s + line.labelText;
    }
    if (l.block == WidgetTile::Block::listChart && l.listChart.kind == ChartKind::split) {
        // The dot is joined to the label, so a line whose text fits but whose dot sticks out is
        // reported as well.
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
    // get_if gives null unless the tile is in that state, so at most one of these three branches
    // applies and the state itself stays the same.
    if (auto* failed = std::get_if<TileState::Failed>(&tile.state.state))
        failed->reason = u"The server answered 503 Service Unavailable three times in a row"_s;
    if (auto* setup = std::get_if<TileState::NeedsSetup>(&tile.state.state))
        setup->text = u"Connect a Stripe account with read access to subscriptions"_s;
    if (auto* value = std::get_if<TileState::Value>(&tile.state.state)) {
        MetricSeries& s = value->series;
        // A ratio stays below 1 and gets long through its decimals; other units get eleven digits
        // before the point.
        s.value = s.unit == MetricUnit::ratio ? 0.987654 : 98765432109.87;
        if (s.delta)
            s.delta->percent = -1234.5;
        tile.widget.format = WidgetFormat { s.unit, false, 2, std::nullopt, std::nullopt };
        // Items are changed in place, so their number, ids and states stay as the sample made
        // them.
        if (s.items)
            for (MetricListItem& item : *s.items) {
                item.label = u"Nightly deploy of the payments service to production "_s + item.label;
                // The number grows with the length of the id: "plan-0" has 6 characters and gives
                // 7407402.
                item.detail
                    = u"refs/heads/main · build, test and publish $"_s + QString::number(item.id.size() * 1234567);
                // Rows without an amount stay without one, so both row shapes are still tested.
                // 640000 becomes 64000000000.99.
                if (item.amount)
                    item.amount = *item.amount * 100000 + 0.99;
            }
    }
}

} // namespace bl::test
