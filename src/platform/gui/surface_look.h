#pragma once

#include "platform/surface_colours.h"

class QWidget;

namespace bl {

// A surface (the panel, the share window, the settings window) draws its controls in its own colours,
// not the application's: the menus, drop-down lists, dialogs and tooltips that open from it as windows
// of their own, its scroll bars, tool buttons, push buttons, check boxes, drop-downs, steppers and
// text fields.
//
// A surface has one look: one style that all of them draw with, and one watch on the application's
// events that finds them however late they are made or join the surface. Both go with the surface.
namespace SurfaceLook {

    // Every menu (context menus made on demand included), drop-down list, scroll bar, tool button,
    // push button, check box, drop-down, stepper, text field and tooltip that belongs to `root`, now or
    // later, draws in `colours`: rows in the surface's colours, a check mark on the current choice,
    // thin scroll bars without arrows, tool buttons without a bevel or a menu arrow, fields as one flat
    // face with chevrons. A dialog the root opens takes the root's palette and the same style, which
    // reaches what it holds only where it is one of these kinds. Called again, it recolours them all.
    void follow(QWidget* root, const SurfaceColours& colours);

    // What `widget` was given, if anything.
    bool isStyled(const QWidget* widget);

} // namespace SurfaceLook

} // namespace bl
