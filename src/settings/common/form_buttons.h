#pragma once

class QPushButton;

namespace bl::FormStyle {

// The settings window's push buttons are drawn by its surface look: a rounded face in the window's
// button colour with a hairline, the accent face for a default button, accent text without a face for
// a flat one. This marks `button` as one that removes or ends something, whose title is red.
void markDestructive(QPushButton* button);

} // namespace bl::FormStyle
