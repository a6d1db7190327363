#pragma once

#include <QEasingCurve>

class QVariantAnimation;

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
    QEasingCurve easingCurve() const;
    // Sets the animation's duration and easing curve; start and end values stay the caller's.
    void applyTo(QVariantAnimation& animation) const;
};

namespace Motion {

    Animation spring(double response, double dampingFraction);
    Animation easeOut(double seconds);
    Animation easeInOut(double seconds);
    Animation linear(double seconds);

    // The spring of unit distance released at rest: position 0 at time 0, settling at 1.
    double springPosition(double response, double dampingFraction, double seconds);
    double springVelocity(double response, double dampingFraction, double seconds);
    // When the spring stays within a thousandth of its distance for good.
    double springSettlingTime(double response, double dampingFraction);

} // namespace Motion

} // namespace bl
