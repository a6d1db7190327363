#pragma once

#include "core/logic/app_catalog.h"
#include "tiles/icon_images.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSet>
#include <QString>

#include <optional>

class QPainter;

namespace bl {

// App ids whose marks need a tile of their own.
namespace ConnectorMarks {

    const QSet<QString>& lightTileApps(); // near-white tile, mark at 62 %
    const QSet<QString>& templateMarkApps(); // with a light tile: material tile and a white template mark
    const QSet<QString>& fullBleedApps(); // the mark fills the tile
    const QSet<QString>& rawAccentApps(); // the tile keeps the accent colour unchanged

} // namespace ConnectorMarks

// The small rounded tile that shows which app something belongs to, with the app's mark on it:
// its icon file, a bundled mark, an emoji or a symbol.
struct ConnectorIcon {
    MetricApp app;
    double size = 0;
    bool isEnabled = true;
    std::optional<QString> fileURL; // wins over app.customIconFile
    // The view's decoded marks; without them (or before the view prepared this icon) the icon
    // shows its emoji or symbol.
    const IconImages* images = nullptr;

    enum class Background { material, light, tint };
    enum class Glyph { templateImage, image, emoji, symbol };

    struct Layout {
        QRectF tile; // size × size, centred in the rect
        double cornerRadius = 0;
        Background background = Background::tint;
        QColor fill;
        Glyph glyph = Glyph::symbol;
        QRectF glyphBox; // the square the mark is fitted into
        QImage image; // image marks, already white for a template
        QString emoji;
        QFont emojiFont;
        QString symbol;
        double symbolPointSize = 0;
        QColor glyphColour; // symbol marks
        QColor border;
        double opacity = 1;
        double saturation = 1;

        Layout translated(QPointF offset) const
        {
            Layout out = *this;
            out.tile.translate(offset);
            out.glyphBox.translate(offset);
            return out;
        }
    };

    std::optional<MetricApp> referencedApp() const;
    QString markID() const;
    std::optional<QString> iconFile() const;
    // The app id whose bundled mark the icon shows when it has no icon file.
    QString assetID() const;
    std::optional<QImage> image() const;
    // The bundled mark's shape in white, for marks that take the foreground colour.
    std::optional<QImage> templateImage() const;
    bool usesLightTile() const;
    bool usesMaterialTile() const;
    bool fillsTile() const;
    QColor tint() const;

    Layout layout(const QRectF& rect) const;
    void paint(QPainter& painter, const QRectF& rect) const;
    // Draws a laid-out icon; it reads nothing else, so any thread may draw it.
    static void paint(QPainter& painter, const Layout& layout);

    // Whether the symbol layer can draw a symbol of that name.
    static bool symbolExists(const QString& name);
};

} // namespace bl
