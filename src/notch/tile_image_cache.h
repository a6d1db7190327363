#pragma once

#include "notch/widget_tile.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSizeF>

#include <memory>
#include <optional>

namespace bl {

class IconImages;

// The still parts of the tiles one view draws (the grid, a preview, the share card), each kept as
// an image per tile, inputs and device position, so an animation frame only lays them down. The
// view owns it and hands it to WidgetTile::paint; it is used on the view's thread only.
class TileImageCache {
public:
    static constexpr qsizetype byteLimit = 64 * 1024 * 1024;
    static constexpr qsizetype perKey = 4; // the same widget at a few sizes or positions

    // `icons`: the view's decoded icon marks, which its tiles are laid out with.
    explicit TileImageCache(const IconImages* icons = nullptr);

    const IconImages* icons() const { return m_icons; }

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
    // Keeps a freshly drawn image, dropping the least recently used ones beyond the limits.
    void insert(Entry entry);

    // How many images are kept, how many were drawn afresh, and forgetting them.
    int count() const;
    int renders() const { return m_renders; }
    void clear();

private:
    static size_t keyOf(const WidgetTile& tile, QSizeF size, qreal scale, QPointF offset);
    bool evictOldest();
    void forgetStaleIcons();

    const IconImages* m_icons;
    quint64 m_iconGeneration = 0;
    QHash<size_t, QList<Entry>> m_buckets;
    qsizetype m_bytes = 0;
    quint64 m_uses = 0;
    int m_renders = 0;
};

} // namespace bl
