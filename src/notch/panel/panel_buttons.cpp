#include "notch/panel/panel_buttons.h"

#include "platform/fonts.h"
#include "tiles/theme.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

namespace bl::PanelButtons {

namespace {

    QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }

    QColor white(double opacity)
    {
        QColor colour(Qt::white);
        colour.setAlphaF(float(opacity));
        return colour;
    }

} // namespace

QString styleSheet()
{
    const QColor accent = NotchTheme::accent();
    return u"QPushButton { font-family: \"%1\"; font-size: 13px; color: %2; min-height: 22px; padding: 2px 12px;"
           " border-radius: 7px; border: 1px solid %3; background: %4; }"
           "QPushButton:hover { background: %5; }"
           "QPushButton:pressed { background: %6; }"
           "QPushButton:disabled { color: %7; background: %6; border-color: %4; }"
           "QPushButton:default { font-weight: 600; color: white; background: %8; border-color: %8; }"
           "QPushButton:default:hover { background: %9; }"
           "QPushButton:default:pressed { background: %10; }"
           "QPushButton:default:disabled { font-weight: 400; color: %7; background: %6; border-color: %4; }"
           "QPushButton:flat, QPushButton:flat:hover, QPushButton:flat:pressed"
           " { color: %8; background: transparent; border: none; padding: 2px 0px; }"
           "QPushButton:flat:pressed { color: %10; }"
           "QPushButton[destructive=\"true\"] { color: %11; }"_s.arg(QString::fromUtf16(Fonts::systemFamily),
               css(NotchTheme::textPrimary()), css(white(0.14)), css(white(0.10)), css(white(0.16)), css(white(0.06)),
               css(NotchTheme::textTertiary()), css(accent), css(accent.lighter(112)), css(accent.darker(112)),
               css(QColor(255, 69, 58)));
}

void markDestructive(QPushButton* button) { button->setProperty("destructive", true); }

void apply(QPushButton* button)
{
    const QString sheet = styleSheet();
    if (button->styleSheet() == sheet)
        return;
    button->setStyleSheet(sheet);
    button->setAttribute(Qt::WA_Hover);
    button->setCursor(Qt::PointingHandCursor);
    // Its font and padding from now on: the layouts around it are sized by them.
    button->ensurePolished();
}

} // namespace bl::PanelButtons
