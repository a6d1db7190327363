#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>

#include <optional>

namespace bl {

enum class ColourScheme { light, dark };

// The desktop's preferred colour scheme. An interface so tests can name one without a desktop.
class ColourSchemeSource : public QObject {
    Q_OBJECT

public:
    ~ColourSchemeSource() override = default;

    // Nothing when the desktop states no preference or nobody answers.
    virtual std::optional<ColourScheme> preferred() = 0;

signals:
    // The desktop's preference may have changed: windows open now ask again.
    void changed();
};

// The freedesktop colour-scheme setting ("org.freedesktop.appearance" "color-scheme") of the XDG
// desktop portal on the session bus: read from the portal until it announces a change, then the
// announced value.
class PortalColourScheme final : public ColourSchemeSource {
    Q_OBJECT

public:
    explicit PortalColourScheme(QDBusConnection bus = QDBusConnection::sessionBus());

    std::optional<ColourScheme> preferred() override;

    // The portal's value: 1 prefers dark, 2 prefers light, anything else no preference.
    static std::optional<ColourScheme> fromPortalValue(uint value);

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    QDBusConnection m_bus;
    // What the portal last announced; read from it until it announces something.
    std::optional<std::optional<ColourScheme>> m_announced;
};

// A source that answers what it was given.
class FixedColourScheme final : public ColourSchemeSource {
    Q_OBJECT

public:
    explicit FixedColourScheme(std::optional<ColourScheme> scheme = std::nullopt)
        : m_scheme(scheme)
    {
    }

    void set(std::optional<ColourScheme> scheme)
    {
        if (scheme == m_scheme)
            return;
        m_scheme = scheme;
        emit changed();
    }
    std::optional<ColourScheme> preferred() override { return m_scheme; }

private:
    std::optional<ColourScheme> m_scheme;
};

// The scheme to draw in: the desktop's preference, else what the platform palette shows (dark when
// its window background is darker than its text).
ColourScheme resolveColourScheme(ColourSchemeSource& source, const QPalette& platform);

} // namespace bl
