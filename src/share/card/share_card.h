#pragma once

#include "notch/model/share_request.h"
#include "share/card/share_background.h"
#include "share/card/share_background_view.h"
#include "share/card/share_images.h"
#include "tiles/connector_icon.h"
#include "tiles/text_run.h"
#include "tiles/tile/widget_tile.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace bl {

// The natural size of a tile: cells of 128 by 84 points, 10 points apart.
namespace ShareTileMetrics {

    QSizeF tileSize(WidgetSize size);

} // namespace ShareTileMetrics

// A widget drawn as a picture to post elsewhere: the backdrop, the tile on a dark rounded card over
// a frosted patch of the backdrop, and a footer pill naming the app and the product. Every size is a
// fraction of the card's shorter side or follows from the tile's scale, so one layout serves every
// frame.
struct ShareCard {
    ShareRequest request;
    WidgetSize widgetSize = WidgetSize::twoByTwo;
    ShareBackground background;
    std::optional<ChartKind> chart; // nothing: the widget's own
    QSizeF size; // points

    static constexpr WidgetSize standardWidgetSize = WidgetSize::twoByTwo;
    static constexpr auto productName = u"Bright Ledger";

    // How much the tile is enlarged: 68 % of the card's width or half its height, whichever is less.
    double tileScale() const;
    // The tile as the card draws it: the request's, at `widgetSize`, with the chosen chart.
    WidgetTile tile() const;
    ConnectorIcon footerIcon() const;

    struct Shadow {
        QColor colour;
        double radius = 0;
        QPointF offset;
    };

    struct Pill {
        QRectF rect; // the capsule
        QRectF icon;
        ConnectorIcon::Layout iconLayout;
        TextRun appName;
        QRectF divider;
        QRectF logo;
        TextRun productName;
        double lineWidth = 1;
        Shadow shadow;
        QString accessibleLabel; // "<app name>, Bright Ledger"
    };

    struct Layout {
        QRectF bounds;
        double shorterSide = 0;
        double tileScale = 0;
        double cornerRadius = 0; // of the tile card
        double lineWidth = 1; // borders and the divider, never under 1 point
        double blurRadius = 0; // of the frosted backdrop
        double textSize = 0;
        ShareBackgroundView::Layout backdrop;
        QRectF tile; // the tile card on the card
        QSizeF naturalTileSize;
        WidgetTile::Layout tileLayout; // at its natural size, at the origin
        Shadow tileShadow;
        Pill pill;
        QPainterPath frosted; // where the blurred backdrop shows: under the tile and the pill
    };

    Layout layout(const QRectF& rect, const ShareImages* images) const;
    // Makes sure `images` holds what the card shows.
    void prepare(ShareImages& images) const;
    void paint(QPainter& painter, const QRectF& rect, const ShareImages* images) const;
    static void paint(QPainter& painter, const Layout& layout);
};

} // namespace bl
