#pragma once

#include "coordinator/notch_port.h"

namespace bl {

// A panel for benchmarks: shows nothing and only counts the records it is given.
class CountingNotch final : public NotchPort {
public:
    int pushes = 0;
    void setRequests(Requests) override { }
    void setInputs(const NotchPanelInputs&) override { ++pushes; }
    void setTileData(const NotchTileData&) override { ++pushes; }
    void applySettings(const AppSettings&) override { }
    void startObserving() override { }
    void teardown() override { }
    void showBanner(const NotchAlert&, bool, double) override { }
    void showAlerts(std::optional<AlertFocus>) override { }
    std::optional<AlertFocus> alertsFocus() const override { return std::nullopt; }
    void setAlertsFocus(std::optional<AlertFocus>) override { }
    void showBrowser() override { }
    void expandPinned() override { }
    void unpinAndCollapse() override { }
    void beginConfiguring(const QString&, bool) override { }
    bool configuringIsNew() const override { return false; }
    void suspendPane() override { }
    void resumePane() override { }
    bool hasSuspendedPane() const override { return false; }
    void discardSuspendedPane() override { }
};

} // namespace bl
