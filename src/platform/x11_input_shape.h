#pragma once

#include <QRect>
#include <QRectF>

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

} // namespace bl
