/*
 * Parses hex colours, supplies the shared palette, and adjusts colours and motion for the panel.
 * The tint functions run text through `colorFromHex`, fall back to a brand colour when it fails,
 * and brighten what would be too dark. `symbolColourOn` instead picks a foreground by contrast
 * ratio. The motion functions choose between a spring and a short ease-out, and `PanelTransition`
 * turns progress into a scale.
 */
#include "tiles/theme.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace bl {

namespace {

    qsizetype graphemeCount(QStringView text)
    {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
        qsizetype count = 0;
        // The finder starts at position 0 and returns -1 past the end, so each successful step
        // closes one grapheme.
        while (finder.toNextBoundary() >= 0)
            ++count;
        return count;
    }

    // An unsigned 32-bit number in base 16 as the standard parser reads it: one optional sign, then
    // digits; a minus sign only before a zero value.
    std::optional<quint32> parseHex(QStringView text)
    {
        bool negative = false;
        if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
            negative = text.front() == u'-';
            text = text.mid(1);
        }
        if (text.isEmpty())
            return std::nullopt;
        quint64 value = 0;
        for (const QChar c : text) {
            int digit;
            if (c >= u'0' && c <= u'9')
                digit = c.unicode() - u'0';
            else if (c >= u'a' && c <= u'f')
                digit = c.unicode() - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                digit = c.unicode() - u'A' + 10;
            else
                return std::nullopt;
            value = value * 16 + digit;
            // Checked after each digit, which also keeps the 64-bit sum from overflowing on long
            // input: at most 0xFFFFFFFF is carried into the next multiplication by 16.
            if (value > 0xFFFFFFFFu)
                return std::nullopt;
        }
        if (negative && value != 0)
            return std::nullopt;
        return quint32(value);
    }

    QColor srgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b), 1.0f); }

    QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

} // namespace

std::optional<QColor> colorFromHex(QStringView text)
{
    if (text.startsWith(u'#'))
        text = text.mid(1);
    // Length is checked before parsing, since `parseHex` itself takes any number of digits;
    // three-digit shorthand is refused here.
    if (graphemeCount(text) != 6)
        return std::nullopt;
    const auto value = parseHex(text);
    if (!value)
        return std::nullopt;
    // "#FF8000" parses to 0xFF8000 and splits into red 255, green 128 and blue 0.
    return QColor::fromRgb(int((*value >> 16) & 0xFF), int((*value >> 8) & 0xFF), int(*value & 0xFF));
}

namespace NotchTheme {

    // clang-format off
    const QColor& textPrimary() { static const QColor c = white(1); return c; }
    // Like its neighbours, this returns a reference to a function-local static: it is initialised
    // once even when threads race for the first call, and the reference may be kept while the
    // program runs.
    const QColor& textSecondary() { static const QColor c = white(0.62); return c; }
    // Labels, counts and timestamps: still 4.5:1 on a tile and under a selected row.
    const QColor& textTertiary() { static const QColor c = white(0.55); return c; }
    // The system blue of the dark appearance.
    const QColor& accent() { static const QColor c = QColor::fromRgb(10, 132, 255); return c; }
    const QColor& positive() { static const QColor c = srgb(0.26, 0.84, 0.52); return c; }
    const QColor& negative() { static const QColor c = srgb(1.0, 0.38, 0.38); return c; }
    const QColor& warning() { static const QColor c = srgb(1.0, 0.72, 0.23); return c; }
    const QColor& brandStart() { static const QColor c = QColor::fromRgb(216, 25, 194); return c; }
    const QColor& brandEnd() { static const QColor c = QColor::fromRgb(255, 193, 7); return c; }
    const QColor& panelTint() { static const QColor c = QColor::fromRgbF(0, 0, 0, 0.55f); return c; }
    const QColor& panelStroke() { static const QColor c = white(0.14); return c; }
    const QColor& tileFill() { static const QColor c = white(0.055); return c; }
    const QColor& tileStroke() { static const QColor c = white(0.09); return c; }
    // clang-format on

    QLinearGradient brandGradient(const QRectF& bounds)
    {
        // The end points are absolute coordinates, so a gradient fits only the bounds it was built
        // for and must be rebuilt when they move.
        QLinearGradient gradient(bounds.bottomLeft(), bounds.topRight());
        gradient.setColorAt(0, brandStart());
        gradient.setColorAt(1, brandEnd());
        return gradient;
    }

    QColor panelMaterial(bool composited)
    {
        return composited ? QColor::fromRgbF(0.16f, 0.16f, 0.17f, 0.72f) : QColor::fromRgbF(0.09f, 0.09f, 0.1f, 1);
    }

    SurfaceColours surfaceColours() { return { QColor(40, 40, 43), textPrimary(), textSecondary(), accent() }; }

} // namespace NotchTheme

namespace {

    double relativeLuminance(const QColor& colour)
    {
        // Undoes the sRGB transfer curve, linear near black and a power above, because the
        // luminance weights apply to linear light. Alpha is ignored.
        auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        const QColor rgb = colour.toRgb();
        return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
    }

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // The lighter colour goes on top, so the order of arguments doesn't matter. Black and white
    // give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor symbolColourOn(const QColor& background)
{
    const QColor white(Qt::white);
    // White has luminance 1, so it holds 3:1 up to a background luminance of 0.30, from 1.05 / 3 -
    // 0.05.
    if (contrastRatio(white, background) >= 3)
        return white;
    const QColor dark = QColor::fromRgbF(0.11f, 0.11f, 0.12f);
    return contrastRatio(dark, background) > contrastRatio(white, background) ? dark : white;
}

QColor iconTint(QStringView accentHex)
{
    const auto parsed = colorFromHex(accentHex);
    if (!parsed)
        return NotchTheme::brandStart();
    const QColor colour = *parsed;
    // A quick brightness estimate on the encoded components, not the linear luminance used for
    // contrast; the 0.16 threshold belongs to this scale.
    const double luminance = 0.2126 * colour.redF() + 0.7152 * colour.greenF() + 0.0722 * colour.blueF();
    if (luminance >= 0.16)
        return colour;
    float h, s, v, a;
    colour.getHsvF(&h, &s, &v, &a);
    // Only the HSV value is raised, so hue and saturation stay: "#200000" goes from a value of
    // about 0.125 to 0.28, a red of about 71. Greys have a hue of -1, which `fromHsvF` accepts. A
    // dim colour whose value is already above 0.28, such as a deep blue, keeps it.
    return QColor::fromHsvF(h, s, std::max(v, 0.28f), a).toRgb();
}

QColor chartTint(QStringView accentHex, const std::optional<QString>& chartHex)
{
    // A chart colour that is present wins even when it does not parse.
    const auto parsed = colorFromHex(chartHex ? QStringView(*chartHex) : accentHex);
    if (!parsed)
        return NotchTheme::brandStart();
    float h, s, b, a;
    parsed->getHsvF(&h, &s, &b, &a);
    // Colours with enough HSV value pass through untouched, whatever their saturation.
    if (b >= 0.6f)
        return *parsed;
    // Near-greys must be caught before the saturation floor below, which would give them a strong
    // hue. Black ends up here too, as its saturation is 0.
    if (s < 0.15f)
        return srgb(0.72, 0.72, 0.72);
    // "#003366" has a value of 0.4 and full saturation, so it becomes roughly (0, 99, 199): the
    // same hue, but brighter.
    return QColor::fromHsvF(h, std::max(s, 0.5f), 0.78f, a).toRgb();
}

QTransform PanelTransition::transform(double progress, const QRectF& bounds) const
{
    // Starting from 0.94, progress 0.5 gives 0.97. The clamp keeps progress that overshoots 1 from
    // enlarging the panel beyond its full size.
    const double scale = fromScale + (1 - fromScale) * std::clamp(progress, 0.0, 1.0);
    const QPointF anchor(bounds.center().x(), bounds.top());
    // Qt applies the last call first: the anchor moves to the origin, the scale acts, and the
    // anchor moves back. With the anchor at (100, 0) and scale 0.94, point (0, 100) goes to (6,
    // 94), while the top centre stays put.
    return QTransform::fromTranslate(anchor.x(), anchor.y()).scale(scale, scale).translate(-anchor.x(), -anchor.y());
}

namespace NotchMotion {

    Animation expand(bool reduceMotion) { return reduceMotion ? Motion::easeOut(0.1) : Motion::spring(0.34, 0.62); }
    Animation collapse(bool reduceMotion) { return reduceMotion ? Motion::easeOut(0.08) : Motion::spring(0.26, 0.9); }
    Animation bannerDrop(bool reduceMotion)
    {
        return reduceMotion ? Motion::easeOut(0.12) : Motion::spring(0.42, 0.58);
    }
    Animation bannerOpen(bool reduceMotion) { return reduceMotion ? Motion::easeOut(0.1) : Motion::spring(0.3, 0.76); }
    Animation bannerRetreat(bool reduceMotion)
    {
        return reduceMotion ? Motion::easeOut(0.08) : Motion::spring(0.26, 0.95);
    }
    // A starting scale of 1 makes `transform` the identity at any progress, which leaves only the
    // fade.
    PanelTransition panelTransition(bool reduceMotion) { return { reduceMotion ? 1.0 : 0.94 }; }

} // namespace NotchMotion

} // namespace bl
