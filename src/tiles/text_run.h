#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace bl {

// One line of text placed by a layout step: the text as drawn (already cut to fit), its font and
// colour, its box and its baseline. Drawn as plain text, whatever it holds.
struct TextRun {
    QString text;
    QFont font;
    QColor colour;
    QRectF rect; // the drawn width and the font's line height
    double baseline = 0;

    bool isEmpty() const { return text.isEmpty(); }
    void paint(QPainter& painter) const;
};

namespace TextFit {

    // Cut text narrower than this reads as a stray letter and an ellipsis: it is left out instead.
    inline constexpr double readableWidth = 24;

    // Outside text on one line: line breaks and other control characters become blanks.
    QString oneLine(const QString& text);
    // The font made smaller, down to `minScale` of its size, until `text` fits `width` and, when
    // `height` is above 0, the line fits `height`.
    QFont shrunk(const QFont& font, const QString& text, double width, double height, double minScale);
    // A run whose box starts at `topLeft`, cut at the end with "…" to at most `maxWidth`.
    TextRun run(const QString& text, const QFont& font, const QColor& colour, QPointF topLeft, double maxWidth);
    // As `run`, but nothing when the text would be cut to less than the readable width.
    TextRun readableRun(const QString& text, const QFont& font, const QColor& colour, QPointF topLeft, double maxWidth);
    // The width the text takes at its natural size.
    double width(const QString& text, const QFont& font);
    double lineHeight(const QFont& font);

} // namespace TextFit

} // namespace bl
