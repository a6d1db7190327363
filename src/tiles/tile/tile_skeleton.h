#pragma once

#include "core/records/widget.h"

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QVarLengthArray>

#include <algorithm>
#include <limits>
#include <optional>

class QPainter;

namespace bl {

class DevicePixels;

// The area under a gentle wave: the placeholder of a line chart.
struct SkeletonWave {
    static QPainterPath path(const QRectF& rect);
};

// A soft light band sweeping across the skeleton, left to right, every 1.35 s.
namespace Shimmer {

    inline constexpr double period = 1.35; // seconds per sweep
    inline constexpr double startPhase = -0.4;
    inline constexpr double endPhase = 1.4;
    inline constexpr float peak = 0.13f; // the band's opacity at its middle

    // The band's left edge in units of the content's width, `seconds` after the sweep began.
    double phase(double seconds);
    // The band: the content's height, 0.6 of its width, its left edge phase × width from the content's.
    QRectF band(const QRectF& content, double phase);

    // The band's light over lit shapes drawn once, on whole device pixels, and kept as runs of lit
    // pixels per row: each frame lights those runs with the band's opacity at every pixel column,
    // which costs a copy instead of filling every shape with a gradient again.
    class KeptLight {
    public:
        KeptLight() = default;
        // `shapes` as the band lights them (hard edges), inside `clip`, on a device of `scale`.
        KeptLight(const QList<QPainterPath>& shapes, const QRectF& clip, qreal scale);

        bool isNull() const { return m_size.isEmpty(); }
        QRectF rect() const { return m_rect; }
        // The band at `phase` over `content`, where the painter's clip lets it, with the shapes'
        // origin at `at` in the painter's coordinates: a whole device pixel, as when they were kept.
        // The light is put together in `scratch`, grown when it is too small.
        void paint(QPainter& painter, const QRectF& content, double phase, QPointF at, QImage& scratch) const;
        // The same straight into `device`'s pixels inside its clip, with the shapes' origin at
        // device pixel `at`; the device is at the scale the shapes were kept at.
        void light(const DevicePixels& device, QPoint at, const QRectF& content, double phase) const;

    private:
        struct Run {
            int from = 0;
            int to = 0; // past the last lit pixel
        };
        // The lit columns and rows for the band at `phase`, in device pixels of `m_rect`, with the
        // light of each column; empty when nothing is lit.
        struct Lit {
            QRect pixels;
            QVarLengthArray<quint32, 512> column; // white, premultiplied
        };
        Lit lit(const QRectF& content, double phase, const QRectF& within) const;
        template <typename Apply> void forRuns(const QRect& pixels, Apply apply) const;

        QRectF m_rect;
        qreal m_scale = 1;
        QSize m_size; // of m_rect in device pixels
        QPoint m_corner; // m_rect's top left in device pixels
        QList<Run> m_runs;
        QList<qsizetype> m_rowRuns; // row y's runs are m_runs[m_rowRuns[y]] up to m_rowRuns[y + 1]
    };

    // Which rows of each device pixel column some shapes light: the band passing over a few columns
    // changes those rows alone, not the whole height of the shapes' bounds (the space above a
    // wave's low part or above short bars).
    class LitColumns {
    public:
        LitColumns() = default;
        // `shapes` as KeptLight lights them, inside `clip`, on a device of `scale`.
        LitColumns(const QList<QPainterPath>& shapes, const QRectF& clip, qreal scale);

        bool isNull() const { return m_columns.isEmpty(); }
        // The bounds of the lit pixels in `area`'s columns, inside `area`: the band changes those
        // pixels alone. Empty when none is lit there, and `area` itself when nothing was kept.
        QRectF within(const QRectF& area) const;

    private:
        // Rows from `top` up to `bottom`; empty (top past bottom) where nothing is lit, which adding
        // to another leaves as it was.
        struct Span {
            qint16 top = std::numeric_limits<qint16>::max();
            qint16 bottom = std::numeric_limits<qint16>::min();
            bool isEmpty() const { return top >= bottom; }
            void add(Span o)
            {
                top = std::min(top, o.top);
                bottom = std::max(bottom, o.bottom);
            }
        };
        static constexpr int blockWidth = 16;

        QRectF m_rect;
        qreal m_scale = 1;
        QList<Span> m_columns; // the lit rows of each device pixel column of m_rect
        QList<Span> m_blocks; // the same of each run of blockWidth columns
    };

} // namespace Shimmer

// What a loading tile shows in place of its figure and chart: a faint bar where the figure goes and
// a faint placeholder shaped like the chart kind below it.
struct TileSkeleton {
    double valueHeight = 0;
    double chartHeight = 0; // 0 or less: no chart area
    ChartKind chart = ChartKind::none;

    static constexpr auto accessibleName = u"Loading";

    struct Layout {
        QRectF valueBar;
        QRectF chartArea; // empty without a placeholder
        QList<QRectF> bars; // rounded placeholder bars below the value (bars, split, ranked, pie)
        QPainterPath wave; // sparkline
        QRectF gauge; // the gauge's frame; empty for other kinds
        QList<QPainterPath> shapes; // everything the shimmer lights, one piece each
    };
    static constexpr double barRadius = 4;

    Layout layout(const QRectF& rect) const;
    // `shimmerPhase` nothing draws no band (reduced motion).
    void paint(QPainter& painter, const QRectF& rect, std::optional<double> shimmerPhase) const;
    // The two halves of paint: the still shapes, and the band over them.
    void paintShapes(QPainter& painter, const QRectF& rect) const;
    void paintShimmer(QPainter& painter, const QRectF& rect, double shimmerPhase) const;
    // The band over shapes laid out before, for callers that keep the layout between frames.
    static void paintShimmer(
        QPainter& painter, const QRectF& rect, const QList<QPainterPath>& shapes, double shimmerPhase);
};

} // namespace bl
