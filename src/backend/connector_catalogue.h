#pragma once

#include "base/json.h"
#include "core/logic/app_catalog.h"
#include "core/records/alert_settings.h"
#include "core/records/custom_app_icon.h"
#include "core/records/metric.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace bl {

// Wire records of what can be connected and what is connected. Code texts ("coming_soon",
// "auth_failed", "secret", "connected", "pending") stay texts compared exactly, so a value the
// backend adds later decodes and simply matches no test.

struct AuthFieldOption {
    QString value;
    QString label;

    bool operator==(const AuthFieldOption&) const = default;
    static AuthFieldOption fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// One input field: a credential field of an entry or a parameter of a metric.
struct AuthField {
    QString key;
    QString label;
    QString type;
    bool required = false;
    std::optional<QString> placeholder;
    std::optional<QString> help;
    std::optional<QString> pattern;
    std::optional<QList<AuthFieldOption>> options;
    std::optional<QString> defaultValue; // JSON "default"

    bool isSecret() const { return type == u"secret"; }

    bool operator==(const AuthField&) const = default;
    static AuthField fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

struct ConnectorOAuth {
    QList<QString> scopeSummary;
    bool requiresSelection = false;
    std::optional<QString> selectionLabel;

    bool operator==(const ConnectorOAuth&) const = default;
    static ConnectorOAuth fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// One metric an app offers.
struct MetricDescriptor {
    QString id;
    QString label;
    QString shortLabel;
    MetricUnit unit = MetricUnit::count;
    QList<Granularity> granularities;
    bool supportsSeries = false;
    bool supportsCompare = false;
    std::optional<QList<QString>> keywords;
    std::optional<QString> help;
    std::optional<QList<AuthField>> params;
    QString methodology;
    std::optional<QString> linkTemplate;
    std::optional<bool> isList; // absent counts as false where read

    bool operator==(const MetricDescriptor&) const = default;
    static MetricDescriptor fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// One of the user's existing accounts of an app, as the catalogue lists it.
struct ConnectorConnection {
    QString id;
    QString label;
    QString status;

    bool needsReauth() const { return status == u"auth_failed"; }

    bool operator==(const ConnectorConnection&) const = default;
    static ConnectorConnection fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// One connectable app. Local custom apps travel in the same record with an id "local.<app id>".
struct ConnectorEntry {
    QString id;
    QString name;
    QString category;
    QString tagline;
    QString docsUrl;
    std::optional<QString> dashboardUrl;
    QString accentColor;
    std::optional<QList<QString>> keywords;
    QString authMode;
    std::optional<ConnectorOAuth> oauth;
    QList<AuthField> fields;
    QList<MetricDescriptor> metrics;
    std::optional<QList<AlertDefinition>> notifications;
    QString status;
    QString minAppVersion;
    QList<ConnectorConnection> connections;
    std::optional<CustomAppIcon> customIcon;
    std::optional<QUrl> customIconFile;

    bool isAvailable() const { return status != u"coming_soon"; }
    bool hasConnections() const { return !connections.isEmpty(); }
    bool isLocal() const { return id.startsWith(u"local."); }
    // The custom app's own id; meaningful for local entries only.
    QString localAppId() const { return isLocal() ? id.mid(6) : QString(); }
    // How the entry shows: a local app with an icon of its own as itself, any other local app as
    // the built-in "custom" app, everything else as the built-in app of its id. (local_catalogue.cpp)
    MetricApp metricApp() const;

    bool operator==(const ConnectorEntry&) const = default;
    static ConnectorEntry fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

struct ConnectorCategoryGroup {
    QString id;
    QString label;
    QList<ConnectorEntry> connectors;

    bool operator==(const ConnectorCategoryGroup&) const = default;
    static ConnectorCategoryGroup fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

struct ConnectorCatalogue {
    QString version;
    QList<ConnectorCategoryGroup> categories;

    // Every entry of every group, in order; an entry listed in two groups appears twice.
    QList<ConnectorEntry> allConnectors() const;

    static ConnectorCatalogue fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// A connected account as the backend keeps it.
struct Integration {
    QString id;
    QString provider;
    QString label;
    QString status;
    QString credentialHint;
    std::optional<QString> accountLabel;
    std::optional<QString> accountCurrency;
    QList<QString> enabledMetrics;
    QList<QString> availableMetrics;
    std::optional<QString> lastSyncedAt;
    std::optional<QString> lastErrorAt;
    std::optional<QString> lastErrorCode;
    QString createdAt;

    bool operator==(const Integration&) const = default;
    static Integration fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// The page that connects an account in the browser.
struct ConnectLink {
    QUrl url;
    QString connectorId;
    qint64 expiresIn = 0; // seconds

    static ConnectLink fromJson(const JsonReader& r);
};

struct ConnectStatus {
    QString state;
    std::optional<QString> integrationId;

    bool isConnected() const { return state == u"connected"; }
    bool isPending() const { return state == u"pending"; }

    static ConnectStatus fromJson(const JsonReader& r);
};

// Hashes over every field (optionals with a presence mark, lists element by element in order), so
// that they agree with operator==.
size_t qHash(const AuthFieldOption& option, size_t seed = 0);
size_t qHash(const AuthField& field, size_t seed = 0);
size_t qHash(const ConnectorOAuth& oauth, size_t seed = 0);
size_t qHash(const MetricDescriptor& metric, size_t seed = 0);
size_t qHash(const ConnectorConnection& connection, size_t seed = 0);
size_t qHash(const ConnectorEntry& entry, size_t seed = 0);
size_t qHash(const ConnectorCategoryGroup& group, size_t seed = 0);
size_t qHash(const Integration& integration, size_t seed = 0);

} // namespace bl
