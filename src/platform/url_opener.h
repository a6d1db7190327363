#pragma once

#include <QUrl>

#include <chrono>

namespace bl {

// Hands a URL to the desktop (the default browser for web pages). An interface so tests can
// record what would have been opened instead of starting a browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // True when the desktop accepted the URL; it says nothing about what the browser did with it.
    virtual bool open(const QUrl& url) = 0;
};

// The desktop's handler for the URL's scheme through xdg-open, whose exit status tells whether a
// handler took the URL (none is set, no browser is installed, no display to show one); without
// xdg-open, QDesktopServices.
class DesktopUrlOpener final : public UrlOpener {
public:
    // An xdg-open still running after `settle` has started a browser that stays in the
    // foreground: that counts as accepted.
    explicit DesktopUrlOpener(std::chrono::milliseconds settle = std::chrono::seconds(2));

    bool open(const QUrl& url) override;

private:
    std::chrono::milliseconds m_settle;
};

} // namespace bl
