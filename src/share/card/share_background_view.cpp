/*
 * Works out how a backdrop fills a rectangle and paints it. layout() settles the kind, picture,
 * gradient and placement without a painter, and the static paint() draws from that result alone,
 * so one layout can be painted several times.
 */
#include "share/card/share_background_view.h"

#include <QPainter>

#include <algorithm>

namespace bl {

QColor ShareBackgroundView::missingFill() { return QColor::fromRgbF(0.06f, 0.06f, 0.06f, 1); }

// The larger of the two ratios wins, so one side fits and the other overflows evenly. A 200 by 100
// picture over a 100 by 100 rect at the origin has scale 1 and starts at x = -50.
QRectF ShareBackgroundView::coverRect(const QSizeF& picture, const QRectF& rect)
{
    // Avoids dividing by zero.
    if (picture.isEmpty())
        return rect;
    const double scale = std::max(rect.width() / picture.width(), rect.height() / picture.height());
    const QSizeF size = picture * scale;
    return { rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(), size.height() };
}

ShareBackgroundView::Layout ShareBackgroundView::layout(
    const QRectF& rect, const ShareImages* images, ShareImages::Detail detail) const
{
    Layout out;
    out.rect = rect;
    // The kind starts as solid, so a gradient without colours or a picture not found ends in this
    // grey.
    out.solid = missingFill();
    if (const auto* gradient = std::get_if<ShareBackground::Gradient>(&background.fill)) {
        if (gradient->colours.isEmpty())
            return out;
        out.kind = Kind::gradient;
        out.gradient = QLinearGradient(rect.topLeft(), rect.bottomRight());
        const auto count = gradient->colours.size();
        // Spreads the colours evenly: three sit at 0, 0.5 and 1. A single colour goes at 0, as
        // count - 1 would divide by zero.
        for (qsizetype i = 0; i < count; ++i)
            out.gradient.setColorAt(count == 1 ? 0 : double(i) / double(count - 1), gradient->colours[i]);
        return out;
    }
    const auto& asset = std::get<ShareBackground::Asset>(background.fill);
    if (const auto picture = images ? images->picture(asset.name, detail) : std::nullopt) {
        out.kind = Kind::picture;
        out.picture = *picture;
        out.pictureRect = coverRect(picture->size(), rect);
    }
    return out;
}

void ShareBackgroundView::paint(
    QPainter& painter, const QRectF& rect, const ShareImages* images, ShareImages::Detail detail) const
{
    paint(painter, layout(rect, images, detail));
}

void ShareBackgroundView::paint(QPainter& painter, const Layout& l)
{
    painter.save();
    // Cuts off the picture's overflow while keeping any clip the caller has set.
    painter.setClipRect(l.rect, Qt::IntersectClip);
    switch (l.kind) {
    case Kind::picture:
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(l.pictureRect, l.picture);
        break;
    case Kind::gradient:
        painter.fillRect(l.rect, l.gradient);
        break;
    case Kind::solid:
        painter.fillRect(l.rect, l.solid);
        break;
    }
    painter.restore();
}

} // namespace bl
