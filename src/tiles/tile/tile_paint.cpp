#include "tiles/tile/tile_blocks.h"
#include "tiles/tile/tile_image_cache.h"

#include "tiles/device_pixels.h"
#include "tiles/painting.h"
#include "tiles/theme.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace bl {

using TileBlocks::currentTime;

namespace {

    // `within`, when given, leaves out the marks wholly outside it (a repaint of a few pixels).
    void paintSymbolMarks(QPainter& painter, const WidgetTile::Layout& l, bool pulsing, double opacity,
        std::optional<QRectF> within = std::nullopt)
    {
        for (const WidgetTile::ListRow& row : l.listRows.rows)
            if (row.dot && row.dot->pulses == pulsing
                && (!within || within->intersects(row.dot->rect.adjusted(-1, -1, 1, 1))))
                row.dot->paint(painter, opacity);
    }

    // A kept layout's running marks, ten smoothed dots each, cost more to fill every frame than to
    // copy: each is drawn once on whole device pixels, as are the shapes the shimmer lights.
    std::shared_ptr<const WidgetTile::Layout> kept(WidgetTile::Layout l, qreal scale)
    {
        for (const WidgetTile::ListRow& row : std::as_const(l.listRows.rows)) {
            if (!row.dot || !row.dot->pulses)
                continue;
            const QRectF around = row.dot->rect.adjusted(-1, -1, 1, 1);
            const QPoint from(int(std::floor(around.left() * scale)), int(std::floor(around.top() * scale)));
            const QPoint to(int(std::ceil(around.right() * scale)), int(std::ceil(around.bottom() * scale)));
            WidgetTile::Layout::KeptMark mark { QRectF(QPointF(from) / scale,
                                                    QSizeF(to.x() - from.x(), to.y() - from.y()) / scale),
                QImage(QSize(to.x() - from.x(), to.y() - from.y()).expandedTo(QSize(1, 1)),
                    QImage::Format_ARGB32_Premultiplied) };
            mark.image.setDevicePixelRatio(scale);
            mark.image.fill(Qt::transparent);
            QPainter p(&mark.image);
            p.translate(-mark.rect.topLeft());
            row.dot->paint(p);
            p.end();
            l.keptMarks.append(std::move(mark));
        }
        if (l.block == WidgetTile::Block::skeleton) {
            const QRectF clip = l.tile & l.blockRect;
            l.keptLight = Shimmer::KeptLight(l.skeletonShapes, clip, scale);
            l.litColumns[0] = Shimmer::LitColumns(l.skeletonShapes.mid(0, 1), clip, scale);
            l.litColumns[1] = Shimmer::LitColumns(l.skeletonShapes.mid(1), clip, scale);
        }
        return std::make_shared<const WidgetTile::Layout>(std::move(l));
    }

    // The still part of a laid-out tile into the entry's own image; needs nothing but the layout,
    // so it may run on any thread.
    void drawStill(TileImageCache::Entry& entry)
    {
        const QSize pixels = TileImageCache::pixelsOf(entry.size, entry.scale, entry.offset);
        if (entry.image.size() != pixels || entry.image.format() != QImage::Format_ARGB32_Premultiplied)
            entry.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        entry.image.setDevicePixelRatio(entry.scale);
        // Cleared by hand: QImage::fill hands an image this large to Qt's own threads, and waking
        // them from a drawing thread costs more than the clearing.
        std::memset(entry.image.bits(), 0, size_t(entry.image.sizeInBytes()));
        QPainter p(&entry.image);
        WidgetTile::paintStill(p, *entry.layout, std::nullopt);
    }

    // Places a kept image on whole device pixels (the sub-pixel rest is inside it) and draws what
    // moves over it; returns what moves, placed.
    WidgetTile::Drawn drawKept(QPainter& painter, const QTransform& world, QPointF logicalWhole, const QImage& image,
        const std::shared_ptr<const WidgetTile::Layout>& layout, const TileFrame& frame, TileImageCache& cache)
    {
        const QPointF origin = world.inverted().map(logicalWhole);
        // Only the part inside the clip, on whole device pixels: a repaint of a few rows of a tile
        // copies those rows alone.
        const qreal scale = image.devicePixelRatio();
        QRectF source(QPointF(), QSizeF(image.size()));
        const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
        if (painter.hasClipping()) {
            const QRectF local = clip.translated(-origin);
            source &= QRectF(QPointF(std::floor(local.left() * scale), std::floor(local.top() * scale)),
                QPointF(std::ceil(local.right() * scale), std::ceil(local.bottom() * scale)));
        }
        const bool over = frame.overUnderlay && !cache.underlay().isNull() && painter.hasClipping();
        // The underlay where the image does not reach; where it does, a tile laid down every frame
        // comes composed over it (pixel for pixel only at the underlay's own scale), and any other
        // is blended over it.
        const bool composes = over && layout->animates && cache.underlay().devicePixelRatio() == scale;
        if (over && (!composes || !QRectF(origin, QSizeF(image.size()) / scale).contains(clip)))
            cache.layUnderlay(painter, clip);
        // A tile composed over the underlay is copied, and its band lit, straight into the device's
        // pixels where they lie plainly under the painter.
        std::optional<DevicePixels> device;
        std::optional<QPoint> at;
        if (composes && !source.isEmpty()) {
            const QImage& composed = cache.composed(image, (logicalWhole * scale).toPoint());
            device = DevicePixels::of(painter);
            if (device && device->scale() == scale)
                at = device->wholePixel(origin);
            if (at) {
                device->copy(composed, *at);
            } else {
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.drawImage(QRectF(origin + source.topLeft() / scale, source.size() / scale), composed, source);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
        } else if (!source.isEmpty()) {
            painter.drawImage(QRectF(origin + source.topLeft() / scale, source.size() / scale), image, source);
        }
        if (!layout->animates)
            return {};
        // A loading tile's band goes straight over its image: nothing else of it moves, and the
        // kept shapes lie inside the tile.
        if (layout->block == WidgetTile::Block::skeleton && !layout->keptLight.isNull()) {
            if (frame.reduceMotion)
                return { layout, origin };
            const double phase = Shimmer::phase(frame.seconds);
            if (at)
                layout->keptLight.light(*device, *at, layout->blockRect, phase);
            else
                layout->keptLight.paint(painter, layout->blockRect, phase, origin, cache.scratch());
            return { layout, origin };
        }
        painter.save();
        painter.translate(origin);
        WidgetTile::paintMotion(painter, *layout, frame);
        painter.restore();
        return { layout, origin };
    }

    // With a deferring cache, the last image of the tile at this place while its new one is drawn
    // on a worker; null when there is none to stand in.
    const TileImageCache::Entry* standIn(
        const WidgetTile& tile, QSizeF size, qreal scale, QPointF offset, const QDateTime& now, TileImageCache& cache)
    {
        if (!cache.isDeferred())
            return nullptr;
        const TileImageCache::Entry* last = cache.lastAt(tile, size, scale, offset);
        if (!last)
            return nullptr;
        // The icon is laid out here, with the view's icon images; the rest on the worker.
        const QRectF local(offset / scale, size);
        cache.drawLater(TileImageCache::Entry { tile, size, scale, offset, {}, {}, {}, 0 },
            [local, now, icon = tile.headerIconLayout(cache.icons())](TileImageCache::Entry& e) {
                e.layout = kept(e.tile.layout(local, now, icon), e.scale);
                e.validUntil = e.layout->textsChangeAt;
                drawStill(e);
            });
        return last;
    }

    struct Placement {
        QPointF whole; // device pixels
        QPointF offset; // the sub-pixel rest
    };

    Placement placement(QPointF devicePosition)
    {
        const QPointF whole(std::floor(devicePosition.x()), std::floor(devicePosition.y()));
        return { whole, devicePosition - whole };
    }

} // namespace

bool WidgetTile::drawLater(const QRectF& rect, qreal scale, const QDateTime& now, TileImageCache& cache) const
{
    if (rect.isEmpty() || !cache.isDeferred())
        return false;
    const Placement at = placement(rect.topLeft() * scale);
    const QDateTime current = currentTime(now);
    if (cache.find(*this, rect.size(), scale, at.offset, current))
        return false;
    return standIn(*this, rect.size(), scale, at.offset, current, cache) != nullptr;
}

std::optional<WidgetTile::Drawn> WidgetTile::paintStraight(const QPainter& painter, const DevicePixels& device,
    const QRectF& rect, const TileFrame& frame, TileImageCache& cache) const
{
    const QTransform world = painter.worldTransform();
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 0;
    if (device.scale() != scale || !frame.overUnderlay || frame.borderEmphasis || rect.isEmpty()
        || world.type() > QTransform::TxTranslate || cache.underlay().isNull()
        || cache.underlay().devicePixelRatio() != scale)
        return std::nullopt;
    const auto [whole, offset] = placement(world.map(rect.topLeft()) * scale);
    const QDateTime now = currentTime(frame.now);
    const TileImageCache::Entry* kept = cache.find(*this, rect.size(), scale, offset, now);
    if (!kept)
        kept = standIn(*this, rect.size(), scale, offset, now, cache);
    if (!kept || kept->image.devicePixelRatio() != scale || !kept->layout->animates
        || kept->layout->block != Block::skeleton || kept->layout->keptLight.isNull())
        return std::nullopt;
    const QPointF origin = world.inverted().map(whole / scale);
    const std::optional<QPoint> at = device.wholePixel(origin);
    if (!at || !QRect(*at, kept->image.size()).contains(device.clip()))
        return std::nullopt;
    const std::shared_ptr<const Layout> layout = kept->layout;
    device.copy(cache.composed(kept->image, whole.toPoint()), *at);
    if (!frame.reduceMotion)
        layout->keptLight.light(device, *at, layout->blockRect, Shimmer::phase(frame.seconds));
    return Drawn { layout, origin };
}

void WidgetTile::paint(QPainter& painter, const QRectF& rect, const TileFrame& frame) const
{
    paint(painter, layout(rect, frame.now), frame);
}

WidgetTile::Drawn WidgetTile::paint(
    QPainter& painter, const QRectF& rect, const TileFrame& frame, TileImageCache& cache) const
{
    const QTransform world = painter.worldTransform();
    const QPaintDevice* device = painter.device();
    // Only plain raster drawing at a plain offset can take a kept image pixel for pixel; a border
    // on its way between its looks is drawn afresh.
    if (frame.borderEmphasis || !device || !painter.paintEngine()
        || painter.paintEngine()->type() != QPaintEngine::Raster || world.type() > QTransform::TxTranslate
        || rect.isEmpty()) {
        if (frame.overUnderlay && painter.hasClipping())
            cache.layUnderlay(painter, painter.clipBoundingRect());
        auto laidOut = std::make_shared<const Layout>(layout(rect, frame.now, cache.icons()));
        paint(painter, *laidOut, frame);
        return { laidOut->animates ? std::move(laidOut) : nullptr, QPointF() };
    }
    const qreal scale = device->devicePixelRatioF();
    const auto [whole, offset] = placement(world.map(rect.topLeft()) * scale);
    const QDateTime now = currentTime(frame.now);

    if (const TileImageCache::Entry* hit = cache.find(*this, rect.size(), scale, offset, now))
        return drawKept(painter, world, whole / scale, hit->image, hit->layout, frame, cache);
    if (const TileImageCache::Entry* last = standIn(*this, rect.size(), scale, offset, now, cache))
        return drawKept(painter, world, whole / scale, last->image, last->layout, frame, cache);
    TileImageCache::Entry entry { *this, rect.size(), scale, offset,
        cache.takeSpare(TileImageCache::pixelsOf(rect.size(), scale, offset)), {}, {}, 0 };
    const QRectF local(offset / scale, rect.size());
    entry.layout = kept(layout(local, now, cache.icons()), scale);
    entry.validUntil = entry.layout->textsChangeAt;
    drawStill(entry);
    const QImage image = entry.image;
    const auto laidOut = entry.layout;
    cache.insert(std::move(entry));
    return drawKept(painter, world, whole / scale, image, laidOut, frame, cache);
}

void WidgetTile::paint(QPainter& painter, const Layout& l, const TileFrame& frame)
{
    paintStill(painter, l, frame.borderEmphasis);
    paintMotion(painter, l, frame);
}

void WidgetTile::paintMotion(QPainter& painter, const Layout& l, const TileFrame& frame)
{
    const bool shimmer = l.block == Block::skeleton && !frame.reduceMotion;
    const bool pulse = l.block == Block::listRows
        && std::any_of(l.listRows.rows.cbegin(), l.listRows.rows.cend(),
            [](const ListRow& row) { return row.dot && row.dot->pulses; });
    if (!shimmer && !pulse)
        return;
    painter.save();
    painter.setClipRect(l.tile, Qt::IntersectClip);
    // The shimmer draws with hard edges: switching antialiasing on before it would cost two passes
    // over the repaint's region, as the raster engine redoes the clip at every switch.
    if (shimmer)
        TileSkeleton::paintShimmer(painter, l.blockRect, l.skeletonShapes, Shimmer::phase(frame.seconds));
    if (pulse) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const double opacity = frame.reduceMotion ? 1.0 : StateDot::pulseOpacity(frame.seconds);
        const QRectF within = painter.clipBoundingRect();
        if (l.keptMarks.isEmpty()) {
            paintSymbolMarks(painter, l, true, opacity, within);
        } else {
            painter.setOpacity(painter.opacity() * opacity);
            for (const Layout::KeptMark& mark : l.keptMarks)
                if (within.intersects(mark.rect))
                    painter.drawImage(mark.rect.topLeft(), mark.image);
        }
    }
    painter.restore();
}

WidgetTile::Rects WidgetTile::changedRects(const Layout& l, double previousSeconds, double seconds)
{
    Rects out;
    for (const ListRow& row : l.listRows.rows)
        if (row.dot && row.dot->pulses)
            out.append(row.dot->rect.adjusted(-1, -1, 1, 1).intersected(l.tile));
    if (l.block == Block::skeleton) {
        const QRectF before = Shimmer::band(l.blockRect, Shimmer::phase(previousSeconds)).adjusted(-1, 0, 1, 0);
        const QRectF now = Shimmer::band(l.blockRect, Shimmer::phase(seconds)).adjusted(-1, 0, 1, 0);
        // Moving on, the two bands make one stretch; across the sweep's restart, two.
        QVarLengthArray<QRectF, 2> bands;
        if (now.left() >= before.left())
            bands.append(before.united(now));
        else
            bands = { before, now };
        // The value bar on its own, and the chart's placeholder shapes together: each rect costs a
        // repaint pass of its own, far more than the few pixels between the bars it also covers.
        // Kept, each is narrowed to the rows its shapes light under the band.
        for (std::size_t i = 0; i < l.skeletonBounds.size(); ++i)
            for (const QRectF& band : bands)
                if (const QRectF part = l.litColumns.at(i).within(band.intersected(l.skeletonBounds.at(i)));
                    !part.isEmpty())
                    out.append(part);
    }
    return out;
}

void WidgetTile::paintStill(QPainter& painter, const Layout& l, std::optional<double> borderEmphasis)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath shape;
    shape.addRoundedRect(l.tile, l.cornerRadius, l.cornerRadius);
    fillInRowBands(painter, l.tile, [&] { painter.fillPath(shape, NotchTheme::tileFill()); });
    painter.setClipPath(shape, Qt::IntersectClip);

    // Header and title.
    ConnectorIcon::paint(painter, l.iconLayout);
    l.connectionLabel.paint(painter);
    if (l.staleBadge)
        l.staleBadge->paint(painter);
    l.title.paint(painter);
    l.titleSuffix.paint(painter);

    switch (l.block) {
    case Block::nothing:
        break;
    case Block::skeleton:
        l.skeleton.paintShapes(painter, l.blockRect);
        break;
    case Block::message:
        l.message.symbol.paint(painter);
        l.message.text.paint(painter);
        break;
    case Block::figure:
        l.figure.figure.paint(painter);
        l.figure.change.paint(painter);
        break;
    case Block::gauge: {
        const auto& label = l.gauge.label;
        l.gauge.arc.paint(painter, l.gauge.rect, [&](QPainter& p, const QRectF&) { label.paint(p); });
        break;
    }
    case Block::listChart: {
        const auto& chart = l.listChart;
        painter.save();
        painter.setClipRect(chart.rect, Qt::IntersectClip);
        if (chart.kind == ChartKind::pie) {
            chart.pie.paint(painter, chart.pieRect, [&](QPainter& p, const QRectF&) { chart.pieLabel.paint(p); });
        } else if (chart.kind == ChartKind::split) {
            chart.split.paint(painter, chart.splitRect);
            chart.legend.paint(painter, chart.legendRect);
        } else {
            chart.ranked.paint(painter, chart.rankedRect);
        }
        painter.restore();
        break;
    }
    case Block::listRows:
        l.listRows.empty.paint(painter);
        // Pulsing marks belong to the moving part.
        paintSymbolMarks(painter, l, false, 1.0);
        for (const ListRow& row : l.listRows.rows) {
            row.label.paint(painter);
            row.detail.paint(painter);
            row.amount.paint(painter);
            row.age.paint(painter);
        }
        break;
    }
    if (l.lineChart) {
        if (l.lineChart->kind == ChartKind::sparkline)
            l.lineChart->sparkline.paint(painter, l.lineChart->rect);
        else if (l.lineChart->kind == ChartKind::bars)
            l.lineChart->bars.paint(painter, l.lineChart->rect);
    }

    // The border, just inside the edge, over the content.
    const double emphasis = borderEmphasis ? std::clamp(*borderEmphasis, 0.0, 1.0) : (l.borderWidth > 1 ? 1 : 0);
    const double width = 1 + emphasis;
    const QColor& from = NotchTheme::tileStroke();
    const QColor& to = NotchTheme::accent();
    auto mix = [&](float a, float b) { return float(a + (b - a) * emphasis); };
    const QColor border = QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
        mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
    const QRectF inner = l.tile.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    const double radius = std::max(0.0, l.cornerRadius - width / 2);
    painter.setPen(QPen(border, width));
    painter.setBrush(Qt::NoBrush);
    fillInRowBands(painter, l.tile, [&] { painter.drawRoundedRect(inner, radius, radius); });
    painter.restore();
}

} // namespace bl
