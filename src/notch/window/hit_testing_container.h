#pragma once

#include "notch/model/grid_geometry.h"

#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QWindow;

namespace bl {

// The notch panel's content: it takes pointer events only inside `activeHitRect` and lets them
// through to the windows below everywhere else (on X11 through the window's input shape), and it
// reports the pointer crossing the tracking areas attached to it. Where no compositor draws
// translucency, only the visible outline of the window is shown (the active rect while there is none).
class HitTestingContainerView : public QWidget {
    Q_OBJECT

public:
    explicit HitTestingContainerView(QWidget* parent = nullptr);

    // In the view's own coordinates (origin top left). The zero rect, the default, takes nothing.
    QRectF activeHitRect() const { return m_activeHitRect; }
    void setActiveHitRect(const QRectF& rect);

    // What the content really draws, in the view's coordinates; the window shows only this where no
    // compositor draws translucency. None: the active rect.
    const std::optional<QPainterPath>& visibleOutline() const { return m_visibleOutline; }
    void setVisibleOutline(std::optional<QPainterPath> outline);

    std::function<void()> onPointerEntered;
    std::function<void()> onPointerExited;

    // The view that takes a click at `point` (view coordinates): the deepest child there, or this
    // view; none outside the active rect. Transparent parts inside the rect still take the click.
    QWidget* hitTest(QPointF point);

    // A tracking area's crossings.
    void pointerEntered();
    void pointerExited();

    // Applies the active rect to the window's input shape again (the window was (re)created).
    void applyInputShape();

protected:
    bool event(QEvent* event) override;

private:
    QRectF m_activeHitRect;
    std::optional<QPainterPath> m_visibleOutline;
};

// A rect of a view whose pointer crossings reach that view's pointerEntered and pointerExited: the
// window's pointer events are watched, so the children under the pointer do not hide it.
class TrackingArea : public QObject {
    Q_OBJECT

public:
    TrackingArea(HitTestingContainerView* view, const QRectF& rect);
    ~TrackingArea() override;

    QRectF rect() const { return m_rect; }
    bool isInside() const { return m_inside; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setInside(bool inside);

    QPointer<HitTestingContainerView> m_view;
    QPointer<QWindow> m_window;
    QRectF m_rect;
    bool m_inside = false;
};

} // namespace bl
