/*
 * Draws the panel's small controls by hand and decides which clicks the capsules accept. Each
 * setter compares the new value with the stored one, does nothing if they are equal, and otherwise
 * stores it and asks for a repaint, so painting reads only stored state. The capsule's fill and
 * its click test are built from the same rounded path. Its measured size and its painting walk the
 * same row of padding, mark, spacing and text in two separate places, so a change to one needs the
 * same change in the other.
 */
#include "notch/panel/panel_controls.h"

#include "platform/symbols.h"
#include "tiles/marks.h"
#include "tiles/text_run.h"
#include "tiles/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace bl {

namespace RoundedShape {

    QPainterPath path(const QRectF& rect, double radius)
    {
        QPainterPath shape;
        shape.addRoundedRect(rect, radius, radius);
        return shape;
    }

    bool contains(const QRectF& rect, double radius, QPoint pos)
    {
        // Tests the pixel's centre, not its top-left corner, so all four ends of a shape behave
        // alike. In a 24 × 24 circle, pixel (0, 0) is tested at (0.5, 0.5), about 16.3 from the
        // centre, and falls outside the radius of 12.
        return path(rect, radius).contains(QPointF(pos) + QPointF(0.5, 0.5));
    }

    void strokeInnerBorder(QPainter& painter, const QRectF& rect, double radius, const QColor& colour)
    {
        // A 1-point pen covers half a point on each side of its path, so the path moves in by 0.5
        // to keep the whole line inside the rect. The radius shrinks by as much to keep the
        // corners concentric, and stops at 0 for square ones.
        const QPainterPath inner = path(rect.adjusted(0.5, 0.5, -0.5, -0.5), std::max(radius - 0.5, 0.0));
        painter.strokePath(inner, QPen(colour, 1));
    }

} // namespace RoundedShape

RoundedPanel::RoundedPanel(QColor fill, QColor border, double radius, QWidget* parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_border(border)
    , m_radius(radius)
{
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // Worked out at each paint, so a capsule keeps its round ends after a resize: 30 high gives a
    // radius of 15.
    const double radius = m_radius < 0 ? r.height() / 2 : m_radius;
    p.fillPath(RoundedShape::path(r, radius), m_fill);
    if (m_border.alpha() > 0)
        RoundedShape::strokeInnerBorder(p, r, radius, m_border);
}

TransitionEffect::TransitionEffect(bool centred, QObject* parent)
    : QGraphicsEffect(parent)
    , m_centred(centred)
{
}

void TransitionEffect::set(PanelTransition transition, double progress)
{
    if (transition == m_transition && progress == m_progress)
        return;
    m_transition = transition;
    m_progress = progress;
    // At 1 the effect is disabled and Qt paints the view directly; at 0.99 it still goes through
    // the pixmap in draw().
    setEnabled(progress < 1);
    update();
}

void TransitionEffect::draw(QPainter* painter)
{
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull())
        return;
    // On a 2x screen the pixmap has twice the pixels each way; the device-independent size keeps
    // the bounds in the same logical units as the offset.
    const QRectF bounds(offset, source.deviceIndependentSize());
    QTransform scale = m_transition.transform(m_progress, bounds); // about the top centre
    if (m_centred) {
        // The same scale about the middle: the top centre then moves down by the shrunk half height.
        const double shrink = 1 - scale.m22();
        // At a scale of 0.9, a 100-high view has a shrink of 0.1 and moves down by 5. Qt applies
        // the left matrix first, so the shift is not itself scaled.
        scale = scale * QTransform::fromTranslate(0, shrink * bounds.height() / 2);
    }
    painter->save();
    // Multiplied into the opacity already set, so a fade of 0.4 inside a parent at 0.5 draws at
    // 0.2.
    painter->setOpacity(painter->opacity() * std::clamp(m_transition.opacity(m_progress), 0.0, 1.0));
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // `true` combines the scale with the painter's present transform; replacing it would lose the
    // view's place in the window.
    painter->setTransform(scale, true);
    painter->drawPixmap(offset, source);
    painter->restore();
}

QSizeF CapsuleStyle::size() const
{
    const QFont font = Fonts::system(textSize, textWeight);
    double width = leading + trailing;
    // Spacing counts only between a mark and a text, so either alone gets just the padding. With
    // the default padding and spacing, a 14-wide box and a 40-wide text make 10 + 14 + 5 + 40 + 10
    // = 79.
    double content = 0;
    if (widgetsMark)
        content += symbolSize;
    else if (!symbol.isEmpty())
        content += Symbols::boxSize(symbolSize);
    if (!text.isEmpty())
        content += (content > 0 ? spacing : 0) + TextFit::width(text, font);
    width += content;
    // The line height and symbol box count even when the text or symbol is empty, so capsules with
    // the same font and symbol size stand equally high.
    const double height = fixedHeight > 0
        ? fixedHeight
        : std::max(TextFit::lineHeight(font), Symbols::boxSize(symbolSize)) + 2 * vertical;
    return { std::ceil(width), std::ceil(height) };
}

CapsuleButton::CapsuleButton(CapsuleStyle style, QWidget* parent)
    : QAbstractButton(parent)
    , m_style(std::move(style))
    , m_colours(new MotionAnimation(this))
{
    m_colours->setStartValue(0.0);
    m_colours->setEndValue(1.0);
    connect(m_colours, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // A curve that overshoots its ends would otherwise push the mixed colour channels out of
        // the 0 to 1 that QColor expects.
        m_blend = std::clamp(value.toDouble(), 0.0, 1.0);
        update();
    });
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(m_style.text);
}

void CapsuleButton::setStyle(CapsuleStyle style, std::optional<Animation> animation)
{
    if (style == m_style)
        return;
    m_previous = m_style;
    m_style = std::move(style);
    // Stopped before the blend is set, since a run still going would keep writing to it. Without
    // an animation the blend stays at 1 and the new colours show at once.
    m_colours->stop();
    m_blend = 1;
    if (animation) {
        m_blend = 0;
        m_colours->setAnimation(*animation);
        m_colours->start();
    }
    setAccessibleName(m_style.text);
    updateGeometry();
    update();
}

QSize CapsuleButton::sizeHint() const { return m_style.size().toSize(); }

bool CapsuleButton::hitButton(const QPoint& pos) const
{
    if (m_style.rectangular)
        return rect().contains(pos);
    return RoundedShape::contains(QRectF(rect()), height() / 2.0, pos);
}

void CapsuleButton::paintEvent(QPaintEvent*)
{
    // Only the three colours ease. Text, symbol and measurements switch to the new style
    // immediately, in step with the geometry update in setStyle().
    CapsuleStyle s = m_style;
    if (m_blend < 1) {
        // Mixes each channel, alpha included, so a border can fade in from transparent. Red going
        // from 0.2 to 0.6 at a blend of 0.25 gives 0.3.
        const auto mix = [t = m_blend](const QColor& a, const QColor& b) {
            const QColor ra = a.toRgb(), rb = b.toRgb();
            return QColor::fromRgbF(float(ra.redF() + (rb.redF() - ra.redF()) * t),
                float(ra.greenF() + (rb.greenF() - ra.greenF()) * t), float(ra.blueF() + (rb.blueF() - ra.blueF()) * t),
                float(ra.alphaF() + (rb.alphaF() - ra.alphaF()) * t));
        };
        s.fill = mix(m_previous.fill, s.fill);
        s.border = mix(m_previous.border, s.border);
        s.foreground = mix(m_previous.foreground, s.foreground);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r(rect());
    const double radius = r.height() / 2;
    p.fillPath(RoundedShape::path(r, radius), s.fill);
    if (s.border.alpha() > 0)
        RoundedShape::strokeInnerBorder(p, r, radius, s.border);
    const QFont font = Fonts::system(s.textSize, s.textWeight);
    double x = s.leading;
    if (s.widgetsMark) {
        WidgetsMark { s.symbolSize }.paint(
            p, QRectF(x, (r.height() - s.symbolSize) / 2, s.symbolSize, s.symbolSize), s.foreground);
        x += s.symbolSize + s.spacing;
    } else if (!s.symbol.isEmpty()) {
        const double box = Symbols::boxSize(s.symbolSize);
        Symbols::draw(p, QRectF(x, (r.height() - box) / 2, box, box), s.symbol, s.foreground, s.symbolSize);
        x += box + s.spacing;
    }
    if (!s.text.isEmpty()) {
        p.setFont(font);
        p.setPen(s.foreground);
        // The extra point is slack, so that rounding in the measured width doesn't clip the last
        // letter.
        p.drawText(QRectF(x, 0, r.width() - x - s.trailing + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, s.text);
    }
}

UnreadBadge UnreadBadge::forCount(qint64 count)
{
    // Zero and negative counts give no badge, 9 a dot with a full ring, 10 the text "10" without a
    // ring, and 250 the text "99".
    if (count < 1)
        return {};
    if (count < 10)
        return { Form::dot, {}, 1 };
    return { Form::number, count < 100 ? QString::number(count) : QStringLiteral("99"), 0 };
}

QRectF UnreadBadge::rect(QPointF corner) const
{
    // A dot on a corner at (24, 0) runs from x 19 to 26, with its top at -1. A number whose text
    // is 9.2 wide becomes 10 + 6 = 16 wide; narrow ones stop at 13.
    QSizeF size(7, 7);
    if (form == Form::number) {
        const double textWidth = TextFit::width(text, Fonts::system(8, FontWeight::bold));
        size = QSizeF(std::max(std::ceil(textWidth) + 6, 13.0), 11);
    }
    // Its top-trailing corner on the bell's, then moved 2 right and 1 up.
    return QRectF(corner.x() - size.width() + 2, corner.y() - 1, size.width(), size.height());
}

void UnreadBadge::paint(QPainter& p, QPointF corner) const
{
    // rect() still returns a dot-sized rect for this form, so without the return an empty badge
    // would paint a dot.
    if (form == Form::none)
        return;
    const QRectF r = rect(corner);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(NotchTheme::accent());
    const double radius = r.height() / 2;
    p.drawRoundedRect(r, radius, radius);
    if (form == Form::number) {
        p.setFont(Fonts::system(8, FontWeight::bold));
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, text);
    }
    if (outlineOpacity > 0) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgbF(0, 0, 0, float(0.45 * outlineOpacity)), 1));
        // forCount() gives a ring only to dots, whose square rect makes the ellipse follow the
        // filled shape.
        p.drawEllipse(r);
    }
    p.restore();
}

HeaderIconButton::HeaderIconButton(QString symbol, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
    , m_tint(NotchTheme::textSecondary())
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(side, side);
}

void HeaderIconButton::setActive(bool active)
{
    if (active != m_active) {
        m_active = active;
        update();
    }
}

void HeaderIconButton::setTint(const QColor& tint)
{
    if (tint != m_tint) {
        m_tint = tint;
        update();
    }
}

void HeaderIconButton::setRotation(double degrees)
{
    if (degrees != m_rotation) {
        m_rotation = degrees;
        update();
    }
}

void HeaderIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r(0, 0, side, side);
    if (m_active) {
        QColor fill = NotchTheme::accent();
        fill.setAlphaF(0.22f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(r);
    }
    p.save();
    // Turns the symbol about the button's centre: the last translate acts first, bringing the
    // centre to the origin. The active circle is already painted and stays out of the rotation.
    p.translate(r.center());
    p.rotate(m_rotation);
    p.translate(-r.center());
    Symbols::draw(p, r, m_symbol, m_tint, 12.5);
    p.restore();
}

} // namespace bl
