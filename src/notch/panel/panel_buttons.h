#pragma once

class QPushButton;

namespace bl::PanelButtons {

// The panel's push buttons (the share window's too) are drawn by the surface's look: a faint white
// face with a hairline, rounded; the accent face for a default button; accent text without a face
// for a flat one; red text for one marked destructive.
// Marks `button` as one that removes something, drawn in red.
void markDestructive(QPushButton* button);
// Gives `button` the panel's type and pointer. Best called as it is made: the layouts around it
// size it by its font.
void apply(QPushButton* button);

} // namespace bl::PanelButtons
