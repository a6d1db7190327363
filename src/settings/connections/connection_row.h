#pragma once

#include "backend/connector_catalogue.h"
#include "core/logic/app_catalog.h"

#include <QDateTime>
#include <QDialog>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace bl {

// One connected account: its icon, name and status, "Reconnect" when its credentials stopped
// working, the notification toggle and the Rename/Disconnect menu. Every action is the pane's.
class ConnectionRow : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        Integration connection;
        MetricApp app;
        std::function<void()> onRename;
        std::function<void()> onRemove;
        bool isReconnecting = false;
        std::function<void()> onReconnect;
        qint64 notificationCount = 0;
        bool hasNotifications = false;
        bool isShowingNotifications = false;
        std::function<void()> onToggleNotifications;
    };

    ConnectionRow(Inputs inputs, QDateTime now, QWidget* parent = nullptr);

    static QString statusLine(const Integration& connection, const QDateTime& now);
    // "5 min. ago"-style text for an ISO 8601 time; nothing when it cannot be read.
    static std::optional<QString> syncedText(const QString& time, const QDateTime& now);
    // How long the status line reads the same from `now` on; nothing when time does not move it.
    static std::optional<std::chrono::milliseconds> statusLineLasts(
        const Integration& connection, const QDateTime& now);

    // Shows the status line as of `now`: the synced time moves with the clock.
    void showTime(const QDateTime& now);

    const Integration& connection() const { return m_inputs.connection; }
    QLabel* status() const { return m_status; }
    QPushButton* reconnectButton() const { return m_reconnect; }
    QToolButton* notificationToggle() const { return m_notifications; }
    QToolButton* menuButton() const { return m_menu; }

private:
    Inputs m_inputs;
    QLabel* m_status = nullptr;
    QPushButton* m_reconnect = nullptr;
    QToolButton* m_notifications = nullptr;
    QToolButton* m_menu = nullptr;
};

// The small dialog in which a connection's name is edited; it neither trims nor stores the name.
class RenameSheet : public QDialog {
    Q_OBJECT

public:
    RenameSheet(const QString& name, QWidget* parent = nullptr);

    QString name() const;
    static bool isBlank(const QString& name);

    QLineEdit* field() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* problem() const { return m_problem; }
    bool isSaving() const { return m_saving; }
    // The server did not take the name: says why and offers Save again. The sheet closes itself
    // only once the name is saved (`accept`).
    void saveFailed(const QString& message);

signals:
    // Asked for once per attempt; the sheet waits for `accept` or `saveFailed`.
    void saved(const QString& name);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void save();
    void followState();

    QLineEdit* m_field = nullptr;
    QLabel* m_problem = nullptr;
    bool m_saving = false;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace bl
