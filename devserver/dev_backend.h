#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace bl::dev {

// A refusal the backend answers with a status and the body {"code", "message"}.
class Problem : public std::runtime_error {
public:
    Problem(int status, QString code, QString message);
    int status() const { return m_status; }
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    QJsonObject body() const;

private:
    int m_status;
    QString m_code;
    QString m_message;
};

struct Integration {
    QString id;
    QString provider;
    QString label;
    QString status; // "ok" or "auth_failed"
    QString credentialHint;
    std::optional<QString> accountLabel;
    std::optional<QString> accountCurrency;
    QStringList enabledMetrics;
    QStringList availableMetrics;
    std::optional<QDateTime> lastSyncedAt;
    std::optional<QDateTime> lastErrorAt;
    std::optional<QString> lastErrorCode;
    QDateTime createdAt;
};

struct Alert {
    QString id;
    qint64 seq = 0;
    std::optional<QString> integrationId;
    QString provider;
    QString connectionLabel;
    QString typeId;
    QString severity;
    QString title;
    std::optional<QString> body;
    std::optional<qint64> amount;
    std::optional<QString> currency;
    std::optional<QString> url;
    QDateTime occurredAt;
    QDateTime createdAt;
    bool read = false;
    bool alert = true;
};

struct Threshold {
    QString metric;
    QString comparator;
    double value = 0;
};

struct Subscription {
    QString id;
    QString integrationId;
    QString typeId;
    bool enabled = true;
    QMap<QString, QString> params;
    std::optional<Threshold> threshold;
    qint64 minIntervalSeconds = 0;
};

struct NotificationSettings {
    qint64 revision = 1;
    bool enabled = true;
    std::optional<qint64> quietFromMinute;
    std::optional<qint64> quietToMinute;
    QList<Subscription> subscriptions;
};

struct MetricQuery {
    QString integrationId;
    QString metric;
    std::optional<QString> granularity;
    QString range;
    bool series = false;
    QMap<QString, QString> params;
};

// What the update feed offers; the manifest's url, size and sha256 follow from it.
struct Release {
    QString version;
    qint64 build = 0;
    QString tag;
    QDateTime publishedAt;
    QString platform;
    QString minimumSystemVersion;
    QString filename;
    QByteArray artifact;
    bool withNotes = true;
    bool mandatory = false;
};

// The stand-in backend's state and answers, made up from a seed. Every figure, id, label and
// alert follows from (seed, anchor), so two servers with the same pair answer alike; only
// tokens and sign-in codes are random, as a real backend's are.
class DevBackend {
public:
    DevBackend(quint64 seed, QDateTime anchor);

    quint64 seed() const { return m_seed; }
    QDateTime anchor() const { return m_anchor; }
    // The server's clock: the anchor plus the time since the backend was made.
    QDateTime now() const;
    void setBaseUrl(const QUrl& base) { m_base = base; }
    QUrl baseUrl() const { return m_base; }

    // Catalogue, account and connections.
    QJsonObject catalogue() const;
    QJsonObject me() const;
    QJsonObject user() const;
    QJsonArray integrations() const;
    QJsonObject renameIntegration(const QString& id, const QJsonObject& body);
    void deleteIntegration(const QString& id);
    const QList<Integration>& integrationList() const { return m_integrations; }
    Integration& integration(const QString& id);

    // Connecting an account in the browser.
    QJsonObject startConnect(const QString& connectorId);
    QJsonObject connectStatus(const QString& connectorId) const;
    // The connector and state of a connect session, or nothing for an unknown session.
    std::optional<std::pair<QString, QString>> connectSession(const QString& sessionId) const;
    // Finishes a pending session: makes the account and returns its integration id.
    QString approveConnect(const QString& sessionId);
    // Starts and finishes a connection of that app at once.
    QString connectDirectly(const QString& connectorId);

    // Metrics.
    QJsonObject batch(const QJsonObject& body) const;
    QJsonObject result(const MetricQuery& query) const;

    // Notifications.
    QJsonObject alertPage(std::optional<qint64> since, std::optional<qint64> before,
        std::optional<QString> integrationId, qint64 limit) const;
    QJsonObject alertCursor() const;
    QJsonObject markRead(const QJsonObject& body);
    QJsonObject notificationSettings() const;
    QJsonObject saveNotificationSettings(const QJsonObject& body);
    // A new alert at the server's clock; returns its sequence number.
    qint64 addAlert(const QString& integrationId = {}, const QString& typeId = {}, bool announce = true);
    const QList<Alert>& alerts() const { return m_alerts; }
    void setPollAfterSeconds(qint64 seconds) { m_pollAfterSeconds = seconds; }

    // Sign-in and device tokens.
    static bool isValidChallenge(const QString& challenge);
    // A one-time code for a challenge; valid for ten minutes.
    QString issueCode(const QString& challenge);
    QJsonObject exchangeCode(const QJsonObject& body);
    QString issueToken(const QString& label);
    void acceptToken(const QString& token, const QString& label);
    bool isValidToken(const QString& token) const { return m_tokens.contains(token); }
    void revokeToken(const QString& token) { m_tokens.remove(token); }
    void revokeAllTokens() { m_tokens.clear(); }

    // Update feed.
    std::optional<QJsonObject> latestManifest() const;
    const std::optional<Release>& release() const { return m_release; }
    void setRelease(std::optional<Release> release) { m_release = std::move(release); }
    Release defaultRelease() const;

private:
    struct Code {
        QString challenge;
        QDateTime expiresAt;
    };
    struct ConnectSession {
        QString id;
        QString connectorId;
        QString state; // "pending", "connected"
        std::optional<QString> integrationId;
        QDateTime startedAt;
    };

    void seedIntegrations();
    void seedAlerts();
    void seedSettings();
    Integration makeIntegration(
        const QString& provider, const QString& company, bool failing, const QString& salt) const;
    QString unusedCompany(const QString& salt) const;
    Alert makeAlert(const Integration& integration, const QString& typeId, qint64 seq, const QDateTime& at,
        const QString& salt) const;
    QJsonArray connectionsOf(const QString& provider) const;
    QJsonArray connectionSummaries() const;
    qint64 unreadCount() const;
    QString connectSessionState(const ConnectSession& session) const;

    quint64 m_seed;
    QDateTime m_anchor;
    QElapsedTimer m_clock;
    QUrl m_base;
    QList<Integration> m_integrations;
    QList<Alert> m_alerts; // by ascending seq
    NotificationSettings m_settings;
    QList<ConnectSession> m_sessions;
    QHash<QString, Code> m_codes;
    QHash<QString, QString> m_tokens; // token -> device label
    std::optional<Release> m_release;
    qint64 m_pollAfterSeconds = 120;
    int m_connectCounter = 0;
    int m_alertCounter = 0;
};

QString isoTime(const QDateTime& time);

} // namespace bl::dev
