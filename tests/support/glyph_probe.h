#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

namespace bl::test {

// The characters of `text` that `font` draws with a glyph other than their own (a ligature or a
// contextual alternate took them), as "index:character" entries; empty when every glyph is its
// character's. The text is laid out on one line, as the toolkit shapes it for drawing.
inline QStringList substitutedCharacters(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    QList<quint32> shaped;
    for (const QGlyphRun& run : layout.glyphRuns())
        shaped += run.glyphIndexes();
    const QList<quint32> own = QRawFont::fromFont(font).glyphIndexesForString(text);
    QStringList substituted;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i >= shaped.size() || i >= own.size() || shaped[i] != own[i])
            substituted << QStringLiteral("%1:%2").arg(i).arg(text[i]);
    }
    if (shaped.size() != own.size())
        substituted << QStringLiteral("%1 glyphs for %2 characters").arg(shaped.size()).arg(own.size());
    return substituted;
}

} // namespace bl::test
