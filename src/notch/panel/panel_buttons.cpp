#include "notch/panel/panel_buttons.h"

#include "platform/fonts.h"

#include <QPushButton>

namespace bl::PanelButtons {

// The property the surface's style reads.
void markDestructive(QPushButton* button) { button->setProperty("destructive", true); }

void apply(QPushButton* button)
{
    button->setFont(Fonts::system(13));
    button->setAttribute(Qt::WA_Hover);
    button->setCursor(Qt::PointingHandCursor);
}

} // namespace bl::PanelButtons
