#pragma once

#include "base/clock.h"
#include "tiles/icon_images.h"
#include "tiles/tile/tile_image_cache.h"
#include "tiles/tile/tile_spinner.h"
#include "tiles/tile/widget_tile.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

class QVariantAnimation;

namespace bl {

// A widget whose animation frames change only part of it.
class MovingParts {
public:
    virtual ~MovingParts() = default;
    // What the next frame changes, in the widget's coordinates.
    virtual QRegion movingRegion() const = 0;
};

// The one timer behind the tiles' shimmer, spinner and pulse. It runs only while a visible widget
// wants frames and motion is not reduced; each tick repaints the widgets that want them, only
// their moving parts where they tell them.
class TileAnimationDriver : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)

public:
    explicit TileAnimationDriver(const Clock& clock, QObject* parent = nullptr);

    // Whether `widget` has something animated to show; it gets frames only while it is visible.
    void setWanted(QWidget* widget, bool wanted);
    bool isWanted(const QWidget* widget) const;

    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);

    bool isRunning() const { return m_timer.isActive(); }
    // Animation time: seconds since the driver was made.
    double seconds() const;
    QDateTime now() const { return m_clock.now(); }
    const Clock& clock() const { return m_clock; }

signals:
    void runningChanged(bool running);
    void reduceMotionChanged(bool reduceMotion);
    void frame();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tick();
    void forget(QObject* object);
    void reconsider();

    const Clock& m_clock;
    Milliseconds m_origin;
    QTimer m_timer;
    QList<QPointer<QWidget>> m_wanted;
    bool m_reduceMotion = false;
};

// One tile as a widget (the configure preview, a browser card): the tile painter over the whole
// rect, its tooltips, the border's ease and, when asked, the refresh spinner at the top right.
class TileView : public QWidget, public MovingParts {
    Q_OBJECT

public:
    explicit TileView(TileAnimationDriver* driver = nullptr, QWidget* parent = nullptr);

    const WidgetTile& tile() const { return m_tile; }
    // Decodes the tile's icon mark here, never while painting.
    void setTile(WidgetTile tile);

    // The tile is laid out in the widget's size divided by `scale` and drawn scaled by it to fill
    // the widget: a preview smaller than the frame a tile is made for shows it as that frame lays
    // it out. 1 by default.
    void setTileScale(double scale);
    double tileScale() const { return m_scale; }
    // Where the tile is laid out, in its own units.
    QRectF tileRect() const;
    // What a paint lays out, in the tile's own units, at `now` (invalid: when it paints).
    WidgetTile::Layout tileLayout(const QDateTime& now = {}) const;

    bool showsSpinner() const { return m_showsSpinner; }
    void setShowsSpinner(bool shows);
    // Where the spinner sits, when shown.
    QRectF spinnerRect() const;

    QVariantAnimation* borderAnimation() const { return m_borderAnimation; }
    double borderEmphasis() const { return m_emphasis; }
    // The tooltip at a point of the widget; empty where there is none.
    QString tooltipAt(QPointF position) const;
    QRegion movingRegion() const override { return m_moving; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateWanted();
    TileFrame frame() const;

    QPointer<TileAnimationDriver> m_driver;
    SystemClock m_systemClock; // times icon re-reads when there is no driver
    IconImages m_icons;
    TileImageCache m_images;
    WidgetTile m_tile;
    double m_scale = 1;
    bool m_showsSpinner = false;
    bool m_spinnerTurning = false;
    double m_spinnerStart = 0;
    double m_emphasis = 0;
    QRegion m_moving;
    QVariantAnimation* m_borderAnimation;
};

} // namespace bl
