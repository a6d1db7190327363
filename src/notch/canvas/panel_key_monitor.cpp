#include "notch/canvas/panel_key_monitor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

namespace bl {

PanelKeyMonitor::PanelKeyMonitor(QWidget* member, QList<int> keys, Handler handler, QObject* parent)
    : QObject(parent)
    , m_member(member)
    , m_keys(std::move(keys))
    , m_handler(std::move(handler))
{
    // Key events reach a window's widgets by more than one path (through the window, or straight to
    // the focus widget), so the application's filter sees them all and the receiver decides.
    QCoreApplication::instance()->installEventFilter(this);
    if (m_member)
        QCoreApplication::postEvent(m_member->window(), new QEvent(keysWantedEvent()));
}

QEvent::Type PanelKeyMonitor::keysWantedEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

PanelKeyMonitor::~PanelKeyMonitor() { stop(); }

void PanelKeyMonitor::stop()
{
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    m_keys.clear();
}

QList<int> PanelKeyMonitor::deleteKeys() { return { Qt::Key_Backspace, Qt::Key_Delete }; }

bool PanelKeyMonitor::isAddressedToPanel(QObject* receiver) const
{
    if (!m_member)
        return false;
    const QWidget* panel = m_member->window();
    if (auto* widget = qobject_cast<QWidget*>(receiver))
        return widget->window() == panel;
    if (auto* window = qobject_cast<QWindow*>(receiver))
        return window == panel->windowHandle();
    return false;
}

bool PanelKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!m_keys.contains(key->key()) || !isAddressedToPanel(watched))
        return false;
    // A copy: the handler may end this monitor.
    const Handler handler = m_handler;
    const int pressed = key->key();
    handler(pressed);
    return true;
}

} // namespace bl
