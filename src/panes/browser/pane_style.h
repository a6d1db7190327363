#pragma once

#include <QPalette>

class QScrollArea;

namespace bl::PaneStyle {

// Light text and dark controls for the panel's black body.
QPalette palette();
// A scroll area that shows the panel through it; call after setWidget, which turns filling on.
void seeThrough(QScrollArea* area);

} // namespace bl::PaneStyle
