#pragma once

#include "base/json.h"
#include "platform/screens.h"

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>
#include <variant>

namespace bl {

// Which screen the notch panel sits on. JSON: {"builtIn":{}}, {"followsMouse":{}} or
// {"specific":{"_0":<number>}}.
struct NotchDisplayPolicy {
    struct BuiltIn {
        bool operator==(const BuiltIn&) const = default;
    };
    struct FollowsMouse {
        bool operator==(const FollowsMouse&) const = default;
    };
    struct Specific {
        quint32 screenNumber = 0;
        bool operator==(const Specific&) const = default;
    };

    std::variant<BuiltIn, FollowsMouse, Specific> value;

    static NotchDisplayPolicy builtIn() { return { BuiltIn {} }; }
    static NotchDisplayPolicy followsMouse() { return { FollowsMouse {} }; }
    static NotchDisplayPolicy specific(quint32 screenNumber) { return { Specific { screenNumber } }; }

    bool operator==(const NotchDisplayPolicy&) const = default;
    static NotchDisplayPolicy fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// The chosen screen's notch (real, or a virtual one of the same role), frame and top-bar height,
// in global coordinates with y growing downward.
struct NotchGeometry {
    quint32 screenNumber = 0;
    bool hasNotch = false;
    QRectF notchRect;
    QRectF screenFrame;
    double menuBarHeight = 0;

    // Component-wise: QRectF's own == is fuzzy.
    bool operator==(const NotchGeometry& other) const;
};

namespace NotchGeometryResolver {

    inline constexpr double virtualNotchWidth = 200;

    NotchGeometry geometry(const ScreenInfo& screen);
    // The screen the policy designates among `screens` (primary first), or the first screen when
    // none matches; nothing for an empty list. The pointer is read once, for followsMouse only.
    std::optional<ScreenInfo> screen(const NotchDisplayPolicy& policy, const QList<ScreenInfo>& screens,
        const std::function<QPointF()>& pointerLocation = &bl::pointerLocation);

} // namespace NotchGeometryResolver

// A rectangle given with its origin at the bottom-left of the primary screen and y growing upward,
// in this system's coordinates (origin top-left, y downward). Its own inverse.
QRectF flippedFromBottomLeft(const QRectF& rect, double primaryScreenHeight);

} // namespace bl
