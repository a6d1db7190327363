#pragma once

#include "core/records/app_settings.h"

#include <QList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QToolButton;

namespace bl {

class AppEnvironment;
class FormSection;

// Start at login, the tray icon, full-screen behaviour and the panel's hover delays. It holds no
// copy of the settings: every control shows the coordinator's settings and writes one field
// through it.
class GeneralPane : public QWidget {
    Q_OBJECT

public:
    struct Stepper {
        QLabel* value = nullptr;
        QToolButton* down = nullptr;
        QToolButton* up = nullptr;
    };

    explicit GeneralPane(AppEnvironment& env, QWidget* parent = nullptr);

    QCheckBox* launchAtLogin() const { return m_launchAtLogin; }
    QCheckBox* showMenuBarIcon() const { return m_showMenuBarIcon; }
    QCheckBox* showInFullscreen() const { return m_showInFullscreen; }
    const Stepper& openAfter() const { return m_openAfter; }
    const Stepper& closeAfter() const { return m_closeAfter; }

private:
    QCheckBox* addToggle(FormSection* section, const QString& title, bool AppSettings::*field);
    Stepper addStepper(FormSection* section, const QString& title, qint64 AppSettings::*field, qint64 minimum,
        qint64 maximum, qint64 step);
    void write(const std::function<void(AppSettings&)>& change);
    void showSettings();

    AppEnvironment& m_env;
    QCheckBox* m_launchAtLogin = nullptr;
    QCheckBox* m_showMenuBarIcon = nullptr;
    QCheckBox* m_showInFullscreen = nullptr;
    Stepper m_openAfter;
    Stepper m_closeAfter;
    QList<std::function<void()>> m_shows; // each control reads its field again
};

} // namespace bl
