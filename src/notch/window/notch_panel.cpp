#include "notch/window/notch_panel.h"

#include "notch/canvas/panel_key_monitor.h"
#include "platform/gui/x11_window.h"

namespace bl {

NotchPanel::NotchPanel(HitTestingContainerView* contentView)
    : QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
            | Qt::NoDropShadowWindowHint)
    , m_keyboard(new PanelKeyboard(this))
{
    // Showing, unfolding and clicking leave the keyboard where it is: the window manager never
    // gives it to a window that declines focus. The panel takes it itself for its text fields and
    // the grid's keys, and hands it back when it folds.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Never the active window, so the toolkit would show none of its widgets' tooltips.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(panelSize);
    setContentView(contentView);
}

NotchPanel::~NotchPanel()
{
    // While the window is still mapped: once it is gone the server hands the keyboard to no one.
    m_keyboard->giveBack();
}

void NotchPanel::setVisible(bool visible)
{
    if (!visible)
        m_keyboard->giveBack();
    QWidget::setVisible(visible);
}

void NotchPanel::setContentView(HitTestingContainerView* view)
{
    if (view == m_contentView)
        return;
    delete m_contentView.data();
    m_contentView = view;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
        view->applyInputShape();
    }
}

void NotchPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_contentView)
        m_contentView->setGeometry(rect());
}

bool NotchPanel::event(QEvent* event)
{
    if (event->type() == PanelKeyMonitor::keysWantedEvent()) {
        m_keyboard->take();
        return true;
    }
    return QWidget::event(event);
}

void NotchPanel::showEvent(QShowEvent* event)
{
    // Comes before the window is mapped, when the window manager still takes the properties as
    // they are; a window manager forgets them when the window is hidden.
    setX11OnAllDesktops(windowHandle());
    QWidget::showEvent(event);
}

QRectF NotchPanel::frameFor(const NotchGeometry& geometry)
{
    return QRectF(geometry.notchRect.center().x() - panelSize.width() / 2.0, geometry.screenFrame.top(),
        panelSize.width(), panelSize.height());
}

void NotchPanel::place(const NotchGeometry& geometry)
{
    const QRectF frame = frameFor(geometry);
    setGeometry(QRect(qRound(frame.x()), qRound(frame.y()), panelSize.width(), panelSize.height()));
}

QRectF NotchPanel::notchZone(bool hasNotch, QSizeF notchSize)
{
    const double w = hasNotch ? notchSize.width() : 120;
    const double h = hasNotch ? notchSize.height() : 10;
    // Measured from the panel's bottom-left corner, as the zone is defined.
    const QRectF fromBottomLeft((panelSize.width() - w) / 2 - 8, panelSize.height() - h - 4, w + 16, h + 6);
    return flippedFromBottomLeft(fromBottomLeft, panelSize.height());
}

} // namespace bl
