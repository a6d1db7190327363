/*
 * Checks how a notch rectangle and menu bar height are derived from a description of a screen,
 * which screen a display policy selects, and how a policy is written to and read from JSON.
 * Screens are plain ScreenInfo values, so no real display is involved. The resolver works with a
 * top-left origin and y downward, while the geometry table is written bottom-left with y upward;
 * fromAppKit converts both the input and the expected rectangle. The screen choice table is
 * written directly in top-left coordinates.
 */
#include "core/logic/notch_geometry.h"

#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(bl::NotchDisplayPolicy)

namespace {

// The examples are given with the origin at the primary screen's bottom-left and y upward; the
// primary screen here is 1440 × 900.
constexpr double primaryHeight = 900;

// The new y is 900 - (y + height). The primary's height is used for every screen, so one 982 high
// at y 0 lands at y -82; input and expectation shift alike.
QRectF fromAppKit(const QRectF& r) { return flippedFromBottomLeft(r, primaryHeight); }

// A screen described in bottom-left coordinates: its frame, the top edge of its visible frame,
// the camera inset and the widths of the strips beside the camera (negative: absent).
ScreenInfo appKitScreen(
    const QRectF& frame, double visibleTop, double inset = 0, double leftWidth = -1, double rightWidth = -1)
{
    ScreenInfo s;
    // An arbitrary number that geometry() expects back.
    s.number = 7;
    s.frame = fromAppKit(frame);
    // The gap between this rectangle and the top of the frame is the menu bar: 900 - 875 = 25.
    s.visibleFrame = fromAppKit(QRectF(frame.x(), frame.y(), frame.width(), visibleTop - frame.y()));
    s.safeAreaTopInset = inset;
    // Before the flip, bottom() is y + height and thus the upper edge on screen, so each strip
    // hangs down from it by the inset.
    if (leftWidth >= 0)
        s.auxiliaryTopLeftArea = fromAppKit(QRectF(frame.x(), frame.bottom() - inset, leftWidth, inset));
    if (rightWidth >= 0)
        s.auxiliaryTopRightArea
            = fromAppKit(QRectF(frame.right() - rightWidth, frame.bottom() - inset, rightWidth, inset));
    // Used as the menu bar height when the visible frame reaches the top of the screen.
    s.statusBarThickness = 24;
    return s;
}

// Takes top-left coordinates, so the visible frame begins 30 below the top edge. An inset also
// brings two strips 600 wide, which makes the screen count as notched.
ScreenInfo named(QString name, std::optional<quint32> number, QRectF frame, double inset = 0)
{
    ScreenInfo s;
    s.name = std::move(name);
    s.number = number;
    s.frame = frame;
    s.visibleFrame = frame.adjusted(0, 30, 0, 0);
    s.safeAreaTopInset = inset;
    if (inset > 0) {
        s.auxiliaryTopLeftArea = QRectF(frame.x(), frame.y(), 600, inset);
        s.auxiliaryTopRightArea = QRectF(frame.right() - 600, frame.y(), 600, inset);
    }
    return s;
}

} // namespace

class TestNotchGeometry : public QObject {
    Q_OBJECT
private slots:
    void flippingTheOrigin()
    {
        QCOMPARE(flippedFromBottomLeft(QRectF(620, 875, 200, 25), 900), QRectF(620, 0, 200, 25));
        QCOMPARE(flippedFromBottomLeft(QRectF(0, 0, 1440, 900), 900), QRectF(0, 0, 1440, 900));
        // A screen above and right of the primary lies at negative y.
        QCOMPARE(flippedFromBottomLeft(QRectF(1440, 200, 1920, 1080), 900), QRectF(1440, -380, 1920, 1080));
        // Flipping twice with the same height gives the original back: y -40 goes to 982 - (-40 +
        // 11) = 1011, then to 982 - (1011 + 11) = -40.
        const QRectF r(13, -40, 7, 11);
        QCOMPARE(flippedFromBottomLeft(flippedFromBottomLeft(r, 982), 982), r);
    }

    void geometry_data()
    {
        QTest::addColumn<ScreenInfo>("screen");
        QTest::addColumn<bool>("hasNotch");
        QTest::addColumn<QRectF>("notchRect"); // bottom-left coordinates
        QTest::addColumn<double>("menuBarHeight");

        // Without a notch the rectangle is 200 wide, centred and as high as the menu bar: x is
        // (1440 - 200) / 2 = 620.
        QTest::newRow("no notch") << appKitScreen({ 0, 0, 1440, 900 }, 875) << false << QRectF(620, 875, 200, 25)
                                  << 25.0;
        // With a notch the rectangle is what the strips leave free, 1512 - 650 - 650 = 212, and
        // its height is the inset of 32, not the menu bar's 37.
        QTest::newRow("notched") << appKitScreen({ 0, 0, 1512, 982 }, 945, 32, 650, 650) << true
                                 << QRectF(650, 950, 212, 32) << 37.0;
        // There is no gap to measure, so the status bar thickness of 24 stands in, for the
        // rectangle as well: 900 - 24 = 876.
        QTest::newRow("menu bar hidden") << appKitScreen({ 0, 0, 1440, 900 }, 900) << false << QRectF(620, 876, 200, 24)
                                         << 24.0;
        // Hiding the menu bar changes only its height; the notch still comes from the inset and
        // the strips.
        QTest::newRow("notched, menu bar hidden")
            << appKitScreen({ 0, 0, 1512, 982 }, 982, 32, 650, 650) << true << QRectF(650, 950, 212, 32) << 24.0;
        // 1512 - 1600 is negative, so the width is held at 0 while x stays at the end of the left
        // strip.
        QTest::newRow("areas wider than the frame")
            << appKitScreen({ 0, 0, 1512, 982 }, 945, 32, 800, 800) << true << QRectF(800, 950, 0, 32) << 37.0;
        // The inset and both strips are all needed for a notch. If one is missing, the centred
        // rectangle is used, with x at (1512 - 200) / 2 = 656.
        QTest::newRow("inset without right area")
            << appKitScreen({ 0, 0, 1512, 982 }, 945, 32, 650) << false << QRectF(656, 945, 200, 37) << 37.0;
        QTest::newRow("areas without inset")
            << appKitScreen({ 0, 0, 1512, 982 }, 945, 0, 650, 650) << false << QRectF(656, 945, 200, 37) << 37.0;
        // Centring must include the screen's own origin: 1440 + (1920 - 200) / 2 = 2300.
        QTest::newRow("secondary above and right")
            << appKitScreen({ 1440, 200, 1920, 1080 }, 1255) << false << QRectF(2300, 1255, 200, 25) << 25.0;
    }
    void geometry()
    {
        QFETCH(ScreenInfo, screen);
        QFETCH(bool, hasNotch);
        QFETCH(QRectF, notchRect);
        QFETCH(double, menuBarHeight);

        const NotchGeometry g = NotchGeometryResolver::geometry(screen);
        QCOMPARE(g.hasNotch, hasNotch);
        QCOMPARE(g.notchRect, fromAppKit(notchRect));
        QCOMPARE(g.menuBarHeight, menuBarHeight);
        QCOMPARE(g.screenFrame, screen.frame);
        QCOMPARE(g.screenNumber, 7u);
    }

    // A screen without a number reports 0, the same as a screen really numbered 0.
    void unreadableNumberIsZero()
    {
        ScreenInfo s = appKitScreen({ 0, 0, 1440, 900 }, 875);
        s.number.reset();
        QCOMPARE(NotchGeometryResolver::geometry(s).screenNumber, 0u);
    }

    void geometryEqualityIsExact()
    {
        const NotchGeometry a = NotchGeometryResolver::geometry(appKitScreen({ 0, 0, 1440, 900 }, 875));
        NotchGeometry b = a;
        QVERIFY(a == b);
        // A shift of a billionth must already count as a change, which leaves no room for a wider
        // tolerance.
        b.notchRect.moveLeft(b.notchRect.x() + 1e-9);
        QVERIFY(a != b);
        // Starts again from a, so that the menu bar height is the only difference.
        b = a;
        b.menuBarHeight += 1;
        QVERIFY(a != b);
    }

    void screenChoice_data()
    {
        QTest::addColumn<NotchDisplayPolicy>("policy");
        QTest::addColumn<QList<ScreenInfo>>("screens");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QString>("chosen"); // empty: none

        const ScreenInfo primary = named(u"primary"_s, 1, { 0, 0, 1920, 1080 });
        const ScreenInfo right = named(u"right"_s, 2, { 1920, 0, 2560, 1440 });
        // The only screen here with an inset, and so the only one builtIn can prefer.
        const ScreenInfo laptop = named(u"laptop"_s, 3, { -1512, 100, 1512, 982 }, 32);
        // Lies directly below the primary and shares the edge y = 1080 with it.
        const ScreenInfo unnumbered = named(u"unnumbered"_s, std::nullopt, { 0, 1080, 1920, 1080 });
        const ScreenInfo zero = named(u"zero"_s, 0, { 1920, 1440, 1920, 1080 });
        const QPointF nowhere(-5000, -5000);

        QTest::newRow("empty list") << NotchDisplayPolicy::builtIn() << QList<ScreenInfo>() << nowhere << QString();
        QTest::newRow("specific found") << NotchDisplayPolicy::specific(2) << QList { primary, right, laptop }
                                        << nowhere << u"right"_s;
        // An unknown number falls back to the first screen in the list.
        QTest::newRow("specific unknown")
            << NotchDisplayPolicy::specific(99) << QList { primary, right } << nowhere << u"primary"_s;
        // A missing number is matched as 0, so both screens fit and list order decides.
        QTest::newRow("specific 0, unreadable first")
            << NotchDisplayPolicy::specific(0) << QList { primary, unnumbered, zero } << nowhere << u"unnumbered"_s;
        QTest::newRow("specific 0, numbered 0 first")
            << NotchDisplayPolicy::specific(0) << QList { primary, zero, unnumbered } << nowhere << u"zero"_s;
        QTest::newRow("builtIn picks the notched")
            << NotchDisplayPolicy::builtIn() << QList { primary, right, laptop } << nowhere << u"laptop"_s;
        // The first listed screen is taken, not the one at the origin.
        QTest::newRow("builtIn, no notch")
            << NotchDisplayPolicy::builtIn() << QList { right, primary } << nowhere << u"right"_s;
        QTest::newRow("mouse inside") << NotchDisplayPolicy::followsMouse() << QList { primary, right, laptop }
                                      << QPointF(2000, 50) << u"right"_s;
        QTest::newRow("mouse outside") << NotchDisplayPolicy::followsMouse() << QList { right, primary } << nowhere
                                       << u"right"_s;
        // x = 1920 is both the primary's right edge and the other screen's left edge. Left edges
        // belong to a screen and right edges do not, or the primary, listed first, would win.
        QTest::newRow("mouse on a shared edge")
            << NotchDisplayPolicy::followsMouse() << QList { primary, right } << QPointF(1920, 0) << u"right"_s;
        // The laptop is listed second, so a fallback to the first screen cannot pass for a hit.
        QTest::newRow("mouse on the top-left corner")
            << NotchDisplayPolicy::followsMouse() << QList { right, laptop } << QPointF(-1512, 100) << u"laptop"_s;
        // The bottom edge lies outside, so no screen contains the point and the first one is used.
        QTest::newRow("mouse on the bottom edge")
            << NotchDisplayPolicy::followsMouse() << QList { right, primary } << QPointF(100, 1080) << u"right"_s;
        // The same point is on the top edge of the screen below, which does contain it.
        QTest::newRow("mouse on the bottom edge, screen below")
            << NotchDisplayPolicy::followsMouse() << QList { right, primary, unnumbered } << QPointF(100, 1080)
            << u"unnumbered"_s;
    }
    void screenChoice()
    {
        QFETCH(NotchDisplayPolicy, policy);
        QFETCH(QList<ScreenInfo>, screens);
        QFETCH(QPointF, pointer);
        QFETCH(QString, chosen);

        // Counts calls to the pointer callback: it must be called once when the policy follows the
        // mouse and there are screens, and otherwise not at all.
        int reads = 0;
        const auto result = NotchGeometryResolver::screen(policy, screens, [&] {
            ++reads;
            return pointer;
        });
        // No screen is compared as an empty name, which works because every screen in the table
        // has one.
        QCOMPARE(result ? result->name : QString(), chosen);
        const bool followsMouse = std::holds_alternative<NotchDisplayPolicy::FollowsMouse>(policy.value);
        QCOMPARE(reads, followsMouse && !screens.isEmpty() ? 1 : 0);
    }

    void policyJson_data()
    {
        QTest::addColumn<NotchDisplayPolicy>("policy");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("builtIn") << NotchDisplayPolicy::builtIn() << QByteArray(R"({"builtIn":{}})");
        QTest::newRow("followsMouse") << NotchDisplayPolicy::followsMouse() << QByteArray(R"({"followsMouse":{}})");
        // The screen number sits under "_0"; the cases without a value are written as empty
        // objects.
        QTest::newRow("specific 3") << NotchDisplayPolicy::specific(3) << QByteArray(R"({"specific":{"_0":3}})");
        // The largest 32-bit unsigned value must not turn negative or lose digits.
        QTest::newRow("specific max") << NotchDisplayPolicy::specific(4294967295u)
                                      << QByteArray(R"({"specific":{"_0":4294967295}})");
    }
    void policyJson()
    {
        QFETCH(NotchDisplayPolicy, policy);
        QFETCH(QByteArray, json);
        // Compared byte for byte, so the output may contain no spaces.
        QCOMPARE(toJsonBytes(policy.toJson()), json);
        QCOMPARE(NotchDisplayPolicy::fromJson(JsonReader::parse(json)), policy);
    }

    void policyDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("decoded"); // empty: fails
        // Unknown keys are ignored, both inside the case and beside it.
        QTest::newRow("extra keys ignored") << QByteArray(R"({"followsMouse":{"x":1},"other":5})") << u"mouse"_s;
        // Exactly one known case must be present: two fail here, and none fails in the next rows.
        QTest::newRow("two cases") << QByteArray(R"({"builtIn":{},"followsMouse":{}})") << QString();
        QTest::newRow("unrelated key only") << QByteArray(R"({"primary":{}})") << QString();
        QTest::newRow("empty") << QByteArray(R"({})") << QString();
        QTest::newRow("case not an object") << QByteArray(R"({"builtIn":true})") << QString();
        QTest::newRow("case null") << QByteArray(R"({"builtIn":null})") << QString();
        QTest::newRow("specific without number") << QByteArray(R"({"specific":{}})") << QString();
        QTest::newRow("specific negative") << QByteArray(R"({"specific":{"_0":-1}})") << QString();
        // One above the largest 32-bit unsigned value; it must fail rather than wrap round to 0.
        QTest::newRow("specific too large") << QByteArray(R"({"specific":{"_0":4294967296}})") << QString();
        // A fraction is refused, not cut to 1.
        QTest::newRow("specific fractional") << QByteArray(R"({"specific":{"_0":1.5}})") << QString();
        QTest::newRow("specific text") << QByteArray(R"({"specific":{"_0":"3"}})") << QString();
        QTest::newRow("not an object") << QByteArray(R"(["builtIn"])") << QString();
    }
    void policyDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, decoded);
        // Parsed outside the throw check, so the expected error has to come from fromJson and not
        // from the parser.
        const auto reader = JsonReader::parse(json);
        if (decoded.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, NotchDisplayPolicy::fromJson(reader));
        } else {
            // The text in decoded is tested only for being empty; a row that succeeds must always
            // be followsMouse.
            QCOMPARE(NotchDisplayPolicy::fromJson(reader), NotchDisplayPolicy::followsMouse());
        }
    }

    // The throw macro above checks only the exception's type, so the message is caught and
    // compared here.
    void wrongKeyCountMessage()
    {
        try {
            NotchDisplayPolicy::fromJson(JsonReader::parse(R"({"builtIn":{},"specific":{"_0":1}})"));
            QFAIL("expected a decoding error");
        } catch (const DecodingError& e) {
            QCOMPARE(e.message(), u"Invalid number of keys found, expected one."_s);
        }
    }
};

// No display is needed, since the tests use only rectangles, points and JSON.
QTEST_GUILESS_MAIN(TestNotchGeometry)
#include "tst_notch_geometry.moc"
