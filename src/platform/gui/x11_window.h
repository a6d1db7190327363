#pragma once

#include <QRect>
#include <QRectF>

#include <optional>

class QPainterPath;
class QWindow;

namespace bl {

// The smallest device-pixel rect that covers `logical` at `devicePixelRatio`: the edges are rounded
// outward, so no logical point of the rect is left out. Empty for an empty or non-finite rect.
QRect deviceRectCovering(const QRectF& logical, double devicePixelRatio);

// Whether the application runs on X11 (the xcb platform).
bool isX11();

// Sets the window's X11 input shape (the XFixes SK_INPUT region) to `logical`, in the window's own
// logical coordinates: pointer events outside it reach the windows below, while drawing is left
// untouched (unlike QWindow::setMask, which clips what is drawn). An empty rect lets every event
// through. Returns false, doing nothing, off X11 or before the window exists natively.
bool setX11InputShape(QWindow* window, const QRectF& logical);

// Whether a compositing manager draws the window's screen, so that transparent pixels show what
// lies below. Without one they show black.
bool hasCompositingManager(QWindow* window);

// Puts the window on every virtual desktop: the sticky state and desktop 0xFFFFFFFF ("all"). On a
// window not mapped yet these are the properties the window manager reads when it maps it; on a
// mapped one the window manager is asked to change them. Returns false, doing nothing, off X11 or
// before the window exists natively.
bool setX11OnAllDesktops(QWindow* window);

// Sets the window's X11 bounding shape (what is shown at all) to `logical`, or back to the whole
// window for none. Only for a screen without a compositing manager, where translucency is lost.
bool setX11VisibleShape(QWindow* window, const std::optional<QRectF>& logical);
// The same with an outline: the device pixels whose centres it holds.
bool setX11VisibleShape(QWindow* window, const QPainterPath& logical);

} // namespace bl
