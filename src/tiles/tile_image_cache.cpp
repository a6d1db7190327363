/*
 * Keeps drawn tile images and hands new drawings to worker threads. A caller asks find first; on a
 * miss, lastAt can give the older image of the same place while drawLater queues the new one.
 * startQueued passes queued entries to the pool, and adopt takes each result back, inserts it and
 * starts the next. One counter, m_uses, stamps every insert and hit, so the least recently used
 * image goes first when a limit is passed. Memory of dropped images is reused for later drawings,
 * and composed keeps separate copies already blended over the underlay.
 */
#include "tiles/tile_image_cache.h"

#include "tiles/icon_images.h"

#include <QPainter>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bl {

TileImageCache::TileImageCache(const IconImages* icons, QThreadPool* workers, QObject* parent)
    : QObject(parent)
    , m_icons(icons)
    , m_iconGeneration(icons ? icons->generation() : 0)
    , m_workers(workers ? workers : sharedWorkers())
{
}

QThreadPool* TileImageCache::sharedWorkers()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    // Idle threads never expire, so a drawing after a pause need not wait for a thread to start.
    // This holds for the whole process, as the pool is the global one.
    pool->setExpiryTimeout(-1);
    return pool;
}

TileImageCache::~TileImageCache()
{
    // Shared workers may be busy for other views: wait for this cache's drawings alone.
    for (const Pending& p : std::as_const(m_pending))
        if (p.watcher) {
            // Disconnected first, so no finished signal reaches adopt on a cache being destroyed.
            // Entries without a watcher never reached the pool and just go.
            p.watcher->disconnect(this);
            p.watcher->waitForFinished();
        }
}

// Hashes where a tile is drawn, not what it shows, so a changed tile finds its predecessor.
// Lengths are rounded to 1/64 (100.5 becomes 6432), so near values can collide and callers compare
// the exact ones.
size_t TileImageCache::placeOf(const WidgetTile& tile, QSizeF size, qreal scale, QPointF offset)
{
    QtPrivate::QHashCombine combine;
    size_t seed = 0;
    seed = combine(seed, tile.widget.id);
    seed = combine(seed, qRound(size.width() * 64));
    seed = combine(seed, qRound(size.height() * 64));
    seed = combine(seed, qRound(scale * 64));
    seed = combine(seed, qRound(offset.x() * 64));
    seed = combine(seed, qRound(offset.y() * 64));
    return seed;
}

bool TileImageCache::sameInputs(const Entry& a, const Entry& b)
{
    return a.size == b.size && a.scale == b.scale && a.offset == b.offset && a.tile == b.tile;
}

const TileImageCache::Entry* TileImageCache::lastAt(
    const WidgetTile& tile, QSizeF size, qreal scale, QPointF offset) const
{
    const auto found = m_lastAt.constFind(placeOf(tile, size, scale, offset));
    if (found == m_lastAt.cend() || found->tile.widget.id != tile.widget.id || found->size != size
        || found->scale != scale || found->offset != offset)
        return nullptr;
    return &*found;
}

void TileImageCache::drawLater(Entry entry, std::function<void(Entry&)> draw)
{
    // A tile asks again on every frame until its image is there; the same inputs are queued once.
    for (const Pending& p : std::as_const(m_pending))
        if (sameInputs(p.key, entry))
            return;
    // The drawing starts once the frame that asked is done, so it does not compete with it.
    if (std::none_of(m_pending.cbegin(), m_pending.cend(), [](const Pending& p) { return !p.watcher; }))
        QMetaObject::invokeMethod(this, &TileImageCache::startQueued, Qt::QueuedConnection);
    // The icon generation is noted at the time of asking, so that adopt can tell whether a mark
    // was decoded in between.
    m_pending.append({ std::move(entry), nullptr, std::move(draw), m_icons ? m_icons->generation() : 0 });
}

// A watcher marks an entry as started; one that has finished counts until adopt removes it.
int TileImageCache::running() const
{
    return int(std::count_if(m_pending.cbegin(), m_pending.cend(), [](const Pending& p) { return p.watcher; }));
}

void TileImageCache::startQueued()
{
    // One thread of the pool stays free for the fills another thread hands to it: with every thread
    // drawing a tile, a frame on the main thread would wait for a whole tile.
    const int limit = std::max(1, m_workers->maxThreadCount() - 1);
    // A pool of 8 threads draws at most 7 tiles at once, and a pool of one still draws one.
    int started = running();
    for (Pending& p : m_pending) {
        if (started >= limit)
            break;
        if (p.watcher)
            continue;
        ++started;
        auto* watcher = new QFutureWatcher<Entry>(this);
        // Connected before the future is set, so the end of a fast job is not missed. The id is
        // copied because adopt erases the entry, and the signal follows adopt so that a repaint it
        // triggers can find the image.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id = p.key.tile.widget.id] {
            adopt(watcher);
            emit imageReady(id);
        });
        p.watcher = watcher;
        // The spare goes to the worker alone: a second reference would make it copy the memory.
        Entry job = p.key;
        // The queued key stays behind for drawLater's comparison. Without a spare of this size the
        // job's image is null.
        job.image = takeSpare(pixelsOf(job.size, job.scale, job.offset));
        watcher->setFuture(QtConcurrent::run(m_workers, [entry = std::move(job), draw = std::move(p.draw)]() mutable {
            draw(entry);
            return entry;
        }));
    }
}

void TileImageCache::adopt(QFutureWatcher<Entry>* watcher)
{
    const auto found
        = std::find_if(m_pending.begin(), m_pending.end(), [&](const Pending& p) { return p.watcher == watcher; });
    if (found == m_pending.end())
        return;
    // Read before the erase, which leaves the iterator invalid.
    const bool current = found->iconGeneration == (m_icons ? m_icons->generation() : 0);
    m_pending.erase(found);
    // Deletion waits for the event loop, so the result can still be read below.
    watcher->deleteLater();
    // Laid out before a mark was decoded, it shows the stand-in: the next paint asks again.
    if (current)
        insert(watcher->result());
    startQueued(); // after the insert, which may leave a spare for the next one
}

QSize TileImageCache::pixelsOf(QSizeF size, qreal scale, QPointF offset)
{
    // The offset is in device pixels, the size is not. A size of 100.5 × 50 at scale 2 with an
    // offset of (0.5, 0) ends at 201.5 × 100 pixels, rounded up to 202 × 100.
    const QRectF local(offset / scale, size);
    return QSize(int(std::ceil(local.right() * scale)), int(std::ceil(local.bottom() * scale))).expandedTo(QSize(1, 1));
}

// Callers must move their image in: a handle left behind keeps it shared, and it is refused. An
// image still held in m_lastAt is refused for the same reason.
void TileImageCache::keepSpare(QImage image)
{
    // Only memory nothing else shows: a copy still painted elsewhere would change under it.
    if (image.isNull() || !image.isDetached())
        return;
    if (m_spares.size() >= spareLimit)
        m_spares.removeFirst();
    m_spares.append(std::move(image));
}

QImage TileImageCache::takeSpare(QSize pixels)
{
    // Newest first, and only an exact match in pixels. The image still holds its old content.
    for (qsizetype i = m_spares.size() - 1; i >= 0; --i)
        if (m_spares.at(i).size() == pixels) {
            ++m_recycled;
            return m_spares.takeAt(i);
        }
    return {};
}

void TileImageCache::waitForPending()
{
    startQueued();
    while (!m_pending.isEmpty()) {
        // Started in order, so the first is running.
        QFutureWatcher<Entry>* watcher = m_pending.front().watcher;
        watcher->waitForFinished();
        // Otherwise the finished signal would arrive later and announce an image already adopted
        // here. adopt also starts the next entry, which keeps the front one running.
        watcher->disconnect(this);
        adopt(watcher);
    }
}

// Narrows the place by a few cheap inputs. A changed value within the same kind of state lands in
// the same bucket, so find compares whole tiles.
size_t TileImageCache::keyOf(const WidgetTile& tile, QSizeF size, qreal scale, QPointF offset)
{
    QtPrivate::QHashCombine combine;
    size_t seed = placeOf(tile, size, scale, offset);
    seed = combine(seed, tile.widget.size);
    seed = combine(seed, tile.app.id);
    seed = combine(seed, tile.state.state.index());
    return seed;
}

void TileImageCache::forgetStaleIcons()
{
    // A mark decoded since the images were drawn: they show the stand-in, so draw them again.
    if (m_icons && m_icons->generation() != m_iconGeneration) {
        m_iconGeneration = m_icons->generation();
        // The byte count must go to 0 together with the buckets it measures. Drawings still
        // pending are sorted out by adopt, which compares generations itself.
        m_buckets.clear();
        m_lastAt.clear();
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
    // An entry is valid up to but not including validUntil; an expired one is passed over and
    // stays until it is evicted. The pointer returned lasts until the cache next changes.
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
    if (bucket.size() >= perKey) {
        const auto oldest = std::min_element(
            bucket.begin(), bucket.end(), [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
        // Subtracted before the move, which empties the image.
        m_bytes -= oldest->image.sizeInBytes();
        keepSpare(std::move(oldest->image));
        bucket.erase(oldest);
    }
    m_bytes += entry.image.sizeInBytes();
    const size_t place = placeOf(entry.tile, entry.size, entry.scale, entry.offset);
    // The copy shares its pixels with the bucket's entry. m_bytes counts the buckets alone, so it
    // is not added twice.
    m_lastAt.insert(place, entry);
    if (m_lastAt.size() > placeLimit) {
        // Forget the place seen longest ago.
        auto oldest = m_lastAt.begin();
        for (auto it = m_lastAt.begin(); it != m_lastAt.end(); ++it)
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        m_lastAt.erase(oldest);
    }
    bucket.append(std::move(entry));
    // Comes last because eviction may remove the very bucket referred to above. An image larger
    // than the whole budget is itself evicted.
    while (m_bytes > byteLimit && evictOldest()) { }
}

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
    // Nothing is left to evict; false ends the loop in insert.
    if (index < 0)
        return false;
    QList<Entry>& bucket = m_buckets[key];
    m_bytes -= bucket[index].image.sizeInBytes();
    keepSpare(std::move(bucket[index].image));
    bucket.removeAt(index);
    if (bucket.isEmpty())
        m_buckets.remove(key);
    return true;
}

void TileImageCache::setUnderlay(const QImage& pixels)
{
    // Compares the identity of the pixels, not their content. A new underlay spoils only the
    // composed copies, since the tile images do not contain it.
    if (pixels.cacheKey() == m_underlay.cacheKey())
        return;
    m_underlay = pixels;
    m_composed.clear();
    m_composedBytes = 0;
}

void TileImageCache::layUnderlay(QPainter& painter, const QRectF& rect) const
{
    if (m_underlay.isNull())
        return;
    const qreal scale = m_underlay.devicePixelRatio();
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The world transform leaves out the device scale, hence the factor below: a rect at (10, 20)
    // moved right by 5 reads the underlay from pixel (30, 40) at scale 2.
    const QRectF placed = painter.worldTransform().mapRect(rect);
    painter.drawImage(rect, m_underlay, QRectF(placed.topLeft() * scale, placed.size() * scale));
    painter.setCompositionMode(mode);
}

const QImage& TileImageCache::composed(const QImage& image, QPoint at)
{
    const qint64 key = image.cacheKey();
    // The position belongs to the key, as the same image over another part of the underlay looks
    // different.
    for (Composed& c : m_composed)
        if (c.key == key && c.at == at) {
            c.lastUse = ++m_uses;
            return c.image;
        }
    // Composed as the window would: the underlay copied, the image blended over it.
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        QImage under = m_underlay.copy(QRect(at, image.size()));
        // Both images are laid down at ratio 1, pixel for pixel; the real ratio is set on the
        // result only after painting.
        under.setDevicePixelRatio(1);
        p.drawImage(QPoint(0, 0), under);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QImage plain = image;
        plain.setDevicePixelRatio(1);
        p.drawImage(QPoint(0, 0), plain);
    }
    out.setDevicePixelRatio(image.devicePixelRatio());
    // Kept for the tiles drawn every frame, within half the images' budget.
    m_composedBytes += out.sizeInBytes();
    m_composed.append({ key, at, out, ++m_uses });
    while (m_composedBytes > byteLimit / 2 && m_composed.size() > 1) {
        // The last element, just added, is left out of the search because it is returned by
        // reference. That reference lasts until m_composed next changes.
        const auto oldest = std::min_element(m_composed.begin(), m_composed.end() - 1,
            [](const Composed& a, const Composed& b) { return a.lastUse < b.lastUse; });
        m_composedBytes -= oldest->image.sizeInBytes();
        m_composed.erase(oldest);
    }
    return m_composed.last().image;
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
    // Must come first: a pending drawing adopted later would fill the emptied cache again, and
    // adopting raises the counters reset below.
    waitForPending();
    m_buckets.clear();
    m_lastAt.clear();
    m_spares.clear();
    m_composed.clear();
    m_composedBytes = 0;
    m_scratch = QImage();
    m_bytes = 0;
    m_renders = 0;
    m_recycled = 0;
}

} // namespace bl
