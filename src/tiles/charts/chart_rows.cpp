/*
 * Lays out and paints two lists of rows: a legend with a dot before each label, and ranked bars
 * with a bar under each label. Both layouts let textLine decide which text fits and stack the rows
 * down from the rect's top; rows past the bottom are still laid out and merely clipped. Painting
 * hands the finished layout to paintLines, which sets up the painter once and calls back per row.
 * Text is cut during layout, so it must be drawn in the font it was measured with.
 */
#include "tiles/charts/chart_rows.h"

#include "platform/fonts.h"
#include "tiles/charts/chart_geometry.h"
#include "tiles/text_run.h"
#include "tiles/theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace bl {

namespace {

    // One text line: the label on the leading side, then a flexible space of at least 2 and the
    // detail at its natural width on the trailing side (stack spacing `spacing` between items). The
    // label is cut as long as it stays readable; past that the detail is left out whole.
    struct TextLine {
        QRectF label;
        QString labelText;
        QRectF detail;
        QString detailText;
    };

    TextLine textLine(const QFontMetricsF& metrics, double left, double right, double top, double height,
        const QString& label, const std::optional<QString>& detail, double spacing)
    {
        // Only the text before the first line break is measured and shown.
        const QString firstLine = label.section(u'\n', 0, 0);
        const double avail = std::max(0.0, right - left);
        // The label cut to `width`, or nothing when that leaves it under the readable width.
        auto fitted = [&](double width) {
            const QString shown = metrics.elidedText(firstLine, Qt::ElideRight, width);
            const double shownWidth = metrics.horizontalAdvance(shown);
            // A label that fits whole is kept however short it is; only a cut one must reach the
            // readable width.
            return shown != firstLine && shownWidth < TextFit::readableWidth ? std::pair(QString(), 0.0)
                                                                             : std::pair(shown, shownWidth);
        };
        TextLine out;
        auto placeLabel = [&](double width) {
            const auto [shown, shownWidth] = fitted(width);
            out.labelText = shown;
            // A little slack over the measured text, but never past the room it was given.
            out.label = shown.isEmpty() ? QRectF() : QRectF(left, top, std::min(width, shownWidth + 1), height);
        };
        if (detail) {
            const double detailWidth = metrics.horizontalAdvance(*detail);
            // Sets aside spacing, the flexible space of 2 and spacing again. In 100 units with
            // spacing 5 and a detail of 30, the label gets 58.
            const double labelWidth = avail - (spacing + 2 + spacing) - detailWidth;
            // An empty label lets the detail stand alone if it fits. Otherwise the detail goes as
            // soon as the label beside it would be unreadable, and the label is fitted again to
            // the full width below.
            if (labelWidth >= 0 && (firstLine.isEmpty() || !fitted(labelWidth).first.isEmpty())) {
                out.detail = QRectF(right - detailWidth, top, detailWidth, height);
                out.detailText = *detail;
                placeLabel(labelWidth);
                return out;
            }
        }
        placeLabel(avail);
        return out;
    }

    void drawLine(QPainter& painter, const QRectF& labelRect, const QString& label, const QRectF& detailRect,
        const QString& detail)
    {
        painter.setPen(NotchTheme::textSecondary());
        painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
        if (!detail.isEmpty()) {
            painter.setPen(NotchTheme::textPrimary());
            painter.drawText(detailRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, detail);
        }
    }

    // Paints a laid-out list clipped to `rect` in the layout's font, one line at a time; the
    // caller draws each line's own mark.
    template <typename Layout, typename PaintLine>
    void paintLines(QPainter& painter, const QRectF& rect, const Layout& layout, PaintLine paintLine)
    {
        // Leaves before the save, so the painter is untouched when there are no lines.
        if (layout.lines.isEmpty())
            return;
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(layout.font);
        for (qsizetype i = 0; i < layout.lines.size(); ++i)
            paintLine(layout.lines[i], i);
        painter.restore();
    }

} // namespace

SliceLegend::Layout SliceLegend::layout(const QRectF& rect) const
{
    Layout out;
    out.font = Fonts::system(fontSize);
    const QFontMetricsF metrics(out.font);
    out.lineHeight = metrics.height();
    // The font and line height are already set, so the layout carries them even when no rows are
    // allowed.
    if (maxRows < 1)
        return out;
    const qsizetype shown = std::min<qsizetype>(maxRows, rows.size());
    const double dot = 0.6 * fontSize;
    constexpr double spacing = 5;
    double y = rect.top();
    for (qsizetype i = 0; i < shown; ++i) {
        const Row& row = rows[i];
        const double height = std::max(out.lineHeight, dot);
        Line line;
        line.id = row.id;
        // A font size of 10 gives a dot of 6, centred in the row's height, with the text starting
        // 11 from the left.
        line.dot = QRectF(rect.left(), y + (height - dot) / 2, dot, dot);
        line.dotColour = sliceColour(row.colourIndex);
        const auto text
            = textLine(metrics, line.dot.right() + spacing, rect.right(), y, height, row.label, row.detail, spacing);
        line.label = text.label;
        line.labelText = text.labelText;
        line.detail = text.detail;
        line.detailText = text.detailText;
        out.lines.append(line);
        y += height + rowSpacing;
    }
    return out;
}

void SliceLegend::paint(QPainter& painter, const QRectF& rect) const
{
    paintLines(painter, rect, layout(rect), [&](const Line& line, qsizetype) {
        // drawLine leaves a text pen set, so the outline is switched off again for each dot.
        painter.setPen(Qt::NoPen);
        painter.setBrush(line.dotColour);
        painter.drawEllipse(line.dot);
        drawLine(painter, line.label, line.labelText, line.detail, line.detailText);
    });
}

RankedBars::Layout RankedBars::layout(const QRectF& rect) const
{
    Layout out;
    out.font = Fonts::system(fontSize);
    const QFontMetricsF metrics(out.font);
    out.lineHeight = metrics.height();
    // Unlike the legend, at least one row is allowed even if maxRows is 0 or less; an empty list
    // still gives none.
    const qsizetype shown = std::min<qsizetype>(std::max(maxRows, 1), rows.size());
    const double width = rect.width();
    double y = rect.top();
    for (qsizetype i = 0; i < shown; ++i) {
        const Row& row = rows[i];
        Line line;
        line.id = row.id;
        const auto text = textLine(metrics, rect.left(), rect.right(), y, out.lineHeight, row.label, row.detail, 4);
        line.label = text.label;
        line.labelText = text.labelText;
        line.detail = text.detail;
        line.detailText = text.detailText;
        double barWidth = width * row.share;
        // NaN is not less than 2, so it needs its own test. On a width of 200 a share of 0.25
        // gives 50, and a share of 0 still shows a sliver of 2.
        if (std::isnan(barWidth) || barWidth < 2)
            barWidth = 2;
        // A share above 1 runs past the row (and is clipped there); keep the number finite.
        barWidth = std::min(barWidth, std::max(2.0, width * 4));
        line.bar = QRectF(rect.left(), y + out.lineHeight + 2, barWidth, barHeight);
        out.lines.append(line);
        y = line.bar.bottom() + rowSpacing;
    }
    return out;
}

void RankedBars::paint(QPainter& painter, const QRectF& rect) const
{
    paintLines(painter, rect, layout(rect), [&](const Line& line, qsizetype i) {
        drawLine(painter, line.label, line.labelText, line.detail, line.detailText);
        painter.setPen(Qt::NoPen);
        // Coloured by position in the list, whereas the legend takes each row's own colour index.
        painter.setBrush(sliceColour(i));
        const double radius = barHeight / 2;
        painter.drawRoundedRect(line.bar, radius, radius);
    });
}

} // namespace bl
