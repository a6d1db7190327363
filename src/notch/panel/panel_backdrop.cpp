#include "notch/panel/panel_backdrop.h"

#include <QList>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace bl {

namespace {

    // The shadow is drawn at this fraction of the size and scaled up smoothly, which blurs it.
    constexpr double shadowScale = 0.125;
    constexpr double shadowRadius = 22;
    constexpr QPointF shadowOffset { 0, 10 };

    QRectF shadowSpread(const QRectF& rect)
    {
        return rect.adjusted(-shadowRadius, -shadowRadius, shadowRadius, shadowRadius);
    }

} // namespace

void PanelBackdrop::paintDirect(QPainter& p, const Look& look)
{
    const double opacity = std::clamp(look.opacity, 0.0, 1.0);
    if (opacity <= 0 || look.rect.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity);
    if (!(m_shadowSize == look.rect.size()) || !(m_shadowShape == look.shape) || m_shadow.isNull()) {
        const QRectF spread = shadowSpread(QRectF(QPointF(), look.rect.size()));
        const QSize small = (spread.size() * shadowScale).toSize().expandedTo(QSize(1, 1));
        QImage image(small, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter s(&image);
        s.setRenderHint(QPainter::Antialiasing);
        s.scale(shadowScale, shadowScale);
        s.translate(shadowRadius, shadowRadius);
        s.fillPath(look.shape.path(QRectF(QPointF(0, 0), look.rect.size())), QColor::fromRgbF(0, 0, 0, 0.45f));
        s.end();
        m_shadow = image;
        m_shadowSize = look.rect.size();
        m_shadowShape = look.shape;
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(shadowSpread(look.rect).translated(shadowOffset), m_shadow);
    p.restore();
    paintNotchShape(p, look.shape, look.rect, look.composited);
    p.restore();
}

QImage PanelBackdrop::pixels(const Look& look, const QRect& area, qreal scale)
{
    QImage out((QSizeF(area.size()) * scale).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(scale);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.translate(-area.topLeft());
    paintDirect(p, look);
    return out;
}

void PanelBackdrop::keep(const Look& look, const QRect& area, qreal scale)
{
    m_keptLook = look;
    m_keptArea = area;
    m_keptScale = scale;
    m_kept = pixels(look, area, scale);
}

void PanelBackdrop::paint(QPainter& painter, const QRegion& region, const Look& look, const QRect& bounds, qreal scale)
{
    m_paintedFromKept = false;
    const bool still = m_lastLook && *m_lastLook == look;
    m_lastLook = look;
    if (look.rect.isEmpty() || look.opacity <= 0) {
        m_kept = {};
        m_keptLook.reset();
        return;
    }
    // What the look covers: the shadow reaches past the outline, and below it by its offset.
    const QRect area = shadowSpread(look.rect)
                           .united(shadowSpread(look.rect).translated(shadowOffset))
                           .toAlignedRect()
                           .adjusted(-1, -1, 1, 1)
                           .intersected(bounds);
    // On its way somewhere, drawing it once is cheaper than keeping it. At a fractional scale the
    // repainted rects do not fall on whole device pixels, so no copy would match the drawing.
    if (!still || area.isEmpty() || scale != std::round(scale)) {
        m_kept = {};
        m_keptLook.reset();
        paintDirect(painter, look);
        return;
    }
    if (!m_keptLook || !(*m_keptLook == look) || m_keptArea != area || m_keptScale != scale)
        keep(look, area, scale);
    // Rect by rect, each a plain clip, so the raster engine copies rows instead of clipping spans.
    // Replacing the clip intersects the whole repaint region, so that is done once per band of
    // rows, and each rect narrows the band's few rects.
    constexpr int bandHeight = 32;
    painter.save();
    QList<QRect> band;
    QRect reach;
    const auto flush = [&] {
        if (band.isEmpty())
            return;
        painter.setClipRect(reach);
        for (const QRect& part : std::as_const(band)) {
            painter.save();
            painter.setClipRect(part, Qt::IntersectClip);
            const QPointF from = QPointF(part.topLeft() - area.topLeft()) * scale;
            painter.drawImage(QRectF(part), m_kept, QRectF(from, QSizeF(part.size()) * scale));
            painter.restore();
        }
        band.clear();
        reach = {};
    };
    for (const QRect& r : region) {
        const QRect part = r & area;
        if (part.isEmpty())
            continue;
        if (!band.isEmpty() && part.top() >= reach.top() + bandHeight)
            flush();
        band.append(part);
        reach |= part;
    }
    flush();
    painter.restore();
    m_paintedFromKept = true;
}

} // namespace bl
