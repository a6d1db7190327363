#pragma once

#include <QtGlobal>

#include <optional>

class QWindow;

namespace bl {

// Who has the X keyboard: the window the server sends keys to, and the window the window manager
// calls active (none without a window manager).
struct X11KeyboardHolder {
    quint32 focus = 0;
    quint32 active = 0;
    bool operator==(const X11KeyboardHolder&) const = default;
};

// The keyboard's holder now; nothing off X11.
std::optional<X11KeyboardHolder> x11KeyboardHolder();

// Whether the keyboard goes to `window`.
bool holdsX11Keyboard(QWindow* window);

// Gives `window` the keyboard itself, as a window that declines the window manager's focus
// (Qt::WindowDoesNotAcceptFocus, which keeps WM_TAKE_FOCUS) may. False, doing nothing, off X11 or
// before the window exists natively.
bool takeX11Keyboard(QWindow* window);

// Hands the keyboard back to `holder`: through the window manager when it had an active window,
// else straight to its focus window. False when neither window is there any more.
bool giveX11KeyboardTo(const X11KeyboardHolder& holder);

} // namespace bl
