#include "settings/common/form_buttons.h"

#include <QPushButton>

namespace bl::FormStyle {

// The property the surface's style reads.
void markDestructive(QPushButton* button) { button->setProperty("destructive", true); }

} // namespace bl::FormStyle
