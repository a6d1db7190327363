#include "tiles/tile/tile_image_cache.h"

#include "tiles/icon_images.h"

#include <QMutex>
#include <QPainter>
#include <QWaitCondition>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bl {

// A deferred image to draw: the entry's inputs, and how.
struct TileImageCache::Job {
    Entry entry;
    std::function<void(Entry&)> draw;
    quint64 iconGeneration = 0; // of the icon images it was laid out with
};

// What a cache shares with the threads drawing for it. A few of them take the queued jobs one after
// another and hand back what they drew in one list, so a refresh of many tiles costs a few thread
// wake-ups and one call on the cache's thread per batch, not a task and a call per tile.
struct TileImageCache::Shared {
    QMutex mutex;
    QWaitCondition idle; // when the last drawing thread is done
    QList<Job> queue;
    QList<Job> drawn;
    int drawing = 0; // threads taking jobs
    bool called = false; // a call to adopt the drawn ones is on its way
    TileImageCache* cache = nullptr; // none once it goes
    // Fresh memory costs a page fault per page on first touch, and a dropped tile image leaves
    // memory of the size the next one of that tile needs.
    QList<QImage> spares;
    qsizetype spareBytes = 0;
    int recycled = 0;

    QImage takeSpare(QSize pixels)
    {
        for (qsizetype i = spares.size() - 1; i >= 0; --i)
            if (spares.at(i).size() == pixels) {
                ++recycled;
                spareBytes -= spares.at(i).sizeInBytes();
                return spares.takeAt(i);
            }
        return {};
    }
};

TileImageCache::TileImageCache(const IconImages* icons, QThreadPool* workers, QObject* parent)
    : QObject(parent)
    , m_icons(icons)
    , m_iconGeneration(icons ? icons->generation() : 0)
    , m_shared(std::make_shared<Shared>())
    , m_workers(workers ? workers : sharedWorkers())
{
    m_shared->cache = this;
}

QThreadPool* TileImageCache::sharedWorkers()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    return pool;
}

TileImageCache::~TileImageCache()
{
    // The drawings not begun are left. Those under way finish on their threads, holding nothing of
    // the cache's, so a view going away does not wait for them.
    QMutexLocker lock(&m_shared->mutex);
    m_shared->queue.clear();
    m_shared->cache = nullptr;
}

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
    for (const Entry& p : std::as_const(m_pending))
        if (sameInputs(p, entry))
            return;
    // The drawing starts once the frame that asked is done, so it does not compete with it.
    if (m_waiting.isEmpty())
        QMetaObject::invokeMethod(this, &TileImageCache::startQueued, Qt::QueuedConnection);
    m_pending.append(entry);
    m_waiting.append({ std::move(entry), std::move(draw), m_icons ? m_icons->generation() : 0 });
}

void TileImageCache::startQueued()
{
    if (m_waiting.isEmpty())
        return;
    // One thread of the pool stays free for the fills another thread hands to it: with every thread
    // drawing a tile, a frame on the main thread would wait for a whole tile.
    const int limit = std::max(1, m_workers->maxThreadCount() - 1);
    int starting = 0;
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->queue.append(std::move(m_waiting));
        starting = std::max(0, std::min(int(m_shared->queue.size()), limit - m_shared->drawing));
        m_shared->drawing += starting;
    }
    m_waiting.clear();
    for (int n = 0; n < starting; ++n)
        m_workers->start([shared = m_shared] { drawQueued(shared); });
}

void TileImageCache::drawQueued(const std::shared_ptr<Shared>& shared)
{
    QMutexLocker lock(&shared->mutex);
    while (!shared->queue.isEmpty()) {
        Job job = shared->queue.takeFirst();
        // The spare goes to this thread alone: a second reference would make it copy the memory.
        Entry& e = job.entry;
        e.image = shared->takeSpare(pixelsOf(e.size, e.scale, e.offset));
        lock.unlock();
        job.draw(e);
        lock.relock();
        shared->drawn.append(std::move(job));
        if (!shared->called && shared->cache) {
            shared->called = true;
            QMetaObject::invokeMethod(shared->cache, &TileImageCache::adoptDrawn, Qt::QueuedConnection);
        }
    }
    if (--shared->drawing == 0)
        shared->idle.wakeAll();
}

void TileImageCache::adoptDrawn()
{
    QList<Job> drawn;
    {
        QMutexLocker lock(&m_shared->mutex);
        drawn.swap(m_shared->drawn);
        m_shared->called = false;
    }
    QStringList ready;
    for (Job& job : drawn) {
        const auto found = std::find_if(
            m_pending.begin(), m_pending.end(), [&](const Entry& p) { return sameInputs(p, job.entry); });
        if (found == m_pending.end())
            continue;
        m_pending.erase(found);
        ready.append(job.entry.tile.widget.id);
        // Laid out before a mark was decoded, it shows the stand-in: the next paint asks again.
        if (job.iconGeneration == (m_icons ? m_icons->generation() : 0))
            insert(std::move(job.entry));
    }
    for (const QString& id : std::as_const(ready))
        emit imageReady(id);
}

QSize TileImageCache::pixelsOf(QSizeF size, qreal scale, QPointF offset)
{
    const QRectF local(offset / scale, size);
    return QSize(int(std::ceil(local.right() * scale)), int(std::ceil(local.bottom() * scale))).expandedTo(QSize(1, 1));
}

void TileImageCache::keepSpare(QImage image)
{
    // Only memory nothing else shows: a copy still painted elsewhere would change under it.
    if (image.isNull() || !image.isDetached())
        return;
    QMutexLocker lock(&m_shared->mutex);
    // Enough for every tile of a refresh, which drops as many as it draws.
    m_shared->spareBytes += image.sizeInBytes();
    m_shared->spares.append(std::move(image));
    while (m_shared->spareBytes > spareBytes)
        m_shared->spareBytes -= m_shared->spares.takeFirst().sizeInBytes();
}

QImage TileImageCache::takeSpare(QSize pixels)
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->takeSpare(pixels);
}

int TileImageCache::recycled() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->recycled;
}

void TileImageCache::waitForPending()
{
    startQueued();
    {
        QMutexLocker lock(&m_shared->mutex);
        while (m_shared->drawing > 0)
            m_shared->idle.wait(&m_shared->mutex);
    }
    adoptDrawn();
}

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
        m_bytes -= oldest->image.sizeInBytes();
        keepSpare(std::move(oldest->image));
        bucket.erase(oldest);
    }
    m_bytes += entry.image.sizeInBytes();
    const size_t place = placeOf(entry.tile, entry.size, entry.scale, entry.offset);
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
    const QRectF placed = painter.worldTransform().mapRect(rect);
    painter.drawImage(rect, m_underlay, QRectF(placed.topLeft() * scale, placed.size() * scale));
    painter.setCompositionMode(mode);
}

const QImage& TileImageCache::composed(const QImage& image, QPoint at)
{
    const qint64 key = image.cacheKey();
    Composed* oldest = nullptr; // at this place, of this size
    int here = 0;
    for (Composed& c : m_composed) {
        if (c.at != at)
            continue;
        if (c.key == key) {
            c.lastUse = ++m_uses;
            return c.image;
        }
        if (c.image.size() == image.size()) {
            ++here;
            if (!oldest || c.lastUse < oldest->lastUse)
                oldest = &c;
        }
    }
    // A tile's new image where others of it were composed: the oldest gives its memory, as fresh
    // memory costs a page fault per page on first touch. Two stay, for a tile going back and forth
    // between two looks.
    const bool reuses = oldest && here >= 2;
    QImage out = reuses ? std::move(oldest->image) : QImage(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(1);
    {
        // Composed as the window would: the underlay copied, the image blended over it. Both are
        // drawn from their own pixels, so neither is copied or detached on the way.
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        const QRect whole(at, image.size());
        const QRect under = whole & m_underlay.rect();
        if (under != whole)
            p.fillRect(out.rect(), Qt::transparent);
        if (!under.isEmpty())
            p.drawImage(QRectF(under.translated(-at)), m_underlay, QRectF(under));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(QRectF(out.rect()), image, QRectF(image.rect()));
    }
    out.setDevicePixelRatio(image.devicePixelRatio());
    if (reuses) {
        *oldest = { key, at, std::move(out), ++m_uses };
        return oldest->image;
    }
    // Kept for the tiles drawn every frame, within half the images' budget.
    m_composedBytes += out.sizeInBytes();
    m_composed.append({ key, at, std::move(out), ++m_uses });
    while (m_composedBytes > byteLimit / 2 && m_composed.size() > 1) {
        const auto least = std::min_element(m_composed.begin(), m_composed.end() - 1,
            [](const Composed& a, const Composed& b) { return a.lastUse < b.lastUse; });
        m_composedBytes -= least->image.sizeInBytes();
        m_composed.erase(least);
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
    waitForPending();
    m_buckets.clear();
    m_lastAt.clear();
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->spares.clear();
        m_shared->spareBytes = 0;
        m_shared->recycled = 0;
    }
    m_composed.clear();
    m_composedBytes = 0;
    m_scratch = QImage();
    m_bytes = 0;
    m_renders = 0;
}

} // namespace bl
