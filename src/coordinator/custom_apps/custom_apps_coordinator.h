#pragma once

#include "base/cancel.h"
#include "core/records/alert.h"
#include "core/records/app_settings.h"
#include "notch/model/notch_inputs.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace bl {

class AppEnvironment;
struct LoadedConnector;
struct LoadedPlugin;

// The custom apps and metric plugins: their runs onto the tiles, the settings panes' actions on
// an app (reload, removal, approval, credentials, verification, install, run log) and the notices
// of new ones found in their folders. Main thread only.
class CustomAppsCoordinator : public QObject {
    Q_OBJECT

public:
    // `lifetime` is the coordinator's: cancelled when it begins to go.
    CustomAppsCoordinator(AppEnvironment& env, CancelToken lifetime, QObject* parent = nullptr);

    // ----- Notices

    // The banner that tells of plugins or apps found new in their folders.
    void announceNewPlugins(const QList<LoadedPlugin>& added);
    void announceNewConnectors(const QList<LoadedConnector>& added);
    // Plays the chosen sound and drops the notice out of the notch, when banners are on.
    void showNotice(const NotchAlert& notice);
    // Has both registries report the folders they find new to the notices; start calls it.
    void installNoticeCallbacks();

    // ----- Runs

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

    // ----- Actions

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
    // Rewrites approvals stored before grants existed, for the ready apps that hold one.
    void upgradeLegacyApprovals();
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

signals:
    // A credential of the custom app was stored or deleted in the keyring.
    void credentialStored(const QString& appID);

private:
    // After an await: the coordinator is gone or going, so nothing of it may be touched.
    static bool gone(const QPointer<CustomAppsCoordinator>& self) { return !self || self->m_lifetime.isCancelled(); }
    // What the runners test Node.js candidates with.
    std::function<bool(const QString&)> executableProbe() const;
    // The approval of an app as the settings hold it when the runner asks.
    std::function<std::optional<QString>(const QString&)> approvalLookup();
    static QCoro::Task<void> deleteCredentials(QPointer<CustomAppsCoordinator> self, QString appID, QStringList fields);

    AppEnvironment& m_env;
    CancelToken m_lifetime;
    RunnerLocations m_runnerLocations;
};

} // namespace bl
