/*
 * Builds the application's object graph in one constructor and takes it apart in the destructor.
 * Construction goes from the injected pieces and their defaults, through the services, to the
 * notch and then the concerns, and later steps take references or raw pointers to what earlier
 * ones made. The members are declared in a matching order, so their destruction runs the other way
 * and the concerns go before the services. The destructor first cancels the shared lifetime token,
 * then ends refresh work and drops the API client while the other members still exist.
 */
#include "coordinator/environment/app_environment.h"

#include "backend/alert_feed.h"
#include "backend/api_client.h"
#include "backend/auth_store.h"
#include "backend/metrics_cache.h"
#include "coordinator/base_urls.h"
#include "coordinator/developer_switches.h"
#include "coordinator/layout_file.h"
#include "core/records/alert_sound_player.h"
#include "core/stores/app_paths.h"
#include "core/stores/log_file.h"
#include "core/stores/secret_store.h"
#include "core/stores/settings_store.h"
#include "notch/model/notch_layout_model.h"
#include "platform/desktop/file_manager.h"
#include "platform/url_opener.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/apps/plugin_registry.h"
#include "runtime/runs/connector_scheduler.h"
#include "runtime/runs/plugin_scheduler.h"
#include "updater/helper/app_info.h"
#include "updater/update_controller.h"
#include "updater/update_feed.h"
#include "updater/update_installer.h"

#include <stdexcept>

namespace bl {

namespace {

    class SilentSoundPlayer final : public AlertSoundPlayer {
    public:
        void play(AlertSound) override { }
    };

} // namespace

AppEnvironment::AppEnvironment(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_clock(dependencies.clock)
    , m_session(dependencies.session)
    , m_installFolder(
          dependencies.installFolder.isEmpty() ? runningInstallFolder() : std::move(dependencies.installFolder))
    , m_ownUrlOpener(dependencies.urlOpener ? nullptr : std::make_unique<DesktopUrlOpener>())
    , m_ownSounds(dependencies.sounds ? nullptr : std::make_unique<SilentSoundPlayer>())
    , m_urlOpener(dependencies.urlOpener ? dependencies.urlOpener : m_ownUrlOpener.get())
    , m_sounds(dependencies.sounds ? dependencies.sounds : m_ownSounds.get())
{
    // Checked before the first use of either: the initialisers above only copy the clock pointer,
    // while the log file below already needs a clock. A throw here or later destroys the members
    // built so far, but the destructor body does not run.
    if (!m_clock || !dependencies.notch)
        throw std::invalid_argument("AppEnvironment needs a clock and a notch factory");
    if (dependencies.fileManager) {
        m_fileManager = dependencies.fileManager;
    } else {
        // The default file manager is handed whichever URL opener was chosen, injected or own, so
        // this has to follow the initialisers that set m_urlOpener.
        m_ownFileManager = std::make_unique<DesktopFileManager>(*m_urlOpener);
        m_fileManager = m_ownFileManager.get();
    }

    m_pluginSchedule = std::make_unique<PluginScheduler>();
    m_connectorSchedule = std::make_unique<ConnectorScheduler>();
    // The settings start as the defaults and the tile states empty (member initialisers); start
    // copies the stored settings in.
    m_gate = std::make_unique<ActivityGate>(std::move(dependencies.activity));

    // A folder that cannot be made shows up later as a file that cannot be written.
    (void)AppPaths::ensureDirectories();
    m_logFile = std::make_unique<LogFile>(AppPaths::logsDirectory(), *m_clock);

    // Demo mode is tested first, so it wins even over an injected store factory, and no keyring
    // store is made for it.
    if (DeveloperSwitches::isDemoMode())
        m_secrets = std::make_unique<InMemorySecretStore>();
    else if (dependencies.secretStore)
        m_secrets = dependencies.secretStore();
    else
        m_secrets = std::make_unique<KeychainSecretStore>(keyringService.toString());
    m_auth = std::make_unique<AuthStore>(*m_secrets);
    m_api = std::make_unique<APIClient>(apiBaseURL(), m_auth.get(), m_session, m_logFile.get());
    m_cache = std::make_unique<MetricsCache>(AppPaths::metricsCacheDirectory(), *m_clock);
    m_alerts = std::make_unique<AlertInbox>(AppPaths::alertsFile(), *m_clock);
    m_settingsStore = std::make_unique<SettingsStore>(AppPaths::settingsFile(), *m_clock);
    m_plugins = std::make_unique<PluginRegistry>(AppPaths::metricsDirectory(), QMap<QString, QString>(), *m_clock);
    m_connectors
        = std::make_unique<ConnectorRegistry>(AppPaths::connectorsDirectory(), QMap<QString, QString>(), *m_clock);

    const AppInfo build = AppInfo::fromJson(BaseURLs::readInfo(m_installFolder));
    // The running application's description is kept except for its folder, which may have been
    // injected; the updater then gets the same install whose Info.json gave the version, build and
    // public key.
    RunningApplication running = RunningApplication::current();
    running.installFolder = m_installFolder;
    m_updates = std::make_unique<UpdateController>(UpdateFeed(apiBaseURL(), assetsBaseURL(), m_session), build.version,
        build.build, AppPaths::updatesDirectory(), *m_clock, m_session, std::move(running));
    m_updates->setPublicKey(build.publicKey);

    // The callback is a function of the layout alone: it outlives nothing it refers to.
    m_layoutModel = std::make_unique<NotchLayoutModel>(LayoutFile::loadLayout(*m_clock), &LayoutFile::saveLayout);
    // The panel starts from the default settings; start applies the stored ones.
    m_notch = dependencies.notch(*m_layoutModel, AppSettings());
    if (!m_notch)
        throw std::invalid_argument("AppEnvironment's notch factory made no notch");

    // NotchFeed takes only the notch and the site URL; the other concerns get the coordinator
    // itself, so the services they can reach through it have to exist by now.
    m_notchFeed = std::make_unique<NotchFeed>(*m_notch, siteBaseURL());
    m_preferences = std::make_unique<Preferences>(*this);
    m_signInSession = std::make_unique<SignInSession>(*this, m_lifetime);
    m_connectionsCatalogue = std::make_unique<ConnectionsCatalogue>(*this, m_lifetime);
    m_refresher = std::make_unique<TileRefresher>(*this, m_lifetime);
    m_alertCentre = std::make_unique<AlertCentre>(*this, m_lifetime);
    m_customApps = std::make_unique<CustomAppsCoordinator>(*this, m_lifetime);
}

AppEnvironment::~AppEnvironment()
{
    // Coroutines resumed from here on (sleeps cancelled, replies aborted) see that and return.
    m_lifetime.cancel();
    m_refresher->m_refreshTask.cancel();
    m_refresher->m_pendingRefresh.cancel();
    // Dropped ahead of its turn: aborted replies resume their awaiters at once, and those can
    // still check the token because the concerns and the other services are not destroyed yet.
    m_api.reset();
}

QUrl AppEnvironment::apiBaseURL() const { return BaseURLs::apiBaseURL(BaseURLs::readInfo(m_installFolder)); }

QUrl AppEnvironment::assetsBaseURL() const { return BaseURLs::assetsBaseURL(BaseURLs::readInfo(m_installFolder)); }

QUrl AppEnvironment::siteBaseURL() const { return BaseURLs::siteBaseURL(BaseURLs::readInfo(m_installFolder)); }

} // namespace bl
