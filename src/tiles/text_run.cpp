/*
 * Measures, shrinks and cuts single lines of text, then draws them. `run` turns text, font and
 * width into a finished TextRun, and `readableRun` filters its result; `paint` then only draws
 * what was stored. Measuring and drawing must use the same font, or the box and the cut no longer
 * match the glyphs.
 */
#include "tiles/text_run.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace bl {

void TextRun::paint(QPainter& painter) const
{
    if (text.isEmpty())
        return;
    painter.setFont(font);
    painter.setPen(colour);
    // The point form draws the string as it is: no markup, no mnemonics, no line breaking.
    painter.drawText(QPointF(rect.left(), baseline), text);
}

namespace TextFit {

    QString oneLine(const QString& text)
    {
        QString out = text;
        // Characters are replaced one for one, so the length stays the same and a carriage return
        // plus line feed becomes two blanks.
        for (QChar& c : out)
            if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = u' ';
        return out;
    }

    double width(const QString& text, const QFont& font) { return QFontMetricsF(font).horizontalAdvance(text); }

    double lineHeight(const QFont& font) { return QFontMetricsF(font).height(); }

    QFont shrunk(const QFont& font, const QString& text, double width, double height, double minScale)
    {
        const int natural = font.pixelSize();
        // Qt reports -1 for a font sized in points; such a font is returned as it is.
        if (natural <= 0)
            return font;
        const QFontMetricsF metrics(font);
        const double naturalWidth = metrics.horizontalAdvance(text);
        const double naturalHeight = metrics.height();
        double scale = 1;
        if (naturalWidth > width && naturalWidth > 0)
            scale = std::min(scale, std::max(width, 0.0) / naturalWidth);
        // The tighter limit wins: 200 wide into 100 gives 0.5 and 20 high into 16 gives 0.8, so
        // the scale is 0.5.
        if (height > 0 && naturalHeight > height)
            scale = std::min(scale, height / naturalHeight);
        if (scale >= 1)
            return font;
        // Rounded up so the size never goes below `minScale`: 14 pixels at 0.6 is 8.4, so 9. With
        // a scale of 0.5 the search would start at 7, but is raised to 9.
        const int smallest = std::max(1, int(std::ceil(natural * minScale)));
        QFont out = font;
        // Glyph advances do not scale exactly with the size: step down until the text fits.
        for (int size = std::max(smallest, int(std::floor(natural * scale))); size >= smallest; --size) {
            out.setPixelSize(size);
            const QFontMetricsF m(out);
            // The smallest size is returned even when the text still doesn't fit, so a caller may
            // have to cut it as well.
            if ((m.horizontalAdvance(text) <= width && (height <= 0 || m.height() <= height)) || size == smallest)
                return out;
        }
        out.setPixelSize(smallest);
        return out;
    }

    TextRun run(const QString& text, const QFont& font, const QColor& colour, QPointF topLeft, double maxWidth)
    {
        const QFontMetricsF metrics(font);
        TextRun out;
        out.font = font;
        out.colour = colour;
        const QString line = oneLine(text);
        const double natural = metrics.horizontalAdvance(line);
        if (natural <= maxWidth)
            out.text = line;
        else if (maxWidth > 0)
            out.text = metrics.elidedText(line, Qt::ElideRight, maxWidth);
        // The box is never wider than the uncut text. With no room left the run is empty and 0
        // wide, but keeps its line height and baseline.
        const double drawn = out.text.isEmpty() ? 0.0 : std::min(metrics.horizontalAdvance(out.text), natural);
        out.rect = QRectF(topLeft, QSizeF(drawn, metrics.height()));
        out.baseline = topLeft.y() + metrics.ascent();
        return out;
    }

    TextRun readableRun(const QString& text, const QFont& font, const QColor& colour, QPointF topLeft, double maxWidth)
    {
        TextRun out = run(text, font, colour, topLeft, maxWidth);
        // Only cut text is dropped: a short word that fits stays however narrow it is, while a cut
        // run 20 wide is cleared and one 24 wide is kept.
        if (out.text != oneLine(text) && out.rect.width() < readableWidth) {
            out.text.clear();
            out.rect.setWidth(0);
        }
        return out;
    }

} // namespace TextFit

} // namespace bl
