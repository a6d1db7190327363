#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace bl {

// The widgets glyph: the "icon-widgets" image as a template when the application ships one,
// else the "square.grid.2x2" symbol.
struct WidgetsMark {
    double size = 0;

    void paint(QPainter& painter, const QRectF& bounds, const QColor& foreground) const;
};

// The product logo: a rising chart line with an arrow head in the brand gradient, drawn in a
// 512 × 512 design box scaled to the canvas from its top-left corner.
struct NotchLogo {
    double size = 0;

    static constexpr auto accessibleName = u"Bright Ledger";

    struct Layout {
        double scale = 0;
        QPainterPath line;
        QPainterPath arrow;
        QPointF gradientStart;
        QPointF gradientEnd;
        double lineWidth = 0;
    };
    static Layout layout(const QRectF& canvas);
    static void paint(QPainter& painter, const QRectF& canvas);

    // The size × size square centred in `bounds`, where the logo view draws.
    QRectF frame(const QRectF& bounds) const;
};

// A backdrop of small white dots on a square pitch.
struct DottedGrid {
    double pitch = 0;
    double opacity = 0;

    static constexpr double dotDiameter = 1.8;

    // Centres relative to the canvas's top-left corner; none when the pitch is 1 or less.
    static QList<QPointF> dotCentres(double pitch, const QSizeF& canvas);
    void paint(QPainter& painter, const QRectF& canvas) const;
};

} // namespace bl
