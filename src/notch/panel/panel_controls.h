#pragma once

#include "platform/fonts.h"
#include "platform/motion.h"

#include "tiles/theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QGraphicsEffect>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace bl {

// The rounded shapes the panel's controls draw, which are also where they take clicks.
namespace RoundedShape {

    QPainterPath path(const QRectF& rect, double radius);
    // Whether a click at `pos` (a widget's pixel) lands inside the shape.
    bool contains(const QRectF& rect, double radius, QPoint pos);
    // A 1-point border drawn just inside the shape's edge.
    void strokeInnerBorder(QPainter& painter, const QRectF& rect, double radius, const QColor& colour);

} // namespace RoundedShape

// A rounded backdrop or outline behind (or over) other views: a fill and a 1-point inner border.
// A negative radius gives a capsule.
class RoundedPanel : public QWidget {
    Q_OBJECT

public:
    RoundedPanel(QColor fill, QColor border, double radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_border;
    double m_radius;
};

// A view's entrance or exit: a fade with a scale about its top centre, or about its centre.
// `progress` runs from 0 (absent) to 1 (in place); in place the effect steps aside.
class TransitionEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit TransitionEffect(bool centred, QObject* parent = nullptr);

    void set(PanelTransition transition, double progress);
    double progress() const { return m_progress; }

protected:
    void draw(QPainter* painter) override;

private:
    bool m_centred;
    PanelTransition m_transition;
    double m_progress = 1;
};

// How a capsule label looks: a symbol then a text on a filled capsule with an inner border.
struct CapsuleStyle {
    QString symbol;
    QString text;
    double symbolSize = 10;
    double textSize = 11;
    FontWeight textWeight = FontWeight::medium;
    double spacing = 5;
    double leading = 10;
    double trailing = 10;
    double vertical = 5;
    QColor foreground;
    QColor fill;
    QColor border = Qt::transparent; // a 1-point inner border
    double fixedHeight = 0; // 0: from the content
    bool rectangular = false; // the whole rect takes clicks, not only the capsule
    bool widgetsMark = false; // the widgets glyph, `symbolSize` square, in place of the symbol

    bool operator==(const CapsuleStyle&) const = default;
    QSizeF size() const;
};

// A plain button drawing its own capsule, which is also where it takes clicks.
class CapsuleButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit CapsuleButton(CapsuleStyle style, QWidget* parent = nullptr);

    const CapsuleStyle& style() const { return m_style; }
    // With an animation the colours ease from the old style's to the new one's.
    void setStyle(CapsuleStyle style, std::optional<Animation> animation = std::nullopt);
    MotionAnimation* colourAnimation() const { return m_colours; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    CapsuleStyle m_style;
    CapsuleStyle m_previous;
    double m_blend = 1;
    MotionAnimation* m_colours;
};

// The unread badge on the bell: nothing, a dot (1 to 9) or the count on a capsule (10 on, "99" at most).
struct UnreadBadge {
    enum class Form { none, dot, number };
    Form form = Form::none;
    QString text;
    double outlineOpacity = 0; // the dark ring around the badge

    static UnreadBadge forCount(qint64 count);
    bool operator==(const UnreadBadge&) const = default;
    // The badge's rect laid over a button whose top-trailing corner is `corner`.
    QRectF rect(QPointF corner) const;
    void paint(QPainter& painter, QPointF corner) const;
};

// A round 24 × 24 header button: a symbol, an accent circle while active, and a rotation for the
// refresh turn.
class HeaderIconButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int side = 24;

    explicit HeaderIconButton(QString symbol, QWidget* parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setTint(const QColor& tint);
    QColor tint() const { return m_tint; }
    // Degrees, clockwise.
    void setRotation(double degrees);
    double rotation() const { return m_rotation; }

    QSize sizeHint() const override { return { side, side }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    bool m_active = false;
    QColor m_tint;
    double m_rotation = 0;
};

} // namespace bl
