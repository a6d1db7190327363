#pragma once

#include "tiles/painting.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace bl {

// Shares below zero or not a number count as 0; each entry is its share of the total, and no
// positive total gives no entries.
QList<double> normalisedShares(const QList<double>& shares);

// A fraction on a half ring, with a label inside the ring.
struct GaugeArc {
    double fraction = 0; // drawn clamped to 0…1
    QColor tint;
    double lineWidth = 0;

    struct Layout {
        double radius = 0; // 0: nothing is drawn
        QPointF centre;
        double valueEndAngle = 0; // clockwise from pointing right; no value arc when not above π
        QPainterPath track;
        QPainterPath value;
        QRectF label; // radius × 1.5 wide, `labelHeight` tall
    };
    Layout layout(const QRectF& rect, double labelHeight = 0) const;
    // `label` draws the caller's label into the rect it is given.
    void paint(QPainter& painter, const QRectF& rect, const PaintFunction& label = {}, double labelHeight = 0) const;
};

// One capsule divided into coloured shares.
struct SplitBar {
    QList<double> shares;
    double height = 0;

    struct Layout {
        QRectF bar; // the full width, `height` tall, vertically centred in the rect
        QRectF capsule; // the segments and their spacing, which the capsule clips
        QList<QRectF> segments; // one per normalised share, coloured by position
    };
    static constexpr double spacing = 1.5;
    Layout layout(const QRectF& rect) const;
    void paint(QPainter& painter, const QRectF& rect) const;
};

// A donut of coloured slices with a label in its hole.
struct PieChart {
    QList<double> shares;
    double thickness = 0; // ring width over outer radius

    struct Slice {
        qsizetype index = 0; // position among all shares: its colour
        bool isDot = false;
        double startAngle = 0; // arc only
        double endAngle = 0; // arc only
        QPointF dotCentre; // dot only
    };
    struct Layout {
        QRectF canvas; // the square fitted in the rect
        QPointF centre;
        double ringWidth = 0;
        double radius = 0; // of the ring's centre line
        double cap = 0; // the angle a round cap adds at each end
        double gap = 0;
        QList<double> sweeps;
        QList<Slice> slices; // only slices with a sweep above 0
        QRectF label;
    };

    QList<double> sliceSweeps(double cap, double gap) const;
    Layout layout(const QRectF& rect) const;
    void paint(QPainter& painter, const QRectF& rect, const PaintFunction& label = {}) const;
};

} // namespace bl
