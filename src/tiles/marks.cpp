/*
 * Paints a tinted glyph, a stroked logo and a grid of dots. The logo and the grid compute their
 * geometry in static functions that need no painter, and their `paint` methods turn the result
 * into draw calls. The glyph instead builds a tinted image for each call, or falls back to a
 * symbol when its bundled image can't be loaded.
 */
#include "tiles/marks.h"

#include "platform/symbols.h"
#include "tiles/theme.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    const QImage& widgetsImage()
    {
        // Loaded once, on the first call. A failed load is kept too, as a null image, which is
        // what `paint` tests for its fallback.
        static const QImage image(u":/images/icon-widgets.png"_s);
        return image;
    }

} // namespace

void WidgetsMark::paint(QPainter& painter, const QRectF& bounds, const QColor& foreground) const
{
    const QRectF box(bounds.center().x() - size / 2, bounds.center().y() - size / 2, size, size);
    const QImage& image = widgetsImage();
    if (image.isNull()) {
        Symbols::draw(painter, box, u"square.grid.2x2"_sym, foreground, size);
        return;
    }
    // A template image: its alpha in the foreground colour, fitted with its aspect ratio kept.
    const QSizeF fitted = image.size().scaled(box.size().toSize(), Qt::KeepAspectRatio);
    // With a size of 16, a 64 × 32 image is fitted to 16 × 8 and centred in the box.
    const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The tint is made at device resolution to stay sharp: a 16 × 8 target at ratio 2 gets 32 × 16
    // pixels, which `drawImage` below maps back onto the logical target.
    QImage tinted(target.size().toSize() * dpr, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        // The block ends this painter before `tinted` is drawn. Within it the image must come
        // first, because SourceIn takes the alpha already there as the mask for the foreground
        // colour.
        QPainter p(&tinted);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF(), tinted.size()), image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), foreground);
    }
    painter.drawImage(target, tinted);
}

NotchLogo::Layout NotchLogo::layout(const QRectF& canvas)
{
    Layout out;
    // The shorter side sets the scale: a 256 × 300 canvas gives 0.5, so design point (61, 334)
    // lands at (30.5, 167) from the top-left corner, and the spare length stays at the bottom.
    const double s = std::min(canvas.width(), canvas.height()) / 512;
    out.scale = s;
    const QPointF o = canvas.topLeft();
    auto at = [&](double x, double y) { return o + QPointF(x * s, y * s); };

    out.line.moveTo(at(61, 334));
    out.line.lineTo(at(150, 245));
    out.line.cubicTo(at(166, 229), at(191, 229), at(207, 245));
    out.line.lineTo(at(269, 307));
    out.line.cubicTo(at(284, 322), at(309, 322), at(324, 307));
    out.line.lineTo(at(451, 178));

    // The arrow's middle point equals the end of the line, so the head sits on its tip; move both
    // together.
    out.arrow.moveTo(at(354, 178));
    out.arrow.lineTo(at(451, 178));
    out.arrow.lineTo(at(451, 275));

    out.gradientStart = at(32, 348);
    out.gradientEnd = at(480, 161);
    out.lineWidth = 58 * s;
    return out;
}

void NotchLogo::paint(QPainter& painter, const QRectF& canvas)
{
    const Layout l = layout(canvas);
    // An empty canvas gives a scale of 0, and there is nothing to stroke.
    if (l.scale <= 0)
        return;
    QLinearGradient gradient(l.gradientStart, l.gradientEnd);
    gradient.setColorAt(0, NotchTheme::brandStart());
    gradient.setColorAt(1, NotchTheme::brandEnd());
    QPen pen(QBrush(gradient), l.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(l.line);
    painter.drawPath(l.arrow);
    painter.restore();
}

QRectF NotchLogo::frame(const QRectF& bounds) const
{
    return { bounds.center().x() - size / 2, bounds.center().y() - size / 2, size, size };
}

QList<QPointF> DottedGrid::dotCentres(double pitch, const QSizeF& canvas)
{
    QList<QPointF> centres;
    // Written as a negation so that a NaN pitch is refused as well; its comparisons below would
    // never be true and the loops would not end.
    if (!(pitch > 1))
        return centres;
    // Step by index so that rounding does not drop or add a last dot.
    for (int row = 0;; ++row) {
        // Dots start half a pitch in, and one exactly on the far edge is kept. A pitch of 10 on 30
        // × 20 gives x of 5, 15, 25 and y of 5, 15: six dots.
        const double y = pitch / 2 + row * pitch;
        if (y > canvas.height())
            break;
        for (int col = 0;; ++col) {
            const double x = pitch / 2 + col * pitch;
            if (x > canvas.width())
                break;
            centres.append({ x, y });
        }
    }
    return centres;
}

void DottedGrid::paint(QPainter& painter, const QRectF& canvas) const
{
    const auto centres = dotCentres(pitch, canvas.size());
    if (centres.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, float(opacity)));
    const double r = dotDiameter / 2;
    // The centres are relative to the canvas, so its corner is added here, less the radius to
    // reach each ellipse's top-left.
    for (const QPointF& c : centres)
        painter.drawEllipse(QRectF(canvas.left() + c.x() - r, canvas.top() + c.y() - r, dotDiameter, dotDiameter));
    painter.restore();
}

} // namespace bl
