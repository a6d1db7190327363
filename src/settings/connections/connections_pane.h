#pragma once

#include "backend/connector_catalogue.h"
#include "base/task.h"
#include "coordinator/environment/environment_ref.h"
#include "settings/connections/connection_row.h"
#include "settings/connections/connections_model.h"

#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace bl {

// The user's connected accounts: rename, disconnect, reconnect through the browser, and each
// connection's notification list. New accounts are connected from the Apps pane.
class ConnectionsPane : public QWidget {
    Q_OBJECT

public:
    // The notification list shown under an expanded connection; none: nothing is shown there.
    using NotificationsFactory = std::function<QWidget*(AppEnvironment& env, const QString& integrationId)>;

    explicit ConnectionsPane(AppEnvironment& env, NotificationsFactory notifications = {}, QWidget* parent = nullptr);
    ~ConnectionsPane() override;

    const std::shared_ptr<ConnectionsModel>& model() const { return m_model; }
    const std::optional<QString>& reconnecting() const { return m_reconnecting; }
    const QSet<QString>& showingNotifications() const { return m_showingNotifications; }
    QList<ConnectionRow*> rows() const;
    RenameSheet* renameSheet() const { return m_renameSheet; }
    QMessageBox* removalConfirmation() const { return m_confirmation; }
    QScrollArea* scrollArea() const { return m_scroll; }

    qint64 enabledNotificationCount(const QString& integrationId) const;
    void toggleNotifications(const QString& integrationId);
    void showAppsPane();
    void openRename(const Integration& connection);
    void confirmRemoval(const Integration& connection);
    void startReconnect(const Integration& connection);
    // Draws the pane again in its palette's colours, keeping what is open and where it is scrolled.
    void restyle();

    // Moves the old connection's widgets and label to the new one, deletes the old one and asks
    // for a forced refresh; stops wherever the coordinator begins to go.
    static QCoro::Task<void> adoptReconnected(
        std::shared_ptr<ConnectionsModel> model, EnvironmentRef env, Integration found, Integration old);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void colourLink();
    void askForNotificationTypes();
    void followTime();
    // While shown, each row's synced time follows the clock.
    static QCoro::Task<void> followClock(QPointer<ConnectionsPane> self, EnvironmentRef env, CancelToken token);
    static QCoro::Task<void> renameFromSheet(QPointer<RenameSheet> sheet, std::shared_ptr<ConnectionsModel> model,
        EnvironmentRef env, Integration connection, QString name);
    static QCoro::Task<void> reconnect(QPointer<ConnectionsPane> self, std::shared_ptr<ConnectionsModel> model,
        EnvironmentRef env, Integration connection);

    AppEnvironment& m_env;
    NotificationsFactory m_notificationsFactory;
    std::shared_ptr<ConnectionsModel> m_model;
    std::optional<QString> m_reconnecting;
    QSet<QString> m_showingNotifications;
    QSet<QString> m_askedForTypes;
    QScrollArea* m_scroll = nullptr;
    QPushButton* m_add = nullptr;
    QVBoxLayout* m_content = nullptr;
    QWidget* m_body = nullptr;
    QPointer<RenameSheet> m_renameSheet;
    QPointer<QMessageBox> m_confirmation;
    TaskSlot m_clockTicks;
};

} // namespace bl
