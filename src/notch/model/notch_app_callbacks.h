#pragma once

#include "core/records/widget.h"
#include "notch/model/share_request.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace bl {

// The application's handlers and pane factories that the window controller keeps and the view
// model publishes to the panel under the same names. Until set, a handler does nothing and a
// factory builds an empty view.
struct NotchAppCallbacks {
    using Action = std::function<void()>;
    using WidgetAction = std::function<void(const NotchWidget&)>;
    using ShareAction = std::function<void(const ShareRequest&)>;
    using UrlAction = std::function<void(const QUrl&)>;
    // A fresh view for the panel to own.
    using PanelFactory = std::function<std::unique_ptr<QWidget>()>;
    using ConfiguratorFactory = std::function<std::unique_ptr<QWidget>(const NotchWidget&)>;

    Action onOpenSettings = [] {};
    WidgetAction onConfigureWidget = [](const NotchWidget&) {};
    ShareAction onShareWidget = [](const ShareRequest&) {};
    UrlAction onOpenWidget = [](const QUrl&) {};
    Action onAddWidget = [] {};
    Action onSignIn = [] {};
    Action onCancelSignIn = [] {};
    Action onOpenUpdate = [] {};
    Action onRefresh = [] {};
    ConfiguratorFactory configuratorPanel = [](const NotchWidget&) { return std::make_unique<QWidget>(); };
    PanelFactory browserPanel = [] { return std::make_unique<QWidget>(); };
    PanelFactory alertCentrePanel = [] { return std::make_unique<QWidget>(); };
};

} // namespace bl
