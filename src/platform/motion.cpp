/*
 * Turns a spring's response and damping fraction, or a timed Bézier curve, into eased progress for
 * Qt's animation clock. The Motion functions evaluate the spring in closed form and build
 * Animation values, with a spring's duration worked out once at that point. Animation::valueAt
 * then maps linear progress to seconds of spring time or to a curve, and MotionAnimation hands the
 * result to QVariantAnimation's own interpolation. Position, velocity and settling time all go
 * through shape(), so they share one damping floor.
 */
#include "platform/motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bl {

namespace {

    constexpr double settleEpsilon = 0.001;
    constexpr double longestSettle = 10.0;

    struct SpringShape {
        double omega = 0; // undamped angular frequency
        double zeta = 0; // damping fraction
    };

    SpringShape shape(double response, double dampingFraction)
    {
        // A zero damping fraction would ring for ever; a sliver of damping lets it settle.
        return { 2 * std::numbers::pi / response, std::max(dampingFraction, 0.01) };
    }

    // A cubic Bézier from (0, 0) to (1, 1) with control points (x1, y1) and (x2, y2), the way CSS and
    // the platform define their timing curves: y at the parameter whose x is the given progress.
    double cubicBezier(double x1, double y1, double x2, double y2, double x)
    {
        auto at = [](double a, double b, double t) {
            return 3 * (1 - t) * (1 - t) * t * a + 3 * (1 - t) * t * t * b + t * t * t;
        };
        auto slope = [](double a, double b, double t) {
            return 3 * (1 - t) * (1 - t) * a + 6 * (1 - t) * t * (b - a) + 3 * t * t * (1 - b);
        };
        // x(t) rises monotonically for control x within 0…1: Newton's steps, bisection where they stall.
        double t = x;
        for (int i = 0; i < 8; ++i) {
            const double error = at(x1, x2, t) - x;
            if (std::abs(error) < 1e-9)
                return at(y1, y2, t);
            // A nearly flat x(t) would make the Newton step enormous, so the bisection takes over
            // and starts afresh from x.
            const double d = slope(x1, x2, t);
            if (std::abs(d) < 1e-6)
                break;
            t -= error / d;
        }
        double lo = 0, hi = 1;
        t = x;
        for (int i = 0; i < 60 && hi - lo > 1e-12; ++i) {
            (at(x1, x2, t) < x ? lo : hi) = t;
            t = (lo + hi) / 2;
        }
        return at(y1, y2, t);
    }

} // namespace

namespace Motion {

    double springPosition(double response, double dampingFraction, double t)
    {
        // A spring without a response time is already at its target, even at time 0; any other has
        // not moved until t is positive.
        if (response <= 0 || t <= 0)
            return response <= 0 ? 1.0 : 0.0;
        const auto [w, z] = shape(response, dampingFraction);
        if (z < 1) {
            const double wd = w * std::sqrt(1 - z * z);
            return 1 - std::exp(-z * w * t) * (std::cos(wd * t) + (z * w / wd) * std::sin(wd * t));
        }
        // Critical damping needs its own formula: wd above and r2 - r1 below would both be 0, and
        // both are divisors.
        if (z == 1)
            return 1 - std::exp(-w * t) * (1 + w * t);
        // Overdamped, the motion is a sum of two decays. At z = 1.25 the root is 0.75, so r1 =
        // -0.5w is the slow one and r2 = -2w the fast one.
        const double root = std::sqrt(z * z - 1);
        const double r1 = -w * (z - root);
        const double r2 = -w * (z + root);
        return 1 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
    }

    // The time derivative of springPosition, branch for branch, so the two formulas have to change
    // together.
    double springVelocity(double response, double dampingFraction, double t)
    {
        if (response <= 0 || t <= 0)
            return 0;
        const auto [w, z] = shape(response, dampingFraction);
        if (z < 1) {
            const double wd = w * std::sqrt(1 - z * z);
            return std::exp(-z * w * t) * (w * w / wd) * std::sin(wd * t);
        }
        if (z == 1)
            return w * w * t * std::exp(-w * t);
        const double root = std::sqrt(z * z - 1);
        const double r1 = -w * (z - root);
        const double r2 = -w * (z + root);
        return -r1 * r2 * (std::exp(r1 * t) - std::exp(r2 * t)) / (r2 - r1);
    }

    double springSettlingTime(double response, double dampingFraction)
    {
        if (response <= 0)
            return 0;
        const auto [w, z] = shape(response, dampingFraction);
        if (z < 1) {
            // The distance left never exceeds this envelope.
            const double t = std::log(1 / (settleEpsilon * std::sqrt(1 - z * z))) / (z * w);
            // For response 0.5 and damping 0.8, w is about 12.57 and the square root 0.6, so t =
            // ln(1 / 0.0006) / 10.05, about 0.738 s. Very faint damping is cut off at ten seconds
            // while still ringing.
            return std::min(t, longestSettle);
        }
        // Without overshoot the distance left only shrinks: step until it is small enough.
        double lo = 0, hi = longestSettle;
        for (int i = 0; i < 60; ++i) {
            const double mid = (lo + hi) / 2;
            (1 - springPosition(response, dampingFraction, mid) > settleEpsilon ? lo : hi) = mid;
        }
        // hi is the end that meets the threshold; when ten seconds are not enough it has never
        // moved and caps the result.
        return hi;
    }

    Animation spring(double response, double dampingFraction)
    {
        return { Animation::Curve::spring, springSettlingTime(response, dampingFraction), response, dampingFraction };
    }

    Animation easeOut(double seconds) { return { Animation::Curve::easeOut, std::max(seconds, 0.0), 0, 0 }; }
    Animation easeInOut(double seconds) { return { Animation::Curve::easeInOut, std::max(seconds, 0.0), 0, 0 }; }
    Animation linear(double seconds) { return { Animation::Curve::linear, std::max(seconds, 0.0), 0, 0 }; }

} // namespace Motion

int Animation::durationMs() const { return int(std::lround(duration * 1000)); }

double Animation::valueAt(double progress) const
{
    progress = std::clamp(progress, 0.0, 1.0);
    // At its settling time a spring may still be a thousandth away, or more when the time was
    // capped, so the end is pinned to exactly 1.
    if (progress >= 1)
        return 1.0;
    switch (curve) {
    case Curve::spring:
        return Motion::springPosition(response, dampingFraction, progress * duration);
    case Curve::easeOut:
        return cubicBezier(0, 0, 0.58, 1, progress);
    case Curve::easeInOut:
        return cubicBezier(0.42, 0, 0.58, 1, progress);
    case Curve::linear:
        break;
    }
    return progress;
}

MotionAnimation::MotionAnimation(QObject* parent)
    : QVariantAnimation(parent)
{
}

MotionAnimation::MotionAnimation(const Animation& animation, QObject* parent)
    : QVariantAnimation(parent)
{
    setAnimation(animation);
}

void MotionAnimation::setAnimation(const Animation& animation)
{
    m_animation = animation;
    // valueAt does all the easing, so Qt must pass progress through unchanged; another curve here
    // would ease twice.
    setEasingCurve(QEasingCurve::Linear);
    setDuration(animation.durationMs());
}

QVariant MotionAnimation::interpolated(const QVariant& from, const QVariant& to, qreal progress) const
{
    // An eased progress of 1.015 between 0.0 and 100.0 gives 101.5, which is how a spring's
    // overshoot becomes visible.
    return QVariantAnimation::interpolated(from, to, m_animation.valueAt(progress));
}

} // namespace bl
