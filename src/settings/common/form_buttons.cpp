#include "settings/common/form_buttons.h"

#include "platform/gui/surface_look.h"

#include <QColor>
#include <QPalette>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace bl {

namespace FormStyle {

    QString pushButtonSheet(const QPalette& palette)
    {
        const auto css = [](const QColor& colour) { return colour.name(QColor::HexArgb); };
        const auto colour = [&palette](QPalette::ColorRole role, QPalette::ColorGroup group = QPalette::Active) {
            return palette.color(group, role);
        };
        const bool dark = colour(QPalette::Window).lightness() < 128;
        // A lighter rim reads as a raised face on dark cards; on light ones a grey hairline does.
        const QColor rim = colour(dark ? QPalette::Light : QPalette::Mid);
        const QColor pressed = colour(dark ? QPalette::Mid : QPalette::Midlight);
        const QColor muted = colour(QPalette::ButtonText, QPalette::Disabled);
        // 4.5:1 against the button's face in either scheme.
        const QColor red = dark ? QColor(255, 140, 130) : QColor(200, 0, 20);
        return u"QPushButton { min-height: 20px; padding: 3px 12px; border-radius: 6px; color: %1;"
               " border: 1px solid %2; background: %3; }"
               "QPushButton:hover { background: %4; }"
               "QPushButton:pressed { background: %5; }"
               "QPushButton:disabled { color: %6; }"
               "QPushButton:focus { border-color: %7; }"
               "QPushButton:default { color: %8; background: %7; border-color: %7; }"
               "QPushButton:default:disabled { color: %6; background: %3; border-color: %2; }"
               "QPushButton:flat, QPushButton:flat:hover, QPushButton:flat:pressed"
               " { color: %9; background: transparent; border: none; padding: 3px 2px; }"
               "QPushButton:flat:disabled { color: %6; }"
               "QPushButton[destructive=\"true\"] { color: %10; }"_s.arg(css(colour(QPalette::ButtonText)), css(rim),
                   css(colour(QPalette::Button)), css(colour(QPalette::Midlight)), css(pressed), css(muted),
                   css(colour(QPalette::Highlight)), css(colour(QPalette::HighlightedText)),
                   css(colour(QPalette::Link)), css(red));
    }

    void markDestructive(QPushButton* button) { button->setProperty("destructive", true); }

} // namespace FormStyle

namespace {

    constexpr char styledMark[] = "formButtonLook";

    void styleButton(QWidget* widget)
    {
        auto* button = qobject_cast<QPushButton*>(widget);
        if (!button || button->property(styledMark).toBool())
            return;
        button->setProperty(styledMark, true);
        button->setAttribute(Qt::WA_Hover);
        // In the colours of the window it shows in: the settings window's, or a dialog's own. Not the
        // button's palette, which a style sheet of its own pins to the one it had when first polished.
        QString sheet = FormStyle::pushButtonSheet(button->window()->palette());
        // A sheet the pane gave the button (its alignment, say) comes after, so it wins where both speak.
        if (const QString own = button->styleSheet().trimmed(); !own.isEmpty())
            sheet += own.contains(u'{') ? own : u"QPushButton { "_s + own + u" }"_s;
        button->setStyleSheet(sheet);
    }

} // namespace

namespace FormStyle {

    void followButtons(QWidget* window) { SurfaceLook::alsoStyle(window, styleButton); }

} // namespace FormStyle

} // namespace bl
