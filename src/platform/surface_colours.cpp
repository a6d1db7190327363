/*
 * Derives the tones of a surface's controls from its base colours. The methods compute their
 * results afresh from those members and keep no state, so they can be called in any order. Many
 * tones are the text colour at a low alpha, while selection() and checkEdge() step a colour until
 * it reaches a contrast ratio. A valid buttonFace switches the field methods from translucent
 * washes to opaque fills.
 */
#include "platform/surface_colours.h"

#include <algorithm>
#include <cmath>

namespace bl {

namespace {

    // Relative luminance, from 0 for black to 1 for white: the sRGB channels are made linear
    // before weighting, and the weights add up to 1. Alpha is ignored.
    double luminance(const QColor& colour)
    {
        const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        const QColor rgb = colour.toRgb();
        return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
    }

    // The order of the arguments does not matter. The ratio runs from 1 for equal colours to 1.05
    // / 0.05 = 21 for black and white, and holds on screen only for opaque colours.
    double contrast(const QColor& a, const QColor& b)
    {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

    // Scales the alpha the colour already has: 0.8 scaled by 0.75 becomes 0.6.
    QColor withAlpha(QColor colour, double alpha)
    {
        colour.setAlphaF(float(colour.alphaF() * alpha));
        return colour;
    }

} // namespace

// A white accent takes 21 steps, down to about 0.42 per channel and 5.2:1, so the cap of 40 merely
// bounds the loop.
QColor SurfaceColours::selection() const
{
    // contrast() does not see alpha, so a translucent accent is made opaque first.
    QColor colour = accent.toRgb();
    colour.setAlpha(255);
    // A few per cent darker at a time keeps the hue; a little past 4.5:1, as small text's smoothed
    // edges read lighter than its colour.
    for (int step = 0; step < 40 && contrast(colour, selectionText()) < 5; ++step)
        colour = QColor::fromRgbF(colour.redF() * 0.96f, colour.greenF() * 0.96f, colour.blueF() * 0.96f);
    return colour;
}

QColor SurfaceColours::disabledText() const { return withAlpha(secondaryText, 0.75); }

QColor SurfaceColours::hairline() const { return withAlpha(text, 0.14); }

QColor SurfaceColours::wash(bool down) const { return withAlpha(text, down ? 0.16 : 0.09); }

QColor SurfaceColours::field(bool button, bool enabled, bool hovered) const
{
    // Disabled wins over hovered, and `button` makes no difference here.
    if (!buttonFace.isValid())
        return withAlpha(text, !enabled ? 0.04 : hovered ? 0.13 : 0.09);
    const QColor face = (button ? buttonFace : background).toRgb();
    if (!enabled || !hovered)
        return face;
    // The tool buttons' wash under the pointer, laid over the face.
    const QColor over = wash(false).toRgb();
    // With opaque black text this is 0.09, so a white face darkens to 0.91 per channel.
    const double a = over.alphaF();
    const auto mix = [a](double under, double ink) { return float(under * (1 - a) + ink * a); };
    return QColor::fromRgbF(mix(face.redF(), over.redF()), mix(face.greenF(), over.greenF()),
        mix(face.blueF(), over.blueF()), face.alphaF());
}

QColor SurfaceColours::fieldBorder() const { return buttonFace.isValid() ? hairline() : withAlpha(text, 0.12); }

QColor SurfaceColours::fieldMark(bool enabled) const
{
    if (enabled)
        return secondaryText;
    return buttonFace.isValid() ? disabledText() : withAlpha(text, 0.38);
}

QColor SurfaceColours::checkEdge() const
{
    // Opaque, so the ratio is the one drawn.
    const QColor under = background.toRgb();
    const QColor ink = text.toRgb();
    const auto mix = [&](double a) {
        return QColor::fromRgbF(float(under.redF() * (1 - a) + ink.redF() * a),
            float(under.greenF() * (1 - a) + ink.greenF() * a), float(under.blueF() * (1 - a) + ink.blueF() * a));
    };
    // Black on white gives 2.4:1 at 0.35 and 2.9:1 at 0.40, then stops at 0.45 with 3.4:1. A text
    // colour too close to the background ends at full strength, whatever its ratio.
    double alpha = 0.35;
    while (alpha < 1 && contrast(mix(alpha), under) < 3)
        alpha += 0.05;
    // Repeated steps of 0.05 can overshoot 1.
    return mix(std::min(alpha, 1.0));
}

QColor SurfaceColours::scrollHandle(bool active) const { return withAlpha(text, active ? 0.5 : 0.3); }

QPalette SurfaceColours::palette() const
{
    QPalette p;
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::Base, background);
        p.setColor(group, QPalette::AlternateBase, background);
        p.setColor(group, QPalette::Button, background);
        p.setColor(group, QPalette::WindowText, disabled ? disabledText() : text);
        p.setColor(group, QPalette::Text, disabled ? disabledText() : text);
        p.setColor(group, QPalette::ButtonText, disabled ? disabledText() : text);
        p.setColor(group, QPalette::PlaceholderText, secondaryText);
        p.setColor(group, QPalette::Highlight, selection());
        p.setColor(group, QPalette::HighlightedText, selectionText());
        p.setColor(group, QPalette::Link, accent);
        p.setColor(group, QPalette::ToolTipBase, background);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Light, hairline());
        p.setColor(group, QPalette::Midlight, hairline());
        p.setColor(group, QPalette::Mid, hairline());
        p.setColor(group, QPalette::Dark, hairline());
        p.setColor(group, QPalette::Shadow, hairline());
    }
    return p;
}

SurfaceColours SurfaceColours::fromPalette(const QPalette& palette)
{
    // Filled by position, so the order must follow the struct's members.
    return { palette.color(QPalette::Active, QPalette::Base), palette.color(QPalette::Active, QPalette::Text),
        palette.color(QPalette::Active, QPalette::PlaceholderText),
        palette.color(QPalette::Active, QPalette::Highlight), palette.color(QPalette::Active, QPalette::Button) };
}

} // namespace bl
