#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace bl {

// Rows naming slices beside their colour dots.
struct SliceLegend {
    struct Row {
        QString id;
        QString label;
        std::optional<QString> detail;
        qint64 colourIndex = 0;

        bool operator==(const Row&) const = default;
    };

    QList<Row> rows;
    double fontSize = 11;
    int maxRows = 0;

    struct Line {
        QString id;
        QRectF dot;
        QColor dotColour;
        QRectF label;
        QString labelText; // cut to one line
        QRectF detail; // empty without a detail
        QString detailText;
    };
    struct Layout {
        QFont font;
        double lineHeight = 0;
        QList<Line> lines;
    };
    static constexpr double rowSpacing = 3;
    Layout layout(const QRectF& rect) const;
    void paint(QPainter& painter, const QRectF& rect) const;
};

// The top rows of a list, each with a bar as long as its share of the row's width.
struct RankedBars {
    struct Row {
        QString id;
        QString label;
        std::optional<QString> detail;
        double share = 0; // of the row's width; neither clamped nor normalised

        bool operator==(const Row&) const = default;
    };

    QList<Row> rows;
    double fontSize = 11;
    int maxRows = 0;

    struct Line {
        QString id;
        QRectF label;
        QString labelText;
        QRectF detail;
        QString detailText;
        QRectF bar; // coloured by the row's position among the shown rows
    };
    struct Layout {
        QFont font;
        double lineHeight = 0;
        QList<Line> lines;
    };
    static constexpr double rowSpacing = 5;
    static constexpr double barHeight = 4;
    Layout layout(const QRectF& rect) const;
    void paint(QPainter& painter, const QRectF& rect) const;
};

} // namespace bl
