#pragma once

#include "notch/panel/notch_shape.h"

#include <QImage>
#include <QRectF>
#include <QRegion>

#include <optional>

class QPainter;

namespace bl {

// The panel's backdrop: a soft shadow under the notch outline, filled and stroked as the panel is.
// Once a look has been painted twice in a row it is kept as an image, so the small repaints of
// what lies over it (a tile's frame) copy pixels instead of filling the outline and scaling the
// shadow again; while it animates, or at a fractional scale, each paint draws it afresh.
class PanelBackdrop {
public:
    struct Look {
        QRectF rect; // the outline's rect; empty draws nothing
        NotchShape shape;
        double opacity = 1;
        bool composited = true;

        bool operator==(const Look&) const = default;
    };

    // Paints `look` where `region` (in the painter's logical coordinates, no transform) needs it;
    // `bounds` is the painted widget's rect and `scale` its device pixel ratio.
    void paint(QPainter& painter, const QRegion& region, const Look& look, const QRect& bounds, qreal scale);

    // `look` over `area` (whole points of the painted widget) at `scale`, pixel for pixel as paint()
    // lays it down there: what a child in that area has under it.
    QImage pixels(const Look& look, const QRect& area, qreal scale);

    // Whether the last paint came from the kept image.
    bool paintedFromKept() const { return m_paintedFromKept; }

private:
    void paintDirect(QPainter& painter, const Look& look);
    void keep(const Look& look, const QRect& area, qreal scale);

    QImage m_shadow; // the outline's shadow, drawn small
    QSizeF m_shadowSize;
    NotchShape m_shadowShape;
    std::optional<Look> m_lastLook;
    std::optional<Look> m_keptLook;
    QImage m_kept; // the look over `m_keptArea`, at `m_keptScale`
    QRect m_keptArea;
    qreal m_keptScale = 0;
    bool m_paintedFromKept = false;
};

} // namespace bl
