#pragma once

#include "core/records/alert.h"
#include "core/records/widget.h"
#include "notch/model/share_request.h"

#include <QUrl>

#include <functional>
#include <utility>

namespace bl {

// What the panel asks of the application. The application sets them through the coordinator's
// notch port; the window controller hands them to the panel's view model. An unset callback drops
// the request.
struct NotchRequests {
    std::function<void()> refresh;
    std::function<void()> openSettings;
    std::function<void()> openUpdate;
    std::function<void(const NotchWidget&)> configureWidget;
    std::function<void(const ShareRequest&)> shareWidget;
    std::function<void(const QUrl&)> openWidget;
    // The tile of the widget with this id shows figures of data the widget no longer asks for
    // (Cancel put back a widget whose account or query the configurator had changed).
    std::function<void(const QString&)> refreshWidget;
    std::function<void()> addWidget;
    std::function<void()> signIn;
    std::function<void()> cancelSignIn;
    std::function<void(const NotchAlert&)> bannerTapped;
};

// Makes one request. Calls a copy: the callback may replace the requests while it runs.
template <class... Params, class... Args> void ask(const std::function<void(Params...)>& request, Args&&... args)
{
    const std::function<void(Params...)> copy = request;
    if (copy)
        copy(std::forward<Args>(args)...);
}

} // namespace bl
