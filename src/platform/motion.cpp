#include "platform/motion.h"

#include <QPointF>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bl {

namespace {

    constexpr double settleEpsilon = 0.001;
    constexpr double longestSettle = 10.0;
    constexpr int springSegments = 48;

    struct SpringShape {
        double omega = 0; // undamped angular frequency
        double zeta = 0; // damping fraction
    };

    SpringShape shape(double response, double dampingFraction)
    {
        // A zero damping fraction would ring for ever; a sliver of damping lets it settle.
        return { 2 * std::numbers::pi / response, std::max(dampingFraction, 0.01) };
    }

    QEasingCurve cubicBezier(QPointF c1, QPointF c2)
    {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
        return curve;
    }

} // namespace

namespace Motion {

    double springPosition(double response, double dampingFraction, double t)
    {
        if (response <= 0 || t <= 0)
            return response <= 0 ? 1.0 : 0.0;
        const auto [w, z] = shape(response, dampingFraction);
        if (z < 1) {
            const double wd = w * std::sqrt(1 - z * z);
            return 1 - std::exp(-z * w * t) * (std::cos(wd * t) + (z * w / wd) * std::sin(wd * t));
        }
        if (z == 1)
            return 1 - std::exp(-w * t) * (1 + w * t);
        const double root = std::sqrt(z * z - 1);
        const double r1 = -w * (z - root);
        const double r2 = -w * (z + root);
        return 1 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
    }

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
            return std::min(t, longestSettle);
        }
        // Without overshoot the distance left only shrinks: step until it is small enough.
        double lo = 0, hi = longestSettle;
        for (int i = 0; i < 60; ++i) {
            const double mid = (lo + hi) / 2;
            (1 - springPosition(response, dampingFraction, mid) > settleEpsilon ? lo : hi) = mid;
        }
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
    if (curve == Curve::spring)
        return progress >= 1 ? 1.0 : Motion::springPosition(response, dampingFraction, progress * duration);
    return easingCurve().valueForProgress(progress);
}

QEasingCurve Animation::easingCurve() const
{
    switch (curve) {
    case Curve::linear:
        return QEasingCurve(QEasingCurve::Linear);
    case Curve::easeOut:
        return cubicBezier({ 0, 0 }, { 0.58, 1 });
    case Curve::easeInOut:
        return cubicBezier({ 0.42, 0 }, { 0.58, 1 });
    case Curve::spring:
        break;
    }
    if (duration <= 0)
        return QEasingCurve(QEasingCurve::Linear);
    // The spring sampled with its exact slopes (cubic Hermite pieces written as Bézier segments):
    // any QVariantAnimation can run it, overshoot included.
    QEasingCurve result(QEasingCurve::BezierSpline);
    const double h = 1.0 / springSegments;
    auto y = [&](int i) { return i == springSegments ? 1.0 : valueAt(i * h); };
    auto slope = [&](int i) { return Motion::springVelocity(response, dampingFraction, i * h * duration) * duration; };
    for (int i = 0; i < springSegments; ++i) {
        const double x0 = i * h, x1 = i + 1 == springSegments ? 1.0 : (i + 1) * h;
        const double y0 = y(i), y1 = y(i + 1);
        result.addCubicBezierSegment(QPointF(x0 + h / 3, y0 + slope(i) * h / 3),
            QPointF(x1 - h / 3, y1 - slope(i + 1) * h / 3), QPointF(x1, y1));
    }
    return result;
}

void Animation::applyTo(QVariantAnimation& animation) const
{
    animation.setDuration(durationMs());
    animation.setEasingCurve(easingCurve());
}

} // namespace bl
