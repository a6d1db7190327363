#pragma once

#include <QRectF>
#include <QString>

class QPainter;

namespace bl {

// The look of the small circular hover buttons that sit on and around the grid.
struct CircleButtonStyle {
    double symbolSize = 0;
    double hoveredOpacity = 1; // of the white symbol
    double restingOpacity = 1;
    double side = 0;
    double hoveredDimming = 0; // black laid over the material
    double restingDimming = 0;
    double shadowRadius = 0;
    double hoverScale = 1;

    bool operator==(const CircleButtonStyle&) const = default;

    // A side × side square centred on `centre`, scaled while hovered.
    QRectF frame(QPointF centre, bool hovered) const;
    // `hover` runs from 0 (resting) to 1 (hovered), `presence` from 0 (gone: scaled to 0.7 and
    // transparent) to 1. `rect` is the resting frame.
    void paint(QPainter& painter, const QRectF& rect, const QString& symbol, double hover, double presence = 1) const;
};

// The chevron at the bottom of the grid that scrolls to the rows below the visible part.
namespace FoldButton {
    inline constexpr CircleButtonStyle style { 10, 1.0, 0.85, 24, 0.30, 0.45, 4, 1.1 };
    inline constexpr auto symbol = u"chevron.down";
    inline constexpr auto help = u"Show the widgets below";
    inline constexpr double bottomPadding = 2;
} // namespace FoldButton

// The buttons shown over a hovered tile's top-trailing corner.
enum class TileBadgeKind { configure, remove, share };

namespace TileBadge {
    inline constexpr CircleButtonStyle style { 11, 1.0, 0.92, 25, 0.34, 0.48, 3, 1.12 };
    QString symbol(TileBadgeKind kind);
    // Shown verbatim as the tooltip.
    QString help(TileBadgeKind kind);
} // namespace TileBadge

// The prompt drawn in place of the tiles while the layout holds no widget.
struct EmptyNotch {
    static constexpr auto message = u"No widgets yet";
    static constexpr auto buttonTitle = u"Add widgets";
    static constexpr auto buttonHelp = u"Browse widgets and add one";

    struct Layout {
        QRectF symbol;
        QRectF message;
        QRectF button; // the capsule, which is also what takes the click
        QRectF mark;
        QRectF buttonTitle;
    };
    // The stack centred in `frame`.
    static Layout layout(const QRectF& frame);
    static void paint(QPainter& painter, const QRectF& frame);
};

} // namespace bl
