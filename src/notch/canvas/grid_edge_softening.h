#pragma once

#include <QGradient>
#include <QGraphicsEffect>
#include <QRectF>

class QPainter;
class QWidget;

namespace bl {

// Fades out the bottom band of content, so tiles cut off by the panel's lower edge dissolve.
struct GridEdgeSoftening {
    double bandHeight = 0;

    // Opaque at 0 and down to the band, clear at the bottom; the band never covers more than half.
    static QGradientStops stops(double height, double band);
    // Masks what is already painted in `rect` on a device with an alpha channel.
    void apply(QPainter& painter, const QRectF& rect) const;
};

// The softening as a widget effect: the wrapped widget and its children fade at the bottom.
class GridEdgeSofteningEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit GridEdgeSofteningEffect(double bandHeight, QObject* parent = nullptr);

    double bandHeight() const { return m_softening.bandHeight; }
    void setBandHeight(double bandHeight);

protected:
    void draw(QPainter* painter) override;

private:
    GridEdgeSoftening m_softening;
};

// Softens the bottom `band` points of `widget`, as the panel does to the grid above its footer: the
// grid canvas fades them itself, any other widget through the effect.
void softenBottomEdge(QWidget* widget, double band);

} // namespace bl
