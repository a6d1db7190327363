#pragma once

#include "base/cancel.h"
#include "base/clock.h"
#include "coordinator/account/sign_in_session.h"
#include "coordinator/activity_gate.h"
#include "coordinator/alerts/alert_centre.h"
#include "coordinator/connections/connections_catalogue.h"
#include "coordinator/custom_apps/custom_apps_coordinator.h"
#include "coordinator/notch_feed.h"
#include "coordinator/notch_port.h"
#include "coordinator/preferences/preferences.h"
#include "coordinator/refresh/tile_refresher.h"
#include "core/records/app_settings.h"
#include "core/stores/alert_inbox.h"
#include "runtime/runtime_state.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace bl {

class AlertSoundPlayer;
class APIClient;
class AuthStore;
class FileManager;
class ConnectorRegistry;
class ConnectorScheduler;
class LogFile;
class MetricsCache;
class NotchLayoutModel;
class PluginRegistry;
class PluginScheduler;
class SecretStore;
class SettingsStore;
class UpdateController;
class UrlOpener;

// The application's one coordinator: it builds and owns every service, in order, and the concern
// objects that do the work and publish the state the settings window, the panes and the share
// window observe: the sign-in, the tile refresh, the connections and catalogue, the alerts, the
// custom apps and the preferences. It reaches the notch panel only through a NotchPort. Main
// thread only.
//
// Construction builds everything and starts nothing: no task, watcher, timer or request.
class AppEnvironment : public QObject {
    Q_OBJECT

public:
    using SignInState = SignInSession::SignInState;
    using ConnectionsKnowledge = ConnectionsCatalogue::ConnectionsKnowledge;
    using TileStates = TileRefresher::TileStates;

    // Makes the notch port over the shared layout model, with the settings the panel starts from.
    using NotchFactory
        = std::function<std::unique_ptr<NotchPort>(NotchLayoutModel& layout, const AppSettings& settings)>;
    using SecretStoreFactory = std::function<std::unique_ptr<SecretStore>()>;

    // What the application hands in; the coordinator builds everything else itself.
    struct Dependencies {
        Clock* clock = nullptr; // every wait, debounce and cadence; must outlive the coordinator
        QNetworkAccessManager* session = nullptr; // the process's one; must outlive the coordinator
        // The install folder whose share/brightledger/Info.json names the hosts and the build; unset:
        // the running one's.
        QString installFolder;
        NotchFactory notch;
        ActivitySources activity; // none: the gate reports an awake machine on mains power
        SecretStoreFactory secretStore; // unset: the user's keyring; demo mode ignores it
        UrlOpener* urlOpener = nullptr; // the browser; unset: the desktop's. Must outlive the coordinator
        AlertSoundPlayer* sounds = nullptr; // unset: silence. Must outlive the coordinator
        FileManager* fileManager = nullptr; // unset: the desktop's. Must outlive the coordinator
    };

    // The keyring service of the device token and the apps' credentials.
    static constexpr QStringView keyringService = u"com.brightledger.app";

    explicit AppEnvironment(Dependencies dependencies, QObject* parent = nullptr);
    ~AppEnvironment() override;

    // ----- Services: made at construction, never replaced, not observed

    SettingsStore& settingsStore() const { return *m_settingsStore; }
    NotchLayoutModel& layoutModel() const { return *m_layoutModel; }
    NotchPort& notch() const { return *m_notch; }
    PluginRegistry& plugins() const { return *m_plugins; }
    ConnectorRegistry& connectors() const { return *m_connectors; }
    PluginScheduler& pluginSchedule() const { return *m_pluginSchedule; }
    ConnectorScheduler& connectorSchedule() const { return *m_connectorSchedule; }
    SecretStore& secrets() const { return *m_secrets; }
    AuthStore& auth() const { return *m_auth; }
    APIClient& api() const { return *m_api; }
    MetricsCache& cache() const { return *m_cache; }
    UpdateController& updates() const { return *m_updates; }
    AlertInbox& alerts() const { return *m_alerts; }
    ActivityGate& gate() const { return *m_gate; }
    LogFile& logFile() const { return *m_logFile; }
    RuntimeState& runtimeState() { return m_runtimeState; }
    Clock& clock() const { return *m_clock; }
    UrlOpener& urlOpener() const { return *m_urlOpener; }
    AlertSoundPlayer& sounds() const { return *m_sounds; }
    FileManager& fileManager() const { return *m_fileManager; }
    const QString& installFolder() const { return m_installFolder; }

    // ----- Base URLs, read from the install's Info.json at every call (BaseURLs)

    QUrl apiBaseURL() const;
    QUrl assetsBaseURL() const;
    QUrl siteBaseURL() const;

    // ----- The concerns: made at construction, never replaced

    SignInSession& signInSession() const { return *m_signInSession; }
    TileRefresher& refresher() const { return *m_refresher; }
    ConnectionsCatalogue& connections() const { return *m_connectionsCatalogue; }
    AlertCentre& alertCentre() const { return *m_alertCentre; }
    CustomAppsCoordinator& customApps() const { return *m_customApps; }
    Preferences& preferences() const { return *m_preferences; }
    // What the notch was last handed.
    NotchFeed& notchFeed() const { return *m_notchFeed; }

    // Loads the settings, starts the registries, the updater and the notch, restores the sign-in
    // from the keyring and starts what fits it. Runs again after every completed sign-in.
    QCoro::Task<void> start();

    // Cancelled first thing when the coordinator begins to go, before any service goes. Whatever
    // may outlive it (a pane's coroutine) checks it after every await: see EnvironmentRef.
    CancelToken lifetime() const { return m_lifetime; }
    // After an await: the coordinator is gone or going, so nothing of it may be touched. Its
    // services go before the object itself, so a task that outlives it (a pane's) asks this rather
    // than its QPointer alone.
    static bool gone(const QPointer<AppEnvironment>& self) { return !self || self->m_lifetime.isCancelled(); }

private:
    static QCoro::Task<void> startSignedInLoops(QPointer<AppEnvironment> self);

    // Injected.
    Clock* m_clock;
    QNetworkAccessManager* m_session;
    QString m_installFolder;
    // The injected ones, or these defaults.
    std::unique_ptr<UrlOpener> m_ownUrlOpener;
    std::unique_ptr<AlertSoundPlayer> m_ownSounds;
    UrlOpener* m_urlOpener;
    AlertSoundPlayer* m_sounds;
    std::unique_ptr<FileManager> m_ownFileManager; // when none was handed in
    FileManager* m_fileManager = nullptr;

    // Services, in the order they are built; destroyed in reverse.
    std::unique_ptr<PluginScheduler> m_pluginSchedule;
    std::unique_ptr<ConnectorScheduler> m_connectorSchedule;
    std::unique_ptr<ActivityGate> m_gate;
    std::unique_ptr<LogFile> m_logFile;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<AuthStore> m_auth;
    std::unique_ptr<APIClient> m_api;
    std::unique_ptr<MetricsCache> m_cache;
    std::unique_ptr<AlertInbox> m_alerts;
    std::unique_ptr<SettingsStore> m_settingsStore;
    std::unique_ptr<PluginRegistry> m_plugins;
    std::unique_ptr<ConnectorRegistry> m_connectors;
    std::unique_ptr<UpdateController> m_updates;
    std::unique_ptr<NotchLayoutModel> m_layoutModel;
    std::unique_ptr<NotchPort> m_notch;
    RuntimeState m_runtimeState;

    // Cancelled first thing in the destructor, so every wait on the clock ends and a coroutine
    // resumed while the services go away returns.
    CancelToken m_lifetime;
    bool m_notchObserving = false;

    // The concerns, made after the services and gone before them.
    std::unique_ptr<NotchFeed> m_notchFeed;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<SignInSession> m_signInSession;
    std::unique_ptr<ConnectionsCatalogue> m_connectionsCatalogue;
    std::unique_ptr<TileRefresher> m_refresher;
    std::unique_ptr<AlertCentre> m_alertCentre;
    std::unique_ptr<CustomAppsCoordinator> m_customApps;
};

} // namespace bl
