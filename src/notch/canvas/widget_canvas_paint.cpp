// Drawing of the widget canvas: the edit backdrop, the tiles with their overlays, the lifted tile
// and the fold button, and the eased values behind their fades and hover looks.
#include "notch/canvas/widget_canvas.h"

#include "notch/canvas/grid_edge_softening.h"
#include "notch/model/notch_layout_model.h"
#include "notch/model/observable.h"
#include "platform/motion.h"
#include "tiles/device_pixels.h"
#include "tiles/marks.h"
#include "tiles/painting.h"
#include "tiles/theme.h"
#include "tiles/tile/tile_spinner.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVarLengthArray>

#include <array>
#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace bl {

QString NotchWidgetCanvas::badgeKey(TileBadgeKind kind, const QString& id)
{
    return u"badge:%1:"_s.arg(int(kind)) + id;
}

QString NotchWidgetCanvas::handleKey(ResizeAnchor anchor) { return u"handle:%1"_s.arg(int(anchor)); }

void NotchWidgetCanvas::updateTransitions(bool instant)
{
    const bool editing = m_model->isEditing();
    m_transitions.setTarget(u"backdrop"_s, editing ? 1 : 0, Motion::easeOut(0.16), instant);
    m_transitions.setTarget(u"fold"_s, showsFoldButton() ? 1 : 0, Motion::easeOut(0.16), instant);
    m_transitions.setTarget(u"fold-hover"_s, m_foldHovered ? 1 : 0, Motion::easeOut(0.1));
    for (auto it = m_draws.cbegin(); it != m_draws.cend(); ++it) {
        const QString& id = it.key();
        m_transitions.setTarget(hoverKey(id), m_hoveredID == id ? 1 : 0, Motion::easeOut(0.12));
        m_transitions.setTarget(spinKey(id), it->refreshing ? 1 : 0, Motion::spring(0.18, 0.85), instant);
        for (const TileBadgeKind kind : { TileBadgeKind::configure, TileBadgeKind::remove, TileBadgeKind::share })
            m_transitions.setTarget(
                badgeKey(kind, id), it->hoveredBadge == kind ? 1 : 0, Motion::easeOut(0.1), m_hoveredID != id);
    }
    for (const ResizeAnchor anchor : allResizeAnchors())
        m_transitions.setTarget(handleKey(anchor), m_hoveredHandle == anchor ? 1 : 0, Motion::easeOut(0.12));
}

void NotchWidgetCanvas::transitionStep(const QString& key)
{
    if (key == u"backdrop") {
        update();
        return;
    }
    if (key.startsWith(u"fold")) {
        update(metrics().foldButtonReach().toAlignedRect());
        return;
    }
    QString id;
    if (key.startsWith(u"handle:")) {
        if (!m_selectedID)
            return;
        id = *m_selectedID;
    } else if (key.startsWith(u"badge:")) {
        id = key.section(u':', 2);
    } else {
        id = key.section(u':', 1);
    }
    const auto it = m_draws.constFind(id);
    if (it != m_draws.cend())
        update(paintBounds(it->rect).toAlignedRect());
}

void NotchWidgetCanvas::paintBackdrop(QPainter& painter, const CanvasMetrics& mx) const
{
    const QPointF origin = mx.gridOrigin(m_drawnOffset);
    const QRectF rect(
        origin - QPointF(mx.padding, mx.padding), QSizeF(mx.gridWidth() + 2 * mx.padding, mx.contentHeight()));
    // Thousands of dots: drawn once per size into an image, which each repaint lays down clipped.
    const qreal dpr = devicePixelRatioF();
    if (!sameValue(m_backdrop.size, rect.size()) || m_backdrop.scale != dpr) {
        m_backdrop.size = rect.size();
        m_backdrop.scale = dpr;
        m_backdrop.image = renderImage(rect.size(), dpr, [](QPainter& p, const QRectF& local) {
            QPainterPath shape;
            shape.addRoundedRect(local, 14, 14);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.12f));
            p.setClipPath(shape);
            DottedGrid { 11, 0.07 }.paint(p, local);
            p.setClipping(false);
            QPainterPath border;
            border.addRoundedRect(local.adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
            p.strokePath(border, QPen(QColor::fromRgbF(1, 1, 1, 0.08f), 1));
        });
    }
    painter.save();
    painter.setOpacity(m_transitions.value(u"backdrop"_s));
    painter.drawImage(rect.topLeft(), m_backdrop.image);
    painter.restore();
}

void NotchWidgetCanvas::paintTile(QPainter& painter, const PaintPass::Tile& t, const TileFrame& frame) const
{
    const TileDraw& d = *t.draw;
    const QRectF r = d.rect;
    painter.save();
    if (d.dragging) {
        // Lifted: a little larger, shadowed and slightly see-through.
        painter.translate(r.center());
        painter.scale(dragScale, dragScale);
        painter.translate(-r.center());
        painter.setRenderHint(QPainter::Antialiasing);
        const double radius = WidgetTile::cornerRadius(d.tile.widget.size);
        // The shadow falls around the tile only: through its translucent fill it would read as a
        // dark slab.
        QPainterPath outside;
        outside.addRect(paintBounds(r));
        QPainterPath body;
        body.addRoundedRect(r, radius, radius);
        painter.save();
        painter.setClipPath(outside.subtracted(body));
        for (int i = 6; i >= 1; --i) {
            const double spread = i * 2.0;
            QPainterPath shadow;
            shadow.addRoundedRect(
                r.translated(0, 4).adjusted(-spread, -spread, spread, spread), radius + spread, radius + spread);
            painter.fillPath(shadow, QColor::fromRgbF(0, 0, 0, 0.4f / 6));
        }
        painter.restore();
        painter.setOpacity(0.92);
    }
    const QString& id = d.tile.widget.id;
    const double hover = t.hover;
    TileFrame tileFrame = frame;
    // The border eases between its looks as the pointer comes and goes while editing.
    if (d.tile.isEditing && m_transitions.isRunning(hoverKey(id)))
        tileFrame.borderEmphasis = hover;
    if (d.dragging)
        paintLifted(painter, d, tileFrame);
    else
        m_drawn.insert(id, d.tile.paint(painter, r, tileFrame, const_cast<TileImageCache&>(m_images)));

    const QList<TileBadgeKind> kinds = tileBadges(d.tile.isEditing);
    const double spin = t.spin;
    const TileOverlay overlay = tileOverlay(r, spin > 0, hover > 0 ? kinds.size() : 0);
    if (overlay.spinner) {
        const TileSpinner spinner { frame.reduceMotion, true };
        painter.save();
        painter.setOpacity(painter.opacity() * spin);
        spinner.paint(painter, *overlay.spinner, frame.seconds - m_spinnerStart.value(id, frame.seconds));
        painter.restore();
    }
    for (qsizetype i = 0; i < overlay.badges.size() && i < kinds.size(); ++i)
        TileBadge::style.paint(painter, overlay.badges.at(i), TileBadge::symbol(kinds.at(i)),
            m_transitions.value(badgeKey(kinds.at(i), id)), hover);
    if (d.selected) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath ring;
        ring.addRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 16, 16);
        painter.strokePath(ring, QPen(NotchTheme::accent(), 1.5));
        std::array<double, 8> handleHover {};
        const auto& anchors = allResizeAnchors();
        for (qsizetype i = 0; i < anchors.size(); ++i)
            handleHover.at(size_t(i)) = m_transitions.value(handleKey(anchors.at(i)));
        ResizeHandles {}.paint(painter, r, handleHover);
    }
    painter.restore();
}

void NotchWidgetCanvas::paintLifted(QPainter& painter, const TileDraw& d, const TileFrame& frame) const
{
    // Scaled, the tile cannot come from the tile cache: it is drawn once per drag at the scale it
    // shows and laid down at every pointer move.
    const qreal dpr = devicePixelRatioF() * dragScale;
    if (!(m_lifted.tile == d.tile) || !sameValue(m_lifted.size, d.rect.size()) || m_lifted.scale != dpr) {
        m_lifted.tile = d.tile;
        m_lifted.size = d.rect.size();
        m_lifted.scale = dpr;
        TileFrame still = frame;
        still.reduceMotion = true;
        m_lifted.image
            = renderImage(d.rect.size(), dpr, [&](QPainter& p, const QRectF& local) { d.tile.paint(p, local, still); });
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(d.rect.topLeft(), m_lifted.image);
    painter.restore();
}

void NotchWidgetCanvas::setUnderlay(const QImage& pixels)
{
    if (pixels.cacheKey() == m_images.underlay().cacheKey())
        return;
    m_images.setUnderlay(pixels);
    setAttribute(Qt::WA_OpaquePaintEvent, !pixels.isNull());
    update();
}

void NotchWidgetCanvas::setBottomFade(double band)
{
    if (band == m_bottomFade)
        return;
    m_bottomFade = band;
    update();
}

QList<QRegion> NotchWidgetCanvas::strips(const QRegion& region) const
{
    // The raster engine hands a fill of more than about 95 pixel rows to its worker threads, and
    // waking them costs more than a frame's small fills: a repaint goes in strips below that.
    const int height = std::max(1, int(64 / devicePixelRatioF()));
    const QRect bounds = region.boundingRect();
    QList<QRegion> out;
    for (int y = bounds.top(); y <= bounds.bottom(); y += height)
        if (const QRegion part = region & QRect(bounds.left(), y, bounds.width(), height); !part.isEmpty())
            out.append(part);
    return out;
}

void NotchWidgetCanvas::paintEvent(QPaintEvent* event)
{
    paintRegion(event->region());
    // A tile drawn moving for the first time (its new image came) wants frames.
    if (!m_frameTimer.isActive())
        updateFrameTimer();
}

void NotchWidgetCanvas::paintRegion(const QRegion& region)
{
    // Each rect of the repaint is drawn under a plain rect clip: the raster engine intersects rect
    // clips cheaply, and copies a kept image under one row by row instead of span by span.
    const PaintPass pass = paintPass();
    const bool opaque = !m_images.underlay().isNull();
    // Above the fading band the mask is solid and changes nothing: that part is drawn directly.
    const QRect band = m_bottomFade > 0
        ? QRect(0, int(std::floor(height() - m_bottomFade)) - 1, width(), int(std::ceil(m_bottomFade)) + 2)
        : QRect();
    // The direct part only lays down images; the band fills its layer, and the raster engine hands
    // a tall fill to its worker threads: the band goes in strips.
    QList<QRect> direct;
    QRect directBounds;
    for (const QRect& r : region) {
        if (const QRect above = r.intersects(band) ? QRect(r.topLeft(), QPoint(r.right(), band.top() - 1)) : r;
            above.isValid()) {
            direct.append(above);
            directBounds |= above;
        }
    }
    QList<QRect> faded;
    if (!band.isEmpty())
        for (const QRegion& part : strips(region & band))
            for (const QRect& r : part)
                faded.append(r);
    if (!direct.isEmpty()) {
        QPainter painter(this);
        // Replacing the clip intersects the whole repaint region: once, and each rect narrows it.
        painter.setClipRect(directBounds);
        // A rect inside the repaint region needs no clip of its own where a tile goes straight
        // into the pixels.
        const std::optional<DevicePixels> device = opaque ? DevicePixels::of(painter) : std::nullopt;
        for (const QRect& r : std::as_const(direct)) {
            if (device && paintStraight(painter, *device, r, pass))
                continue;
            painter.save();
            painter.setClipRect(r, Qt::IntersectClip);
            paintContent(painter, r, pass, opaque);
            painter.restore();
        }
    }
    if (faded.isEmpty())
        return;
    // In the band, the repaint is drawn over transparency, faded and then laid down, as a graphics
    // effect would, but only where asked: an effect draws the whole canvas again for every frame.
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (m_layer.size() != pixels || m_layer.devicePixelRatio() != dpr) {
        m_layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_layer.setDevicePixelRatio(dpr);
    }
    const GridEdgeSoftening softening { m_bottomFade };
    QPainter layer(&m_layer);
    for (const QRect& r : std::as_const(faded)) {
        layer.setClipping(false);
        layer.setCompositionMode(QPainter::CompositionMode_Source);
        layer.fillRect(r, Qt::transparent);
        layer.setCompositionMode(QPainter::CompositionMode_SourceOver);
        layer.setClipRect(r);
        paintContent(layer, r, pass, false);
        softening.apply(layer, QRectF(rect()));
    }
    layer.end();
    QPainter painter(this);
    for (const QRect& r : std::as_const(faded)) {
        if (opaque)
            m_images.layUnderlay(painter, QRectF(r));
        painter.drawImage(QRectF(r), m_layer, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
    }
}

NotchWidgetCanvas::PaintPass NotchWidgetCanvas::paintPass() const
{
    PaintPass pass { metrics(), {}, {}, {}, m_transitions.value(u"fold"_s), m_transitions.value(u"backdrop"_s) };
    pass.frame.seconds = animationSeconds();
    pass.frame.reduceMotion = m_reduceMotion;
    pass.frame.now = m_clock.now();
    std::optional<PaintPass::Tile> lifted;
    for (const NotchWidget& w : m_model->displayedLayout().widgets) {
        const auto it = m_draws.constFind(w.id);
        if (it == m_draws.cend())
            continue;
        // A lifted tile and a selected one's handles reach past it.
        const QRectF bounds = it->dragging || it->selected ? paintBounds(it->rect) : it->rect.adjusted(-2, -2, 2, 2);
        const PaintPass::Tile tile { &*it, bounds.toAlignedRect(), m_transitions.value(it->hoverKey),
            m_transitions.value(it->spinKey) };
        if (it->dragging)
            lifted = tile; // drawn last, above the others
        else
            pass.tiles.append(tile);
    }
    if (lifted)
        pass.tiles.append(*lifted);
    if (m_model->displayedLayout().widgets.isEmpty())
        pass.emptyPrompt = pass.metrics.emptyPromptFrame().translated(pass.metrics.gridOrigin(m_drawnOffset));
    return pass;
}

bool NotchWidgetCanvas::paintStraight(
    const QPainter& painter, const DevicePixels& device, const QRect& exposed, const PaintPass& pass)
{
    // One loading tile alone, with nothing drawn over it.
    if (pass.backdrop > 0 || !pass.emptyPrompt.isNull()
        || (pass.foldPresence > 0 && exposed.intersects(pass.metrics.foldButtonReach().toAlignedRect())))
        return false;
    const PaintPass::Tile* alone = nullptr;
    for (const PaintPass::Tile& t : pass.tiles)
        if (exposed.intersects(t.bounds)) {
            if (alone)
                return false;
            alone = &t;
        }
    if (!alone)
        return false;
    const TileDraw& d = *alone->draw;
    if (d.dragging || d.selected || alone->hover > 0 || alone->spin > 0
        || (d.tile.isEditing && m_transitions.isRunning(d.hoverKey)))
        return false;
    const std::optional<DevicePixels> pixels = device.within(QRectF(exposed));
    if (!pixels)
        return false;
    TileFrame over = pass.frame;
    over.overUnderlay = true;
    const std::optional<WidgetTile::Drawn> drawn = d.tile.paintStraight(painter, *pixels, d.rect, over, m_images);
    if (drawn)
        m_drawn.insert(d.tile.widget.id, *drawn);
    return drawn.has_value();
}

void NotchWidgetCanvas::paintContent(QPainter& painter, const QRect& exposed, const PaintPass& pass, bool opaque)
{
    const bool backdrop = pass.backdrop > 0;
    QVarLengthArray<const PaintPass::Tile*, 8> meeting;
    for (const PaintPass::Tile& t : pass.tiles)
        if (exposed.intersects(t.bounds))
            meeting.append(&t);
    // A rect of one tile alone (most of an animation frame's) takes the underlay from the tile's
    // own drawing, composed; any other gets it first.
    const PaintPass::Tile* alone = nullptr;
    if (opaque) {
        if (meeting.size() == 1 && !backdrop && pass.emptyPrompt.isNull() && !meeting.front()->draw->dragging)
            alone = meeting.front();
        else
            m_images.layUnderlay(painter, QRectF(exposed));
    }
    if (backdrop)
        paintBackdrop(painter, pass.metrics);
    if (!pass.emptyPrompt.isNull())
        EmptyNotch::paint(painter, pass.emptyPrompt);
    TileFrame over = pass.frame;
    over.overUnderlay = true;
    for (const PaintPass::Tile* t : meeting)
        paintTile(painter, *t, t == alone ? over : pass.frame);
    if (pass.foldPresence > 0 && exposed.intersects(pass.metrics.foldButtonReach().toAlignedRect()))
        FoldButton::style.paint(painter, pass.metrics.foldButtonRect(), QStringView(FoldButton::symbol).toString(),
            m_transitions.value(u"fold-hover"_s), pass.foldPresence);
}

} // namespace bl
