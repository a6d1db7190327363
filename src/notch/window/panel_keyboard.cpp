#include "notch/window/panel_keyboard.h"

#include "platform/gui/x11_keyboard.h"
#include "platform/gui/x11_window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

namespace bl {

PanelKeyboard::PanelKeyboard(QWidget* panel)
    : QObject(panel)
    , m_panel(panel)
{
    // A press reaches the widget under the pointer, not the window: the application's filter sees
    // every one and keeps those on the panel's widgets.
    QCoreApplication::instance()->installEventFilter(this);
}

PanelKeyboard::~PanelKeyboard()
{
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool PanelKeyboard::typesText(const QWidget* widget)
{
    return widget && widget->isEnabled() && widget->testAttribute(Qt::WA_InputMethodEnabled)
        && (widget->focusPolicy() & Qt::ClickFocus);
}

bool PanelKeyboard::holdsKeyboard() const
{
    QWindow* window = m_panel ? m_panel->windowHandle() : nullptr;
    if (!window)
        return false;
    if (isX11())
        return holdsX11Keyboard(window);
    return QGuiApplication::focusWindow() == window;
}

void PanelKeyboard::take()
{
    QWindow* window = m_panel ? m_panel->windowHandle() : nullptr;
    if (!window || holdsKeyboard() || !m_panel->isVisible() || (m_unfolded && !m_unfolded()))
        return;
    if (!isX11()) {
        // Without X there is no one to give it back to: the panel becomes a window like any other.
        window->setFlag(Qt::WindowDoesNotAcceptFocus, false);
        m_panel->activateWindow();
        return;
    }
    const std::optional<X11KeyboardHolder> holder = x11KeyboardHolder();
    if (holder && holder->focus != quint32(window->winId()))
        m_holder = std::make_unique<X11KeyboardHolder>(*holder);
    takeX11Keyboard(window);
}

void PanelKeyboard::giveBack()
{
    const std::unique_ptr<X11KeyboardHolder> holder = std::move(m_holder);
    QWindow* window = m_panel ? m_panel->windowHandle() : nullptr;
    if (!window)
        return;
    if (!isX11()) {
        window->setFlag(Qt::WindowDoesNotAcceptFocus, true);
        return;
    }
    // The user may have gone to another window meanwhile: that one keeps it.
    if (holder && holdsX11Keyboard(window))
        giveX11KeyboardTo(*holder);
}

bool PanelKeyboard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && m_panel && widget->window() == m_panel && typesText(widget))
        take();
    return false;
}

} // namespace bl
