/*
 * Checks animation curves as plain numbers and the reduced-motion switch that goes with them.
 * Springs and timed curves are evaluated at chosen times and held against their formulas;
 * MotionAnimation is then stepped with setCurrentTime() and has to land where its curve says.
 * Nothing here waits for real time to pass. The last test follows how ReduceMotion weighs the
 * desktop's value against an override.
 */
#include "platform/motion.h"
#include "platform/reduce_motion.h"

#include <QSignalSpy>
#include <QVariantAnimation>
#include <QtTest>

#include <cmath>

using namespace bl;

// Lets an Animation travel through the test table's QVariant in addColumn() and QFETCH.
Q_DECLARE_METATYPE(bl::Animation)

class TestMotion : public QObject {
    Q_OBJECT

private slots:
    // Damping below, at and above 1 are separate cases, as the solution of the spring's equation
    // has a different form in each.
    void springStartsAtRestAndSettles_data()
    {
        QTest::addColumn<double>("response");
        QTest::addColumn<double>("damping");
        QTest::newRow("bouncy") << 0.34 << 0.62;
        QTest::newRow("calm") << 0.26 << 0.9;
        QTest::newRow("critical") << 0.3 << 1.0;
        QTest::newRow("overdamped") << 0.3 << 1.5;
    }
    void springStartsAtRestAndSettles()
    {
        QFETCH(double, response);
        QFETCH(double, damping);
        QCOMPARE(Motion::springPosition(response, damping, 0), 0.0);
        QCOMPARE(Motion::springVelocity(response, damping, 0), 0.0);
        const double settle = Motion::springSettlingTime(response, damping);
        QVERIFY(settle > 0.1 && settle < 3);
        // Settled for good: never more than a thousandth away afterwards.
        for (double t = settle; t < settle + 2; t += 0.01)
            QVERIFY2(
                std::abs(1 - Motion::springPosition(response, damping, t)) <= 0.0011, qPrintable(QString::number(t)));
        // The velocity is the position's slope.
        const double t = settle / 3, h = 1e-6;
        // A central difference, which cancels the first-order error, taken at a third of the
        // settling time while the spring is still under way.
        const double slope
            = (Motion::springPosition(response, damping, t + h) - Motion::springPosition(response, damping, t - h))
            / (2 * h);
        // The tolerance grows with slopes steeper than 1 and stays at 1e-4 below that.
        QVERIFY(std::abs(slope - Motion::springVelocity(response, damping, t)) < 1e-4 * std::max(1.0, std::abs(slope)));
    }

    void underdampedSpringOvershootsAndOthersDoNot()
    {
        // Damping fraction 0.62: the classic peak overshoot exp(-ζπ/√(1-ζ²)) ≈ 8.3 %.
        const double zeta = 0.62;
        // Damped angular frequency: 2π/0.34 ≈ 18.48, times √(1-0.62²) ≈ 0.785, gives about 14.5
        // per second. Half a turn, π/14.5 ≈ 0.217 s, is the moment of the first peak.
        const double wd = 2 * M_PI / 0.34 * std::sqrt(1 - zeta * zeta);
        const double peak = Motion::springPosition(0.34, zeta, M_PI / wd);
        QVERIFY(std::abs(peak - (1 + std::exp(-zeta * M_PI / std::sqrt(1 - zeta * zeta)))) < 1e-9);
        for (double t = 0; t < 2; t += 0.005)
            QVERIFY(Motion::springPosition(0.3, 1.0, t) <= 1.0);
    }

    void timedCurves()
    {
        const Animation out = Motion::easeOut(0.1);
        // Curves are made from seconds and report milliseconds.
        QCOMPARE(out.durationMs(), 100);
        // Ease-out is fast first: past the midpoint at half time; ease-in-out is symmetric.
        QVERIFY(out.valueAt(0.5) > 0.65);
        QVERIFY(std::abs(Motion::easeInOut(1).valueAt(0.5) - 0.5) < 1e-9);
        QVERIFY(Motion::easeInOut(1).valueAt(0.2) < 0.2);
        QCOMPARE(Motion::linear(1).valueAt(0.3), 0.3);
        // A negative duration becomes zero.
        QCOMPARE(Motion::easeOut(-1).durationMs(), 0);
        // Each point of the Bézier curve, walked by its parameter, is where the progress lands.
        auto bezier = [](double a, double b, double t) {
            // One coordinate of a cubic Bézier curve from 0 to 1, with the two control points at a
            // and b.
            return 3 * (1 - t) * (1 - t) * t * a + 3 * (1 - t) * t * t * b + t * t * t;
        };
        for (double t = 0; t <= 1; t += 0.01) {
            // At t = 0.5 the time is 0.375 * 0.58 + 0.125 = 0.3425 and the progress 0.375 + 0.125
            // = 0.5, so valueAt(0.3425) has to be 0.5.
            QVERIFY(std::abs(out.valueAt(bezier(0, 0.58, t)) - bezier(0, 1, t)) < 1e-6);
            QVERIFY(std::abs(Motion::easeInOut(1).valueAt(bezier(0.42, 0.58, t)) - bezier(0, 1, t)) < 1e-6);
        }
    }

    void animationFollowsTheCurve_data()
    {
        QTest::addColumn<Animation>("curve");
        QTest::newRow("expand spring") << Motion::spring(0.34, 0.62);
        QTest::newRow("banner drop spring") << Motion::spring(0.42, 0.58);
        QTest::newRow("overdamped spring") << Motion::spring(0.3, 1.5);
        QTest::newRow("ease-out") << Motion::easeOut(0.12);
        QTest::newRow("ease-in-out") << Motion::easeInOut(1.9);
        QTest::newRow("linear") << Motion::linear(0.2);
    }
    void animationFollowsTheCurve()
    {
        QFETCH(Animation, curve);
        MotionAnimation animation(curve);
        // A point with one rising and one falling coordinate shows that both follow the same
        // progress.
        animation.setStartValue(QPointF(0, 0));
        animation.setEndValue(QPointF(100, -50));
        QCOMPARE(animation.duration(), curve.durationMs());
        for (int ms = 0; ms <= animation.duration(); ms += 3) {
            animation.setCurrentTime(ms);
            const QPointF at = animation.currentValue().toPointF();
            const double expected = curve.valueAt(double(ms) / animation.duration());
            QVERIFY2(std::abs(at.x() - 100 * expected) < 1e-9 && std::abs(at.y() + 50 * expected) < 1e-9,
                qPrintable(QString::number(ms)));
        }
        // The steps of 3 ms can miss the last moment. The end value has to be met exactly there,
        // though a settled spring may still be a thousandth away.
        animation.setCurrentTime(animation.duration());
        QCOMPARE(animation.currentValue().toPointF(), QPointF(100, -50));
    }

    void springOvershootsInTheAnimation()
    {
        MotionAnimation animation;
        animation.setStartValue(0.0);
        animation.setEndValue(100.0);
        animation.setAnimation(Motion::spring(0.34, 0.62));
        double highest = 0;
        for (int ms = 0; ms <= animation.duration(); ms += 5) {
            animation.setCurrentTime(ms);
            highest = std::max(highest, animation.currentValue().toDouble());
        }
        // An overshoot of about 8.3 % on a way of 100 peaks near 108; the bounds leave room for
        // the 5 ms steps.
        QVERIFY(highest > 105 && highest < 110);
        // A new curve replaces the old one, duration included.
        animation.setAnimation(Motion::easeOut(0.1));
        QCOMPARE(animation.duration(), 100);
        for (int ms = 0; ms <= 100; ms += 5) {
            animation.setCurrentTime(ms);
            // Ease-out never passes its end, so a value above 100 would come from the old spring.
            QVERIFY(animation.currentValue().toDouble() <= 100.0);
        }
    }

    void reduceMotionPrefersTheOverride()
    {
        ReduceMotion reduce;
        QSignalSpy changed(&reduce, &ReduceMotion::enabledChanged);
        QVERIFY(!reduce.enabled());
        reduce.setDesktopValue(true);
        QVERIFY(reduce.enabled());
        reduce.setSettingOverride(false);
        QVERIFY(!reduce.enabled());
        reduce.setDesktopValue(false); // hidden by the override: no change
        reduce.setSettingOverride(std::nullopt);
        QVERIFY(!reduce.enabled());
        reduce.setSettingOverride(true);
        QVERIFY(reduce.enabled());
        // The three signals are desktop on, override off and override on. Lifting the override in
        // between uncovers a desktop value that is off as well, so the result stays the same.
        QCOMPARE(changed.size(), 3);
        QCOMPARE(changed.back().front().toBool(), true);
    }
};

QTEST_GUILESS_MAIN(TestMotion)
#include "tst_motion.moc"
