#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QScrollArea;

namespace bl::PaneStyle {

// Light text and dark controls for the panel's black body.
QPalette palette();
// A scroll area that shows the panel through it; call after setWidget, which turns filling on.
void seeThrough(QScrollArea* area);
// The system font at a pixel size (rounded) and a CSS weight (400 regular … 700 bold).
QFont font(double size, int weight = 400);
// White at an opacity, the panes' fills and hairlines.
QColor white(double opacity);

} // namespace bl::PaneStyle
