#pragma once

#include "backend/api_records.h"
#include "backend/connector_catalogue.h"
#include "base/cancel.h"
#include "base/task.h"
#include "core/records/alert_settings.h"
#include "core/stores/alert_inbox.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace bl {

class AlertFeed;
class AppEnvironment;
class NotchFeed;
struct EnergyConditions;

// The user's alerts: the feed and the pump that merges its pages into the inbox, the banners of
// new ones, the alert centre's actions and the notification settings. The state is read-only
// outside: the panes call the actions. Main thread only.
class AlertCentre : public QObject {
    Q_OBJECT
    Q_PROPERTY(bl::AlertSnapshot alertSnapshot READ alertSnapshot NOTIFY alertSnapshotChanged)
    Q_PROPERTY(std::optional<bl::AlertSettings> alertSettings READ alertSettings NOTIFY alertSettingsChanged)
    Q_PROPERTY(bool alertsLoading READ alertsLoading NOTIFY alertsLoadingChanged)
    Q_PROPERTY(std::optional<QString> alertsProblem READ alertsProblem NOTIFY alertsProblemChanged)
    Q_PROPERTY(bl::AlertCentre::AlertDefinitions alertDefinitions READ alertDefinitions NOTIFY alertDefinitionsChanged)
    Q_PROPERTY(bl::AlertCentre::ProviderByIntegration providerByIntegration READ providerByIntegration NOTIFY
            providerByIntegrationChanged)

public:
    using AlertDefinitions = QHash<QString, QList<AlertDefinition>>; // by provider id
    using ProviderByIntegration = QHash<QString, QString>; // connection id to provider id

    // `lifetime` is the coordinator's: cancelled when it begins to go.
    AlertCentre(AppEnvironment& env, CancelToken lifetime, QObject* parent = nullptr);
    ~AlertCentre() override;

    // Set and cleared by the alert feed's start and stop; every write notifies.
    AlertFeed* alertFeed() const { return m_alertFeed.get(); }
    const AlertSnapshot& alertSnapshot() const { return m_alertSnapshot; }
    const std::optional<AlertSettings>& alertSettings() const { return m_alertSettings; }
    bool alertsLoading() const { return m_alertsLoading; }
    const std::optional<QString>& alertsProblem() const { return m_alertsProblem; }
    const AlertDefinitions& alertDefinitions() const { return m_alertDefinitions; }
    const ProviderByIntegration& providerByIntegration() const { return m_providerByIntegration; }

    // ----- Feed and pump

    // Shows the stored inbox and its unread count, then starts the feed, the gate and the pump for
    // the signed-in user (the sample data in demo mode). A running feed and pump are replaced,
    // never doubled.
    void startAlerts();
    // Stops the pump, the gate and the feed; the inbox stays as it is.
    void stopAlerts();
    bool isAlertPumpRunning() const { return m_alertPump.isRunning(); }
    // Empties the inbox and the badge: nobody is signed in.
    void resetAlertInbox();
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
    // The notification types by provider and the provider of each connection, from a loaded
    // catalogue's entries.
    void absorbCatalogue(const QList<ConnectorEntry>& entries);
    // Fetches the catalogue and absorbs it, for views that show notification types before (or
    // without) the widget browser loading it. A failed fetch changes nothing; so does the answer to
    // a load overtaken by a later one. Demo mode keeps its own types.
    QCoro::Task<void> loadNotificationTypes();
    QCoro::Task<void> loadAlertSettings();
    // Stores the settings at once and saves them; a failed save restores the previous ones.
    QCoro::Task<void> updateAlertSettings(AlertSettings settings);
    // The alert centre's sentence for a failed backend call.
    static QString alertsProblemMessage(const std::exception_ptr& error);

signals:
    void alertFeedChanged();
    void alertSnapshotChanged();
    void alertSettingsChanged();
    void alertsLoadingChanged();
    void alertsProblemChanged();
    void alertDefinitionsChanged();
    void providerByIntegrationChanged();

private:
    friend struct CoordinatorTestAccess;

    void setAlertFeed(std::unique_ptr<AlertFeed> feed);
    void setAlertSnapshot(AlertSnapshot snapshot);
    void setAlertSettings(std::optional<AlertSettings> settings);
    void setAlertsLoading(bool loading);
    void setAlertsProblem(std::optional<QString> problem);
    void setAlertDefinitions(AlertDefinitions definitions);
    void setProviderByIntegration(ProviderByIntegration providers);
    NotchFeed& feed() const;

    // After an await: the coordinator is gone or going, so nothing of it may be touched.
    static bool gone(const QPointer<AlertCentre>& self) { return !self || self->m_lifetime.isCancelled(); }
    static QCoro::Task<void> runAlertPump(QPointer<AlertCentre> self, AlertFeed* feed, CancelToken token);
    // The snapshot for the alert centre, a cleared problem line and the badge, in that order.
    void publishAlertSnapshot(AlertSnapshot snapshot);
    QDateTime demoReference();

    AppEnvironment& m_env;
    CancelToken m_lifetime;
    std::unique_ptr<AlertFeed> m_alertFeed;
    AlertSnapshot m_alertSnapshot;
    std::optional<AlertSettings> m_alertSettings;
    quint64 m_alertSettingsSaves = 0; // begun: an answer asked for before the latest one is stale
    quint64 m_notificationTypeLoads = 0; // begun: only the latest one's answer is absorbed
    bool m_alertsLoading = false;
    std::optional<QString> m_alertsProblem;
    AlertDefinitions m_alertDefinitions;
    ProviderByIntegration m_providerByIntegration;
    TaskSlot m_alertPump;
    std::optional<QDateTime> m_demoReference;
};

} // namespace bl
