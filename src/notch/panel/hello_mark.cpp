/*
 * Draws a handwritten word that grows along its own stroke. The point tables become one fixed
 * path, which is scaled into a frame, cut to a fraction of its length and stroked with a gradient,
 * all again for every paint. The widget keeps that fraction: unless motion is reduced, a show
 * resets it to 0 and starts an animation, whose values pass through setProgress and lead to a
 * repaint. The order of the tables matters, since the cut walks the path as it was built.
 */
#include "notch/panel/hello_mark.h"

#include "tiles/theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace bl {

namespace {

    // One cubic that starts where the previous one ended, so a changed end also moves the next
    // curve. The end comes first here, while cubicTo takes it last.
    struct Segment {
        QPointF end;
        QPointF control1;
        QPointF control2;
    };

    // The tall loop of the h.
    constexpr QPointF loopStart { 8.69214, 166.553 };
    constexpr Segment loop[] = {
        { { 89.8191, 98.0295 }, { 36.2393, 151.239 }, { 61.3409, 131.548 } },
        { { 120.122, 31.0026 }, { 109.203, 75.1488 }, { 119.625, 49.0228 } },
        { { 101.759, 7.43883 }, { 120.37, 17.6036 }, { 113.836, 7.43883 } },
        { { 74.7122, 40.9363 }, { 88.3598, 7.43883 }, { 79.9231, 17.6036 } },
        { { 54.1166, 190.356 }, { 69.005, 66.5793 }, { 64.7866, 96.0036 } },
    };

    // The rest of the h, the e, both l's, the o and the closing flourish.
    constexpr QPointF restStart { 55.1624, 181.135 };
    constexpr Segment rest[] = {
        { { 90, 112 }, { 62.6729, 151.093 }, { 62.8666, 126.923 } },
        { { 114, 106 }, { 98.6706, 107.231 }, { 104.976, 101.939 } },
        { { 124, 150 }, { 130.459, 113.407 }, { 123.099, 131.974 } },
        { { 146, 188 }, { 124.877, 167.542 }, { 128.524, 186.252 } },
        { { 186, 166 }, { 164.17, 189.817 }, { 171.041, 176.472 } },
        { { 234, 120 }, { 207.786, 150.75 }, { 232.672, 146.56 } },
        { { 214, 101 }, { 234.551, 108.979 }, { 225.034, 101 } },
        { { 194, 140 }, { 196.468, 101 }, { 194, 122.468 } },
        { { 226, 192.34 }, { 194, 164.539 }, { 201.461, 192.34 } },
        { { 272, 160 }, { 248.492, 192.34 }, { 255.282, 175.047 } },
        { { 322, 42 }, { 310.103, 125.707 }, { 309.567, 91.7319 } },
        { { 310, 7.56 }, { 325.538, 27.8473 }, { 324.588, 7.56 } },
        { { 296, 50 }, { 292.124, 7.56 }, { 296.893, 32.1465 } },
        { { 300, 160 }, { 293.801, 93.9741 }, { 293.469, 116.458 } },
        { { 330, 190 }, { 302.517, 176.783 }, { 313.029, 190 } },
        { { 400, 42 }, { 395.488, 190 }, { 384.117, 105.532 } },
        { { 388, 7.56 }, { 403.538, 27.8473 }, { 402.588, 7.56 } },
        { { 374, 50 }, { 370.124, 7.56 }, { 374.893, 32.1465 } },
        { { 378, 160 }, { 371.801, 93.9741 }, { 371.469, 116.458 } },
        { { 410, 190 }, { 380.603, 177.351 }, { 392.455, 190 } },
        { { 470, 150 }, { 438.844, 190 }, { 447.476, 168.019 } },
        { { 500, 106 }, { 486.634, 136.693 }, { 521.275, 107.064 } },
        { { 466, 148 }, { 478.412, 104.921 }, { 466, 126.385 } },
        { { 498, 190 }, { 466, 169.121 }, { 476.879, 190 } },
        { { 532, 150 }, { 518.999, 190 }, { 532, 170.999 } },
        { { 506, 108 }, { 532, 130.241 }, { 525.66, 106.034 } },
        { { 548, 116 }, { 488.983, 109.702 }, { 530.919, 115.146 } },
        { { 592, 112 }, { 565.651, 116.883 }, { 575.073, 117.078 } },
        { { 630.047, 96.7186 }, { 607.709, 107.287 }, { 615.677, 104.622 } },
    };

    // Splits the cubic p0…p3 at parameter t and keeps the first part.
    void appendCubicHead(QPainterPath& out, QPointF p0, QPointF p1, QPointF p2, QPointF p3, double t)
    {
        // De Casteljau's construction: each round blends neighbouring points by t until one point
        // on the curve is left. On one axis, 0, 0, 1, 1 at t = 0.5 gives a = 0, b = 0.5, c = 1,
        // then d = 0.25, e = 0.75 and the end 0.5. The output path must already stand at p0, as
        // cubicTo begins at its current point.
        const QPointF a = p0 + (p1 - p0) * t;
        const QPointF b = p1 + (p2 - p1) * t;
        const QPointF c = p2 + (p3 - p2) * t;
        const QPointF d = a + (b - a) * t;
        const QPointF e = b + (c - b) * t;
        out.cubicTo(a, d, d + (e - d) * t);
    }

} // namespace

const QPainterPath& HelloScript::letteringPath()
{
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference.
    static const QPainterPath path = [] {
        QPainterPath p;
        p.moveTo(loopStart);
        for (const auto& s : loop)
            p.cubicTo(s.control1, s.control2, s.end);
        // A new sub-path: the pen lifts here, so no line joins the two parts.
        p.moveTo(restStart);
        for (const auto& s : rest)
            p.cubicTo(s.control1, s.control2, s.end);
        return p;
    }();
    return path;
}

QPainterPath HelloScript::path(const QRectF& rect)
{
    // A stroke reaches half its width past the path, so the path is pulled in by that much. At 78
    // high the line is about 5.8 wide and the inset about 2.9.
    const double inset = rect.height() * strokeFactor * 0.5;
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    // The tighter side sets the scale. In a 248.82 × 78 frame the inset leaves about 243 × 72.2,
    // the ratios are 0.381 and 0.361, and the height decides.
    const double s = std::min(r.height() / designSize.height(), r.width() / designSize.width());
    QTransform transform;
    // Points are scaled first and moved second, although the calls read the other way round, so
    // the offset is in the units of the rect.
    transform.translate(
        r.left() + (r.width() - designSize.width() * s) / 2, r.top() + (r.height() - designSize.height() * s) / 2);
    transform.scale(s, s);
    return transform.map(letteringPath());
}

QPainterPath HelloMark::trimmed(const QPainterPath& path, double progress)
{
    // Written as a negation so that NaN also gives an empty path.
    if (!(progress > 0))
        return {};
    if (progress >= 1)
        return path;

    // The path as pieces: a move, or one curve (or line) from the current point, with its length.
    struct Piece {
        QPainterPath::ElementType type;
        QPointF from, control1, control2, to;
        double length = 0;
    };
    QList<Piece> pieces;
    double total = 0;
    QPointF current;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        Piece piece { e.type, current, {}, {}, e, 0 };
        // Qt stores a curve as three elements, the first control point, the second and the end, so
        // two more are consumed here.
        if (e.type == QPainterPath::CurveToElement) {
            piece.control1 = e;
            piece.control2 = path.elementAt(i + 1);
            piece.to = path.elementAt(i + 2);
            i += 2;
        }
        // A move has no length, so the jump between sub-paths takes up no progress.
        if (e.type != QPainterPath::MoveToElement) {
            QPainterPath single(piece.from);
            if (e.type == QPainterPath::CurveToElement)
                single.cubicTo(piece.control1, piece.control2, piece.to);
            else
                single.lineTo(piece.to);
            piece.length = single.length();
            total += piece.length;
        }
        current = piece.to;
        pieces.append(piece);
    }

    QPainterPath out;
    // The length still to draw. With pieces of 60 and 40 and progress 0.75 it starts at 75, the
    // first piece leaves 15, and the second is cut at 15 of its 40.
    double left = progress * total;
    for (const Piece& piece : pieces) {
        if (piece.type == QPainterPath::MoveToElement) {
            out.moveTo(piece.to);
            continue;
        }
        const bool curve = piece.type == QPainterPath::CurveToElement;
        // A piece of zero length is copied whole here and so never reaches the division below.
        if (piece.length <= left) {
            if (curve)
                out.cubicTo(piece.control1, piece.control2, piece.to);
            else
                out.lineTo(piece.to);
            left -= piece.length;
            continue;
        }
        QPainterPath single(piece.from);
        if (!curve) {
            single.lineTo(piece.to);
            out.lineTo(single.pointAtPercent(left / piece.length));
            break;
        }
        // For a path of one curve, the percentage at a length is that curve's own parameter.
        single.cubicTo(piece.control1, piece.control2, piece.to);
        appendCubicHead(out, piece.from, piece.control1, piece.control2, piece.to, single.percentAtLength(left));
        break;
    }
    return out;
}

void HelloMark::paint(QPainter& painter, const QRectF& bounds, double progress) const
{
    const QSizeF sz = size();
    const QRectF frame(
        bounds.center().x() - sz.width() / 2, bounds.center().y() - sz.height() / 2, sz.width(), sz.height());
    const QPainterPath drawn = trimmed(HelloScript::path(frame), progress);
    if (drawn.isEmpty())
        return;
    // The gradient is built from the whole frame, not from the part drawn so far, so its extent
    // stays the same while the stroke grows.
    QPen pen(QBrush(NotchTheme::brandGradient(frame)), lineWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(drawn, pen);
    painter.restore();
}

HelloMarkWidget::HelloMarkWidget(double height, QWidget* parent)
    : QWidget(parent)
    , m_mark { height }
    , m_animation(new MotionAnimation(Motion::easeInOut(1.9), this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setProgress(value.toDouble()); });
}

QSize HelloMarkWidget::sizeHint() const { return m_mark.size().toSize(); }

void HelloMarkWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each appearance draws the greeting on afresh.
    m_animation->stop();
    // Read only here: a change made while the widget is visible waits for the next show.
    if (m_reduceMotion) {
        setProgress(1);
        return;
    }
    setProgress(0);
    m_animation->start();
}

void HelloMarkWidget::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit progressChanged(progress);
    update();
}

void HelloMarkWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_mark.paint(painter, QRectF(rect()), m_progress);
}

} // namespace bl
