/*
 * Draws the small pictures for the frame, chart and background choices at a requested scale. Frame
 * and chart shapes are drawn in black so that only their alpha matters; a later tinting step
 * replaces the colour and can bundle two scales into one icon. Background pictures skip tinting
 * and use the thumbnail images, which must have been prepared beforehand.
 */
#include "share/card/share_menu_icon.h"

#include "platform/symbols.h"
#include "share/card/share_background_view.h"
#include "tiles/painting.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl::ShareMenuIcon {

QRectF frameOutline(const ShareFrame& frame)
{
    const double longer = std::max(frame.pixels.width(), frame.pixels.height());
    if (longer <= 0)
        return {};
    // For 1920 by 1080 this gives 13 by 7.3, placed at about (1.5, 4.3).
    const QSizeF size = frame.pixels * (13 / longer);
    const QRectF centred((frameIconSize.width() - size.width()) / 2, (frameIconSize.height() - size.height()) / 2,
        size.width(), size.height());
    // Half of the 1.2-wide pen used by `frameIcon`, so the outer edge of the stroke lands on the
    // scaled size instead of beyond it.
    return centred.adjusted(0.6, 0.6, -0.6, -0.6);
}

QImage frameIcon(const ShareFrame& frame, qreal scale)
{
    return renderImage(frameIconSize, scale, [&](QPainter& p, const QRectF&) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frameOutline(frame), 2, 2);
    });
}

QString chartSymbol(ChartKind kind)
{
    switch (kind) {
    case ChartKind::none:
        return u"number"_sym;
    case ChartKind::sparkline:
        return u"chart.xyaxis.line"_sym;
    case ChartKind::bars:
        return u"chart.bar.fill"_sym;
    case ChartKind::gauge:
        return u"gauge.with.needle"_sym;
    case ChartKind::split:
        return u"rectangle.split.3x1.fill"_sym;
    case ChartKind::ranked:
        return u"chart.bar.xaxis"_sym;
    case ChartKind::pie:
        return u"chart.pie.fill"_sym;
    }
    // Reached only by a value outside the listed kinds.
    return {};
}

QImage chartIcon(ChartKind kind, qreal scale)
{
    const QString name = chartSymbol(kind);
    return renderImage(chartIconSize, scale, [&](QPainter& p, const QRectF& rect) {
        if (Symbols::contains(name) && Symbols::fontAvailable())
            Symbols::draw(p, rect, name, Qt::black, 13);
    });
}

QImage backgroundIcon(const ShareBackground& background, const ShareImages* images, qreal scale)
{
    return renderImage(backgroundIconSize, scale, [&](QPainter& p, const QRectF& rect) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        // The half-point inset puts the 1-point border, which is centred on the path, wholly
        // inside the picture.
        outline.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        p.save();
        p.setClipPath(outline);
        const auto l = ShareBackgroundView { background }.layout(rect, images, ShareImages::Detail::thumbnail);
        // A missing picture leaves the outline empty here; the card itself shows the grey.
        if (l.kind != ShareBackgroundView::Kind::solid)
            ShareBackgroundView::paint(p, l);
        // Drops the clip before the border is drawn; otherwise the outer half of the stroke would
        // be cut away.
        p.restore();
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.25f), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(outline);
    });
}

QImage tinted(const QImage& templateImage, const QColor& tint)
{
    QImage out = templateImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    // Keeps the alpha already there and takes the colour from the tint: a black pixel at alpha 128
    // under opaque red becomes red at alpha 128, so antialiased edges survive.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // Measured in points because the painter honours the image's pixel ratio.
    p.fillRect(QRectF(QPointF(0, 0), out.deviceIndependentSize()), tint);
    return out;
}

QIcon tintedIcon(const std::function<QImage(qreal)>& draw, const QColor& tint)
{
    QIcon icon;
    // `draw` runs once per scale, so the larger picture is drawn sharp and not enlarged from the
    // smaller.
    for (const qreal scale : { 1.0, 2.0 })
        icon.addPixmap(QPixmap::fromImage(tinted(draw(scale), tint)));
    return icon;
}

} // namespace bl::ShareMenuIcon
