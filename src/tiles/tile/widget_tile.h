#pragma once

#include "core/logic/app_catalog.h"
#include "core/records/tile_state.h"
#include "core/records/widget.h"
#include "tiles/charts/breakdown_charts.h"
#include "tiles/charts/chart_rows.h"
#include "tiles/charts/line_charts.h"
#include "tiles/connector_icon.h"
#include "tiles/text_run.h"
#include "tiles/tile/tile_skeleton.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QVarLengthArray>

#include <array>
#include <memory>
#include <optional>

class QPainter;

namespace bl {
class TileImageCache;
}

namespace bl {

// What changes from one frame to the next while nothing else does: the time that drives the
// shimmer and the pulse of running marks, and the current time the list rows' ages count from.
struct TileFrame {
    double seconds = 0; // animation time
    bool reduceMotion = false;
    QDateTime now; // invalid: the current time
    // 0 (normal border) … 1 (accent border) while the border animates; nothing: from the flags.
    std::optional<double> borderEmphasis;
    // Nothing else lies under the tile in the painter's clip, a single rect, but the cache's
    // underlay, which it lays down there itself: a kept image that moves every frame comes composed
    // over it, straight into the device's pixels where it can.
    bool overUnderlay = false;
};

// A symbol placed by a layout step.
struct SymbolMark {
    QRectF rect;
    QString name;
    QColor colour;
    double pointSize = 0;
    bool pulses = false;

    void paint(QPainter& painter, double opacity = 1) const;
};

// The status mark of one list item.
struct StateDot {
    MetricListItemState state = MetricListItemState::unknown;
    double size = 11;

    static QString symbolName(MetricListItemState state);
    static QColor colour(MetricListItemState state);
    static bool pulses(MetricListItemState state) { return state == MetricListItemState::running; }
    // The pulse's opacity `seconds` into it; 1 when the mark does not pulse or motion is reduced.
    static double pulseOpacity(double seconds);

    // The symbol in a frame size + 2 wide, centred on `centreY`.
    SymbolMark mark(double left, double centreY) const;
};

// One widget of the grid drawn as a rounded tile: a header with the app's icon and the connection's
// name, the title, and a body that depends on the state and on the tile's size in grid cells. It
// draws purely from its inputs, into any painter: the grid, the configure preview, the browser's
// preview cards and the share card all use it.
struct WidgetTile {
    NotchWidget widget;
    MetricApp app;
    TileState state;
    bool isEditing = false;
    std::optional<QString> connectionName;
    bool isHovered = false;
    bool showsRange = false;

    // Size rules, from the widget's size in cells.
    static bool isOneByOne(WidgetSize size) { return size.cols == 1 && size.rows == 1; }
    static double valueFontSize(WidgetSize size);
    static double chartHeight(WidgetSize size, ChartKind chart);
    static double sidePadding(WidgetSize size);
    static double verticalPadding(WidgetSize size);
    static double cornerRadius(WidgetSize size);
    static double iconSize(WidgetSize size);
    static double titleFontSize(WidgetSize size);

    bool usesRowLayout() const;
    // Whether a layout of it can animate (it is loading, or a list item runs); cheap, unlike layout().
    bool mayAnimate() const;
    bool showsGauge() const;
    bool showsChartStrip() const;
    QColor chartTint() const;
    // The app's icon at the head of the tile; a view prepares it with its icon images.
    ConnectorIcon headerIcon(const IconImages* icons = nullptr) const;
    // The widget's name, else the connection's, else the app's.
    QString connectionLabel() const;

    // One share per list item: amounts, else the numbers in the details, else 1 each.
    QList<double> sliceShares() const;
    static double itemMagnitude(const MetricListItem& item);
    // How many list rows fit a list area `height` tall (at least 1).
    static int visibleRowCount(double height, bool oneByOne);
    static QString stateWord(const std::optional<MetricListItemState>& state);
    static QString rowTooltip(const MetricListItem& item);
    static QString rowAccessibleLabel(const MetricListItem& item);

    static constexpr auto staleTooltip = u"Showing the last value we could fetch.";
    static constexpr auto emptyListText = u"Nothing yet";

    enum class Block { nothing, skeleton, message, figure, listChart, gauge, listRows };

    struct FigureLine {
        TextRun figure;
        TextRun change; // empty without a change text
    };
    struct MessageLine {
        SymbolMark symbol;
        TextRun text; // empty on a 1x1 tile: the symbol alone
        QString fullText;
    };
    struct GaugeBlock {
        GaugeArc arc;
        QRectF rect;
        TextRun label;
    };
    struct ListChartBlock {
        ChartKind kind = ChartKind::ranked;
        bool compact = false;
        QRectF rect;
        PieChart pie;
        QRectF pieRect;
        TextRun pieLabel;
        SplitBar split;
        QRectF splitRect;
        SliceLegend legend;
        QRectF legendRect;
        RankedBars ranked;
        QRectF rankedRect;
    };
    struct ListRow {
        QString id;
        QRectF rect;
        std::optional<SymbolMark> dot;
        TextRun label;
        TextRun detail;
        TextRun amount;
        TextRun age;
        QString tooltip;
        QString accessibleLabel;
    };
    struct ListRowsBlock {
        int fitting = 0; // rows the height holds
        QList<ListRow> rows; // only the rows drawn
        TextRun empty; // "Nothing yet" when there are no items
        std::optional<QDateTime> changesAt; // when the first shown age moves on
    };
    struct LineChartBlock {
        QRectF rect;
        ChartKind kind = ChartKind::none; // sparkline or bars; anything else keeps the space empty
        Sparkline sparkline;
        MiniBars bars;
    };
    struct Tooltip {
        QRectF rect;
        QString text;
    };

    struct Layout {
        double valueFontSize = 0;
        double chartHeight = 0;
        double cornerRadius = 0;
        double sidePadding = 0;
        double verticalPadding = 0;
        bool rowLayout = false;
        QRectF tile;
        QRectF content;
        QColor border;
        double borderWidth = 1;

        QRectF headerColumn; // header row and title line together
        QRectF headerRow;
        ConnectorIcon icon;
        QRectF iconRect;
        ConnectorIcon::Layout iconLayout; // resolved with the view's icon images
        TextRun connectionLabel; // empty on a 1x1 tile
        std::optional<SymbolMark> staleBadge;
        TextRun title;
        TextRun titleSuffix; // " · 30d" when the range shows
        QString titleAccessibleName;

        Block block = Block::nothing;
        QRectF blockRect;
        TileSkeleton skeleton;
        QList<QPainterPath> skeletonShapes; // what the shimmer lights, the value bar first
        // Around the value bar, and around the chart's shapes, a point wider and inside the tile:
        // what the band's frames repaint.
        std::array<QRectF, 2> skeletonBounds;
        // A kept layout's pulsing marks, drawn once on whole device pixels and laid down each frame.
        struct KeptMark {
            QRectF rect;
            QImage image;
        };
        QList<KeptMark> keptMarks;
        Shimmer::KeptLight keptLight; // a kept layout's lit shapes; null elsewhere
        // A kept layout's lit rows per column, for the value bar and for the chart's shapes (as
        // `skeletonBounds`); null elsewhere.
        std::array<Shimmer::LitColumns, 2> litColumns;
        FigureLine figure;
        MessageLine message;
        GaugeBlock gauge;
        ListChartBlock listChart;
        ListRowsBlock listRows;
        std::optional<LineChartBlock> lineChart; // the chart strip, or the chart beside the figure

        QList<Tooltip> tooltips;
        bool animates = false; // a shimmer or a pulsing mark is shown
        QList<QRectF> movingRects; // what changes from frame to frame while it animates
        std::optional<QDateTime> textsChangeAt; // when the first shown age moves on
    };

    bool operator==(const WidgetTile&) const = default;

    // `now`: the time the list rows' ages count from (invalid: the current time). `icons`: the
    // decoded marks the header's icon shows.
    Layout layout(const QRectF& rect, const QDateTime& now = {}, const IconImages* icons = nullptr) const;
    // The same with the header's icon already laid out at the origin (headerIconLayout): it reads
    // nothing but the tile, so any thread may lay out.
    Layout layout(const QRectF& rect, const QDateTime& now, const ConnectorIcon::Layout& icon) const;
    ConnectorIcon::Layout headerIconLayout(const IconImages* icons) const;
    // Draws the tile. With a view's cache on a raster device, the still part comes from an image kept
    // per tile, inputs and device position, redrawn only when they change; the moving parts are drawn
    // over it each frame.
    void paint(QPainter& painter, const QRectF& rect, const TileFrame& frame = {}) const;
    // What a drawing left on screen that the next frames move: the layout it was drawn from, placed
    // at `origin` in the painter's coordinates; no layout when nothing in it moves.
    struct Drawn {
        std::shared_ptr<const Layout> moving;
        QPointF origin;
    };
    Drawn paint(QPainter& painter, const QRectF& rect, const TileFrame& frame, TileImageCache& cache) const;
    // The same for a loading tile over the cache's underlay, whose kept image, composed over it,
    // holds `device`'s clip: copied and lit straight into `device`, without the painter's clip,
    // which is left as it is (the caller vouches that it holds `device`'s). Nothing where a paint
    // would need the painter.
    std::optional<Drawn> paintStraight(const QPainter& painter, const DevicePixels& device, const QRectF& rect,
        const TileFrame& frame, TileImageCache& cache) const;
    // Starts drawing the tile's new still image at `rect` (unscaled, on a device of `scale`) on a
    // deferring cache's worker, as its next paint there would. True when its last image there stands
    // in meanwhile: that paint would show the same pixels as before.
    bool drawLater(const QRectF& rect, qreal scale, const QDateTime& now, TileImageCache& cache) const;
    // Draws a laid-out tile directly: the still part, then what moves with the frame's time.
    static void paint(QPainter& painter, const Layout& layout, const TileFrame& frame);
    static void paintStill(QPainter& painter, const Layout& layout, std::optional<double> borderEmphasis);
    static void paintMotion(QPainter& painter, const Layout& layout, const TileFrame& frame);
    // What a frame at `seconds` draws differently from one at `previousSeconds`: the pulsing marks
    // and the parts of the skeleton the shimmer's band lit or lights. Nothing under reduced motion.
    // Few enough to stay off the heap: each animating tile asks every frame.
    using Rects = QVarLengthArray<QRectF, 8>;
    static Rects changedRects(const Layout& layout, double previousSeconds, double seconds);
};

} // namespace bl
