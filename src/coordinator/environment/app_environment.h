#pragma once

#include "backend/api_records.h"
#include "backend/connector_catalogue.h"
#include "backend/local_catalogue.h"
#include "base/cancel.h"
#include "base/clock.h"
#include "base/task.h"
#include "coordinator/activity_gate.h"
#include "coordinator/refresh/completion.h"
#include "coordinator/notch_port.h"
#include "coordinator/settings_pane.h"
#include "core/records/alert_settings.h"
#include "core/records/app_settings.h"
#include "core/stores/alert_inbox.h"
#include "notch/model/notch_inputs.h"
#include "runtime/runtime_state.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace bl {

class AlertFeed;
class AlertSoundPlayer;
class APIClient;
class AuthStore;
class FileManager;
struct ConnectorMetricDescriptor;
struct LoadedConnector;
struct LoadedPlugin;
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

// The application's one coordinator: it builds and owns every service, holds the state the
// settings window, the panes and the share window observe, and offers the operations they and the
// application call. It reaches the notch panel only through a NotchPort. Main thread only.
//
// Construction builds everything and starts nothing: no task, watcher, timer or request.
class AppEnvironment : public QObject {
    Q_OBJECT
    Q_PROPERTY(bl::AppSettings settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(bl::NotchTileData::TileStates states READ states WRITE setStates NOTIFY statesChanged)
    Q_PROPERTY(bl::AlertSnapshot alertSnapshot READ alertSnapshot WRITE setAlertSnapshot NOTIFY alertSnapshotChanged)
    Q_PROPERTY(std::optional<bl::AlertSettings> alertSettings READ alertSettings WRITE setAlertSettings NOTIFY
            alertSettingsChanged)
    Q_PROPERTY(bool alertsLoading READ alertsLoading WRITE setAlertsLoading NOTIFY alertsLoadingChanged)
    Q_PROPERTY(
        std::optional<QString> alertsProblem READ alertsProblem WRITE setAlertsProblem NOTIFY alertsProblemChanged)
    Q_PROPERTY(bl::AppEnvironment::AlertDefinitions alertDefinitions READ alertDefinitions WRITE setAlertDefinitions
            NOTIFY alertDefinitionsChanged)
    Q_PROPERTY(bl::AppEnvironment::ProviderByIntegration providerByIntegration READ providerByIntegration WRITE
            setProviderByIntegration NOTIFY providerByIntegrationChanged)
    Q_PROPERTY(
        qint64 catalogueRevision READ catalogueRevision WRITE setCatalogueRevision NOTIFY catalogueRevisionChanged)
    Q_PROPERTY(bl::AppEnvironment::ConnectionsByProvider connectionsByProvider READ connectionsByProvider WRITE
            setConnectionsByProvider NOTIFY connectionsByProviderChanged)
    Q_PROPERTY(bl::AppEnvironment::ConnectionsKnowledge connectionsKnowledge READ connectionsKnowledge WRITE
            setConnectionsKnowledge NOTIFY connectionsKnowledgeChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn WRITE setIsSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(std::optional<bl::AccountUser> account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(bl::AppEnvironment::SignInState signIn READ signIn WRITE setSignIn NOTIFY signInChanged)
    Q_PROPERTY(bl::SettingsPane settingsPane READ settingsPane WRITE setSettingsPane NOTIFY settingsPaneChanged)
    Q_PROPERTY(qint64 refreshGeneration READ refreshGeneration NOTIFY refreshGenerationChanged)

public:
    // ----- Types

    // How far the browser sign-in has got.
    struct SignInState {
        struct Idle {
            bool operator==(const Idle&) const = default;
        };
        struct Waiting {
            bool operator==(const Waiting&) const = default;
        };
        struct Failed {
            QString message; // shown to the user
            bool operator==(const Failed&) const = default;
        };

        std::variant<Idle, Waiting, Failed> value;

        static SignInState idle() { return { Idle {} }; }
        static SignInState waiting() { return { Waiting {} }; }
        static SignInState failed(QString message) { return { Failed { std::move(message) } }; }

        bool isWaiting() const { return std::holds_alternative<Waiting>(value); }
        bool operator==(const SignInState&) const = default;
    };

    // Whether `connectionsByProvider` can be trusted: nothing listed yet, listed, or the first
    // listing failed.
    enum class ConnectionsKnowledge { unknown, loaded, unreachable };
    Q_ENUM(ConnectionsKnowledge)

    using TileStates = NotchTileData::TileStates;
    using AlertDefinitions = QHash<QString, QList<AlertDefinition>>; // by provider id
    using ProviderByIntegration = QHash<QString, QString>; // connection id to provider id
    using ConnectionsByProvider = QHash<QString, QStringList>; // provider id to connection ids, listed order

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
    QNetworkAccessManager* session() const { return m_session; }
    const QString& installFolder() const { return m_installFolder; }

    // ----- Base URLs, read from the install's Info.json at every call (BaseURLs)

    QUrl apiBaseURL() const;
    QUrl assetsBaseURL() const;
    QUrl siteBaseURL() const;

    // ----- Shared helpers

    // The connections by provider, each group in the order given.
    static QHash<QString, QList<Integration>> groupConnectionsByProvider(const QList<Integration>& connections);

    // Selects the pane, then asks the application to show the settings window.
    void openSettings(SettingsPane pane);

    // ----- Refresh requests and the loop

    // Asks for one full refresh and returns once it ran or was dropped: requests queue behind the
    // running one, and of those waiting only the newest runs.
    QCoro::Task<void> requestRefresh(bool force);
    // The panel's refresh button: nothing while it spins; spins at least 0.7 s.
    QCoro::Task<void> refreshNow();
    // Replaces the periodic refresh loop (none in demo mode). Its cadence follows the gate.
    void startRefreshLoop();
    bool isRefreshLoopRunning() const { return m_refreshTask.isRunning(); }

    // ----- Full and single-widget refresh

    // Gives every widget of the layout a tile state: from the connections, the cache and one
    // batch for every backend widget. Only through requestRefresh, or as its own second pass.
    QCoro::Task<void> performRefresh(bool force);
    // Writes a widget's new state only while it still asks the same query and its tile still
    // shows what `expected` holds; then hands the states to the notch.
    void applyTileStates(const TileStates& newStates, const QList<NotchWidget>& widgets, const TileStates& expected);
    // Shows the tile loading at once and fetches that widget alone after a 250 ms debounce.
    void refreshWidget(const QString& id);
    QCoro::Task<void> performWidgetRefresh(QString id);

    // ----- Tile texts and failure log lines

    // The tile of a widget without a usable connection, from what is known of the connections.
    TileState unconnectedTileState(const NotchWidget& widget) const;
    static TileState metricFailureTileState(const MetricFailure& failure);
    // The tile of a backend call that failed with `error`.
    static TileState tileMessage(const std::exception_ptr& error);
    void logMetricFailure(const NotchWidget& widget, const MetricFailure& failure);
    void logBatchFailure(qsizetype requests, const std::exception_ptr& error);

    // ----- Connections

    // Lists the user's connections again; signed out it does nothing.
    QCoro::Task<void> refreshConnections();
    // Gives each provider widget without a connection its provider's only connection; true when a
    // widget changed.
    QCoro::Task<bool> adoptNewConnections();
    void beginConfiguring(const QString& widgetID, bool isNew);

    // ----- App catalogue and tile hints

    // How the installed custom apps look on their tiles, for the notch.
    void rebuildAppCatalogue();
    // The time-windowed metrics and the tile links, from the apps and the backend's catalogue.
    QCoro::Task<void> reloadCatalogue();
    // The notification types by provider and the provider of each connection, from a loaded
    // catalogue's entries.
    void absorbCatalogue(const QList<ConnectorEntry>& entries);
    // The ready custom apps with a manifest, as catalogue apps, in registry order.
    static QList<LocalCatalogue::LocalApp> localApps(const QList<LoadedConnector>& connectors);
    static MetricDescriptor localMetricDescriptor(const QString& appID, const ConnectorMetricDescriptor& metric);

    // ----- Start-up, sign-in, account and sign-out

    // Loads the settings, starts the registries, the updater and the notch, restores the sign-in
    // from the keyring and starts what fits it. Runs again after every completed sign-in.
    QCoro::Task<void> start();
    // Writes a fresh pending sign-in, waits for the browser with its own 3-minute time-out and
    // opens the sign-in page. Nothing when the page was opened, else a sentence for the user.
    std::optional<QString> startSignIn();
    // The sentence for a sign-in that could not be completed.
    static QString signInErrorMessage(const std::exception_ptr& error);
    // Asks the backend who is signed in; nothing in demo mode or signed out.
    QCoro::Task<void> loadAccount();
    // Revokes this device on the backend (failures ignored), then forgets every local trace of the
    // account and puts every tile on the sign-in prompt.
    QCoro::Task<void> signOut();

    // ----- Alert feed and pump

    // Starts the feed, the gate and the pump for the signed-in user (the sample data in demo
    // mode). A running feed and pump are replaced, never doubled.
    void startAlerts();
    // Stops the pump, the gate and the feed; the inbox stays as it is.
    void stopAlerts();
    bool isAlertPumpRunning() const { return m_alertPump.isRunning(); }
    // The gate's change handler: hands the feed the polling cadence for the new conditions.
    void applyAlertCadence(const EnergyConditions& conditions);
    // Publishes a merged page and announces its arrivals, or one summary when it collapsed.
    void presentNewAlerts(const AlertMergeOutcome& outcome, const AlertFeedPage& page);
    // The one "while you were away" banner for `count` unread alerts.
    void showAwaySummary(qint64 count);

    // ----- Alert-centre actions and notification settings

    // Polls the feed now unless it polled within the last 2 seconds; a second call meanwhile does
    // nothing.
    QCoro::Task<void> refreshAlerts();
    // Marks one connection's alerts read, or all of them; the server is told afterwards.
    QCoro::Task<void> markAllRead(std::optional<QString> integrationId);
    QCoro::Task<void> markRead(QList<QString> ids);
    // Fetches the 50 alerts before the oldest one shown.
    QCoro::Task<void> loadEarlierAlerts();
    std::optional<AlertSubscription> subscription(const QString& integrationId, const QString& typeId) const;
    // Flips an existing subscription at once and saves it; a failed save flips it back.
    QCoro::Task<void> setSubscriptionEnabled(bool enabled, QString integrationId, QString typeId);
    // The notification types the connection's provider can send, in catalogue order.
    QList<AlertDefinition> alertDefinitionsForIntegration(const QString& integrationId) const;
    QCoro::Task<void> loadAlertSettings();
    // Stores the settings at once and saves them; a failed save restores the previous ones.
    QCoro::Task<void> updateAlertSettings(AlertSettings settings);
    // The alert centre's sentence for a failed backend call.
    static QString alertsProblemMessage(const std::exception_ptr& error);

    // ----- Custom apps: settings, notices, runs and actions

    // Changes the settings in place; runs inside the settings store and touches nothing else.
    using SettingsChange = std::function<void(AppSettings&)>;
    // Applies the change in the store (saved 0.5 s after the last change), then hands the whole
    // settings to the registries, the app overrides, the notch and the updater, also when the
    // change altered nothing.
    void updateSettings(const SettingsChange& change);
    // updateSettings on a later turn of the event loop, for callers that do not wait for it.
    void updateSettingsTask(SettingsChange change);
    // Rewrites approvals stored before grants existed, for the ready apps that hold one.
    void upgradeLegacyApprovals();

    // The banner that tells of plugins or apps found new in their folders.
    void announceNewPlugins(const QList<LoadedPlugin>& added);
    void announceNewConnectors(const QList<LoadedConnector>& added);
    // Plays the chosen sound and drops the notice out of the notch, when banners are on.
    void showNotice(const NotchAlert& notice);
    // Has both registries report the folders they find new to the notices; start calls it.
    void installNoticeCallbacks();

    // Where the runners find Node.js and the runner script. By default they search (environment
    // overrides, then the install paths) and ask the file system which candidate can run.
    struct RunnerLocations {
        std::optional<QString> node;
        std::optional<QString> script;
        std::function<bool(const QString&)> isExecutable;
    };
    void setRunnerLocations(RunnerLocations locations) { m_runnerLocations = std::move(locations); }

    // One pass over the custom-metric widgets: the plugins, then the custom apps. Each half runs
    // what is due one at a time and hands the tile states to the notch at its end.
    QCoro::Task<void> runCustomApps();
    QCoro::Task<void> runPlugins();
    QCoro::Task<void> runConnectors();
    // The tile text of an error thrown while a runner was made, and of one thrown by a run.
    static QString runnerStartMessage(const std::exception_ptr& error);
    static QString runnerFailureMessage(const std::exception_ptr& error);

    // The custom-metric widgets of the layout that show a metric of the app, in layout order.
    QList<NotchWidget> widgetsUsingConnector(const QString& appID) const;
    // Reads the app's folder again, shows its widgets loading and fetches it in the background.
    void reloadConnector(const LoadedConnector& connector);
    // Removes the app's widgets, credentials, folder, approval and schedule; the text of a folder
    // that could not be deleted, else nothing.
    std::optional<QString> removeConnector(const LoadedConnector& connector);
    // Grants or withdraws the app's approval in `settings`; for a change handed to updateSettings.
    static void setConnectorApproval(
        AppSettings& settings, bool enabled, const LoadedConnector& connector, const QString& grant);
    // Stores a credential field (trimmed; empty deletes it). A refusal of the keyring is logged,
    // without the value, and its sentence returned for the pane; nothing on success.
    QCoro::Task<std::optional<QString>> storeCredential(QString appID, QString fieldKey, QString value);
    struct Verification {
        bool ok = false;
        QString message;
        bool operator==(const Verification&) const = default;
    };
    // Runs the app's credential check; never throws.
    QCoro::Task<Verification> verifyCredentials(LoadedConnector connector);
    // Installs the picked folder; the text to show when it could not be, else nothing.
    std::optional<QString> loadAppFolder(const QString& folder);
    // Shows the app's run log in the file manager; nothing when it never ran.
    void revealConnectorLog(const QString& appID);

    // ----- What the notch shows, as last pushed

    const NotchPanelInputs& notchInputs() const { return m_notchInputs; }
    // Pushes the record, also when nothing in it changed.
    void setNotchInputs(NotchPanelInputs inputs);
    const NotchTileData& notchTileData() const { return m_notchTileData; }
    // Pushes the record only when it differs from the last one: an unchanged grid is not repainted.
    void setNotchTileData(NotchTileData data);

    // ----- Observable state. A write notifies only when the value changes, except where noted.

    const AppSettings& settings() const { return m_settings; }
    void setSettings(AppSettings settings);
    const TileStates& states() const { return m_states; }
    void setStates(TileStates states);

    // Set and cleared by the alert feed's start and stop; every write notifies.
    AlertFeed* alertFeed() const { return m_alertFeed.get(); }
    void setAlertFeed(std::unique_ptr<AlertFeed> feed);
    const AlertSnapshot& alertSnapshot() const { return m_alertSnapshot; }
    void setAlertSnapshot(AlertSnapshot snapshot);
    const std::optional<AlertSettings>& alertSettings() const { return m_alertSettings; }
    void setAlertSettings(std::optional<AlertSettings> settings);
    bool alertsLoading() const { return m_alertsLoading; }
    void setAlertsLoading(bool loading);
    const std::optional<QString>& alertsProblem() const { return m_alertsProblem; }
    void setAlertsProblem(std::optional<QString> problem);
    const AlertDefinitions& alertDefinitions() const { return m_alertDefinitions; }
    void setAlertDefinitions(AlertDefinitions definitions);
    const ProviderByIntegration& providerByIntegration() const { return m_providerByIntegration; }
    void setProviderByIntegration(ProviderByIntegration providers);

    // Opens the settings window; the application sets it. Every write notifies.
    const std::function<void()>& onOpenSettings() const { return m_onOpenSettings; }
    void setOnOpenSettings(std::function<void()> callback);

    // Raised by one whenever the views that depend on the catalogue or the account must reload.
    qint64 catalogueRevision() const { return m_catalogueRevision; }
    void setCatalogueRevision(qint64 revision);
    const ConnectionsByProvider& connectionsByProvider() const { return m_connectionsByProvider; }
    void setConnectionsByProvider(ConnectionsByProvider connections);
    ConnectionsKnowledge connectionsKnowledge() const { return m_connectionsKnowledge; }
    void setConnectionsKnowledge(ConnectionsKnowledge knowledge);

    // Every write also tells the notch, changed or not.
    bool isSignedIn() const { return m_isSignedIn; }
    void setIsSignedIn(bool signedIn);
    const std::optional<AccountUser>& account() const { return m_account; }
    void setAccount(std::optional<AccountUser> account);
    // Every write also tells the notch whether a sign-in is waiting, changed or not.
    const SignInState& signIn() const { return m_signIn; }
    void setSignIn(SignInState state);
    SettingsPane settingsPane() const { return m_settingsPane; }
    void setSettingsPane(SettingsPane pane);

    // The number of the newest full-refresh request; only grows.
    qint64 refreshGeneration() const { return m_refreshGeneration; }

signals:
    void settingsChanged();
    void statesChanged();
    void alertFeedChanged();
    void alertSnapshotChanged();
    void alertSettingsChanged();
    void alertsLoadingChanged();
    void alertsProblemChanged();
    void alertDefinitionsChanged();
    void providerByIntegrationChanged();
    void onOpenSettingsChanged();
    void catalogueRevisionChanged();
    void connectionsByProviderChanged();
    void connectionsKnowledgeChanged();
    void isSignedInChanged();
    void accountChanged();
    void signInChanged();
    void settingsPaneChanged();
    void refreshGenerationChanged();
    // A credential of the custom app was stored or deleted in the keyring.
    void credentialStored(const QString& appID);

private:
    // Stores `value` and emits `changed` when it differs from the field.
    template <class T> void assign(T& field, T value, void (AppEnvironment::*changed)())
    {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*changed)();
    }
    void setRefreshGeneration(qint64 generation);

    // After an await: the coordinator is gone or going, so nothing of it may be touched.
    static bool gone(const QPointer<AppEnvironment>& self) { return !self || self->m_stopping; }
    // Hands the tile states to the notch.
    void pushStates();
    void setRefreshingIDs(QSet<QString> ids);
    void setIsRefreshing(bool refreshing);

    static QCoro::Task<void> serveRefresh(QPointer<AppEnvironment> self, std::optional<Completion> previous,
        qint64 generation, bool force, Completion done);
    static QCoro::Task<void> runRefreshLoop(QPointer<AppEnvironment> self, CancelToken token);
    static QCoro::Task<void> debounceWidgetRefresh(QPointer<AppEnvironment> self, QString id, CancelToken token);
    QCoro::Task<void> fetchWidget(QString id, CancelToken token);
    // Clears the dead connection of each repaired widget that still carries it.
    void dropDeadConnections(const QList<std::pair<QString, QString>>& repairs);

    // Injected.
    Clock* m_clock;
    QNetworkAccessManager* m_session;
    QString m_installFolder;
    // The injected ones, or these defaults.
    std::unique_ptr<UrlOpener> m_ownUrlOpener;
    std::unique_ptr<AlertSoundPlayer> m_ownSounds;
    UrlOpener* m_urlOpener;
    AlertSoundPlayer* m_sounds;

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

    // Long-lived tasks.
    TaskSlot m_refreshTask;
    TaskSlot m_pendingRefresh;
    std::optional<Completion> m_inFlightRefresh;
    // Set first thing in the destructor: a coroutine resumed while the services go away returns.
    bool m_stopping = false;
    // Cancelled in the destructor, so every wait on the clock ends.
    CancelToken m_lifetime;

    // What the notch was last given.
    NotchPanelInputs m_notchInputs;
    NotchTileData m_notchTileData;

    // Observable state.
    AppSettings m_settings;
    TileStates m_states;
    std::unique_ptr<AlertFeed> m_alertFeed;
    AlertSnapshot m_alertSnapshot;
    std::optional<AlertSettings> m_alertSettings;
    quint64 m_alertSettingsSaves = 0; // begun: an answer asked for before the latest one is stale
    bool m_alertsLoading = false;
    std::optional<QString> m_alertsProblem;
    AlertDefinitions m_alertDefinitions;
    ProviderByIntegration m_providerByIntegration;
    std::function<void()> m_onOpenSettings = [] {};
    qint64 m_catalogueRevision = 0;
    ConnectionsByProvider m_connectionsByProvider;
    ConnectionsKnowledge m_connectionsKnowledge = ConnectionsKnowledge::unknown;
    bool m_isSignedIn = false;
    std::optional<AccountUser> m_account;
    SignInState m_signIn = SignInState::idle();
    SettingsPane m_settingsPane = SettingsPane::connections;
    qint64 m_refreshGeneration = 0;

    // ----- Start-up, sign-in, alerts and sign-out
    static QCoro::Task<void> startSignedInLoops(QPointer<AppEnvironment> self);
    static QCoro::Task<void> signInTimeout(QPointer<AppEnvironment> self, CancelToken token);
    static QCoro::Task<void> runAlertPump(QPointer<AppEnvironment> self, AlertFeed* feed, CancelToken token);
    // Sign-out without telling the backend: the token, the account, the cache, the connections,
    // the alerts and the tiles.
    QCoro::Task<void> signOutLocally();
    // The backend refused the stored token for good and the client dropped it.
    QCoro::Task<void> forgetRefusedSignIn();
    // The snapshot for the alert centre, a cleared problem line and the badge, in that order.
    void publishAlertSnapshot(AlertSnapshot snapshot);
    void resetAlertInbox();
    void setUnreadAlertCount(qint64 count);
    void setAvailableUpdate(std::optional<QString> version);
    QDateTime demoReference();

    TaskSlot m_signInTimeout; // each attempt replaces the previous attempt's
    TaskSlot m_alertPump;
    bool m_notchObserving = false;
    std::optional<QDateTime> m_demoReference;

    // Custom apps.
    // Writes one tile state, telling observers; the notch hears of it when the pass ends.
    void setCustomTileState(const QString& widgetID, const TileState& state);
    // What the runners test Node.js candidates with.
    std::function<bool(const QString&)> executableProbe() const;
    // The approval of an app as the settings hold it when the runner asks.
    std::function<std::optional<QString>(const QString&)> approvalLookup();
    static QCoro::Task<void> deleteCredentials(QPointer<AppEnvironment> self, QString appID, QStringList fields);
    RunnerLocations m_runnerLocations;
    std::unique_ptr<FileManager> m_ownFileManager; // when none was handed in
    FileManager* m_fileManager = nullptr;
};

} // namespace bl
