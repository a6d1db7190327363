#include "notch/window/hit_testing_container.h"

#include "platform/gui/x11_window.h"

#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QWindow>

namespace bl {

HitTestingContainerView::HitTestingContainerView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void HitTestingContainerView::setActiveHitRect(const QRectF& rect)
{
    if (rect.x() == m_activeHitRect.x() && rect.y() == m_activeHitRect.y() && rect.width() == m_activeHitRect.width()
        && rect.height() == m_activeHitRect.height())
        return;
    m_activeHitRect = rect;
    applyInputShape();
}

void HitTestingContainerView::setVisibleOutline(std::optional<QPainterPath> outline)
{
    if (outline == m_visibleOutline)
        return;
    m_visibleOutline = std::move(outline);
    applyInputShape();
}

void HitTestingContainerView::applyInputShape()
{
    QWidget* top = window();
    if (!top->windowHandle())
        return;
    // The shapes are set on the top-level window, in its coordinates.
    const QPoint offset = mapTo(top, QPoint(0, 0));
    if (!setX11InputShape(top->windowHandle(), m_activeHitRect.translated(offset)))
        return;
    // Without a compositor the transparent rest of the window would show black over the windows
    // below: there only what the content draws is shown at all. The click area can be larger (the
    // whole panel while expanded), so it is no measure of that.
    if (hasCompositingManager(top->windowHandle()))
        setX11VisibleShape(top->windowHandle(), std::nullopt);
    else if (m_visibleOutline)
        setX11VisibleShape(top->windowHandle(), m_visibleOutline->translated(offset));
    else
        setX11VisibleShape(top->windowHandle(), std::optional(m_activeHitRect.translated(offset)));
}

QWidget* HitTestingContainerView::hitTest(QPointF point)
{
    if (!rectContainsPoint(m_activeHitRect, point))
        return nullptr;
    QWidget* child = childAt(point.toPoint());
    return child ? child : this;
}

void HitTestingContainerView::pointerEntered()
{
    if (onPointerEntered)
        onPointerEntered();
}

void HitTestingContainerView::pointerExited()
{
    if (onPointerExited)
        onPointerExited();
}

bool HitTestingContainerView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WinIdChange:
    case QEvent::ParentChange:
        applyInputShape();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

TrackingArea::TrackingArea(HitTestingContainerView* view, const QRectF& rect)
    : QObject(view)
    , m_view(view)
    , m_rect(rect)
{
    // The top-level window sees every pointer event of the panel, whichever child is under it.
    QWidget* top = view->window();
    top->winId();
    m_window = top->windowHandle();
    if (m_window)
        m_window->installEventFilter(this);
}

TrackingArea::~TrackingArea()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void TrackingArea::setInside(bool inside)
{
    if (inside == m_inside || !m_view)
        return;
    m_inside = inside;
    if (inside)
        m_view->pointerEntered();
    else
        m_view->pointerExited();
}

bool TrackingArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || !m_view)
        return false;
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        const auto* pointer = static_cast<QSinglePointEvent*>(event);
        const QPointF inView = m_view->mapFrom(m_view->window(), pointer->position());
        setInside(rectContainsPoint(m_rect, inView));
        break;
    }
    case QEvent::Leave:
        setInside(false);
        break;
    default:
        break;
    }
    return false;
}

} // namespace bl
