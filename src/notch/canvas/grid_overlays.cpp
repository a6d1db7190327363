/*
 * Draws the controls laid over the grid: round buttons with hover and appear states, and the
 * prompt for an empty grid. Geometry is kept apart from painting, so hit testing can ask for the
 * same frames that are drawn. The caller supplies the hover and presence amounts, and nothing here
 * keeps state between calls.
 */
#include "notch/canvas/grid_overlays.h"

#include "platform/fonts.h"
#include "platform/symbols.h"
#include "tiles/marks.h"
#include "tiles/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    constexpr double symbolPointSize = 17;
    constexpr double messageSize = 12;
    constexpr double buttonTextSize = 11;
    constexpr double markSize = 11.5;

    // Ascent plus descent of one line, without the leading between lines.
    double textHeight(const QFont& font) { return QFontMetricsF(font).height(); }

} // namespace

// Grows about the centre, so hovering does not shift the button.
QRectF CircleButtonStyle::frame(QPointF centre, bool hovered) const
{
    const double s = side * (hovered ? hoverScale : 1.0);
    return { centre.x() - s / 2, centre.y() - s / 2, s, s };
}

// Expects the resting frame: the hover growth is applied here, and passing a grown frame would
// apply it twice. Hover blends size, dimming and symbol opacity from rest to hovered, while
// presence drives both fade and size. At presence 0.5 without hover the circle is drawn at 0.7 +
// 0.15 = 0.85 of its size and half the painter's opacity.
void CircleButtonStyle::paint(
    QPainter& painter, const QRectF& rest, const QString& symbol, double hover, double presence) const
{
    if (presence <= 0)
        return;
    const auto mix = [hover](double a, double b) { return a + (b - a) * hover; };
    const double scale = mix(1, hoverScale) * (0.7 + 0.3 * presence);
    const QPointF c = rest.center();
    const QRectF rect(c.x() - rest.width() * scale / 2, c.y() - rest.height() * scale / 2, rest.width() * scale,
        rest.height() * scale);
    painter.save();
    // Multiplied with the painter's current opacity, so a fade set by the caller still counts.
    painter.setOpacity(painter.opacity() * presence);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A soft shadow below the circle, one point down.
    const int steps = std::max(1, int(shadowRadius));
    // Stacked ellipses, each half a point wider per side than the next, add up to a shadow that
    // thins outwards. With a radius of 3 there are three, each with alpha 127.5 / 4, cut to 31.
    for (int i = steps; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, int(0.5 * 255 / (steps + 1))));
        painter.drawEllipse(rect.translated(0, 1).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5));
    }
    // The material goes down first and a black veil over it, so hovering changes only the veil's
    // strength and not the material.
    painter.setBrush(NotchTheme::panelMaterial());
    painter.drawEllipse(rect);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, float(mix(restingDimming, hoveredDimming))));
    painter.drawEllipse(rect);
    QColor white(Qt::white);
    white.setAlphaF(float(mix(restingOpacity, hoveredOpacity)));
    Symbols::draw(painter, rect, symbol, white, symbolSize * scale);
    painter.restore();
}

QString TileBadge::symbol(TileBadgeKind kind)
{
    switch (kind) {
    case TileBadgeKind::configure:
        return u"slider.horizontal.3"_sym;
    case TileBadgeKind::remove:
        return u"xmark"_sym;
    case TileBadgeKind::share:
        return u"square.and.arrow.up"_sym;
    }
    return {};
}

QString TileBadge::help(TileBadgeKind kind)
{
    switch (kind) {
    case TileBadgeKind::configure:
        return u"Configure"_s;
    case TileBadgeKind::remove:
        return u"Remove this widget"_s;
    case TileBadgeKind::share:
        return u"Share this metric"_s;
    }
    return {};
}

// Stacks symbol, message and button and centres the whole stack in the frame; with a total of 80
// in a frame from 0 to 178 it starts at 89 - 40 = 49. Widths come from measured text, so the
// button follows its title, and content larger than the frame runs over its edges evenly. The
// results are in the frame's own coordinates, which is why hitAt compares them with a grid point.
EmptyNotch::Layout EmptyNotch::layout(const QRectF& frame)
{
    const QFont messageFont = Fonts::system(messageSize, FontWeight::medium);
    const QFont buttonFont = Fonts::system(buttonTextSize, FontWeight::medium);
    const double symbolSide = Symbols::boxSize(symbolPointSize);
    const double messageHeight = textHeight(messageFont);
    const double titleWidth = QFontMetricsF(buttonFont).horizontalAdvance(QStringView(buttonTitle).toString());
    // The taller of mark and title sets the label's height, so neither reaches into the 5 points
    // above and below.
    const double labelHeight = std::max(markSize, textHeight(buttonFont));
    const QSizeF button(10 + markSize + 5 + titleWidth + 10, 5 + labelHeight + 5);
    const double messageWidth = QFontMetricsF(messageFont).horizontalAdvance(QStringView(message).toString());
    // Symbol, 5, message, 5 + 4, button.
    const double total = symbolSide + 5 + messageHeight + 5 + 4 + button.height();
    const double cx = frame.center().x();
    double y = frame.center().y() - total / 2;
    Layout l;
    l.symbol = QRectF(cx - symbolSide / 2, y, symbolSide, symbolSide);
    y += symbolSide + 5;
    l.message = QRectF(cx - messageWidth / 2, y, messageWidth, messageHeight);
    y += messageHeight + 5 + 4;
    l.button = QRectF(cx - button.width() / 2, y, button.width(), button.height());
    l.mark = QRectF(l.button.left() + 10, l.button.center().y() - markSize / 2, markSize, markSize);
    l.buttonTitle = QRectF(l.mark.right() + 5, l.button.top() + 5, titleWidth, labelHeight);
    return l;
}

// Uses the same fonts and sizes as layout; a change to one side alone would make the text miss the
// boxes measured for it.
void EmptyNotch::paint(QPainter& painter, const QRectF& frame)
{
    const Layout l = layout(frame);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::draw(painter, l.symbol, u"square.on.square.dashed"_sym, NotchTheme::textTertiary(), symbolPointSize);
    painter.setFont(Fonts::system(messageSize, FontWeight::medium));
    painter.setPen(NotchTheme::textSecondary());
    painter.drawText(l.message, Qt::AlignCenter, QStringView(message).toString());
    painter.setPen(Qt::NoPen);
    painter.setBrush(NotchTheme::accent());
    // Half the height as the radius gives the capsule shape that hitAt tests for.
    painter.drawRoundedRect(l.button, l.button.height() / 2, l.button.height() / 2);
    WidgetsMark { markSize }.paint(painter, l.mark, Qt::white);
    painter.setFont(Fonts::system(buttonTextSize, FontWeight::medium));
    painter.setPen(Qt::white);
    painter.drawText(l.buttonTitle, Qt::AlignLeft | Qt::AlignVCenter, QStringView(buttonTitle).toString());
    painter.restore();
}

} // namespace bl
