/*
 * Works out and draws a small rounded app tile, choosing its background, its colours and the mark
 * on it. The app first resolves to two ids, markID() for styling and assetID() for the bundled
 * picture. layout() combines these with the id sets, the icon file and the decoded images into a
 * Layout, which is all that drawing needs. The mark falls through from white template to picture,
 * emoji and symbol, taking the first one available. Disabled icons go through an offscreen image
 * so that they are greyed and faded as one piece.
 */
#include "tiles/connector_icon.h"

#include "platform/fonts.h"
#include "platform/symbols.h"
#include "tiles/text_run.h"
#include "tiles/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace bl {

namespace ConnectorMarks {

    const QSet<QString>& lightTileApps()
    {
        static const QSet<QString> set { u"github"_s, u"google-analytics"_s, u"google-search-console"_s };
        return set;
    }

    // Counts only for ids that lightTileApps() holds as well; an id listed here alone would still
    // get a tinted tile.
    const QSet<QString>& templateMarkApps()
    {
        static const QSet<QString> set { u"github"_s };
        return set;
    }

    const QSet<QString>& fullBleedApps()
    {
        static const QSet<QString> set { u"dodopayments"_s };
        return set;
    }

    const QSet<QString>& rawAccentApps()
    {
        static const QSet<QString> set { u"anthropic"_s, u"dodopayments"_s, u"github"_s, u"google-analytics"_s,
            u"google-search-console"_s, u"openai"_s, u"polar"_s, u"posthog"_s };
        return set;
    }

} // namespace ConnectorMarks

namespace {

    // Keeps the image's proportions and centres it: 200 × 100 in a box of 20 × 20 becomes 20 × 10,
    // placed 5 below the top. An empty image gives an empty rect, which avoids scaling from a zero
    // side.
    QRectF fitted(const QSizeF& image, const QRectF& box)
    {
        if (image.isEmpty())
            return {};
        const QSizeF s = image.scaled(box.size(), Qt::KeepAspectRatio);
        return { box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height() };
    }

    QRectF centredSquare(const QRectF& tile, double side)
    {
        return { tile.center().x() - side / 2, tile.center().y() - side / 2, side, side };
    }

    QFont emojiFont(double pixelSize)
    {
        QFont font = Fonts::system(pixelSize);
        font.setFamilies({ QString::fromUtf16(Fonts::systemFamily), QString::fromUtf16(Fonts::emojiFamily) });
        return font;
    }

    // Pulls every pixel's colour toward its luminance; premultiplied pixels stay premultiplied.
    void desaturate(QImage& image, double saturation)
    {
        for (int y = 0; y < image.height(); ++y) {
            // Rows are read as QRgb, so the image must have a 32-bit ARGB format.
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = line[x];
                const double r = qRed(p), g = qGreen(p), b = qBlue(p);
                const double l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
                // At saturation 0.4, opaque red (255, 0, 0) has a luminance of about 54 and
                // becomes (135, 33, 33). In a premultiplied pixel both c and l are at most the
                // alpha, so a mix between them is too.
                auto mix = [&](double c) { return int(std::clamp(l + (c - l) * saturation, 0.0, 255.0) + 0.5); };
                line[x] = qRgba(mix(r), mix(g), mix(b), qAlpha(p));
            }
        }
    }

    // Draws at full strength and leaves the layout's opacity and saturation to the caller. The
    // order matters: fill, then mark, then the border over both.
    void drawIcon(QPainter& painter, const ConnectorIcon::Layout& l)
    {
        QPainterPath shape;
        shape.addRoundedRect(l.tile, l.cornerRadius, l.cornerRadius);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillPath(shape, l.fill);
        // Rounds the corners of a mark that covers the whole tile, which would otherwise stick out
        // as a square.
        painter.setClipPath(shape, Qt::IntersectClip);
        switch (l.glyph) {
        case ConnectorIcon::Glyph::templateImage:
        case ConnectorIcon::Glyph::image:
            painter.drawImage(fitted(l.image.size(), l.glyphBox), l.image);
            break;
        case ConnectorIcon::Glyph::emoji: {
            const QFontMetricsF metrics(l.emojiFont);
            const double width = metrics.horizontalAdvance(l.emoji);
            painter.setFont(l.emojiFont);
            painter.setPen(NotchTheme::textPrimary());
            // The point given to drawText() is the baseline. With a line height of 20 and an
            // ascent of 15 it lies 5 below the tile's centre, which centres the line as a whole.
            painter.drawText(
                QPointF(l.tile.center().x() - width / 2, l.tile.center().y() - metrics.height() / 2 + metrics.ascent()),
                l.emoji);
            break;
        }
        case ConnectorIcon::Glyph::symbol:
            Symbols::draw(painter, l.glyphBox, l.symbol, l.glyphColour, l.symbolPointSize);
            break;
        }
        // A 1-point border just inside the edge.
        const QRectF inner = l.tile.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(l.border, 1));
        painter.setBrush(Qt::NoBrush);
        // The radius shrinks by the same half point as the rect, keeping the border parallel to
        // the tile's corner; max() stops it from going negative on tiny tiles.
        painter.drawRoundedRect(inner, std::max(0.0, l.cornerRadius - 0.5), std::max(0.0, l.cornerRadius - 0.5));
        painter.restore();
    }

} // namespace

std::optional<MetricApp> ConnectorIcon::referencedApp() const
{
    if (!app.customIcon)
        return std::nullopt;
    if (const auto* borrowed = std::get_if<CustomAppIcon::App>(&app.customIcon->value))
        return AppCatalog::app(borrowed->id);
    return std::nullopt;
}

// Falls back to the app's own id when the borrowed app is not found. assetID() differs here: it
// returns the borrowed id without looking it up.
QString ConnectorIcon::markID() const
{
    if (const auto referenced = referencedApp())
        return referenced->id;
    return app.id;
}

// A file found here switches off the light and material tiles and the template mark, and its
// picture fills the whole tile.
std::optional<QString> ConnectorIcon::iconFile() const
{
    if (fileURL)
        return fileURL;
    return app.customIconFile;
}

QString ConnectorIcon::assetID() const
{
    if (app.customIcon) {
        if (const auto* borrowed = std::get_if<CustomAppIcon::App>(&app.customIcon->value))
            return borrowed->id;
    }
    return app.id;
}

// With an icon file set, only that file is tried. If it yields no picture the bundled mark does
// not step in, and layout() moves on to the emoji or symbol.
std::optional<QImage> ConnectorIcon::image() const
{
    if (!images)
        return std::nullopt;
    if (const auto file = iconFile())
        return images->file(*file);
    return images->asset(assetID());
}

std::optional<QImage> ConnectorIcon::templateImage() const
{
    if (!images || iconFile())
        return std::nullopt;
    return images->templateAsset(assetID());
}

// layout() applies this rule itself, as it does those of usesMaterialTile() and fillsTile(), to
// look up the id and the picture just once; a change to one has to be made in both places.
bool ConnectorIcon::usesLightTile() const { return !iconFile() && ConnectorMarks::lightTileApps().contains(markID()); }

bool ConnectorIcon::usesMaterialTile() const
{
    const QString mark = markID();
    return !iconFile() && ConnectorMarks::lightTileApps().contains(mark)
        && ConnectorMarks::templateMarkApps().contains(mark);
}

bool ConnectorIcon::fillsTile() const
{
    return image() && (iconFile() || ConnectorMarks::fullBleedApps().contains(markID()));
}

// Goes from the most specific colour to the least: the custom symbol's tint, the borrowed app's
// accent, the raw accent for listed apps, then iconTint(). A colour that cannot be parsed falls
// through to the next source. A borrowed app's accent is used unchanged whether or not
// rawAccentApps() lists it.
QColor ConnectorIcon::tint() const
{
    if (app.customIcon) {
        if (const auto* symbol = std::get_if<CustomAppIcon::Symbol>(&app.customIcon->value); symbol && symbol->tint) {
            if (const auto colour = colorFromHex(*symbol->tint))
                return *colour;
        }
    }
    if (const auto referenced = referencedApp()) {
        if (const auto colour = colorFromHex(referenced->accentHex))
            return *colour;
        return iconTint(*referenced);
    }
    if (ConnectorMarks::rawAccentApps().contains(app.id)) {
        if (const auto colour = colorFromHex(app.accentHex))
            return *colour;
    }
    return iconTint(app);
}

ConnectorIcon::Layout ConnectorIcon::layout(const QRectF& rect) const
{
    Layout out;
    out.tile = centredSquare(rect, size);
    out.cornerRadius = size * 0.26;
    const bool hasFile = iconFile().has_value();
    const QString mark = markID();
    const bool light = !hasFile && ConnectorMarks::lightTileApps().contains(mark);
    const bool material = light && ConnectorMarks::templateMarkApps().contains(mark);
    const std::optional<QImage> picture = image();
    const bool fills = picture && (hasFile || ConnectorMarks::fullBleedApps().contains(mark));

    // Tested before light, because a material tile also counts as light.
    if (material) {
        out.background = Background::material;
        out.fill = NotchTheme::panelMaterial();
    } else if (light) {
        out.background = Background::light;
        out.fill = QColor::fromRgbF(0.96f, 0.96f, 0.96f, 1);
    } else {
        out.background = Background::tint;
        out.fill = tint();
    }
    out.border = QColor::fromRgbF(1, 1, 1, material ? 0.16f : 0.12f);

    const std::optional<QImage> whiteMark = material ? templateImage() : std::nullopt;
    const auto* emoji = app.customIcon ? std::get_if<CustomAppIcon::Emoji>(&app.customIcon->value) : nullptr;
    const auto* symbol = app.customIcon ? std::get_if<CustomAppIcon::Symbol>(&app.customIcon->value) : nullptr;
    // A material tile whose white mark is unavailable still shows the ordinary picture, at the
    // light tile's proportion.
    if (whiteMark) {
        out.glyph = Glyph::templateImage;
        out.image = *whiteMark;
        out.glyphBox = centredSquare(out.tile, size * 0.6);
    } else if (picture) {
        out.glyph = Glyph::image;
        out.image = *picture;
        // On a tile of size 20 the box is 20 wide when the picture fills it, 12.4 on a light tile
        // and 10.8 on a tinted one.
        out.glyphBox = centredSquare(out.tile, size * (fills ? 1.0 : light ? 0.62 : 0.54));
    } else if (emoji) {
        out.glyph = Glyph::emoji;
        out.emoji = TextFit::oneLine(emoji->value);
        // The text is cut to one line first because the font is fitted to the cut text, starting
        // from 11.2 pixels on a tile of size 20.
        out.emojiFont = TextFit::shrunk(emojiFont(size * 0.56), out.emoji, size, 0, 0.5);
        out.glyphBox = out.tile;
    } else {
        out.glyph = Glyph::symbol;
        // A custom symbol that cannot be drawn gives way to the app's own, though its tint still
        // colours the tile.
        out.symbol = symbol && symbolExists(symbol->name) ? symbol->name : app.symbol;
        out.symbolPointSize = size * 0.46;
        out.glyphBox = out.tile;
        // White vanishes on light tiles: on the near-white tile, which expects a bundled mark, the
        // app's colour; on a light tint, a dark symbol. Either keeps at least 3:1 against the tile.
        if (out.background == Background::light && contrastRatio(tint(), out.fill) >= 3)
            out.glyphColour = tint();
        else if (out.background == Background::material)
            out.glyphColour = Qt::white;
        else
            out.glyphColour = symbolColourOn(out.fill);
    }
    // Only recorded here; the fading happens when the layout is painted.
    if (!isEnabled) {
        out.opacity = 0.45;
        out.saturation = 0.4;
    }
    return out;
}

void ConnectorIcon::paint(QPainter& painter, const QRectF& rect) const
{
    if (size > 0)
        paint(painter, layout(rect));
}

void ConnectorIcon::paint(QPainter& painter, const Layout& l)
{
    if (l.tile.isEmpty())
        return;
    if (l.opacity >= 1) {
        drawIcon(painter, l);
        return;
    }
    // Faded: the icon drawn apart, its colours pulled toward grey, then laid down at 45 %.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A tile of 20 at a ratio of 1.5 gets 30 × 30 pixels. At least one pixel each way is kept,
    // since a painter cannot open on an empty image.
    const QSize pixels = (l.tile.size() * dpr).toSize().expandedTo(QSize(1, 1));
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels, which would show outside the rounded corners.
    layer.fill(Qt::transparent);
    {
        // The block ends this painter before the layer's pixels are changed and drawn.
        QPainter p(&layer);
        Layout local = l;
        const QPointF shift = -l.tile.topLeft();
        // The tile and glyph box are the only positions in a layout, so moving both puts the icon
        // at the layer's origin.
        local.tile.translate(shift);
        local.glyphBox.translate(shift);
        drawIcon(p, local);
    }
    desaturate(layer, l.saturation);
    painter.save();
    // Multiplied into the painter's opacity, so an icon inside something already half faded ends
    // at 0.225. Fading the finished layer also keeps the tile's fill from showing through the
    // mark.
    painter.setOpacity(painter.opacity() * l.opacity);
    painter.drawImage(l.tile.topLeft(), layer);
    painter.restore();
}

bool ConnectorIcon::symbolExists(const QString& name) { return Symbols::contains(name); }

} // namespace bl
