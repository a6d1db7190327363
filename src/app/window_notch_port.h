/*
 * Lets code that knows only the abstract NotchPort drive the window controller. The port is the
 * controller's sole owner, and controller() lends it out to callers that need more than the
 * interface offers.
 */
#pragma once

#include "coordinator/notch_port.h"
#include "notch/window/notch_window_controller.h"

#include <memory>

namespace bl {

// The coordinator's notch over the real window controller: everything, the application's requests
// too, is handed straight to the controller.
class WindowNotchPort final : public NotchPort {
public:
    WindowNotchPort(NotchLayoutModel& layout, const AppSettings& settings, NotchWindowController::Platform platform);
    ~WindowNotchPort() override;

    // Gives mutable access even through a const port, since unique_ptr does not pass constness on.
    // The reference is valid only as long as the port lives.
    NotchWindowController& controller() const { return *m_controller; }

    void setRequests(Requests requests) override;
    void setInputs(const NotchPanelInputs& inputs) override;
    void setTileData(const NotchTileData& data) override;
    void applySettings(const AppSettings& settings) override;
    void startObserving() override;
    void teardown() override;
    void showBanner(const NotchAlert& alert, bool staysClosed, double seconds) override;
    void showAlerts(std::optional<AlertFocus> focus) override;
    std::optional<AlertFocus> alertsFocus() const override;
    void setAlertsFocus(std::optional<AlertFocus> focus) override;
    void showBrowser() override;
    void expandPinned() override;
    void unpinAndCollapse() override;
    void beginConfiguring(const QString& widgetID, bool isNew) override;
    bool configuringIsNew() const override;
    void suspendPane() override;
    void resumePane() override;
    bool hasSuspendedPane() const override;
    void discardSuspendedPane() override;

private:
    // Filled in the constructor and not replaced afterwards, which is why the forwarding methods
    // use it without a null check.
    std::unique_ptr<NotchWindowController> m_controller;
};

} // namespace bl
