#pragma once

#include "share/card/share_background.h"
#include "share/card/share_images.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QRectF>

class QPainter;

namespace bl {

// Paints one backdrop filling the rect it is given: an asset's picture scaled to cover it (the rest
// overflows and is clipped), a gradient from the top-left corner to the bottom-right one, or, when the
// picture is missing, a near-black grey.
struct ShareBackgroundView {
    ShareBackground background;

    // Opaque sRGB white at level 0.06.
    static QColor missingFill();

    enum class Kind { picture, gradient, solid };
    struct Layout {
        QRectF rect;
        Kind kind = Kind::solid;
        QImage picture;
        QRectF pictureRect; // covers `rect`, centred on it
        QLinearGradient gradient;
        QColor solid;
    };

    // The picture comes from `images` (nothing: no picture, the grey).
    Layout layout(
        const QRectF& rect, const ShareImages* images, ShareImages::Detail detail = ShareImages::Detail::full) const;
    void paint(QPainter& painter, const QRectF& rect, const ShareImages* images,
        ShareImages::Detail detail = ShareImages::Detail::full) const;
    static void paint(QPainter& painter, const Layout& layout);

    // `picture` scaled, aspect kept, to the smallest size that covers `rect`, centred on it.
    static QRectF coverRect(const QSizeF& picture, const QRectF& rect);
};

} // namespace bl
