#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusVariant;

namespace bl {

// Whether animations take their calm form: the settings override when set, else what the desktop
// reports, else off.
class ReduceMotion : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)

public:
    explicit ReduceMotion(QObject* parent = nullptr);

    bool enabled() const;

    std::optional<bool> settingOverride() const { return m_override; }
    void setSettingOverride(std::optional<bool> value);

    std::optional<bool> desktopValue() const { return m_desktop; }
    void setDesktopValue(std::optional<bool> value);

    // Reads the desktop's animation setting through the settings portal on `bus`, without blocking,
    // and follows its changes. Without a portal the desktop value stays unknown.
    void followDesktop(const QDBusConnection& bus);

signals:
    void enabledChanged(bool enabled);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void update(std::optional<bool> override, std::optional<bool> desktop);

    std::optional<bool> m_override;
    std::optional<bool> m_desktop;
};

} // namespace bl
