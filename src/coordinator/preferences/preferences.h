#pragma once

#include "coordinator/settings_pane.h"
#include "core/records/app_settings.h"

#include <QObject>

#include <functional>

namespace bl {

class AppEnvironment;

// The user's settings as stored, the one way to change them, and which pane the settings window
// shows. The state is read-only outside: a pane hands a change to updateSettings, and the
// application or a pane says which pane the user asked for. Main thread only.
class Preferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(bl::AppSettings settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(bl::SettingsPane settingsPane READ settingsPane NOTIFY settingsPaneChanged)

public:
    explicit Preferences(AppEnvironment& env, QObject* parent = nullptr);

    const AppSettings& settings() const { return m_settings; }
    SettingsPane settingsPane() const { return m_settingsPane; }
    // Opens the settings window; the application attaches it. Every attach notifies.
    const std::function<void()>& onOpenSettings() const { return m_onOpenSettings; }

    // Changes the settings in place; runs inside the settings store and touches nothing else.
    using SettingsChange = std::function<void(AppSettings&)>;
    // Applies the change in the store (saved 0.5 s after the last change), then hands the whole
    // settings to the registries, the app overrides, the notch and the updater, also when the
    // change altered nothing.
    void updateSettings(const SettingsChange& change);
    // updateSettings on a later turn of the event loop, for callers that do not wait for it.
    void updateSettingsTask(SettingsChange change);

    // The user picked a pane (in the window's list, a link or an opened URL); the window shows it.
    void showPane(SettingsPane pane);
    // Selects the pane, then asks the application to show the settings window.
    void openSettings(SettingsPane pane);
    // How the application shows its settings window.
    void attachSettingsWindow(std::function<void()> open);

signals:
    void settingsChanged();
    void settingsPaneChanged();
    void onOpenSettingsChanged();

private:
    friend class AppEnvironment; // start copies the stored settings in
    friend struct CoordinatorTestAccess;

    void setSettings(AppSettings settings);
    void setSettingsPane(SettingsPane pane);

    AppEnvironment& m_env;
    AppSettings m_settings;
    SettingsPane m_settingsPane;
    std::function<void()> m_onOpenSettings = [] {};
};

} // namespace bl
