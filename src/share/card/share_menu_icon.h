#pragma once

#include "core/records/widget.h"
#include "share/card/share_background.h"
#include "share/card/share_frame.h"
#include "share/card/share_images.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

namespace bl {

// The small pictures of the share editor's pickers. Frame and chart pictures are templates (black
// shapes the chip tints); the background picture keeps its colours.
namespace ShareMenuIcon {

    inline constexpr QSizeF frameIconSize { 16, 16 };
    inline constexpr QSizeF chartIconSize { 16, 16 };
    inline constexpr QSizeF backgroundIconSize { 18, 14 };

    // The frame's outline in its 16 × 16 picture: its pixels scaled to a longer side of 13, centred,
    // inset by 0.6.
    QRectF frameOutline(const ShareFrame& frame);
    QImage frameIcon(const ShareFrame& frame, qreal scale);

    // The symbol a chart kind is shown with; its picture is empty when the symbol cannot be drawn.
    QString chartSymbol(ChartKind kind);
    QImage chartIcon(ChartKind kind, qreal scale);

    // The backdrop in a rounded 18 × 14 outline; empty inside when its picture is missing.
    QImage backgroundIcon(const ShareBackground& background, const ShareImages* images, qreal scale);

    // A template picture tinted, at scales 1 and 2, for menus.
    QIcon tintedIcon(const std::function<QImage(qreal)>& draw, const QColor& tint);
    QImage tinted(const QImage& templateImage, const QColor& tint);

} // namespace ShareMenuIcon

} // namespace bl
