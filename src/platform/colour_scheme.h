#pragma once

#include <QDBusConnection>
#include <QPalette>

#include <optional>

namespace bl {

enum class ColourScheme { light, dark };

// The desktop's preferred colour scheme. An interface so tests can name one without a desktop.
class ColourSchemeSource {
public:
    virtual ~ColourSchemeSource() = default;

    // Nothing when the desktop states no preference or nobody answers.
    virtual std::optional<ColourScheme> preferred() = 0;
};

// The freedesktop colour-scheme setting ("org.freedesktop.appearance" "color-scheme") read through
// the XDG desktop portal on the session bus; read anew on every call, so a change on the desktop
// shows the next time a window asks.
class PortalColourScheme final : public ColourSchemeSource {
public:
    explicit PortalColourScheme(QDBusConnection bus = QDBusConnection::sessionBus());

    std::optional<ColourScheme> preferred() override;

    // The portal's value: 1 prefers dark, 2 prefers light, anything else no preference.
    static std::optional<ColourScheme> fromPortalValue(uint value);

private:
    QDBusConnection m_bus;
};

// A source that answers what it was given.
class FixedColourScheme final : public ColourSchemeSource {
public:
    explicit FixedColourScheme(std::optional<ColourScheme> scheme = std::nullopt)
        : m_scheme(scheme)
    {
    }

    void set(std::optional<ColourScheme> scheme) { m_scheme = scheme; }
    std::optional<ColourScheme> preferred() override { return m_scheme; }

private:
    std::optional<ColourScheme> m_scheme;
};

// The scheme to draw in: the desktop's preference, else what the platform palette shows (dark when
// its window background is darker than its text).
ColourScheme resolveColourScheme(ColourSchemeSource& source, const QPalette& platform);

} // namespace bl
