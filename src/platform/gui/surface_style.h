#pragma once

#include "platform/surface_colours.h"

#include <QProxyStyle>

#include <memory>
#include <optional>

class QStyleOptionButton;
class QStyleOptionMenuItem;
class QStyleOptionSlider;
class QStyleOptionSpinBox;
class QStyleOptionToolButton;

namespace bl {

// Draws a surface's controls in its colours: menus and drop-down rows as a flat panel with a
// hairline, rows that fill with the selection colour under the pointer, a check mark on the checked
// row, section titles in the secondary colour; thin rounded scroll bars without arrow buttons; tool
// buttons without a bevel or a menu arrow; drop-downs, steppers and text fields as one flat rounded
// face with chevrons (surface_field_style.cpp); push buttons, check boxes, tooltips and the icon of a
// message box (surface_button_style.cpp). Everything else passes to Fusion. One serves a whole
// surface; the colours are shared, so a surface that changes scheme recolours all it draws.
class SurfaceStyle final : public QProxyStyle {
public:
    explicit SurfaceStyle(std::shared_ptr<const SurfaceColours> colours);

    void drawPrimitive(
        PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override;
    void drawControl(
        ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
        const QWidget* widget) const override;
    int styleHint(
        StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returned) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    QSize sizeFromContents(
        ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override;

    // A menu's or a list's panel: the fill and its hairline border.
    void drawPanel(QPainter* painter, const QRect& rect) const;

    // A scroll bar's breadth: the handle and the air around it.
    static constexpr int scrollBarExtent = 10;

private:
    void drawMenuItem(const QStyleOptionMenuItem& item, QPainter* painter) const;
    void drawScrollBar(const QStyleOptionSlider& bar, QPainter* painter) const;
    void drawToolButton(const QStyleOptionToolButton& button, QPainter* painter, const QWidget* widget) const;

    // Drop-downs, steppers and text fields: whether the element is theirs and was drawn.
    bool drawFieldPrimitive(
        PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    // A push button's face, its edge and its title's colour.
    struct ButtonLook {
        QColor face;
        QColor rim;
        QColor ink;
        double radius = 6;
        bool prominent = false;
    };
    ButtonLook buttonLook(const QStyleOptionButton& button, const QWidget* widget) const;
    // Push buttons, check boxes and tooltips: whether the element is theirs and was drawn.
    bool drawButtonPrimitive(
        PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    bool drawButtonControl(
        ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    static std::optional<QSize> buttonSize(ContentsType type, const QStyleOption* option, const QSize& contents);
    static std::optional<int> buttonMetric(PixelMetric metric);
    // A field's face: a drop-down's (`button`), a text field's or a stepper's.
    void drawField(QPainter* painter, const QStyleOption& option, bool button) const;
    double fieldRadius() const;
    void drawComboBox(const QStyleOptionComplex& combo, QPainter* painter, const QWidget* widget) const;
    void drawSpinBox(const QStyleOptionSpinBox& spin, QPainter* painter, const QWidget* widget) const;
    static std::optional<QRect> fieldSubControlRect(ComplexControl control, const QRect& rect, SubControl sub);
    static QSize fieldSize(ContentsType type, const QSize& contents);
    // A text field's size with the room of its inset text.
    static QSize textFieldSize(const QStyleOption* option, const QWidget* widget, const QSize& size);

    static constexpr double toolButtonRadius = 6;

    std::shared_ptr<const SurfaceColours> m_colours;
};

} // namespace bl
