/*
 * Supplies the colours, fonts and see-through scroll areas that the browser's widgets share, as
 * free functions without state of their own.
 */
#include "panes/browser/pane_style.h"

#include "tiles/theme.h"

#include <QScrollArea>

#include <cmath>

namespace bl::PaneStyle {

QPalette palette()
{
    QPalette p;
    // Both groups get the same colours, so the pane looks the same when its window loses focus.
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        p.setColor(group, QPalette::Window, QColor(30, 30, 32));
        p.setColor(group, QPalette::WindowText, NotchTheme::textPrimary());
        p.setColor(group, QPalette::Base, QColor(38, 38, 40));
        p.setColor(group, QPalette::AlternateBase, QColor(44, 44, 46));
        p.setColor(group, QPalette::Text, NotchTheme::textPrimary());
        p.setColor(group, QPalette::Button, QColor(58, 58, 60));
        p.setColor(group, QPalette::ButtonText, NotchTheme::textPrimary());
        p.setColor(group, QPalette::Highlight, NotchTheme::accent());
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::PlaceholderText, NotchTheme::textTertiary());
        p.setColor(group, QPalette::Light, QColor(80, 80, 84));
        p.setColor(group, QPalette::Mid, QColor(50, 50, 52));
        p.setColor(group, QPalette::Dark, QColor(20, 20, 22));
    }
    // The loop leaves the Disabled group alone; roles not set here keep what the default palette
    // gives them.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, NotchTheme::textTertiary());
    p.setColor(QPalette::Disabled, QPalette::WindowText, NotchTheme::textTertiary());
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(44, 44, 46));
    return p;
}

void seeThrough(QScrollArea* area)
{
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    // Without a content widget there is nothing more to clear, so an empty area is accepted.
    if (QWidget* content = area->widget())
        content->setAutoFillBackground(false);
}

QFont font(double size, int weight)
{
    QFont sized;
    // Rounds halves up, so 11.5 becomes 12 and 10.5 becomes 11; a plain cast would cut them to 11
    // and 10.
    sized.setPixelSize(int(std::lround(size)));
    sized.setWeight(QFont::Weight(weight));
    return sized;
}

QColor white(double opacity)
{
    QColor colour(Qt::white);
    // Expects 0…1; 0.12 gives an alpha of about 31 out of 255.
    colour.setAlphaF(float(opacity));
    return colour;
}

} // namespace bl::PaneStyle
