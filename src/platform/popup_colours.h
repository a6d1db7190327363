#pragma once

#include <QColor>
#include <QPalette>

namespace bl {

// The colours of the menus, drop-down lists and scroll bars that open from one surface (the panel,
// the share window, the settings window in its scheme): those of the surface itself.
struct PopupColours {
    QColor background; // the popup's fill
    QColor text;
    QColor secondaryText; // section titles, shortcuts; readable on the background
    QColor accent;

    // The row under the pointer: the accent, darkened as far as white text on it needs to read at 5:1
    // (4.5:1 with the margin smoothed glyph edges take).
    QColor selection() const;
    QColor selectionText() const { return Qt::white; }
    // Dimmer than the secondary text, still 3:1 on the background.
    QColor disabledText() const;
    // The popup's border and separators.
    QColor hairline() const;
    // A tool button's face under the pointer, and while held or its menu is open: the text colour,
    // faint enough that the button's own text and symbol still read on it.
    QColor wash(bool down) const;
    // A scroll bar's handle, at rest and under the pointer.
    QColor scrollHandle(bool active) const;
    // For the parts Qt draws itself (a list's viewport, a label inside a popover).
    QPalette palette() const;

    // From a surface's palette: Base as the fill, Text, PlaceholderText as the secondary text and
    // Highlight as the accent.
    static PopupColours fromPalette(const QPalette& palette);

    bool operator==(const PopupColours&) const = default;
};

} // namespace bl
