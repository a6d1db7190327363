/*
 * Passes the notch port's calls on to a NotchWindowController that the port creates in its
 * constructor and owns. The port keeps no state beyond that pointer, so answers such as
 * alertsFocus() and hasSuspendedPane() come from the controller at the time of the call.
 */
#include "app/window_notch_port.h"

namespace bl {

// The controller receives the layout by address and takes over the platform object by move, while
// the settings are passed by reference.
WindowNotchPort::WindowNotchPort(
    NotchLayoutModel& layout, const AppSettings& settings, NotchWindowController::Platform platform)
    : m_controller(std::make_unique<NotchWindowController>(&layout, settings, std::move(platform)))
{
}

// The controller is destroyed together with the port. Nothing here calls teardown(), which runs
// only when the port's user asks for it.
WindowNotchPort::~WindowNotchPort() = default;

// The requests are moved into the controller, so the port has no part in them afterwards.
void WindowNotchPort::setRequests(Requests requests) { m_controller->setRequests(std::move(requests)); }
void WindowNotchPort::setInputs(const NotchPanelInputs& inputs) { m_controller->setInputs(inputs); }
void WindowNotchPort::setTileData(const NotchTileData& data) { m_controller->setTileData(data); }
void WindowNotchPort::applySettings(const AppSettings& settings) { m_controller->applySettings(settings); }
void WindowNotchPort::startObserving() { m_controller->startObserving(); }
void WindowNotchPort::teardown() { m_controller->teardown(); }

void WindowNotchPort::showBanner(const NotchAlert& alert, bool staysClosed, double seconds)
{
    m_controller->showBanner(alert, staysClosed, seconds);
}

void WindowNotchPort::showAlerts(std::optional<AlertFocus> focus) { m_controller->showAlerts(std::move(focus)); }
std::optional<AlertFocus> WindowNotchPort::alertsFocus() const { return m_controller->alertsFocus(); }
// An empty focus is passed on as it is, not treated as a call to skip.
void WindowNotchPort::setAlertsFocus(std::optional<AlertFocus> focus)
{
    m_controller->setAlertsFocus(std::move(focus));
}
void WindowNotchPort::showBrowser() { m_controller->showBrowser(); }
void WindowNotchPort::expandPinned() { m_controller->expandPinned(); }
void WindowNotchPort::unpinAndCollapse() { m_controller->unpinAndCollapse(); }
void WindowNotchPort::beginConfiguring(const QString& widgetID, bool isNew)
{
    m_controller->beginConfiguring(widgetID, isNew);
}
bool WindowNotchPort::configuringIsNew() const { return m_controller->configuringIsNew(); }
void WindowNotchPort::suspendPane() { m_controller->suspendPane(); }
void WindowNotchPort::resumePane() { m_controller->resumePane(); }
bool WindowNotchPort::hasSuspendedPane() const { return m_controller->hasSuspendedPane(); }
void WindowNotchPort::discardSuspendedPane() { m_controller->discardSuspendedPane(); }

} // namespace bl
