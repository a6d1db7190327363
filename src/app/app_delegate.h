#pragma once

#include "base/clock.h"
#include "base/task.h"
#include "coordinator/settings_pane.h"
#include "core/records/alert.h"
#include "notch/model/share_request.h"
#include "settings/settings_window.h"

#include <QAction>
#include <QList>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

#include <QSystemTrayIcon>

namespace bl {

class AppEnvironment;
class AppPresence;
class Autostart;
class ColourSchemeSource;
class NotchWindowController;

// The application shell: wires the notch panel's requests and panes to the coordinator, starts the
// coordinator and opens the panel, routes the application's URLs, finishes the browser sign-in,
// keeps the settings window hidden unless it is wanted, owns the tray icon and the window menu,
// and quits cleanly. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    struct Shell {
        AppPresence* presence = nullptr; // required
        // The panel's controller, for its pane factories; none in tests without a window.
        NotchWindowController* controller = nullptr;
        Autostart* autostart = nullptr; // none: "Launch at login" is only stored
        // Whether the desktop shows tray icons; unset: asks Qt.
        std::function<bool()> trayAvailable;
        // The desktop's colour scheme, which the tray menu is drawn in; none: the desktop portal's.
        ColourSchemeSource* colourScheme = nullptr;
        // Opens the share window for a widget; unset: share requests are dropped with a log line.
        std::function<void(const ShareRequest&)> share;
        // Where the developer launch switches are looked up.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    };

    // `env` must outlive the delegate.
    AppDelegate(AppEnvironment& env, Shell shell, QObject* parent = nullptr);
    ~AppDelegate() override;

    AppEnvironment& env() const { return m_env; }

    // ----- Launch and quit

    void applicationDidFinishLaunching();
    // Writes the pending settings and inbox changes before returning, so nothing set just before
    // quitting is lost.
    void applicationWillTerminate();
    // A launch without URLs while running: with no window showing, opens the panel pinned.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationDidBecomeActive();
    // True once the launch task has run the coordinator's start-up.
    bool hasStarted() const { return m_started; }

    // ----- Opened URLs

    // Only URLs of the application's own scheme are routed, each by its host.
    void routeOpenedURLs(const QList<QUrl>& urls);

    // ----- Sign-in completion

    static QCoro::Task<void> completeSignIn(QPointer<AppDelegate> self, QUrl url);
    void restoreAfterSignIn();
    // The name of this computer given to the backend with the exchange.
    static QString deviceLabel(const QString& hostName);

    // ----- Settings window

    void presentSettings();
    void hideUnwantedSettingsWindow();
    void restartSettingsHideTask();
    bool settingsIsWanted() const { return m_settingsIsWanted; }
    // Made at the first presentation.
    SettingsWindow* settingsWindow() const { return m_settings; }

    // ----- Menu and tray

    void buildMainMenu();
    void installStatusItem();
    void showSettings();
    void statusItemClicked();
    QSystemTrayIcon* statusItem() const { return m_statusItem.get(); }
    QMenuBar* mainMenu() const { return m_mainMenu; }
    // Settings… (Ctrl+,) and Quit (Ctrl+Q). Each window the application shows carries them (the
    // settings window through its menu, the panel from launch on, the share window when it opens),
    // so their shortcuts work from whichever has the keyboard.
    QList<QAction*> windowActions() const { return { m_settingsAction, m_quitAction }; }

    // ----- Developer launch switches

    static constexpr const char* debugBrowseVariable = "NOTCH_DEBUG_BROWSE";
    static constexpr const char* debugSettingsVariable = "NOTCH_DEBUG_SETTINGS";
    static constexpr const char* debugAlertsVariable = "NOTCH_DEBUG_ALERTS";
    static constexpr const char* debugUpdateVariable = "NOTCH_DEBUG_UPDATE";
    static constexpr const char* debugBannerVariable = "NOTCH_DEBUG_BANNER";
    static constexpr const char* debugShareVariable = "NOTCH_DEBUG_SHARE";
    static constexpr const char* debugConfigVariable = "NOTCH_DEBUG_CONFIG";
    static constexpr Milliseconds switchDelay { 1000 };
    static constexpr Milliseconds windowSwitchDelay { 3000 };

    // Reads the switches once, at the end of launching; each one that applies acts after its delay
    // on the coordinator's clock, without waiting for the start-up.
    void readDeveloperSwitches();

signals:
    // The launch task finished: the coordinator has started and the panel is placed.
    void started();
    // A sign-in completion ended, well or not.
    void signInCompleted();

private:
    void wireNotch();
    void makeWindowActions();
    void addWindowActionsToPanel();
    void configureWidget(const NotchWidget& widget);
    void shareWidget(const ShareRequest& request);
    void afterSwitchDelay(Milliseconds delay, std::function<void(AppDelegate&)> action);
    static QCoro::Task<void> switchTask(
        QPointer<AppDelegate> self, Milliseconds delay, CancelToken token, std::function<void(AppDelegate&)> action);
    static QCoro::Task<void> updateRunTask(QPointer<AppDelegate> self, bool install, CancelToken token);
    void followLaunchAtLogin();
    // Registers or unregisters the login entry for the setting; unless `always`, only when it
    // changed since the last call.
    void applyLaunchAtLogin(bool always);
    // Adds or removes the tray icon when its setting changes.
    void followStatusItemSetting();
    void makeStatusItem();
    void followTrayScheme();
    SettingsWindow* findSettingsWindow() const;
    static QCoro::Task<void> launchTask(QPointer<AppDelegate> self);
    static QCoro::Task<void> adoptConnectionsTask(QPointer<AppDelegate> self);
    static QCoro::Task<void> settingsHideTask(QPointer<AppDelegate> self, CancelToken token);
    static QCoro::Task<void> refreshTask(QPointer<AppDelegate> self);
    static QCoro::Task<void> bannerTask(QPointer<AppDelegate> self, NotchAlert alert);

    AppEnvironment& m_env;
    Shell m_shell;
    // Hidden; the tray menu's parent, which gives it the scheme's look. Outlives the icon.
    std::unique_ptr<QWidget> m_trayMenuHost;
    std::unique_ptr<ColourSchemeSource> m_ownColourScheme;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    QPointer<SettingsWindow> m_settings;
    QPointer<QMenuBar> m_mainMenu;
    QAction* m_settingsAction = nullptr;
    QAction* m_quitAction = nullptr;
    bool m_settingsIsWanted = false;
    bool m_started = false;
    bool m_launchAtLogin = false;
    TaskSlot m_settingsHideTask;
    // Cancelled first thing in the destructor, so no switch acts on a shell going away.
    CancelToken m_switchesLifetime;
};

} // namespace bl
