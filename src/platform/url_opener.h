#pragma once

#include <QUrl>

namespace bl {

// Hands a URL to the desktop (the default browser for web pages). An interface so tests can
// record what would have been opened instead of starting a browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // True when the desktop accepted the URL; it says nothing about what the browser did with it.
    virtual bool open(const QUrl& url) = 0;
};

// The desktop's handler for the URL's scheme, through QDesktopServices (xdg-open on Linux).
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};

} // namespace bl
