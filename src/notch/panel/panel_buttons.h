#pragma once

#include <QString>

class QPushButton;

namespace bl::PanelButtons {

// The one look of the panel's push buttons, the share window's: a faint white face with a hairline,
// rounded; the accent face for a default button; accent text without a face for a flat one; red text
// for one marked destructive.
QString styleSheet();
// Marks `button` as one that removes something, drawn in red; before `apply`.
void markDestructive(QPushButton* button);
// Gives `button` the panel's look (its own style sheet, which reaches nothing outside it). Best
// called as it is made: the layouts around it size it by its polished font and padding.
void apply(QPushButton* button);

} // namespace bl::PanelButtons
