#pragma once

#include "core/records/alert.h"
#include "core/records/app_settings.h"
#include "notch/model/notch_inputs.h"
#include "notch/model/notch_requests.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace bl {

// What the coordinator asks of the notch panel. The application implements it over the window
// controller; the coordinator never sees the panel's widgets. Records are pushed whole: the
// coordinator keeps its own copy of what it last pushed.
class NotchPort {
public:
    // What the panel asks for; an unset callback drops the request.
    using Requests = NotchRequests;

    virtual ~NotchPort() = default;

    // Replaces every callback at once; the application wires them when launching has finished.
    virtual void setRequests(Requests requests) = 0;

    virtual void setInputs(const NotchPanelInputs& inputs) = 0;
    virtual void setTileData(const NotchTileData& data) = 0;

    virtual void applySettings(const AppSettings& settings) = 0;
    // Installs the panel on the chosen screen, shows it and follows screen changes and wake-ups.
    virtual void startObserving() = 0;
    virtual void teardown() = 0;

    // Drops the alert out of the notch for `seconds`; nothing while expanded or for 0 s or less.
    virtual void showBanner(const NotchAlert& alert, bool staysClosed, double seconds) = 0;
    virtual void showAlerts(std::optional<AlertFocus> focus) = 0;
    virtual std::optional<AlertFocus> alertsFocus() const = 0;
    virtual void setAlertsFocus(std::optional<AlertFocus> focus) = 0;

    virtual void showBrowser() = 0;
    virtual void expandPinned() = 0;
    // Releases the pin and folds the panel, as when another window takes the user's attention.
    virtual void unpinAndCollapse() = 0;
    // Shows that widget of the layout in the configure pane, pinned while the pane is open.
    virtual void beginConfiguring(const QString& widgetID, bool isNew) = 0;
    virtual bool configuringIsNew() const = 0;
    // Parks the open pane (and collapses) while another window has the user's attention.
    virtual void suspendPane() = 0;
    virtual void resumePane() = 0;
    virtual bool hasSuspendedPane() const = 0;
    virtual void discardSuspendedPane() = 0;
};

} // namespace bl
