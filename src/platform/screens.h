#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

class QScreen;

namespace bl {

// The facts about one connected screen that placing the notch panel needs, in global screen
// coordinates with y growing downward. Tests build these by hand.
struct ScreenInfo {
    QString name;
    // Display number; absent when the window system gives none.
    std::optional<quint32> number;
    QRectF frame;
    // The frame without panels and docks.
    QRectF visibleFrame;
    // Height of the camera housing at the top; 0 on a screen without one.
    double safeAreaTopInset = 0;
    // The usable strips left and right of the camera housing; absent without one.
    std::optional<QRectF> auxiliaryTopLeftArea;
    std::optional<QRectF> auxiliaryTopRightArea;
    // Height of the top bar when the screen shows none.
    double statusBarThickness = 24;

    bool operator==(const ScreenInfo&) const = default;
};

// Linux screens report no camera housing: inset 0 and no auxiliary areas. The display number is a
// stable digest of the output's name ("DP-1"), so a chosen screen is found again after a restart.
ScreenInfo screenInfo(const QScreen& screen);
// The display number of an output name: its FNV-1a digest; absent for an empty name.
std::optional<quint32> displayNumber(const QString& name);
// Every connected screen, the primary first.
QList<ScreenInfo> connectedScreens();
// The pointer's location in global coordinates.
QPointF pointerLocation();

} // namespace bl
