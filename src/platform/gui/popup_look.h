#pragma once

#include "platform/popup_colours.h"

class QWidget;

namespace bl {

// Menus, drop-down lists and scroll bars are windows or children that Qt draws in the application's
// colours, not in those of the surface they open from. These give them the surface's.
namespace PopupLook {

    // Every menu (context menus made on demand included), drop-down list and scroll bar that belongs
    // to `root`, now or later, draws in `colours`: rows in the surface's colours, a check mark on the
    // current choice, thin scroll bars without arrows. Called again, it recolours them all.
    void follow(QWidget* root, const PopupColours& colours);

    // What `widget` was given, if anything.
    bool isStyled(const QWidget* widget);

} // namespace PopupLook

} // namespace bl
