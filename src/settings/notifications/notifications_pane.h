#pragma once

#include "base/task.h"
#include "core/logic/energy_policy.h"
#include "core/records/alert_settings.h"
#include "core/records/app_settings.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace bl {

class AppEnvironment;

// The settings window's Notifications pane: how alerts reach this computer (the banner, how long it
// stays, its sound), the server's switch and quiet hours, the way to each connection's list, and
// how often the feed is checked under the current conditions. Keeps no state: every control shows
// the coordinator's value and asks it for changes.
class NotificationsPane : public QWidget {
    Q_OBJECT

public:
    explicit NotificationsPane(AppEnvironment& env, QWidget* parent = nullptr);
    ~NotificationsPane() override;

    // The Energy section's line for the conditions.
    static QString alertCadenceStatus(const EnergyConditions& conditions);

    QCheckBox* bannersToggle() const { return m_banners; }
    QWidget* hideAfterRow() const { return m_hideAfterRow; }
    QSpinBox* hideAfter() const { return m_hideAfter; }
    QComboBox* soundPicker() const { return m_sound; }
    QWidget* soundDetailRow() const { return m_soundDetailRow; }
    QLabel* soundDetail() const { return m_soundDetail; }
    QPushButton* playButton() const { return m_play; }
    QCheckBox* sendToggle() const { return m_send; }
    QWidget* quietSection() const { return m_quietSection; }
    QCheckBox* quietToggle() const { return m_quiet; }
    QWidget* quietHoursRows() const { return m_quietRows; }
    QComboBox* fromPicker() const { return m_from; }
    QComboBox* untilPicker() const { return m_until; }
    QAbstractButton* connectionsButton() const { return m_connections; }
    QLabel* checkingValue() const { return m_checking; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static QCoro::Task<void> appear(QPointer<NotificationsPane> self, CancelToken token);

    QWidget* buildDelivery();
    QWidget* buildQuietHours();
    QWidget* buildConnections();
    QWidget* buildEnergy();
    void refresh();
    void refreshEnergy();
    // Local settings: one field each, through the coordinator's settings update.
    void changeSettings(std::function<void(AppSettings&)> change);
    void changeServerSettings(const std::function<void(AlertSettings&)>& change);

    AppEnvironment& m_env;
    TaskSlot m_load;

    QCheckBox* m_banners = nullptr;
    QWidget* m_hideAfterRow = nullptr;
    QSpinBox* m_hideAfter = nullptr;
    QWidget* m_soundRow = nullptr;
    QComboBox* m_sound = nullptr;
    QWidget* m_soundDetailRow = nullptr;
    QLabel* m_soundDetail = nullptr;
    QPushButton* m_play = nullptr;
    QWidget* m_sendRow = nullptr;
    QCheckBox* m_send = nullptr;
    QWidget* m_quietSection = nullptr;
    QCheckBox* m_quiet = nullptr;
    QWidget* m_quietRows = nullptr;
    QComboBox* m_from = nullptr;
    QComboBox* m_until = nullptr;
    QAbstractButton* m_connections = nullptr;
    QLabel* m_checking = nullptr;
};

} // namespace bl
