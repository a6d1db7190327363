#pragma once

#include "panes/alerts/alert_type_rows.h"

#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;

namespace bl {

class AppEnvironment;
class PlainSymbolButton;

// The rows of one connection's notification types over the coordinator: each toggle reads the
// subscription (or the type's default) and asks the coordinator to change it.
class AlertTypeRowsBinding : public QObject {
    Q_OBJECT

public:
    AlertTypeRowsBinding(AppEnvironment& env, QString integrationId, AlertTypeRowsView& view);

    void refresh();

private:
    AppEnvironment& m_env;
    QString m_integrationId;
    AlertTypeRowsView& m_view;
};

// A connection's notification types inside the alert centre, in the panel's colours, headed by the
// connection's name, which leads back to the alerts.
class AlertTypeList : public QWidget {
    Q_OBJECT

public:
    AlertTypeList(AppEnvironment& env, QString integrationId, std::function<void()> onBack, QWidget* parent = nullptr);

    const QString& integrationId() const { return m_integrationId; }
    // "Connection" when the snapshot has no summary for it.
    QString connectionName() const;
    QAbstractButton* backButton() const { return m_back; }
    AlertTypeRowsView* rows() const { return m_rows; }

private:
    void refreshHeader();

    AppEnvironment& m_env;
    QString m_integrationId;
    std::function<void()> m_onBack;
    QAbstractButton* m_back;
    AlertTypeRowsView* m_rows;
};

// A connection's notification types under its row in the settings window's Connections pane, in
// the system's appearance.
class ConnectionNotifications : public QWidget {
    Q_OBJECT

public:
    ConnectionNotifications(AppEnvironment& env, QString integrationId, QWidget* parent = nullptr);

    AlertTypeRowsView* rows() const { return m_rows; }

private:
    AlertTypeRowsView* m_rows;
};

} // namespace bl
