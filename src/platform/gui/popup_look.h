#pragma once

#include "platform/popup_colours.h"

#include <functional>

class QStyle;
class QWidget;

namespace bl {

// Menus, drop-down lists, scroll bars, tool buttons and fields are windows or children that Qt draws
// in the application's colours and style, not in those of the surface they open from. These give
// them the surface's.
//
// A surface has one look: one style that all of them draw with, and one watch on the application's
// events that finds them however late they are made or join the surface. Both go with the surface.
namespace PopupLook {

    // Every menu (context menus made on demand included), drop-down list, scroll bar, tool button,
    // drop-down, stepper and text field that belongs to `root`, now or later, draws in `colours`: rows
    // in the surface's colours, a check mark on the current choice, thin scroll bars without arrows,
    // tool buttons without a bevel or a menu arrow, fields as one flat face with chevrons. Called
    // again, it recolours them all.
    void follow(QWidget* root, const PopupColours& colours);

    // `styler` sees every widget below `root` (the root's dialogs included) as it is polished, joins the
    // root or is shown, and now every one already there: a surface's own looks ride on the same watch.
    // It is called more than once for a widget, and keeps its own mark of what it has done.
    void alsoStyle(QWidget* root, std::function<void(QWidget*)> styler);

    // What `widget` was given, if anything.
    bool isStyled(const QWidget* widget);

    // The one style the root's popups, scroll bars, tool buttons and fields draw with; null before follow.
    QStyle* styleOf(const QWidget* root);

} // namespace PopupLook

} // namespace bl
