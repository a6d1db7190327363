/*
 * Keeps drawn tile images in hash buckets and returns one only when its inputs match in full. The
 * key is coarser than the comparison, so find() still checks each candidate in the bucket. Hits
 * and inserts stamp entries from one counter, which decides what goes when a bucket or the byte
 * total is over its limit. A pointer from find() leads into a bucket and must not be kept across a
 * later find(), insert() or clear().
 */
#include "notch/tile_image_cache.h"

#include "notch/icon_images.h"

#include <algorithm>
#include <limits>

namespace bl {

TileImageCache::TileImageCache(const IconImages* icons)
    : m_icons(icons)
    , m_iconGeneration(icons ? icons->generation() : 0)
{
}

// Only part of the tile goes into the key, so new data for the same kind of state lands in the
// same bucket, where perKey bounds it. Sizes are rounded to 1/64: 100 and 100.001 both give 6400.
size_t TileImageCache::keyOf(const WidgetTile& tile, QSizeF size, qreal scale, QPointF offset)
{
    QtPrivate::QHashCombine combine;
    size_t seed = 0;
    seed = combine(seed, tile.widget.id);
    seed = combine(seed, tile.widget.size);
    seed = combine(seed, tile.app.id);
    seed = combine(seed, tile.state.state.index());
    seed = combine(seed, qRound(size.width() * 64));
    seed = combine(seed, qRound(size.height() * 64));
    seed = combine(seed, qRound(scale * 64));
    seed = combine(seed, qRound(offset.x() * 64));
    seed = combine(seed, qRound(offset.y() * 64));
    return seed;
}

void TileImageCache::forgetStaleIcons()
{
    // A mark decoded since the images were drawn: they show the stand-in, so draw them again.
    if (m_icons && m_icons->generation() != m_iconGeneration) {
        m_iconGeneration = m_icons->generation();
        m_buckets.clear();
        m_bytes = 0;
    }
}

const TileImageCache::Entry* TileImageCache::find(
    const WidgetTile& tile, QSizeF size, qreal scale, QPointF offset, const QDateTime& now)
{
    forgetStaleIcons();
    const auto bucket = m_buckets.find(keyOf(tile, size, scale, offset));
    if (bucket == m_buckets.end())
        return nullptr;
    // An image stops being valid at validUntil itself. An expired one stays in the bucket until it
    // is evicted.
    for (Entry& entry : *bucket)
        if (entry.size == size && entry.scale == scale && entry.offset == offset && entry.tile == tile
            && (!entry.validUntil || now < *entry.validUntil)) {
            entry.lastUse = ++m_uses;
            return &entry;
        }
    return nullptr;
}

void TileImageCache::insert(Entry entry)
{
    ++m_renders;
    entry.lastUse = ++m_uses;
    const size_t key = keyOf(entry.tile, entry.size, entry.scale, entry.offset);
    QList<Entry>& bucket = m_buckets[key];
    // A full bucket gives up its least recently used image before the new one is added.
    if (bucket.size() >= perKey) {
        const auto oldest = std::min_element(
            bucket.begin(), bucket.end(), [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
        m_bytes -= oldest->image.sizeInBytes();
        bucket.erase(oldest);
    }
    m_bytes += entry.image.sizeInBytes();
    bucket.append(std::move(entry));
    // The new entry has the highest stamp and so goes last, but an image larger than the whole
    // limit is dropped as well.
    while (m_bytes > byteLimit && evictOldest()) { }
}

// Scans the kept entries for the lowest stamp. False means that nothing is left, which ends the
// loop in insert().
bool TileImageCache::evictOldest()
{
    size_t key = 0;
    qsizetype index = -1;
    quint64 oldest = std::numeric_limits<quint64>::max();
    for (auto it = m_buckets.cbegin(); it != m_buckets.cend(); ++it)
        for (qsizetype i = 0; i < it->size(); ++i)
            if (it->at(i).lastUse < oldest) {
                oldest = it->at(i).lastUse;
                key = it.key();
                index = i;
            }
    if (index < 0)
        return false;
    QList<Entry>& bucket = m_buckets[key];
    // The size has to be read before the entry is removed, or the byte total would drift.
    m_bytes -= bucket[index].image.sizeInBytes();
    bucket.removeAt(index);
    if (bucket.isEmpty())
        m_buckets.remove(key);
    return true;
}

int TileImageCache::count() const
{
    int n = 0;
    for (const auto& bucket : m_buckets)
        n += int(bucket.size());
    return n;
}

void TileImageCache::clear()
{
    m_buckets.clear();
    m_bytes = 0;
    m_renders = 0;
}

} // namespace bl
