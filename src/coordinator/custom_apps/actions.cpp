/*
 * Carries out the settings panes' actions on a custom app across the layout, the registry, the
 * schedule, the preferences and the keyring. Reload and removal first bring the registry up to
 * date, then rebuild the catalogue derived from it, and make the schedule forget the app. Keyring
 * writes and credential checks are coroutines, so the object may go while they are suspended.
 * Exceptions from imports, runs and the keyring are caught here and become text for the pane or
 * the log, or are dropped during removal.
 */
#include "coordinator/custom_apps/custom_apps_coordinator.h"

#include "coordinator/environment/app_environment.h"

#include "base/overloaded.h"
#include "core/stores/app_paths.h"
#include "core/stores/log_file.h"
#include "core/stores/secret_store.h"
#include "notch/model/notch_layout_model.h"
#include "platform/desktop/file_manager.h"
#include "runtime/apps/connector_import.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/runs/connector_runner.h"
#include "runtime/runs/connector_scheduler.h"
#include "runtime/runs/run_log.h"

#include <QFileInfo>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // For the log: what the keyring said, never what was being stored.
    QString refusal(const std::exception_ptr& error)
    {
        // An exception_ptr can only be examined by type after a rethrow. The first matching
        // handler wins, so the handlers run from specific to general.
        try {
            std::rethrow_exception(error);
        } catch (const SecretStoreError& e) {
            return std::visit(overloaded {
                                  [](const SecretStoreError::Unexpected& u) {
                                      return u"keyring error "_s + QString::number(u.status);
                                  },
                                  [](const SecretStoreError::IdentityChanged&) { return u"access refused"_s; },
                                  [](const SecretStoreError::NotPersisted&) { return u"not kept"_s; },
                              },
                e.value());
        } catch (const std::exception& e) {
            return QString::fromLocal8Bit(e.what());
        } catch (...) {
            return u"unknown error"_s;
        }
    }

    // The text the pane shows for a failed install or removal.
    QString failureText(const std::exception_ptr& error)
    {
        // filesystem_error derives from std::exception and must be caught before it. Its code's
        // message is used because what() may also carry the paths involved.
        try {
            std::rethrow_exception(error);
        } catch (const ConnectorImport::Failure& e) {
            return e.text();
        } catch (const std::filesystem::filesystem_error& e) {
            return QString::fromStdString(e.code().message());
        } catch (const std::exception& e) {
            return QString::fromLocal8Bit(e.what());
        } catch (...) {
            return u"Something went wrong."_s;
        }
    }

} // namespace

QList<NotchWidget> CustomAppsCoordinator::widgetsUsingConnector(const QString& appID) const
{
    // The widgets are copied out, so removeConnector can take them off the layout while it walks
    // the result.
    QList<NotchWidget> found;
    for (const NotchWidget& widget : m_env.layoutModel().layout().widgets) {
        if (widget.kind != WidgetKind::customMetric)
            continue;
        if (CustomMetricRef::parse(widget.customMetricId.value_or(QString())).appId == appID)
            found.append(widget);
    }
    return found;
}

void CustomAppsCoordinator::reloadConnector(const LoadedConnector& connector)
{
    m_env.connectors().reload();
    m_env.connections().rebuildAppCatalogue();
    // Every widget's state is set before the single push after the loop, so the notch is told
    // once.
    for (const NotchWidget& widget : widgetsUsingConnector(connector.id))
        m_env.refresher().setTileState(widget.id, TileState::loading());
    m_env.refresher().pushStates();
    // On a later turn, as the pane's action has returned: the app counts as due, then its widgets
    // are fetched again.
    QMetaObject::invokeMethod(
        this,
        [this, appID = connector.id] {
            // Forgetting comes before the pass, which runs only what is due; the other way round
            // the app could be skipped. With this as the context object, Qt drops the queued call
            // if the object is destroyed first.
            m_env.connectorSchedule().forget(appID);
            spawn(runConnectors(), u"connector pass after a reload"_s);
        },
        Qt::QueuedConnection);
}

std::optional<QString> CustomAppsCoordinator::removeConnector(const LoadedConnector& connector)
{
    const QString appID = connector.id;
    // Their tile states stay: nothing shows them any more.
    for (const NotchWidget& widget : widgetsUsingConnector(appID))
        m_env.layoutModel().removeWidget(widget.id);

    if (connector.manifest) {
        // The field names exist only in the manifest, so they are collected before the folder and
        // the registry entry go.
        QStringList fields;
        for (const ConnectorAuthField& field : connector.manifest->auth)
            fields.append(field.key);
        // Runs on its own and may finish after this method returns, so its failures never reach
        // the text returned here.
        spawn(deleteCredentials(QPointer(this), appID, fields), u"credential removal"_s);
    }

    std::optional<QString> problem;
    try {
        ConnectorImport::removeApp(appID, AppPaths::connectorsDirectory());
    } catch (...) {
        problem = failureText(std::current_exception());
    }

    // Everything else goes whether or not the folder could be deleted.
    m_env.preferences().updateSettingsTask(
        [appID](AppSettings& settings) { settings.approvedConnectors.remove(appID); });
    m_env.connectors().reload();
    m_env.connections().rebuildAppCatalogue();
    m_env.connectorSchedule().forget(appID);
    return problem;
}

// Static, with parameters taken by value: the coroutine's frame owns the id and the field names,
// and the object is reached only through the weak pointer.
QCoro::Task<void> CustomAppsCoordinator::deleteCredentials(
    QPointer<CustomAppsCoordinator> self, QString appID, QStringList fields)
{
    for (const QString& field : fields) {
        // Checked before each field, because every write can suspend and the object may go
        // meanwhile.
        if (gone(self))
            co_return;
        try {
            // A write of nullopt deletes the entry.
            co_await self->m_env.secrets().write(std::nullopt, SecretKey::plugin(appID, field));
        } catch (...) {
            // The next field is still deleted; the app is gone either way.
        }
    }
}

void CustomAppsCoordinator::upgradeLegacyApprovals()
{
    const QMap<QString, QString> upgraded = m_env.connectors().upgradedLegacyApprovals();
    if (upgraded.isEmpty())
        return;
    m_env.preferences().updateSettingsTask([upgraded](AppSettings& settings) {
        // Inserting under an existing id replaces its old approval, so each app keeps a single
        // entry.
        for (auto it = upgraded.cbegin(); it != upgraded.cend(); ++it)
            settings.approvedConnectors.insert(it.key(), it.value());
    });
}

// The grant matters only when enabling; withdrawing removes the entry whatever grant it holds.
void CustomAppsCoordinator::setConnectorApproval(
    AppSettings& settings, bool enabled, const LoadedConnector& connector, const QString& grant)
{
    if (enabled)
        settings.approvedConnectors.insert(connector.id, grant);
    else
        settings.approvedConnectors.remove(connector.id);
}

QCoro::Task<std::optional<QString>> CustomAppsCoordinator::storeCredential(
    QString appID, QString fieldKey, QString value)
{
    QPointer<CustomAppsCoordinator> self(this);
    const QString trimmed = value.trimmed();
    // Blank input becomes nullopt and so deletes the entry: " abc " stores "abc", while three
    // spaces delete what was stored.
    const std::optional<QString> secret = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
    // The error is kept rather than handled in the catch, because the log file is reached through
    // the object and may be used only after the gone check below.
    std::exception_ptr error;
    try {
        co_await m_env.secrets().write(secret, SecretKey::plugin(appID, fieldKey));
    } catch (...) {
        error = std::current_exception();
    }
    // A caller that outlives the object gets nullopt even if the write failed, the same answer as
    // on success.
    if (gone(self))
        co_return std::nullopt;
    if (!error) {
        emit self->credentialStored(appID);
        co_return std::nullopt;
    }
    self->m_env.logFile().write(u"app"_s,
        u"could not %1 credential %2 of custom app %3: %4"_s.arg(
            secret ? u"store"_s : u"delete"_s, fieldKey, appID, refusal(error)));
    co_return secret ? u"Could not save this credential to the keyring."_s
                     : u"Could not remove this credential from the keyring."_s;
}

QCoro::Task<CustomAppsCoordinator::Verification> CustomAppsCoordinator::verifyCredentials(LoadedConnector connector)
{
    // The optional lets construction throw inside its own try, while the runner itself lives on in
    // the coroutine's frame for the await below.
    std::optional<ConnectorRunner> runner;
    try {
        runner.emplace(m_env.secrets(), approvalLookup(), m_env.runtimeState(), m_env.clock(), m_runnerLocations.node,
            m_runnerLocations.script, executableProbe(), m_lifetime);
    } catch (...) {
        co_return Verification { false, runnerFailureMessage(std::current_exception()) };
    }

    std::optional<ConnectorVerifyResult> result;
    std::exception_ptr error;
    try {
        const ConnectorVerifyResult answer = co_await runner->verifyConnector(connector);
        result = answer;
    } catch (...) {
        error = std::current_exception();
    }
    // After the await only locals and a static method are used, which is why there is no gone
    // check. Code added here that touches a member needs one first.
    if (!result)
        co_return Verification { false, runnerFailureMessage(error) };
    if (!result->ok)
        co_return Verification { false, result->message.value_or(u"The app refused those credentials."_s) };
    // An account label of "work" gives "Connected as work."; without a result or a label the
    // general sentence below is used.
    if (result->result && result->result->accountLabel)
        co_return Verification { true, u"Connected as "_s + *result->result->accountLabel + u"."_s };
    co_return Verification { true, u"Credentials work."_s };
}

std::optional<QString> CustomAppsCoordinator::loadAppFolder(const QString& folder)
{
    ConnectorManifest manifest;
    try {
        // A throw here returns before the reload, so a failed install neither reloads the registry
        // nor writes the log line.
        manifest = ConnectorImport::importFolder(folder, AppPaths::connectorsDirectory(), false);
    } catch (...) {
        return failureText(std::current_exception());
    }
    // The reload announces the new app like any folder dropped in.
    m_env.connectors().reload();
    m_env.logFile().write(
        u"app"_s, u"loaded custom app "_s + manifest.id + u" v"_s + manifest.version.value_or(u"1.0.0"_s));
    return std::nullopt;
}

void CustomAppsCoordinator::revealConnectorLog(const QString& appID)
{
    // The test fails for a missing path and for a directory, so the file manager is asked only
    // when a log file exists.
    const QString log = ConnectorLog::logURL(appID);
    if (QFileInfo(log).isFile())
        m_env.fileManager().showItem(log);
}

} // namespace bl
