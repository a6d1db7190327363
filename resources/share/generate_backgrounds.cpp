// Paints the share cards' backdrop pictures, "share-bg-<group>-<name>.png", into the folder given as
// the only argument. Every picture is made here from gradients, soft shapes and seeded noise, so the
// same build always gives the same pictures. Run at build time; the pictures ship as Qt resources.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int side = 768;
constexpr double pi = 3.14159265358979323846;

// A small, fixed pseudo-random sequence (xorshift), the same on every machine.
class Noise {
public:
    // Xorshift can never leave a zero state and would then return 0 for good. The + 1 keeps seed 0
    // from starting there.
    explicit Noise(std::uint32_t seed)
        : m_state(seed * 2654435761u + 1)
    {
    }
    // Dividing the 32-bit state by 2^32 keeps the result below 1. Each draw depends on the ones
    // before it, so adding, removing or moving a draw in a painter changes everything that painter
    // draws afterwards.
    double next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return double(m_state) / 4294967296.0;
    }
    double between(double low, double high) { return low + (high - low) * next(); }

private:
    std::uint32_t m_state;
};

QColor hex(const char* text) { return QColor(QString::fromLatin1(text)); }

// Replaces the colour's own alpha rather than scaling it. The clamp lets callers pass computed
// strengths that stray outside 0 to 1.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

// Three box blurs of premultiplied pixels approximate a Gaussian.
void boxBlur(QImage& image, int radius)
{
    if (radius < 1)
        return;
    // The pixels are read and written as QRgb, which needs a 32-bit format. Premultiplied channels
    // keep the colour of transparent pixels from bleeding into their neighbours.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    // One row or column is copied here before it is overwritten, because the sliding window still
    // needs the old values of pixels already written. Sizing it for the longer side lets both
    // directions share it.
    std::vector<int> line(std::max(w, h) * 4);
    auto pass = [&](bool horizontal) {
        const int length = horizontal ? w : h, count = horizontal ? h : w;
        for (int k = 0; k < count; ++k) {
            auto at = [&](int i) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(k))[i]
                                  : reinterpret_cast<QRgb*>(image.scanLine(i))[k];
            };
            for (int i = 0; i < length; ++i) {
                const QRgb p = at(i);
                line[i * 4] = qAlpha(p), line[i * 4 + 1] = qRed(p), line[i * 4 + 2] = qGreen(p),
                         line[i * 4 + 3] = qBlue(p);
            }
            int sum[4] = { 0, 0, 0, 0 };
            // Positions past either end repeat the edge pixel, so the borders do not fade towards
            // transparent black.
            auto value = [&](int i, int c) { return line[std::clamp(i, 0, length - 1) * 4 + c]; };
            for (int c = 0; c < 4; ++c)
                for (int i = -radius; i <= radius; ++i)
                    sum[c] += value(i, c);
            const int span = 2 * radius + 1;
            for (int i = 0; i < length; ++i) {
                // Every channel is divided by the same span and rounded down, so no colour channel
                // can end up above alpha, as the premultiplied format demands.
                at(i) = qRgba(sum[1] / span, sum[2] / span, sum[3] / span, sum[0] / span);
                // Slides the window by one pixel, so the cost does not grow with the radius. With
                // radius 5 the span is 11, and moving from pixel 0 to 1 adds pixel 6 and drops
                // pixel -5, which the clamp reads as pixel 0.
                for (int c = 0; c < 4; ++c)
                    sum[c] += value(i + radius + 1, c) - value(i - radius, c);
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

// Must come first in a painter: a new QImage holds undefined pixels, and this fill covers them
// all. Stops run from 0 at the top to 1 at the bottom, and the last colour holds beyond its stop,
// so a sky whose last stop is 0.75 is flat from y = 576 down.
void verticalSky(QPainter& p, const std::vector<std::pair<double, QColor>>& stops)
{
    QLinearGradient g(0, 0, 0, side);
    for (const auto& [at, colour] : stops)
        g.setColorAt(at, colour);
    p.fillRect(QRect(0, 0, side, side), g);
}

// Strength falls to 45% of alpha at 45% of the radius, then to nothing at the rim. The rim keeps
// the same colour at alpha 0, so the fade does not shift in hue. The painter is left without a pen
// and with this gradient as its brush, so callers must set their own brush afterwards.
void glow(QPainter& p, QPointF centre, double radius, const QColor& colour, double alpha)
{
    QRadialGradient g(centre, radius);
    g.setColorAt(0, withAlpha(colour, alpha));
    g.setColorAt(0.45, withAlpha(colour, alpha * 0.45));
    g.setColorAt(1, withAlpha(colour, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}

// ---- Aurora: curtains of light over a night sky ----

struct AuroraPalette {
    // curtainLow colours the foot of each ray and curtainHigh its upper part, while accent tints
    // only the wide glow. pictures() fills these members by position, so their order matters.
    QColor skyTop, skyBottom, curtainLow, curtainHigh, accent;
    std::uint32_t seed;
};

// Layers are painted back to front: sky, curtains, accent glow, stars, dark ground. All of them
// draw from one Noise, so a change to the curtains' draws also moves the glow and the stars.
QImage aurora(const AuroraPalette& palette)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    verticalSky(p, { { 0, palette.skyTop }, { 1, palette.skyBottom } });
    Noise noise(palette.seed);

    // The curtains: rays rising from wavy base lines, bright at the base and fading upward.
    QImage light(side, side, QImage::Format_ARGB32_Premultiplied);
    // The curtains get a layer of their own so that the blur softens them and not the sky. It has
    // to be cleared because the additive painting below builds on whatever the pixels already
    // hold.
    light.fill(Qt::transparent);
    {
        // The enclosing block ends this painter before boxBlur assigns a new image to the one it
        // paints on.
        QPainter lp(&light);
        lp.setRenderHint(QPainter::Antialiasing);
        // Overlapping rays and bands add up to brighter light instead of covering one another.
        lp.setCompositionMode(QPainter::CompositionMode_Plus);
        for (int band = 0; band < 3; ++band) {
            const double baseY = side * noise.between(0.45, 0.72);
            const double amplitude = side * noise.between(0.05, 0.12);
            const double phase = noise.between(0, 2 * pi);
            const double waves = noise.between(0.8, 1.8);
            const double height = side * noise.between(0.28, 0.45);
            const double strength = band == 0 ? 0.55 : 0.32;
            // Strips are 4 wide but only 3 apart, so neighbours overlap and leave no gaps.
            // Starting at -8 and running past the right side keeps the curtains whole at both
            // edges.
            for (int x = -8; x < side + 8; x += 3) {
                const double t = double(x) / side;
                const double y = baseY + amplitude * std::sin(t * waves * 2 * pi + phase)
                    + amplitude * 0.35 * std::sin(t * 7.3 + phase * 2);
                // Ranges from 0.1 to 1 and drives both brightness and height: a ray at 0.1 is dim
                // and reaches 0.64 of the band's height, one at 1 is brightest and reaches all of
                // it.
                const double flicker = 0.55 + 0.45 * std::sin(t * 41 + phase) * std::sin(t * 17 + band);
                const double top = y - height * (0.6 + 0.4 * flicker);
                // The gradient runs upwards, so stop 0 lies 10 pixels below the base line and stop
                // 1 at the tip. The short rise to 0.06 softens the foot, and the light is
                // strongest there.
                QLinearGradient g(0, y + 10, 0, top);
                g.setColorAt(0, withAlpha(palette.curtainLow, 0));
                g.setColorAt(0.06, withAlpha(palette.curtainLow, strength * flicker));
                g.setColorAt(0.45, withAlpha(palette.curtainHigh, strength * 0.5 * flicker));
                g.setColorAt(1, withAlpha(palette.curtainHigh, 0));
                lp.fillRect(QRectF(x, top, 4, y + 10 - top), g);
            }
        }
    }
    boxBlur(light, 5);
    // Adding the light can only brighten the sky. Normal mode has to return afterwards, since the
    // dark ground painted last could not darken anything in additive mode.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    p.drawImage(0, 0, light);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);

    glow(p, QPointF(side * noise.between(0.2, 0.8), side * 0.62), side * 0.55, palette.accent, 0.22);

    // A few faint stars high up.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 140; ++i) {
        const QPointF at(noise.between(0, side), noise.between(0, side * 0.55));
        const double r = noise.between(0.4, 1.3);
        // Stars fade towards the horizon: the factor is 1 at the top and about 0.08 at the lowest
        // possible star, where y is 0.55 of the side. Dividing by 0.6 keeps it above zero.
        p.setBrush(withAlpha(Qt::white, noise.between(0.15, 0.6) * (1 - at.y() / (side * 0.6))));
        p.drawEllipse(at, r, r);
    }
    // Dark ground at the very bottom keeps the light above the horizon.
    QLinearGradient ground(0, side * 0.82, 0, side);
    ground.setColorAt(0, withAlpha(palette.skyBottom.darker(160), 0));
    ground.setColorAt(1, withAlpha(palette.skyBottom.darker(220), 0.85));
    p.fillRect(QRectF(0, side * 0.82, side, side * 0.18), ground);
    return image;
}

// ---- Haze: large soft blots of colour melted together ----

struct HazePalette {
    QColor base;
    std::vector<QColor> blots;
    std::uint32_t seed;
};

QImage haze(const HazePalette& palette)
{
    // Painted small and blurred, then scaled up: the blots melt into one another.
    constexpr int small = side / 4;
    // At 192 pixels a side there are a sixteenth as many pixels to paint and blur, and the blur
    // radius of 6 acts like 24 at full size.
    QImage image(small, small, QImage::Format_ARGB32_Premultiplied);
    image.fill(palette.base);
    Noise noise(palette.seed);
    {
        // This painter too must be gone before boxBlur replaces the image.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The second, weaker round brings early colours back over later ones that covered them, so
        // the last colour in the list does not dominate. Four blots give eight glows.
        for (int round = 0; round < 2; ++round)
            for (const QColor& colour : palette.blots) {
                // Centres may lie up to a tenth of the side outside the picture, so that colour
                // also runs in from the edges.
                const QPointF centre(noise.between(-0.1, 1.1) * small, noise.between(-0.1, 1.1) * small);
                const double radius = small * noise.between(0.35, 0.7);
                glow(p, centre, radius, colour, round == 0 ? 0.95 : 0.6);
            }
        // A soft band of light across, corner to corner.
        QLinearGradient streak(0, 0, small, small);
        // The end stops are transparent and hold outwards, so only the middle of the diagonal gets
        // any light.
        streak.setColorAt(0.35, withAlpha(Qt::white, 0));
        streak.setColorAt(0.5, withAlpha(Qt::white, 0.10));
        streak.setColorAt(0.65, withAlpha(Qt::white, 0));
        p.fillRect(QRect(0, 0, small, small), streak);
    }
    boxBlur(image, 6);
    return image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// ---- Anime: small painted scenes in flat colours ----

// A soft-edged cloud: overlapping puffs with a lit top and a shaded base.
void cloud(QPainter& p, Noise& noise, QPointF at, double width, const QColor& lit, const QColor& shade)
{
    QPainterPath shape;
    // Overlapping puffs stay filled. The default odd-even rule would punch holes where two of them
    // cross.
    shape.setFillRule(Qt::WindingFill);
    const int puffs = 7;
    for (int i = 0; i < puffs; ++i) {
        const double t = double(i) / (puffs - 1);
        // The sine makes the middle puffs largest: 0.12 of the width at the ends and 0.24 in the
        // centre, before up to 15% of variation either way. A cloud uses seven draws, one for each
        // puff.
        const double r = width * (0.12 + 0.12 * std::sin(t * pi)) * noise.between(0.85, 1.15);
        shape.addEllipse(QPointF(at.x() - width / 2 + t * width, at.y() - r * 0.6), r, r);
    }
    shape.addRoundedRect(
        QRectF(at.x() - width / 2, at.y() - width * 0.08, width, width * 0.12), width * 0.06, width * 0.06);
    // Merges puffs and base into one outline without inner edges.
    shape = shape.simplified();
    const QRectF box = shape.boundingRect();
    // The gradient spans this cloud's own height, so clouds of any size stay lit for the upper 65%
    // and turn to shade at the base.
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, lit);
    g.setColorAt(0.65, lit);
    g.setColorAt(1, shade);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(shape);
}

// Returns a closed silhouette that reaches the bottom of the picture, so filling it covers
// everything below the ridge line. roughness is in pixels: tips rise 0.3 to 1 of it above baseY
// and dips 0 to 0.3, so no tip sits lower than a dip.
QPainterPath ridge(Noise& noise, double baseY, double roughness, int peaks)
{
    QPainterPath path(QPointF(0, side));
    path.lineTo(0, baseY);
    const double step = double(side) / peaks;
    // Runs one step past the right edge, so the line does not end in view. With 3 peaks the step
    // is 256, and the fourth round ends at x = 1024, outside the picture.
    for (int i = 0; i <= peaks; ++i) {
        const double x = i * step;
        const double peakY = baseY - roughness * noise.between(0.3, 1.0);
        path.lineTo(x + step * 0.5, peakY);
        path.lineTo(x + step, baseY - roughness * noise.between(0, 0.3));
    }
    path.lineTo(side, side);
    path.closeSubpath();
    return path;
}

void petals(QPainter& p, Noise& noise, int count, const QColor& colour, double size)
{
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        // Without save and restore, each petal's shift and rotation would add to those of the
        // petals before it.
        p.save();
        p.translate(noise.between(0, side), noise.between(0, side));
        p.rotate(noise.between(0, 360));
        const double s = size * noise.between(0.6, 1.3);
        p.setBrush(withAlpha(colour, noise.between(0.55, 0.95)));
        p.drawEllipse(QPointF(0, 0), s, s * 0.55);
        p.restore();
    }
}

// As in the other scenes, a fixed seed feeds one Noise shared by all the helpers, and shapes go
// from far to near because later ones cover earlier ones.
QImage bloom()
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Noise noise(11);
    verticalSky(p, { { 0, hex("#8ec5ff") }, { 0.55, hex("#ffd6e8") }, { 1, hex("#fff1d6") } });
    glow(p, QPointF(side * 0.7, side * 0.3), side * 0.45, hex("#fff6c9"), 0.9);
    cloud(p, noise, QPointF(side * 0.25, side * 0.28), side * 0.4, hex("#ffffff"), hex("#ffd9ec"));
    p.setPen(Qt::NoPen);
    p.setBrush(hex("#9fd79a"));
    p.drawPath(ridge(noise, side * 0.74, side * 0.05, 3));
    p.setBrush(hex("#6dbb73"));
    p.drawPath(ridge(noise, side * 0.84, side * 0.04, 5));
    // Flowers over the meadow.
    const QColor colours[] { hex("#ff8fb8"), hex("#ffe066"), hex("#ffffff"), hex("#c59bff") };
    for (int i = 0; i < 260; ++i) {
        const double y = noise.between(side * 0.8, side);
        const QPointF at(noise.between(0, side), y);
        // Flowers grow towards the viewer, from radius 2 at the top of the strip to 7 at the
        // bottom edge.
        const double r = 2 + 5 * (y - side * 0.8) / (side * 0.2);
        p.setBrush(colours[i % 4]);
        p.drawEllipse(at, r, r);
    }
    petals(p, noise, 45, hex("#ff9ec4"), 7);
    return image;
}

QImage blossom()
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Noise noise(23);
    verticalSky(p, { { 0, hex("#4f9bff") }, { 0.7, hex("#a8d4ff") }, { 1, hex("#e8f4ff") } });
    cloud(p, noise, QPointF(side * 0.62, side * 0.62), side * 0.55, hex("#ffffff"), hex("#d7e6ff"));
    // A branch across the upper left, heavy with blossom.
    QPainterPath branch(QPointF(-20, side * 0.1));
    // The branch starts 20 pixels left of the picture, which hides its rounded end.
    branch.cubicTo(side * 0.25, side * 0.16, side * 0.4, side * 0.05, side * 0.72, side * 0.22);
    QPainterPath twig(QPointF(side * 0.3, side * 0.13));
    twig.cubicTo(side * 0.36, side * 0.3, side * 0.3, side * 0.38, side * 0.42, side * 0.46);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(hex("#5b3a36"), 14, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(branch);
    p.setPen(QPen(hex("#5b3a36"), 8, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(twig);
    p.setPen(Qt::NoPen);
    const QColor pinks[] { hex("#ffc1d9"), hex("#ffa6c9"), hex("#ffe3ee"), hex("#f78fb3") };
    // Captures the Noise by reference, so the twig's blossoms continue the sequence where the
    // branch's stopped. next() fits pointAtPercent, which takes a position from 0 to 1 along the
    // path.
    auto clusterAlong = [&](const QPainterPath& path, int count) {
        for (int i = 0; i < count; ++i) {
            const QPointF at
                = path.pointAtPercent(noise.next()) + QPointF(noise.between(-28, 28), noise.between(-24, 24));
            const double r = noise.between(9, 18);
            for (int k = 0; k < 5; ++k) {
                // Petals sit 72 degrees apart, each turned by up to one extra radian. Their
                // distance from the centre equals their radius, so they all touch the middle,
                // where the yellow dot is painted last to stay visible.
                const double a = k * 2 * pi / 5 + noise.next();
                p.setBrush(pinks[(i + k) % 4]);
                p.drawEllipse(at + QPointF(std::cos(a), std::sin(a)) * r * 0.55, r * 0.55, r * 0.55);
            }
            p.setBrush(hex("#ffe07a"));
            p.drawEllipse(at, r * 0.18, r * 0.18);
        }
    };
    clusterAlong(branch, 60);
    clusterAlong(twig, 26);
    petals(p, noise, 70, hex("#ffb3cf"), 8);
    return image;
}

QImage cumulus()
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Noise noise(37);
    verticalSky(p, { { 0, hex("#1f6fe0") }, { 0.6, hex("#5fa8ff") }, { 1, hex("#bfe0ff") } });
    cloud(p, noise, QPointF(side * 0.3, side * 0.42), side * 0.7, hex("#ffffff"), hex("#c9dbf5"));
    cloud(p, noise, QPointF(side * 0.8, side * 0.3), side * 0.45, hex("#ffffff"), hex("#cfe0f7"));
    // This widest cloud comes after the two higher ones, so it covers them wherever they meet.
    cloud(p, noise, QPointF(side * 0.55, side * 0.82), side * 0.9, hex("#ffffff"), hex("#bcd2f2"));
    cloud(p, noise, QPointF(side * 0.1, side * 0.15), side * 0.25, hex("#f5f9ff"), hex("#d3e3fa"));
    return image;
}

QImage daybreak()
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Noise noise(41);
    verticalSky(
        p, { { 0, hex("#3b2a6b") }, { 0.35, hex("#b8508f") }, { 0.6, hex("#ff9a62") }, { 0.75, hex("#ffd27a") } });
    glow(p, QPointF(side * 0.5, side * 0.7), side * 0.5, hex("#fff0b3"), 0.9);
    p.setPen(Qt::NoPen);
    p.setBrush(hex("#fff6d8"));
    p.drawEllipse(QPointF(side * 0.5, side * 0.7), side * 0.08, side * 0.08);
    const QColor ranges[] { hex("#c06a86"), hex("#8d4a7a"), hex("#5a2f63"), hex("#321c45") };
    // Each range is nearer than the last: lower, darker, flatter and with more peaks. The base
    // goes from 0.70 to 0.94 of the side, roughness from 0.08 to 0.044, and peaks from 4 to 10.
    // The first base lies at the sun's centre, so the ranges hide its lower half.
    for (int i = 0; i < 4; ++i) {
        p.setBrush(ranges[i]);
        p.drawPath(ridge(noise, side * (0.7 + i * 0.08), side * (0.08 - i * 0.012), 4 + i * 2));
    }
    return image;
}

QImage monsoon()
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Noise noise(53);
    verticalSky(p, { { 0, hex("#2e3a4f") }, { 0.6, hex("#50637d") }, { 1, hex("#2a3445") } });
    for (int i = 0; i < 6; ++i)
        cloud(p, noise, QPointF(noise.between(0, side), side * noise.between(0.05, 0.4)),
            side * noise.between(0.4, 0.7), hex("#6f7f96"), hex("#3c4a60"));
    // Sea and its far shore.
    p.setPen(Qt::NoPen);
    p.setBrush(hex("#243044"));
    // The ridge fills down to the bottom, and the sea then covers it from 0.76 of the side,
    // leaving only a strip of shore.
    p.drawPath(ridge(noise, side * 0.72, side * 0.04, 6));
    QLinearGradient sea(0, side * 0.76, 0, side);
    sea.setColorAt(0, hex("#3b4d66"));
    sea.setColorAt(1, hex("#1b2536"));
    p.fillRect(QRectF(0, side * 0.76, side, side * 0.24), sea);
    // Slanted rain.
    for (int i = 0; i < 420; ++i) {
        // Drops lean right by 0.3 of their length, about 10 pixels at most. Starting some of them
        // left of the picture keeps the rain as dense at that edge as elsewhere.
        const QPointF at(noise.between(-40, side), noise.between(0, side));
        const double length = noise.between(14, 34);
        p.setPen(QPen(withAlpha(hex("#d8e6ff"), noise.between(0.15, 0.45)), noise.between(0.8, 1.6)));
        p.drawLine(at, at + QPointF(length * 0.3, length));
    }
    return image;
}

QImage skyline()
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Noise noise(67);
    verticalSky(
        p, { { 0, hex("#241a4a") }, { 0.45, hex("#7b3f8f") }, { 0.75, hex("#ff8a5c") }, { 1, hex("#ffc27a") } });
    glow(p, QPointF(side * 0.35, side * 0.72), side * 0.35, hex("#ffd89a"), 0.7);
    p.setPen(Qt::NoPen);
    // Two rows of towers: far and pale, then near and dark with lit windows.
    for (int row = 0; row < 2; ++row) {
        const QColor body = row == 0 ? hex("#5a3a78") : hex("#1d1433");
        double x = -10;
        // Every tower advances x by at least 0.05 of the side, so the row always ends. The drawn
        // width is 4 less than the advance, which leaves a gap between towers.
        while (x < side) {
            const double w = noise.between(side * 0.05, side * 0.11);
            const double h = side * (row == 0 ? noise.between(0.2, 0.38) : noise.between(0.14, 0.3));
            const QRectF tower(x, side - h, w - 4, h);
            p.setBrush(body);
            p.drawRect(tower);
            if (row == 1) {
                // Windows stand on a grid of 11 by 14 pixels, kept clear of the walls. Each cell
                // takes one draw and a lit one takes a second, so changing the tower sizes also
                // shifts the stars painted afterwards.
                for (double wy = tower.top() + 10; wy < side - 8; wy += 14)
                    for (double wx = tower.left() + 6; wx < tower.right() - 8; wx += 11)
                        if (noise.next() < 0.45) {
                            p.setBrush(withAlpha(hex("#ffd27a"), noise.between(0.6, 1)));
                            p.drawRect(QRectF(wx, wy, 5, 7));
                        }
            }
            x += w;
        }
    }
    // Stars stay in the top 35% of the picture. The tallest tower ends at 62% from the top, so
    // none lands on a building.
    for (int i = 0; i < 60; ++i) {
        p.setBrush(withAlpha(Qt::white, noise.between(0.3, 0.8)));
        const double r = noise.between(0.5, 1.4);
        p.drawEllipse(QPointF(noise.between(0, side), noise.between(0, side * 0.35)), r, r);
    }
    return image;
}

QImage stardust()
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Noise noise(79);
    verticalSky(p, { { 0, hex("#070b24") }, { 0.6, hex("#1b1f5c") }, { 1, hex("#3b2c7a") } });
    // The milky way: a diagonal band of haze and dense small stars.
    QImage band(side, side, QImage::Format_ARGB32_Premultiplied);
    band.fill(Qt::transparent);
    {
        // As with the aurora's light, the band is a cleared layer of its own, and its painter ends
        // before the blur.
        QPainter bp(&band);
        bp.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 40; ++i) {
            const double t = noise.next();
            // The band climbs from 0.85 of the side at the left edge to 0.05 at the right. The
            // small stars below repeat this formula, so both must change together or the stars
            // leave the haze.
            const QPointF at(t * side, side * (0.85 - 0.8 * t) + noise.between(-60, 60));
            glow(bp, at, noise.between(40, 90), i % 3 ? hex("#8fa8ff") : hex("#e39bff"), 0.18);
        }
    }
    boxBlur(band, 8);
    p.drawImage(0, 0, band);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 900; ++i) {
        const double t = noise.next();
        // Every second star goes into the band, 450 of the 900, which makes it look denser than
        // the open sky.
        const bool inBand = i % 2 == 0;
        const QPointF at = inBand ? QPointF(t * side, side * (0.85 - 0.8 * t) + noise.between(-70, 70))
                                  : QPointF(noise.between(0, side), noise.between(0, side * 0.8));
        const double r = noise.between(0.4, inBand ? 1.2 : 1.6);
        p.setBrush(withAlpha(noise.next() < 0.15 ? hex("#ffe7b0") : QColor(Qt::white), noise.between(0.35, 1)));
        p.drawEllipse(at, r, r);
    }
    // A few bright stars with glints.
    for (int i = 0; i < 9; ++i) {
        const QPointF at(noise.between(0, side), noise.between(0, side * 0.6));
        glow(p, at, 12, Qt::white, 0.5);
        // glow() clears the pen, so the pen for the glint has to be set after it. It is cleared
        // again at the end of the round so that the next shapes get no outline.
        p.setPen(QPen(withAlpha(Qt::white, 0.7), 1));
        p.drawLine(at - QPointF(10, 0), at + QPointF(10, 0));
        p.drawLine(at - QPointF(0, 10), at + QPointF(0, 10));
        p.setPen(Qt::NoPen);
    }
    p.setBrush(hex("#0b0a1f"));
    p.drawPath(ridge(noise, side * 0.86, side * 0.1, 5));
    return image;
}

QImage summit()
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Noise noise(97);
    verticalSky(p, { { 0, hex("#3d8bff") }, { 0.55, hex("#9ccaff") }, { 1, hex("#e6f2ff") } });
    cloud(p, noise, QPointF(side * 0.78, side * 0.2), side * 0.35, hex("#ffffff"), hex("#dbe9fb"));
    // The peak: a large mountain with a snow cap, shaded on one flank.
    const QPointF peak(side * 0.45, side * 0.3);
    QPainterPath mountain(QPointF(-side * 0.1, side));
    mountain.lineTo(peak);
    mountain.lineTo(side * 1.1, side);
    mountain.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(hex("#5b6f9a"));
    p.drawPath(mountain);
    // Shares the peak and the right foot with the mountain, so the dark flank follows its outline
    // exactly.
    QPainterPath shade(peak);
    shade.lineTo(side * 1.1, side);
    shade.lineTo(side * 0.55, side);
    shade.closeSubpath();
    p.setBrush(hex("#44557d"));
    p.drawPath(shade);
    QPainterPath snow(peak);
    const double capY = side * 0.48;
    // Similar triangles give the points where the flanks cross the snow line. With the peak at
    // (345.6, 230.4) and capY at 368.64, they are about x = 237 and x = 474. The terms with 0.1
    // and 1.1 repeat the mountain's feet and must change with them.
    const double leftX = peak.x() - (capY - peak.y()) * (peak.x() + side * 0.1) / (side - peak.y());
    const double rightX = peak.x() + (capY - peak.y()) * (side * 1.1 - peak.x()) / (side - peak.y());
    snow.lineTo(rightX, capY);
    // Walks back from right to left in six teeth, each dipping 10 to 34 pixels below the snow line
    // halfway along. At i = 0 it lands on leftX, and closing the path follows the left flank up to
    // the peak.
    for (int i = 5; i >= 0; --i) {
        const double x = leftX + (rightX - leftX) * i / 6.0;
        snow.lineTo(x + (rightX - leftX) / 12, capY + noise.between(10, 34));
        snow.lineTo(x, capY);
    }
    snow.closeSubpath();
    p.setBrush(hex("#f4f8ff"));
    p.drawPath(snow);
    const QColor ranges[] { hex("#4a7a6a"), hex("#35604f"), hex("#234636") };
    for (int i = 0; i < 3; ++i) {
        p.setBrush(ranges[i]);
        p.drawPath(ridge(noise, side * (0.78 + i * 0.07), side * 0.05, 7 + i * 3));
    }
    return image;
}

struct Picture {
    // Becomes the middle of the output file name.
    const char* id;
    // Holds either a scene function or a closure with its palette, so main() can run both alike.
    std::function<QImage()> paint;
};

std::vector<Picture> pictures()
{
    // Only prepares the work: nothing is painted until main() calls the closure, so the pictures
    // need not all be in memory at once. Copying the pointers is enough because they point to
    // string literals, which live as long as the program.
    auto a = [](const char* top, const char* bottom, const char* low, const char* high, const char* accent,
                 std::uint32_t seed) {
        return [=] { return aurora({ hex(top), hex(bottom), hex(low), hex(high), hex(accent), seed }); };
    };
    auto h = [](const char* base, std::vector<const char*> blots, std::uint32_t seed) {
        // Captures by copy because the closure outlives this call, and with it the blots
        // parameter.
        return [=] {
            HazePalette palette { hex(base), {}, seed };
            for (const char* b : blots)
                palette.blots.push_back(hex(b));
            return haze(palette);
        };
    };
    return {
        { "aurora-aurora", a("#020b1f", "#06263a", "#3cffb0", "#2fa3ff", "#1fd4a0", 1) },
        { "aurora-blush", a("#1a0718", "#3a1030", "#ff7fb8", "#ffb3d1", "#ff5f9e", 2) },
        { "aurora-cobalt", a("#010621", "#06195a", "#37b6ff", "#2f5bff", "#1f7bff", 3) },
        { "aurora-dusk", a("#140a2e", "#3b1a45", "#ff9a5c", "#a45cff", "#ff7a59", 4) },
        { "aurora-ember", a("#120303", "#3a0b06", "#ff5a2e", "#ffb03b", "#ff3d1f", 5) },
        { "aurora-indigo", a("#05031c", "#16104a", "#6d5cff", "#3a2fd6", "#5b4bff", 6) },
        { "aurora-iris", a("#0b0622", "#221450", "#a27bff", "#4fa8ff", "#8c6cff", 7) },
        { "aurora-lilac", a("#150d24", "#2d1d44", "#d8a8ff", "#ffb5e6", "#c48cff", 8) },
        { "aurora-nebula", a("#08021a", "#1c0738", "#ff4fd8", "#3fe0ff", "#b43cff", 9) },
        { "aurora-sage", a("#06110d", "#142a22", "#a8e6b8", "#6fbf9a", "#7fcf99", 10) },
        { "haze-amber", h("#3a1c05", { "#ff9f1c", "#ffbf69", "#b5541b", "#ffd29d" }, 21) },
        { "haze-amethyst", h("#1d0b33", { "#9b5de5", "#6a2c91", "#c39bff", "#f15bb5" }, 22) },
        { "haze-citrus", h("#3b4a06", { "#d4ff3b", "#ffd60a", "#7bdc3b", "#ff9f1c" }, 23) },
        { "haze-fuchsia", h("#33052a", { "#ff2e93", "#ff70c6", "#a5127a", "#ffb3de" }, 24) },
        { "haze-harvest", h("#3a1607", { "#e85d04", "#f4a261", "#9d0208", "#ffd6a5" }, 25) },
        { "haze-heather", h("#2a2233", { "#a58cb3", "#7d6b91", "#d9c2e0", "#c08497" }, 26) },
        { "haze-marigold", h("#4a2a00", { "#ffb703", "#fb8500", "#ffd166", "#ffe8a3" }, 27) },
        { "haze-nightfall", h("#05070f", { "#1d3557", "#3a0ca3", "#0f4c5c", "#240046" }, 28) },
        { "haze-smoke", h("#1c1c1f", { "#4a4a52", "#6e6e78", "#2e2e33", "#9a9aa3" }, 29) },
        { "haze-solstice", h("#2b1055", { "#ffd166", "#ef476f", "#7b2cbf", "#ff9e64" }, 30) },
        { "anime-bloom", bloom },
        { "anime-blossom", blossom },
        { "anime-cumulus", cumulus },
        { "anime-daybreak", daybreak },
        { "anime-monsoon", monsoon },
        { "anime-skyline", skyline },
        { "anime-stardust", stardust },
        { "anime-summit", summit },
    };
}

} // namespace

// Returns 2 for wrong usage and 1 when the folder or a picture cannot be written. No
// QGuiApplication is created: shapes and images do without one, but drawing text would need it.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // mkpath also succeeds when the folder already exists, so the program can run again over
    // earlier output.
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    for (const Picture& picture : pictures()) {
        // Opaque: the pictures are backdrops, and an alpha channel would only make the files larger.
        const QImage image = picture.paint().convertToFormat(QImage::Format_RGB32);
        const QString path = folder.filePath(QStringLiteral("share-bg-%1.png").arg(QString::fromLatin1(picture.id)));
        QImageWriter writer(path, "png");
        // The first failure stops the run, and pictures already written stay in the folder.
        if (!writer.write(image)) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
            return 1;
        }
    }
    return 0;
}
