/*
 * Helpers for painting off screen and for cutting the cost of large fills and regions.
 * `renderImage` runs a paint step on a fresh image, `fillInRowBands` repeats a fill under
 * successive clips, and `unionOf` merges rects in one sweep. They share no state, and the
 * callbacks run synchronously on the calling thread.
 */
#include "tiles/painting.h"

#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace bl {

QImage renderImage(const QSizeF& size, qreal scale, const PaintFunction& paint)
{
    // Rounded up so that a fractional edge keeps its pixel: 10.2 wide at scale 2 is 20.4, so 21
    // pixels.
    const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    // At least one pixel each way, because a QImage with an empty size is null and can't be
    // painted on.
    QImage image(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set before the painter opens, `paint` works in logical units and needs no
    // scaling of its own.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    if (paint) {
        QPainter painter(&image);
        paint(painter, QRectF(QPointF(0, 0), size));
    }
    return image;
}

void fillInRowBands(QPainter& painter, const QRectF& bounds, const std::function<void()>& fill)
{
    constexpr int bandRows = 20;
    const QTransform device = painter.deviceTransform();
    const QRectF mapped = device.mapRect(bounds);
    // One spare row at each end, and two columns at each side below, keep antialiased edges inside
    // the clips.
    const int top = int(std::floor(mapped.top())) - 1;
    const int bottom = int(std::ceil(mapped.bottom())) + 1;
    // Qt keeps the fills of its own pool's threads on them.
    if (device.type() > QTransform::TxScale || bottom - top <= bandRows
        || QThreadPool::globalInstance()->contains(QThread::currentThread())) {
        fill();
        return;
    }
    // `setClipRect` takes logical coordinates, so each band of device rows is mapped back. That
    // gives an exact rectangle only for translation and scaling, which is why other transforms
    // fill at once above.
    const QTransform back = device.inverted();
    const int left = int(std::floor(mapped.left())) - 2;
    const int right = int(std::ceil(mapped.right())) + 2;
    // Bounds on device rows 0 to 50 run from -1 to 51, giving bands of 20, 20 and 12 rows. `fill`
    // therefore runs several times and must draw the same thing each time.
    for (int row = top; row < bottom; row += bandRows) {
        painter.save();
        painter.setClipRect(
            back.mapRect(QRectF(left, row, right - left, std::min(bandRows, bottom - row))), Qt::IntersectClip);
        fill();
        painter.restore();
    }
}

QRegion unionOf(QList<QRect> rects)
{
    // One sweep down the rects builds the region's own form (bands of equal height, sorted,
    // side-by-side spans joined, equal bands stacked into one) and hands it over whole: uniting
    // regions pairwise costs a frame of many tiles several times more.
    rects.removeIf([](const QRect& r) { return r.isEmpty(); });
    if (rects.isEmpty())
        return {};
    std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    QVarLengthArray<int, 256> edges;
    for (const QRect& r : std::as_const(rects)) {
        // Edges are half-open while QRect's bottom is inclusive, hence the + 1. Between two
        // neighbouring edges the set of covering rects can't change.
        edges.append(r.top());
        edges.append(r.bottom() + 1);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    QVarLengthArray<QRect, 256> out;
    QVarLengthArray<const QRect*, 64> active;
    QVarLengthArray<std::pair<int, int>, 64> spans;
    qsizetype next = 0; // the first rect not yet active
    qsizetype lastBand = -1; // where the band above starts in `out`, if it ends right above
    // For x 0–9, y 0–9 and x 20–29, y 5–14 the edges are 0, 5, 10, 15. The bands hold one, two and
    // one spans, so four rects come out.
    for (qsizetype e = 0; e + 1 < edges.size(); ++e) {
        const int top = edges[e];
        const int bottom = edges[e + 1] - 1;
        active.erase(std::remove_if(active.begin(), active.end(), [top](const QRect* r) { return r->bottom() < top; }),
            active.end());
        // The sort by top lets `next` only move forward. The pointers stay valid because `rects`
        // is not changed after the sort.
        for (; next < rects.size() && rects[next].top() <= top; ++next)
            active.append(&rects[next]);
        spans.clear();
        for (const QRect* r : std::as_const(active))
            spans.append({ r->left(), r->right() });
        if (spans.isEmpty()) {
            // A gap ends the run, so the next band can't be stretched across the empty rows.
            lastBand = -1;
            continue;
        }
        std::sort(spans.begin(), spans.end());
        qsizetype joined = 0;
        for (qsizetype i = 1; i < spans.size(); ++i) {
            // Right ends are inclusive, so + 1 also joins spans that merely touch: 0–9 and 10–19
            // become 0–19, while 0–9 and 11–19 stay apart.
            if (spans[i].first <= spans[joined].second + 1)
                spans[joined].second = std::max(spans[joined].second, spans[i].second);
            else
                spans[++joined] = spans[i];
        }
        spans.resize(joined + 1);
        const qsizetype above = lastBand < 0 ? 0 : out.size() - lastBand;
        bool same = above == spans.size();
        for (qsizetype i = 0; same && i < spans.size(); ++i)
            same = out[lastBand + i].left() == spans[i].first && out[lastBand + i].right() == spans[i].second;
        if (same) {
            // The same spans as the band above: its rects grow downwards and `lastBand` stays, so
            // a third equal band can extend them again.
            for (qsizetype i = lastBand; i < out.size(); ++i)
                out[i].setBottom(bottom);
            continue;
        }
        lastBand = out.size();
        for (const auto& [left, right] : std::as_const(spans))
            out.append(QRect(QPoint(left, top), QPoint(right, bottom)));
    }
    QRegion region;
    // `setRects` expects rects that don't overlap, sorted by top and then left, which is the order
    // the sweep appends them in.
    region.setRects(out.constData(), int(out.size()));
    return region;
}

} // namespace bl
