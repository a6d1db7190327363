#pragma once

#include "tiles/tile/widget_tile.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace bl {

class IconImages;

// The still parts of the tiles one view draws (the grid, a preview, the share card), each kept as
// an image per tile, inputs and device position, so an animation frame only lays them down. The
// view owns it and hands it to WidgetTile::paint; it is used on the view's thread, and only the
// drawing of deferred images runs elsewhere.
class TileImageCache : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype byteLimit = 64 * 1024 * 1024;
    static constexpr qsizetype perKey = 4; // the same widget at a few sizes or positions
    static constexpr qsizetype placeLimit = 256; // tiles whose last image stands in while deferred
    static constexpr qsizetype spareBytes = byteLimit / 4; // dropped images kept to draw the next ones into

    // `icons`: the view's decoded icon marks, which its tiles are laid out with. `workers` draw the
    // deferred images; without them, Qt's global pool does (see sharedWorkers()). Their threads are
    // shared by the views that come and go, so the fonts each thread loads stay. A cache keeps one
    // of their threads free: the raster engine hands the large fills of other threads to the pool
    // and waits for them.
    explicit TileImageCache(
        const IconImages* icons = nullptr, QThreadPool* workers = nullptr, QObject* parent = nullptr);
    ~TileImageCache() override;

    const IconImages* icons() const { return m_icons; }

    // Qt's global pool, set so its threads stay. Qt's raster engine splits a large fill over that
    // pool's threads and waits for them, except on those threads themselves: drawing there keeps
    // each fill on the thread that draws it, without a wake-up and wait per fill.
    static QThreadPool* sharedWorkers();

    // Deferred: a tile whose inputs changed keeps showing its last image at the same place while
    // the new one is drawn on a worker thread; imageReady() says which to paint again. A tile seen
    // for the first time is drawn at once either way.
    bool isDeferred() const { return m_deferred; }
    void setDeferred(bool deferred) { m_deferred = deferred; }

    // One kept image: the still part of a tile drawn at one size, scale and sub-pixel offset.
    struct Entry {
        WidgetTile tile;
        QSizeF size;
        qreal scale = 1;
        QPointF offset; // device pixels, each in [0, 1)
        QImage image;
        std::shared_ptr<const WidgetTile::Layout> layout; // in the image's own coordinates
        std::optional<QDateTime> validUntil;
        quint64 lastUse = 0;
    };

    // The kept image of those inputs, still valid at `now`; null when there is none.
    const Entry* find(const WidgetTile& tile, QSizeF size, qreal scale, QPointF offset, const QDateTime& now);
    // The last image kept for this widget at this size and place, whatever its inputs.
    const Entry* lastAt(const WidgetTile& tile, QSizeF size, qreal scale, QPointF offset) const;
    // Keeps a freshly drawn image, dropping the least recently used ones beyond the limits.
    void insert(Entry entry);
    // The device pixels of the still image of a tile of `size` placed `offset` past whole pixels.
    static QSize pixelsOf(QSizeF size, qreal scale, QPointF offset);
    // Draws `entry`'s image with `draw` on a worker thread, from the next pass of the event loop on,
    // and keeps it when done; nothing when the same inputs are already being drawn. `draw` gets the
    // entry with an image of pixelsOf() it may draw into (its pixels are left over), or a null one.
    void drawLater(Entry entry, std::function<void(Entry&)> draw);
    int pendingCount() const { return int(m_pending.size()); }
    // Waits for the images being drawn and keeps them (benchmarks, tests).
    void waitForPending();

    // The pixels the view lays its tiles over, from the view's top left at the scale they carry,
    // when the view paints its own backdrop; null when it paints over what lies under it.
    void setUnderlay(const QImage& pixels);
    const QImage& underlay() const { return m_underlay; }
    // Copies the underlay into `rect` (the painter's coordinates, on whole device pixels).
    void layUnderlay(QPainter& painter, const QRectF& rect) const;
    // `image`, its top left at device pixel `at` of the underlay, composed over the underlay: a
    // tile laid down every frame is then copied, instead of blended over a backdrop laid down first.
    const QImage& composed(const QImage& image, QPoint at);
    // Memory kept between repaints for what a repaint puts together before laying it down.
    QImage& scratch() { return m_scratch; }

    // How many images are kept, how many were drawn afresh, and forgetting them.
    int count() const;
    int renders() const { return m_renders; }
    // The memory of a dropped image of `pixels`, to draw the next one into; null when there is none.
    QImage takeSpare(QSize pixels);
    // How many images were drawn into a dropped image's memory instead of fresh memory.
    int recycled() const;
    void clear();

signals:
    // The new image of that widget is kept: paint it again.
    void imageReady(const QString& widgetID);

private:
    struct Job;
    struct Shared;

    static size_t keyOf(const WidgetTile& tile, QSizeF size, qreal scale, QPointF offset);
    static size_t placeOf(const WidgetTile& tile, QSizeF size, qreal scale, QPointF offset);
    static bool sameInputs(const Entry& a, const Entry& b);
    static void drawQueued(const std::shared_ptr<Shared>& shared);
    bool evictOldest();
    void forgetStaleIcons();
    void startQueued();
    void adoptDrawn();
    void keepSpare(QImage image);

    const IconImages* m_icons;
    quint64 m_iconGeneration = 0;
    bool m_deferred = false;
    QHash<size_t, QList<Entry>> m_buckets;
    QHash<size_t, Entry> m_lastAt;
    QList<Entry> m_pending; // the inputs being drawn, without their images
    QList<Job> m_waiting; // asked for in this pass of the event loop
    std::shared_ptr<Shared> m_shared;
    QThreadPool* m_workers;
    struct Composed {
        qint64 key = 0; // of the image composed
        QPoint at;
        QImage image;
        quint64 lastUse = 0;
    };
    QImage m_underlay;
    QList<Composed> m_composed;
    QImage m_scratch;
    qsizetype m_composedBytes = 0;
    qsizetype m_bytes = 0;
    quint64 m_uses = 0;
    int m_renders = 0;
};

} // namespace bl
