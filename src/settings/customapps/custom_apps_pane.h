#pragma once

#include "coordinator/environment/app_environment.h"
#include "runtime/apps/connector_folder.h"
#include "settings/customapps/plugin_row.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace bl {

class CredentialField;
class FileDialogs;

namespace custom_apps {

    // "v1.2.0 · 3 metrics · ~/path".
    QString appSummaryLine(const LoadedConnector& app);
    // The orange line of an app whose access grew since it was enabled.
    QString grantRequestMessage(const QStringList& newGrants);
    // The removal dialog's message for an app that `widgetCount` widgets use.
    QString removalConfirmationMessage(qsizetype widgetCount);

    // One custom app: its header with the state control and the actions menu, what it reaches and
    // uses, and its credentials with "Verify".
    class ConnectorRow : public QWidget {
        Q_OBJECT

    public:
        ConnectorRow(AppEnvironment& env, LoadedConnector app, QWidget* parent = nullptr);

        const LoadedConnector& app() const { return m_app; }
        // A registry reload hands the row the app's new value; the row's own state stays.
        void setApp(LoadedConnector app);

        QCheckBox* toggle() const { return m_toggle; }
        QPushButton* allowButton() const { return m_allow; }
        QPushButton* verifyButton() const { return m_verify; }
        QToolButton* menuButton() const { return m_menu; }
        QMessageBox* removalConfirmation() const { return m_confirmation; }
        QList<CredentialField*> fields() const;
        // The texts of the row's labels, top to bottom.
        QStringList texts() const;
        bool isVerifying() const { return m_verifying; }
        const std::optional<CustomAppsCoordinator::Verification>& verifyResult() const { return m_verifyResult; }

        void setApproval(bool enabled);
        void verify();
        void confirmRemove();
        void remove();

    private:
        void rebuild();
        void syncCredentials();
        QWidget* logLine();
        void showVerify();
        static QCoro::Task<void> runVerify(QPointer<ConnectorRow> self, AppEnvironment* env, LoadedConnector app);

        AppEnvironment& m_env;
        LoadedConnector m_app;
        bool m_verifying = false;
        std::optional<CustomAppsCoordinator::Verification> m_verifyResult;
        std::optional<QString> m_removeFailure;
        bool m_logShown = false; // "Open logs" was chosen: the row shows where the log is
        QWidget* m_body = nullptr;
        QWidget* m_credentials = nullptr;
        QList<ConnectorAuthField> m_credentialsFor; // the fields m_credentials was built for
        QCheckBox* m_toggle = nullptr;
        QPushButton* m_allow = nullptr;
        QPushButton* m_verify = nullptr;
        QLabel* m_verifyLabel = nullptr;
        QToolButton* m_menu = nullptr;
        QPointer<QMessageBox> m_confirmation;
    };

} // namespace custom_apps

// The custom apps installed in the support folder: load one from a folder, enable it, enter its
// credentials, verify them, reload, reveal its log and remove it. Every change goes through the
// coordinator; the list follows the registry.
class CustomAppsPane : public QWidget {
    Q_OBJECT

public:
    // The command line of the empty state that adds the product's MCP server to Claude Code.
    static constexpr QStringView mcpPackage = u"@brightledger/mcp";

    CustomAppsPane(AppEnvironment& env, FileDialogs& dialogs, QWidget* parent = nullptr);

    void pickCustomAppFolder();

    const std::optional<QString>& loadFailure() const { return m_loadFailure; }
    QList<custom_apps::ConnectorRow*> rows() const;
    custom_apps::ConnectorRow* row(const QString& appId) const;
    custom_apps::PluginRow* pluginRow(const QString& pluginId) const { return m_pluginRows.value(pluginId); }
    // The metric plugins' section; hidden while none is installed.
    QWidget* pluginSection() const { return m_pluginSection; }
    QPushButton* loadButton() const { return m_load; }
    QWidget* emptyState() const { return m_empty; }
    // Which mode holds the apps' runs here; empty until asked.
    QLabel* modeLine() const { return m_modeLine; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followRegistry();
    void followPlugins();
    void showFooter();
    void showMode();

    AppEnvironment& m_env;
    FileDialogs& m_dialogs;
    std::optional<QString> m_loadFailure;
    QPushButton* m_load = nullptr;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_failureLine = nullptr;
    QLabel* m_modeLine = nullptr;
    // While the mode is not known yet: the first run (a Verify, an app switched on) finds it.
    QTimer m_modeWatch;
    QHash<QString, QPointer<custom_apps::ConnectorRow>> m_rows;
    QWidget* m_pluginSection = nullptr;
    QVBoxLayout* m_pluginList = nullptr;
    QHash<QString, QPointer<custom_apps::PluginRow>> m_pluginRows;
};

} // namespace bl
