#pragma once

#include "core/logic/notch_geometry.h"
#include "notch/window/hit_testing_container.h"
#include "notch/window/panel_keyboard.h"

#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QWidget>

namespace bl {

// The borderless window the notch lives in: 900 × 680, its top edge on the screen's top edge,
// centred on the notch. Frameless, always on top, translucent, on every desktop; it takes the
// keyboard only for what types (see PanelKeyboard). Its content view is the hit-testing container,
// replaced at every installation.
class NotchPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize panelSize { 900, 680 };

    explicit NotchPanel(HitTestingContainerView* contentView);
    ~NotchPanel() override;

    HitTestingContainerView* contentView() const { return m_contentView; }
    PanelKeyboard& keyboard() const { return *m_keyboard; }
    // Takes ownership; the previous content view is deleted.
    void setContentView(HitTestingContainerView* view);

    // Hidden or destroyed, it first hands back the keyboard it holds.
    void setVisible(bool visible) override;

    // Moves the panel to `geometry`'s notch.
    void place(const NotchGeometry& geometry);

    // The frame the panel gets on `geometry`: centred on the notch (not on the screen), top edge on
    // the screen's top edge.
    static QRectF frameFor(const NotchGeometry& geometry);
    // The notch zone in the panel's coordinates: the notch (120 × 10 without one) widened by 8 points
    // each side, reaching 4 points below it and 2 above the panel's top edge.
    static QRectF notchZone(bool hasNotch, QSizeF notchSize);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPointer<HitTestingContainerView> m_contentView;
    PanelKeyboard* m_keyboard;
};

} // namespace bl
