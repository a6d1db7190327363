#pragma once

#include <QVariantAnimation>

namespace bl {

// One animation as the views describe it: a spring given by its response and damping fraction
// (blend duration 0, starting at rest), or a timed curve.
struct Animation {
    enum class Curve { spring, easeOut, easeInOut, linear };

    Curve curve = Curve::linear;
    double duration = 0; // seconds; for a spring its settling time, derived from the two values below
    double response = 0; // spring only, seconds
    double dampingFraction = 0; // spring only

    bool operator==(const Animation&) const = default;

    int durationMs() const;
    // The eased progress at linear progress 0…1; a spring overshoots 1 on its way.
    double valueAt(double progress) const;
};

// A QVariantAnimation that runs an Animation: time advances linearly and each value is interpolated
// at the eased progress, overshoot included. Qt 6.4's BezierSpline easing corrupts the heap beyond a
// handful of segments, so no curve here goes through QEasingCurve. Start and end values are the
// caller's; key values in between would each be eased on their own.
class MotionAnimation : public QVariantAnimation {
    Q_OBJECT

public:
    explicit MotionAnimation(QObject* parent = nullptr);
    explicit MotionAnimation(const Animation& animation, QObject* parent = nullptr);

    const Animation& animation() const { return m_animation; }
    // Sets the duration and the curve; takes effect from the next frame on.
    void setAnimation(const Animation& animation);

protected:
    QVariant interpolated(const QVariant& from, const QVariant& to, qreal progress) const override;

private:
    Animation m_animation;
};

namespace Motion {

    Animation spring(double response, double dampingFraction);
    Animation easeOut(double seconds);
    Animation easeInOut(double seconds);
    Animation linear(double seconds);

    // The spring of unit distance released at rest, t seconds after release: position 0 at time 0,
    // settling at 1.
    double springPosition(double response, double dampingFraction, double t);
    double springVelocity(double response, double dampingFraction, double t);
    // When the spring stays within a thousandth of its distance for good.
    double springSettlingTime(double response, double dampingFraction);

} // namespace Motion

} // namespace bl
