#pragma once

#include <QProxyStyle>

namespace bl {

// Drop-downs, text fields and steppers drawn in the panel's dark theme: a faint white fill with a
// hairline, the panel's text colours and a chevron, whatever the desktop's own style is.
class PanelFormStyle final : public QProxyStyle {
    Q_OBJECT

public:
    PanelFormStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget) const override;
    void drawPrimitive(
        PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
        const QWidget* widget) const override;
    QSize sizeFromContents(
        ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const override;

    // Gives `control` a style of its own (owned by it) and the panel's palette.
    static void apply(QWidget* control);
    // The same for every drop-down, text field and stepper inside `root`.
    static void applyWithin(QWidget* root);
};

} // namespace bl
