#pragma once

#include "core/records/notch_layout.h"
#include "notch/canvas/grid_overlays.h"
#include "notch/canvas/resize_handles.h"
#include "notch/model/grid_geometry.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <optional>

namespace bl {

// The widget canvas's sizes for one layout pass: the canvas is W × H; the grid inside it has six
// columns sharing W less padding and gaps, rows 84 points tall, 10 apart, and 10 points of padding
// all round. Grid coordinates have their origin at the top-left corner of the first cell.
struct CanvasMetrics {
    static constexpr double padding = 10;
    static constexpr double spacing = 10;
    static constexpr double cellHeight = 84;

    QSizeF size;
    qint64 contentRows = 1;
    GridGeometry geometry;

    // 84 · r + 10 · max(r − 1, 0), fractional r included.
    static double rowsHeight(double rows);
    // The height the canvas asks for while `displayedRows` rows show.
    static int canvasHeight(double displayedRows);
    // The rows laid out: the shown rows rounded up, the rows the widgets reach and the rows of the
    // layout being dragged, whichever is most.
    static qint64 contentRowsFor(double displayedRows, qint64 usedRows, qint64 dragLayoutRows);

    CanvasMetrics(QSizeF viewSize, qint64 rowCount);

    qint64 gridRows() const { return geometry.rows; }
    double cellWidth() const { return geometry.cellSize.width(); }
    double gridWidth() const { return geometry.size().width(); }
    double gridHeight() const { return geometry.size().height(); }
    double contentHeight() const { return gridHeight() + 2 * padding; }

    // Where grid point (0, 0) lies in the canvas with the content scrolled by `scrollOffset`.
    QPointF gridOrigin(double scrollOffset) const { return { padding, padding - scrollOffset }; }
    double maxScrollOffset() const;
    bool hasMoreBelow(double scrollOffset) const;

    // The fold button's step: the row whose top edge lies at or just below the view's bottom edge,
    // and the offset that brings it to the top (as far as the content allows).
    struct Fold {
        qint64 target = 0;
        double scrollOffset = 0;
        bool operator==(const Fold&) const = default;
    };
    std::optional<Fold> nextFold(double scrollOffset) const;
    // In canvas coordinates: centred at the bottom edge, 2 points above it.
    QRectF foldButtonRect(bool hovered = false) const;
    // Everything the fold button's drawing can touch, its shadow and hover growth included.
    QRectF foldButtonReach() const { return foldButtonRect(true).adjusted(-6, -6, 6, 6); }
    // The prompt's frame in grid coordinates: the grid's width and the height of its rows.
    QRectF emptyPromptFrame() const;
};

// The widget with that id, or null.
const NotchWidget* findWidget(const NotchLayout& layout, const QString& id);

// The first visible widget, in layout order, whose cell frame holds the grid point.
std::optional<QString> widgetAt(const NotchLayout& layout, const GridGeometry& geometry, QPointF gridPoint);

// A handle drag changes the span only after 10 points of travel along the axis the handle moves:
// vertical for the top and bottom, horizontal for the sides, either for the corners.
bool passesResizeThreshold(ResizeAnchor anchor, QPointF start, QPointF location);

struct ResizeSpan {
    qint64 col = 0;
    qint64 row = 0;
    WidgetSize size;
    bool operator==(const ResizeSpan&) const = default;
};
// The span asked for when the handle is over `pointer`: the dragged edges follow the cell, never
// past the opposite edge; the other edges stay.
ResizeSpan resizeSpan(ResizeAnchor anchor, const NotchWidget& current, GridCell pointer);

// What the top-trailing corner of a tile holds: the spinner while it refreshes, then the badges,
// in a row 4 points apart, 6 points in from the corner.
struct TileOverlay {
    std::optional<QRectF> spinner;
    QList<QRectF> badges;
};
TileOverlay tileOverlay(const QRectF& tile, bool refreshing, qsizetype badgeCount);
// Configure and remove while editing, share otherwise.
QList<TileBadgeKind> tileBadges(bool editing);

// What lies under a point of the canvas.
struct CanvasHit {
    enum class Kind { nothing, tile, badge, handle, foldButton, addButton, backdrop };
    Kind kind = Kind::nothing;
    QString id; // the tile's, for tile, badge and handle
    std::optional<ResizeAnchor> anchor;
    std::optional<TileBadgeKind> badge;
    bool operator==(const CanvasHit&) const = default;
};

// Everything the canvas shows that takes the pointer, for hit testing one pass.
struct CanvasScene {
    CanvasMetrics metrics;
    NotchLayout layout; // the displayed layout
    double scrollOffset = 0;
    bool editing = false;
    std::optional<QString> selectedID;
    std::optional<QString> hoveredID;
    std::optional<ResizeAnchor> hoveredHandle;
    std::optional<TileBadgeKind> hoveredBadge;
    QSet<QString> refreshingIDs;
    bool showsFoldButton = false;
    bool foldHovered = false;
    ResizeHandles handles;

    const NotchWidget* widget(const QString& id) const;
    // The tile's cell frame, in canvas coordinates.
    QRectF tileRect(const NotchWidget& widget) const;
    QPointF toGrid(QPointF canvasPoint) const { return canvasPoint - metrics.gridOrigin(scrollOffset); }
    QList<QRectF> badgeRects(const NotchWidget& widget) const;

    // From front to back: the fold button, the selected tile's handles, the hovered tile's badges,
    // the tiles, the empty prompt's button, the edit backdrop.
    CanvasHit hitAt(QPointF canvasPoint) const;
};

// The pointer over what a hit names: resize cursors on handles, the pointing hand on buttons and
// on a tile that opens a link when clicked, the arrow elsewhere.
Qt::CursorShape cursorFor(const CanvasHit& hit, bool editing, bool tileHasLink);

} // namespace bl
