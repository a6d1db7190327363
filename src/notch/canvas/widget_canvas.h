#pragma once

#include "base/clock.h"
#include "base/delayed_call.h"
#include "notch/canvas/canvas_metrics.h"
#include "notch/canvas/canvas_transitions.h"
#include "tiles/icon_images.h"
#include "tiles/tile/tile_image_cache.h"
#include "tiles/tile/widget_tile.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace bl {

class MotionAnimation;
struct Animation;
class NotchLayoutModel;
class NotchViewModel;
class PanelKeyMonitor;

// The grid body of the expanded panel: one tile per visible widget of the layout model's displayed
// layout, and the one place where the grid is edited by hand. A click opens the tile's link (or,
// while editing, toggles its selection); a double click or a long press turns editing on; dragging
// a tile moves it; the selected tile's handles resize it; its badges configure, share or remove it,
// as do the Delete keys; the wheel and the fold button scroll. Every change of the layout goes
// through the layout model; the canvas keeps only transient view state. Main thread only.
class NotchWidgetCanvas : public QWidget {
    Q_OBJECT

public:
    static constexpr int longPressMilliseconds = 500;
    // A dragged tile is drawn this much larger.
    static constexpr double dragScale = 1.04;

    // `clock` times the long press, the wait that tells a click from a double click, and the
    // tiles' animations. `workers` draw refreshed tiles (see TileImageCache); none: its own.
    NotchWidgetCanvas(NotchViewModel* view, NotchLayoutModel* model, Clock& clock, QWidget* parent = nullptr,
        QThreadPool* workers = nullptr);
    ~NotchWidgetCanvas() override;

    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);

    const std::optional<QString>& selectedID() const { return m_selectedID; }
    const std::optional<QString>& hoveredID() const { return m_hoveredID; }
    double scrollOffset() const { return m_scrollOffset; }
    std::optional<QPointF> resizeAnchorCell() const { return m_resizeAnchorCell; }
    bool hasKeyMonitor() const { return m_keyMonitor != nullptr; }
    // Whether the tiles' own animation (shimmer, spinner, pulse) is being driven.
    bool isAnimatingTiles() const { return m_frameTimer.isActive(); }
    // Still images of refreshed tiles being drawn off the main thread; each repaints when done.
    bool isDrawingTiles() const { return m_images.pendingCount() > 0; }
    // A badge, hover look, spinner or backdrop still easing in or out (on the wall clock).
    bool isEasing() const { return m_transitions.isAnyRunning(); }
    // On (the default): a refreshed tile shows its last image until its new one is drawn off the
    // main thread. Off: the new image is drawn in the frame that shows it.
    void setDefersRefreshedTiles(bool defers) { m_images.setDeferred(defers); }
    bool isScrolling() const;
    // Tiles dissolve over the bottom `band` points, where the panel's footer begins; 0: none.
    double bottomFade() const { return m_bottomFade; }
    void setBottomFade(double band);
    // The panel's pixels under the canvas, from its top left at its scale, while they hold still
    // and nothing draws the canvas offscreen: the canvas then lays them down itself, under its
    // tiles, and the window leaves its own backdrop out there. Null: the canvas is see-through.
    void setUnderlay(const QImage& pixels);
    const QImage& underlay() const { return m_images.underlay(); }

    // The sizes of the current pass and what takes the pointer where.
    CanvasMetrics metrics() const;
    CanvasScene scene() const;
    bool showsFoldButton() const;
    // Where a tile is drawn now, in canvas coordinates (moving with its animation or the drag).
    std::optional<QRectF> drawnRect(const QString& id) const;

    // The fold button's action: scrolls the next cut-off row to the top.
    void scrollToNextFold();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void selectedIDChanged();
    void hoveredIDChanged();
    void scrollOffsetChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The screen reader's view of the canvas reads the drawing state and presses like a click.
    friend class CanvasAccessible;

    // What one tile looks like in this pass; a change repaints the tile and nothing else.
    struct TileDraw {
        WidgetTile tile;
        QRectF rect; // canvas coordinates
        bool dragging = false;
        bool refreshing = false;
        bool selected = false;
        qsizetype badgeCount = 0;
        std::optional<TileBadgeKind> hoveredBadge;
        std::optional<ResizeAnchor> hoveredHandle;
        bool animates = false; // may animate; follows from the tile, not compared
        // Its transitions' keys, made once instead of every frame; not compared.
        QString hoverKey;
        QString spinKey;

        bool operator==(const TileDraw& o) const;
    };
    // What the whole canvas depends on; a change repaints all of it.
    struct Frame {
        QSizeF size;
        qint64 contentRows = 0;
        double offset = 0;
        bool editing = false;
        bool empty = false;
        bool operator==(const Frame& o) const;
    };
    struct Press {
        QPointF start; // canvas coordinates
        CanvasHit hit;
        bool doubleClick = false;
        bool longPressed = false;
        bool moving = false;
        bool resizing = false;
    };

    // Brings the drawing up to date with the models and repaints what changed.
    void sync();
    WidgetTile tileFor(const NotchWidget& widget) const;
    QRectF gridRectNow(const QString& id, const QRectF& target) const;
    static QRectF paintBounds(const QRectF& tile);
    QRectF snapped(const QRectF& rect) const;
    // Whether a tile whose inputs alone changed keeps its last image until its new one is drawn.
    bool standsIn(QHash<QString, TileDraw>::const_iterator old, const TileDraw& draw);
    void animateTile(const QString& id, const QRectF& from, const QRectF& to, const Animation& animation);
    // Whether the tile's next frame differs: what was drawn of it moves, or, not drawn yet, it may.
    bool framesChange(const TileDraw& draw) const;
    bool framesChange(const TileDraw& draw, QHash<QString, WidgetTile::Drawn>::const_iterator drawn) const;
    void updateFrameTimer();
    void frameTick();
    double clockSeconds() const;
    // The animation time frames are drawn at: the last tick's while the ticks run, so that every
    // part of a tile repainted between two ticks shows the same moment.
    double animationSeconds() const;
    QList<QRegion> strips(const QRegion& region) const;
    void paintRegion(const QRegion& region);
    // What one repaint draws, gathered once for all its rects.
    struct PaintPass {
        CanvasMetrics metrics;
        TileFrame frame;
        struct Tile {
            const TileDraw* draw;
            QRect bounds;
            // Its eased looks, read once a repaint instead of once a rect.
            double hover = 0;
            double spin = 0;
        };
        QList<Tile> tiles; // in drawing order
        QRectF emptyPrompt; // null while there are widgets
        double foldPresence = 0;
        double backdrop = 0; // the edit backdrop's presence
    };
    PaintPass paintPass() const;
    // `opaque`: the underlay goes under what `exposed` shows.
    void paintContent(QPainter& painter, const QRect& exposed, const PaintPass& pass, bool opaque);
    // `exposed` drawn straight into `device` (whose clip holds it) where one tile alone shows
    // there and can go straight; false where the painter must draw it.
    bool paintStraight(
        const QPainter& painter, const DevicePixels& device, const QRect& exposed, const PaintPass& pass);
    void paintTile(QPainter& painter, const PaintPass::Tile& tile, const TileFrame& frame) const;
    void paintBackdrop(QPainter& painter, const CanvasMetrics& metrics) const;
    void paintLifted(QPainter& painter, const TileDraw& draw, const TileFrame& frame) const;
    // The eased values behind fades and hover looks, and what each one's step repaints.
    void updateTransitions(bool instant);
    void transitionStep(const QString& key);
    static QString hoverKey(const QString& id) { return QStringLiteral("hover:") + id; }
    static QString spinKey(const QString& id) { return QStringLiteral("spin:") + id; }
    static QString badgeKey(TileBadgeKind kind, const QString& id);
    static QString handleKey(ResizeAnchor anchor);

    void setSelectedID(std::optional<QString> id);
    void setHoveredID(std::optional<QString> id);
    void updateHover(QPointF position);
    void clearHover();
    void setScrollOffset(double offset, bool animated);
    void removeKeyMonitor();
    void installKeyMonitor();

    void runClick();
    void longPressed();
    void moveChanged(const QString& id, QPointF translation);
    void moveEnded();
    void resizeChanged(ResizeAnchor anchor, const QString& id, QPointF location);
    void resizeEnded();
    void badgeTapped(TileBadgeKind kind, const QString& id);

    QPointer<NotchViewModel> m_view;
    QPointer<NotchLayoutModel> m_model;
    Clock& m_clock;
    Milliseconds m_clockOrigin;
    bool m_reduceMotion = false;

    IconImages m_icons;
    TileImageCache m_images;

    // View-local state.
    QSizeF m_dragTranslation;
    QPointF m_dragOrigin;
    std::optional<GridCell> m_lastCell;
    std::optional<QString> m_selectedID;
    std::optional<QString> m_hoveredID;
    std::unique_ptr<PanelKeyMonitor, void (*)(PanelKeyMonitor*)> m_keyMonitor;
    std::optional<QPointF> m_resizeAnchorCell;
    double m_scrollOffset = 0;

    // Drawing state.
    double m_drawnOffset = 0;
    MotionAnimation* m_scrollAnimation;
    std::optional<ResizeAnchor> m_hoveredHandle;
    std::optional<TileBadgeKind> m_hoveredBadge;
    bool m_foldHovered = false;
    std::optional<Press> m_press;
    std::optional<QString> m_pendingClickID;
    DelayedCall m_pendingClick;
    DelayedCall m_longPress;
    QHash<QString, TileDraw> m_draws;
    // What the last drawing of each tile left on screen that moves, in canvas coordinates: the
    // image it shows may be an older one while its new one is drawn.
    mutable QHash<QString, WidgetTile::Drawn> m_drawn;
    QHash<QString, QRectF> m_gridRects; // where each tile was drawn last, grid coordinates
    QHash<QString, MotionAnimation*> m_motions;
    QHash<QString, double> m_spinnerStart;
    std::optional<Frame> m_frame;
    int m_askedHeight = 0;
    QTimer m_frameTimer;
    double m_tickSeconds = 0;
    CanvasTransitions m_transitions;
    // The dragged tile, drawn once at its lifted scale.
    struct Lifted {
        WidgetTile tile;
        QSizeF size;
        qreal scale = 0;
        QImage image;
    };
    mutable Lifted m_lifted;
    struct Backdrop {
        QSizeF size;
        qreal scale = 0;
        QImage image;
    };
    mutable Backdrop m_backdrop;
    double m_bottomFade = 0;
    QImage m_layer; // where a softened repaint is drawn before it fades
};

} // namespace bl
