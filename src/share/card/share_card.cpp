/*
 * Composes a share card: a backdrop, the widget's tile enlarged in the middle, and a footer pill
 * with the app's icon and name beside the product's. prepare() names the pictures to the image
 * store, layout() computes every position from the card's size, and the static paint() draws that
 * layout from back to front. Most lengths are fractions of the card's shorter side, so the design
 * scales with the card.
 */
#include "share/card/share_card.h"

#include "platform/fonts.h"
#include "share/card/soft_layers.h"
#include "tiles/marks.h"
#include "tiles/theme.h"

#include <QPainter>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

namespace ShareTileMetrics {

    // Cells are 128 by 84 with gaps of 10 between them, so a tile of 2 columns and 1 row is 266 by
    // 84.
    QSizeF tileSize(WidgetSize size)
    {
        return { size.cols * 128.0 + (size.cols - 1) * 10.0, size.rows * 84.0 + (size.rows - 1) * 10.0 };
    }

} // namespace ShareTileMetrics

namespace {

    QColor black(double alpha) { return QColor::fromRgbF(0, 0, 0, float(alpha)); }
    QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); }

    QPainterPath roundedRect(const QRectF& rect, double radius)
    {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        return path;
    }

    // Half the shorter side as radius gives fully round ends in either direction, for the wide
    // pill as well as its thin upright divider.
    QPainterPath capsule(const QRectF& rect)
    {
        const double radius = std::min(rect.width(), rect.height()) / 2;
        return roundedRect(rect, radius);
    }

    // A border drawn inside the shape's edge: the shape inset by half the line width.
    void strokeInside(QPainter& painter, const QRectF& rect, double radius, const QColor& colour, double width)
    {
        const QRectF inner = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
        // Shrinks with the inset so that the stroke's outer edge follows the shape's own corner; a
        // radius of 12 and a width of 2 give 11.
        const double r = std::max(0.0, radius - width / 2);
        painter.setPen(QPen(colour, width));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inner, r, r);
    }

    // What of a translucent layer over another shows: 1 − (1 − a)(1 − b).
    double over(double a, double b) { return 1 - (1 - a) * (1 - b); }

} // namespace

// The tile takes at most 68% of the card's width and half its height, whichever is reached first.
// On a 1000 by 1000 card, a 2 by 2 tile (266 by 178) gets min(2.556, 2.809) = 2.556 and is 680
// wide.
double ShareCard::tileScale() const
{
    const QSizeF natural = ShareTileMetrics::tileSize(widgetSize);
    return std::min(0.68 * size.width() / natural.width(), 0.5 * size.height() / natural.height());
}

// The card's own size and, when set, its chart replace those of the requested widget. Editing and
// hover are off so that neither shows in the picture.
WidgetTile ShareCard::tile() const
{
    WidgetTile out;
    out.widget = request.widget;
    out.widget.size = widgetSize;
    if (chart)
        out.widget.chart = *chart;
    out.app = request.app;
    out.state = request.state;
    out.isEditing = false;
    out.connectionName = request.connectionName;
    out.isHovered = false;
    out.showsRange = request.showsRange;
    return out;
}

ConnectorIcon ShareCard::footerIcon() const
{
    ConnectorIcon icon;
    icon.app = request.app;
    // The same fraction as `mark` in layout(), which sizes the icon's place in the pill; the two
    // must change together.
    icon.size = std::min(size.width(), size.height()) * 0.042;
    icon.isEnabled = true;
    return icon;
}

// Covers the pictures layout() needs, and comes before it because layout() only has const access
// to the store.
void ShareCard::prepare(ShareImages& images) const
{
    images.prepare(background);
    images.prepare(tile().headerIcon());
    images.prepare(footerIcon());
}

ShareCard::Layout ShareCard::layout(const QRectF& rect, const ShareImages* images) const
{
    Layout out;
    const double w = size.width(), h = size.height();
    const double m = std::min(w, h);
    // Only the corner of `rect` is used; the extent is always the card's own size.
    out.bounds = QRectF(rect.topLeft(), size);
    out.shorterSide = m;
    out.tileScale = tileScale();
    out.cornerRadius = (WidgetTile::isOneByOne(widgetSize) ? 12.0 : 16.0) * out.tileScale;
    out.lineWidth = std::max(m * 0.0022, 1.0);
    out.blurRadius = m * 0.05;
    out.textSize = m * 0.032;
    out.backdrop = ShareBackgroundView { background }.layout(out.bounds, images);

    // The pill's row: icon, app name, divider, logo, product name.
    Pill& pill = out.pill;
    const QFont font = Fonts::system(out.textSize, FontWeight::semibold);
    const QColor textColour = white(0.92);
    const double mark = m * 0.042;
    const double innerSpacing = m * 0.018, outerSpacing = m * 0.026;
    const double padX = m * 0.038, padY = m * 0.022;
    const double lineHeight = TextFit::lineHeight(font);
    const double rowHeight = std::max(mark, lineHeight);
    const QString product = QString::fromUtf16(productName);
    // Everything in the pill's width except the app name. The steps of x below must add up to the
    // same parts, or the right padding comes out wrong.
    const double productWidth = TextFit::width(product, font);
    const double fixed = mark + innerSpacing + outerSpacing + out.lineWidth + outerSpacing + mark + innerSpacing
        + productWidth + 2 * padX;
    // A long app name is cut so the pill keeps the card's side margins.
    const QString appName = TextFit::oneLine(request.app.name);
    // What the side margins of 7% each leave for the name, and never negative. On a 1000 by 1000
    // card the fixed parts are 250.2 plus the product name, so 609.8 less that name remains.
    const double appRoom = std::max(0.0, w - 2 * m * 0.07 - fixed);
    const double appWidth = std::min(TextFit::width(appName, font), appRoom);
    const QSizeF pillSize(fixed + appWidth, rowHeight + 2 * padY);

    // The column: space, tile, space, pill, margin; the two spaces share what is left.
    const QSizeF natural = ShareTileMetrics::tileSize(widgetSize);
    out.naturalTileSize = natural;
    const QSizeF tileSize = natural * out.tileScale;
    // On a 1000 by 1000 card with a tile 455 high and a pill 86 high, 389 is left: the tile starts
    // at 194.5 and the pill at 844, ending 70 above the bottom edge.
    const double free = h - tileSize.height() - pillSize.height() - m * 0.07;
    const double tileTop = free / 2;
    out.tile = QRectF(out.bounds.left() + (w - tileSize.width()) / 2, out.bounds.top() + tileTop, tileSize.width(),
        tileSize.height());
    // When there is no space left the pill starts right at the tile's lower edge instead of
    // sliding over it.
    const double pillTop = out.tile.bottom() + std::max(free, 0.0) / 2;
    pill.rect = QRectF(out.bounds.left() + (w - pillSize.width()) / 2, pillTop, pillSize.width(), pillSize.height());

    const IconImages* icons = images ? &images->icons() : nullptr;
    // Laid out at natural size from the origin; paint() moves and scales the painter to bring it
    // into place.
    out.tileLayout = tile().layout(QRectF(QPointF(0, 0), natural), {}, icons);
    // The tile is translucent, so its shadow is weakened by its combined opacity. The 0.62 here,
    // and the 0.42 in the pill's shadow below, repeat the fills used in paint() and must match
    // them.
    const double tileAlpha = over(0.62, NotchTheme::tileFill().alphaF());
    out.tileShadow = { black(0.38 * tileAlpha), m * 0.04, QPointF(0, m * 0.014) };

    const double centreY = pill.rect.center().y();
    double x = pill.rect.left() + padX;
    pill.icon = QRectF(x, centreY - mark / 2, mark, mark);
    ConnectorIcon icon = footerIcon();
    icon.images = icons;
    pill.iconLayout = icon.layout(pill.icon);
    x += mark + innerSpacing;
    pill.appName = TextFit::run(appName, font, textColour, QPointF(x, centreY - lineHeight / 2), appWidth);
    x += appWidth + outerSpacing;
    pill.divider = QRectF(x, centreY - mark / 2, out.lineWidth, mark);
    x += out.lineWidth + outerSpacing;
    pill.logo = QRectF(x, centreY - mark / 2, mark, mark);
    x += mark + innerSpacing;
    pill.productName = TextFit::run(product, font, textColour, QPointF(x, centreY - lineHeight / 2), productWidth);
    pill.lineWidth = out.lineWidth;
    pill.shadow = { black(0.30 * 0.42), m * 0.02, QPointF(0, m * 0.006) };
    pill.accessibleLabel = request.app.name + u", "_s + product;

    // One shape for both areas, so the backdrop is blurred in a single pass.
    out.frosted = roundedRect(out.tile, out.cornerRadius).united(capsule(pill.rect));
    return out;
}

void ShareCard::paint(QPainter& painter, const QRectF& rect, const ShareImages* images) const
{
    paint(painter, layout(rect, images));
}

void ShareCard::paint(QPainter& painter, const Layout& l)
{
    painter.save();
    painter.setClipRect(l.bounds, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // Backdrop, and the same backdrop blurred under the tile and the pill.
    ShareBackgroundView::paint(painter, l.backdrop);
    // Comes before the dark fills, which are translucent and let the blur show through.
    SoftLayers::paintBlurred(painter, l.bounds, l.blurRadius, l.frosted,
        [&](QPainter& p, const QRectF&) { ShareBackgroundView::paint(p, l.backdrop); });

    // The tile on its dark card.
    const QPainterPath tileShape = roundedRect(l.tile, l.cornerRadius);
    SoftLayers::paintShadow(painter, tileShape, l.tileShadow.colour, l.tileShadow.radius, l.tileShadow.offset);
    painter.fillPath(tileShape, black(0.62));
    // The scale applies to the tile's content only; the border drawn after restore() is in card
    // units and keeps its line width.
    painter.save();
    painter.translate(l.tile.topLeft());
    painter.scale(l.tileScale, l.tileScale);
    // A still picture: the loading shimmer stays where it starts.
    WidgetTile::paint(painter, l.tileLayout, TileFrame { 0, true, {}, std::nullopt });
    painter.restore();
    strokeInside(painter, l.tile, l.cornerRadius, white(0.12), l.lineWidth);

    // The footer pill.
    const Pill& pill = l.pill;
    const double pillRadius = pill.rect.height() / 2;
    const QPainterPath pillShape = capsule(pill.rect);
    SoftLayers::paintShadow(painter, pillShape, pill.shadow.colour, pill.shadow.radius, pill.shadow.offset);
    painter.fillPath(pillShape, black(0.42));
    ConnectorIcon::paint(painter, pill.iconLayout);
    pill.appName.paint(painter);
    painter.fillPath(capsule(pill.divider), white(0.18));
    NotchLogo::paint(painter, pill.logo);
    pill.productName.paint(painter);
    strokeInside(painter, pill.rect, pillRadius, white(0.14), pill.lineWidth);
    painter.restore();
}

} // namespace bl
