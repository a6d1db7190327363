#pragma once

#include <QColor>
#include <QPalette>

namespace bl {

// The colours of one surface (the panel, the share window, the settings window in its scheme), which
// its menus, drop-down lists, scroll bars and fields are drawn in.
struct SurfaceColours {
    QColor background; // the fill of its menus and lists
    QColor text;
    QColor secondaryText; // section titles, shortcuts; readable on the background
    QColor accent;
    // Where the surface's controls are opaque (the settings window), the face of its bordered
    // buttons, which its drop-downs wear too; its text fields and steppers then take the fill of the
    // card they sit on. Left unset, each is a faint wash of the text colour over what lies behind
    // it, as on the panel's translucent body.
    QColor buttonFace = {};

    // The row under the pointer: the accent, darkened as far as white text on it needs to read at 5:1
    // (4.5:1 with the margin smoothed glyph edges take).
    QColor selection() const;
    QColor selectionText() const { return Qt::white; }
    // Dimmer than the secondary text, still 3:1 on the background.
    QColor disabledText() const;
    // The border and separators of its menus and lists.
    QColor hairline() const;
    // A tool button's face under the pointer, and while held or its menu is open: the text colour,
    // faint enough that the button's own text and symbol still read on it.
    QColor wash(bool down) const;
    // A field's fill: a drop-down's (`button`) or a text field's and stepper's, at rest, under the
    // pointer, switched off.
    QColor field(bool button, bool enabled, bool hovered) const;
    // Its edge, and the divider beside a stepper's arrows.
    QColor fieldBorder() const;
    // Its chevrons: readable on the fill, dimmer when the field is off.
    QColor fieldMark(bool enabled) const;
    // A check box's edge: the text colour, faint, yet 3:1 on the background as the edge of a control
    // must be.
    QColor checkEdge() const;
    // A scroll bar's handle, at rest and under the pointer.
    QColor scrollHandle(bool active) const;
    // For the parts Qt draws itself (a list's viewport, a label inside a popover, a tooltip).
    QPalette palette() const;

    // From a surface's palette: Base as the fill, Text, PlaceholderText as the secondary text,
    // Highlight as the accent and Button as the buttons' face.
    static SurfaceColours fromPalette(const QPalette& palette);

    bool operator==(const SurfaceColours&) const = default;
};

} // namespace bl
