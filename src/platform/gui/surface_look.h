#pragma once

#include "platform/surface_colours.h"

#include <functional>

class QWidget;

namespace bl {

// A surface (the panel, the share window, the settings window) draws its controls in its own colours,
// not the application's: the menus and drop-down lists that open from it as windows of their own, its
// scroll bars, tool buttons, drop-downs, steppers and text fields.
//
// A surface has one look: one style that all of them draw with, and one watch on the application's
// events that finds them however late they are made or join the surface. Both go with the surface.
namespace SurfaceLook {

    // Every menu (context menus made on demand included), drop-down list, scroll bar, tool button,
    // drop-down, stepper and text field that belongs to `root`, now or later, draws in `colours`: rows
    // in the surface's colours, a check mark on the current choice, thin scroll bars without arrows,
    // tool buttons without a bevel or a menu arrow, fields as one flat face with chevrons. Called
    // again, it recolours them all.
    void follow(QWidget* root, const SurfaceColours& colours);

    // `styler` sees every widget below `root` (the root's dialogs included) now, and each one later as
    // it is polished or joins the root. It may see a widget more than once, and keeps its own mark of
    // what it has done.
    void alsoStyle(QWidget* root, std::function<void(QWidget*)> styler);

    // What `widget` was given, if anything.
    bool isStyled(const QWidget* widget);

} // namespace SurfaceLook

} // namespace bl
