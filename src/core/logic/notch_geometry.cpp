/*
 * Derives a notch rectangle and bar height from a screen's measurements, picks the screen a
 * display policy asks for, and converts that policy to and from JSON. The built-in choice runs the
 * same geometry calculation on the candidate screens to find one with a real notch. Rectangles
 * here have y growing downward; the last function converts those measured from the bottom left.
 */
#include "core/logic/notch_geometry.h"

#include <array>
#include <limits>

using namespace Qt::StringLiterals;

namespace bl {

namespace {
    // Compares exactly, because QRectF's own == is fuzzy and would treat tiny changes as equal.
    bool sameRect(const QRectF& a, const QRectF& b)
    {
        return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
    }
} // namespace

NotchDisplayPolicy NotchDisplayPolicy::fromJson(const JsonReader& r)
{
    // The order matters: the branches below refer to these names by index.
    static const std::array<QString, 3> cases { u"builtIn"_s, u"followsMouse"_s, u"specific"_s };
    const QJsonObject object = r.object();
    const QString* found = nullptr;
    int count = 0;
    for (const QString& name : cases) {
        if (object.contains(name)) {
            found = &name;
            ++count;
        }
    }
    // With no match `found` is still null, so the dereference below depends on `fail` not
    // returning. Keys outside the three names are not counted.
    if (count != 1)
        r.fail(u"Invalid number of keys found, expected one."_s);

    const JsonReader inner = r.at(*found);
    inner.object();
    if (*found == cases[0])
        return builtIn();
    if (*found == cases[1])
        return followsMouse();
    const JsonReader number = inner.at(u"_0");
    const qint64 n = number.integer();
    // Checked while still 64-bit, since narrowing first would wrap 4294967296 to screen 0.
    if (n < 0 || n > qint64(std::numeric_limits<quint32>::max()))
        number.fail(u"%1 does not fit an unsigned 32-bit screen number"_s.arg(n));
    return specific(quint32(n));
}

QJsonObject NotchDisplayPolicy::toJson() const
{
    if (std::holds_alternative<BuiltIn>(value))
        return { { u"builtIn"_s, QJsonObject() } };
    if (std::holds_alternative<FollowsMouse>(value))
        return { { u"followsMouse"_s, QJsonObject() } };
    const auto& s = std::get<Specific>(value);
    return { { u"specific"_s, QJsonObject { { u"_0"_s, qint64(s.screenNumber) } } } };
}

bool NotchGeometry::operator==(const NotchGeometry& other) const
{
    return screenNumber == other.screenNumber && hasNotch == other.hasNotch && sameRect(notchRect, other.notchRect)
        && sameRect(screenFrame, other.screenFrame) && menuBarHeight == other.menuBarHeight;
}

namespace NotchGeometryResolver {

    NotchGeometry geometry(const ScreenInfo& screen)
    {
        const QRectF& frame = screen.frame;
        NotchGeometry g;
        g.screenNumber = screen.number.value_or(0);
        g.screenFrame = frame;

        // y grows downward: the top bar is the strip between the frame's top and the visible top.
        double menuBar = screen.visibleFrame.top() - frame.top();
        // Written as a negation so that NaN also takes the fallback, as does a visible frame that
        // starts at the very top.
        if (!(menuBar > 0))
            menuBar = screen.statusBarThickness;
        g.menuBarHeight = menuBar;

        const double top = screen.safeAreaTopInset;
        // A real notch needs the inset and both side areas, because its width is what they leave
        // free: a frame 1500 wide with sides of 650 each gives 200. The clamp keeps the width from
        // going negative when the sides overlap.
        if (top > 0 && screen.auxiliaryTopLeftArea && screen.auxiliaryTopRightArea) {
            const double left = screen.auxiliaryTopLeftArea->width();
            const double right = screen.auxiliaryTopRightArea->width();
            g.hasNotch = true;
            g.notchRect = QRectF(frame.left() + left, frame.top(), std::max(0.0, frame.width() - left - right), top);
        } else {
            g.hasNotch = false;
            g.notchRect = QRectF(frame.center().x() - virtualNotchWidth / 2, frame.top(), virtualNotchWidth, menuBar);
        }
        return g;
    }

    namespace {
        // Half-open, so a point on the border of two side-by-side screens belongs to one of them:
        // the left and top edges are inside, the right and bottom edges are not.
        bool contains(const QRectF& frame, const QPointF& p)
        {
            // QRectF::contains would accept the far edges too. Here, with screens spanning 0 to
            // 1920 and 1920 to 3840, x = 1920 belongs to the second alone.
            return p.x() >= frame.left() && p.x() < frame.left() + frame.width() && p.y() >= frame.top()
                && p.y() < frame.top() + frame.height();
        }
    } // namespace

    std::optional<ScreenInfo> screen(const NotchDisplayPolicy& policy, const QList<ScreenInfo>& screens,
        const std::function<QPointF()>& pointerLocation)
    {
        if (screens.isEmpty())
            return std::nullopt;

        // When several screens match, list order decides.
        const auto firstWhere = [&](auto&& matches) -> std::optional<ScreenInfo> {
            for (const ScreenInfo& s : screens)
                if (matches(s))
                    return s;
            return std::nullopt;
        };

        std::optional<ScreenInfo> found;
        if (const auto* specific = std::get_if<NotchDisplayPolicy::Specific>(&policy.value)) {
            // A screen without a number counts as 0, the same default the geometry uses.
            found = firstWhere([&](const ScreenInfo& s) { return s.number.value_or(0) == specific->screenNumber; });
        } else if (std::holds_alternative<NotchDisplayPolicy::FollowsMouse>(policy.value)) {
            // The pointer is queried once, and only under this policy, so every screen is tested
            // against the same point.
            const QPointF pointer = pointerLocation();
            found = firstWhere([&](const ScreenInfo& s) { return contains(s.frame, pointer); });
        } else {
            found = firstWhere([](const ScreenInfo& s) { return geometry(s).hasNotch; });
        }
        // A policy that matches nothing falls back to the first screen, so the result is empty
        // only for an empty list.
        return found ? found : screens.first();
    }

} // namespace NotchGeometryResolver

QRectF flippedFromBottomLeft(const QRectF& rect, double primaryScreenHeight)
{
    // The new y is the distance from the top to the rectangle's upper edge: height 1000, y 100 and
    // rectangle height 50 give 850. Applying the flip twice restores the original.
    return QRectF(rect.x(), primaryScreenHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

} // namespace bl
