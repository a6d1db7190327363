#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace bl {

// A smoothed line over a series with an optional fading fill and a dot on the latest value.
struct Sparkline {
    QList<double> values; // oldest first
    QColor tint;
    bool fill = true;
    double fillOpacity = 0.45;

    struct Layout {
        QRectF plot;
        QList<QPointF> points; // after downsampling; empty when nothing is drawn
        QPainterPath line;
        QPainterPath area; // empty unless filled
        QRectF endDot;
    };
    // At most one point per two points of width, however long the series.
    Layout layout(const QRectF& rect) const;
    void paint(QPainter& painter, const QRectF& rect) const;
};

// A row of small rounded bars standing on the bottom edge, at most one per three points of width.
struct MiniBars {
    QList<double> values; // oldest first
    QColor tint;

    struct Layout {
        QRectF plot;
        QList<double> barValues; // the values after averaging into the bars allowed
        QList<QRectF> bars;
        double cornerRadius = 0;
    };
    Layout layout(const QRectF& rect) const;
    void paint(QPainter& painter, const QRectF& rect) const;
};

} // namespace bl
