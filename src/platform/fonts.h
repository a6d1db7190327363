#pragma once

#include <QFont>
#include <QStringList>

namespace bl {

enum class FontWeight { regular, medium, semibold, bold };

// The application's faces: Inter for text, JetBrains Mono for code, Noto Color Emoji for emoji.
// Sizes are pixel sizes: one point of the design is one logical pixel.
namespace Fonts {

    inline constexpr auto systemFamily = u"Inter";
    inline constexpr auto monospacedFamily = u"JetBrains Mono";
    inline constexpr auto emojiFamily = u"Noto Color Emoji";

    QFont::Weight qtWeight(FontWeight weight); // 400, 500, 600, 700

    QFont system(double pixelSize, FontWeight weight = FontWeight::regular);
    QFont monospaced(double pixelSize, FontWeight weight = FontWeight::regular);
    QFont emoji(double pixelSize);
    // For text the user reads back or retypes (addresses, codes): the monospaced face with shaping off,
    // so no ligature or contextual alternate (Inter's "1x3" as "1×3") draws a glyph of another character.
    QFont literal(double pixelSize, FontWeight weight = FontWeight::regular);
    // Any family; a missing one falls back to fontconfig's choice.
    QFont make(const QString& family, double pixelSize, FontWeight weight);

    // The faces above that neither fontconfig nor their Debian files provide (logged once).
    QStringList missingFamilies();

} // namespace Fonts

} // namespace bl
