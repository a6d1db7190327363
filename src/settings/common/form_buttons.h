#pragma once

#include <QString>

class QPalette;
class QPushButton;
class QWidget;

namespace bl::FormStyle {

// The one look of the settings window's push buttons: a rounded face in the surface's button colour
// with a hairline; the accent face for a default button (the bordered-prominent style); accent text
// without a face for a flat one (the link style); red text for one marked destructive; all in the
// colours of `palette`, the one the button has when it is first shown, so a dialog's buttons match
// the dialog.
QString pushButtonSheet(const QPalette& palette);
// Marks `button` as one that removes or ends something.
void markDestructive(QPushButton* button);

// Gives every push button of one window the window's look as it is first shown: the panes' and their
// rows', however late they are built, and those of the dialogs they open. The sheet sits on each
// button, not on the window, whose palette changes with the scheme: a style sheet above widgets
// pins their palettes at the time it is set (and its palette() colours are the application's, not
// the widget's). It rides on the window's popup look, and goes with the window.
void followButtons(QWidget* window);

} // namespace bl::FormStyle
