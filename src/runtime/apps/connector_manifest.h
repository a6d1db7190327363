#pragma once

#include "base/json.h"
#include "core/records/custom_app_icon.h"
#include "core/records/metric.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace bl {

// Outside credentials of the user's machine an app may use.
enum class HostCredential { claudeCodeOAuth, unknown };
QString rawValue(HostCredential credential);
template <> std::optional<HostCredential> fromRawValue<HostCredential>(QStringView raw);
// How consent texts and the settings window name the credential.
QString consentName(HostCredential credential);

enum class ConnectorAuthMode { none, apiKey, unknown };
QString rawValue(ConnectorAuthMode mode);
template <> std::optional<ConnectorAuthMode> fromRawValue<ConnectorAuthMode>(QStringView raw);

// One credential field the user fills in, or one parameter field of a metric.
struct ConnectorAuthField {
    enum class Kind { string, secret, select, url, boolean, unknown };

    struct Option {
        QString value;
        QString label;

        bool operator==(const Option&) const = default;
        static Option fromJson(const JsonReader& r);
        QJsonObject toJson() const;
    };

    QString key;
    QString label;
    Kind type = Kind::string;
    bool required = false;
    std::optional<QString> placeholder;
    std::optional<QString> help;
    std::optional<QString> pattern;
    std::optional<QList<Option>> options;
    std::optional<QString> defaultValue; // JSON "default"

    // Inputs of a kind this version does not know are masked too: better hidden than shown.
    bool isSecret() const { return type == Kind::secret || type == Kind::unknown; }
    // A select field's manifest default, when it is one of its options: what a run gets, and the
    // pane shows, while the user has stored nothing.
    std::optional<QString> choiceDefault() const;

    bool operator==(const ConnectorAuthField&) const = default;
    static ConnectorAuthField fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

QString rawValue(ConnectorAuthField::Kind kind);
template <> std::optional<ConnectorAuthField::Kind> fromRawValue<ConnectorAuthField::Kind>(QStringView raw);

// What kind of value a metric yields.
struct ConnectorMetricShape {
    struct Scalar {
        bool operator==(const Scalar&) const = default;
    };
    struct Series {
        QList<Granularity> granularities;
        bool compare = true;
        bool operator==(const Series&) const = default;
    };
    struct Total {
        QList<Granularity> granularities;
        bool compare = true;
        bool operator==(const Total&) const = default;
    };
    struct List {
        qint64 limit = 10;
        bool operator==(const List&) const = default;
    };
    struct Unknown {
        QString kind;
        bool operator==(const Unknown&) const = default;
    };

    std::variant<Scalar, Series, Total, List, Unknown> value;

    QString kind() const;

    bool operator==(const ConnectorMetricShape&) const = default;
    static ConnectorMetricShape fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

struct ConnectorMetricDescriptor {
    QString id;
    QString label;
    QString shortLabel;
    MetricUnit unit = MetricUnit::count;
    std::optional<QString> currency;
    std::optional<MetricFormat> format;
    ConnectorMetricShape shape;
    QString methodology;
    std::optional<QList<ConnectorAuthField>> params;
    std::optional<qint64> freshnessSeconds;
    std::optional<QString> linkTemplate;

    bool operator==(const ConnectorMetricDescriptor&) const = default;
    static ConnectorMetricDescriptor fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// A custom app's manifest.json. Keys are read in declaration order, which decides which failure
// a broken manifest reports first.
struct ConnectorManifest {
    qint64 schemaVersion = 0;
    QString id;
    QString name;
    QString description;
    std::optional<QString> appId;
    std::optional<QString> author;
    std::optional<QString> version;
    std::optional<CustomAppIcon> icon;
    std::optional<ConnectorAuthMode> authMode;
    QList<ConnectorAuthField> auth;
    std::optional<QList<HostCredential>> hostCredentials;
    QStringList allowedHosts;
    QList<ConnectorMetricDescriptor> metrics;
    qint64 refreshIntervalSeconds = 0;
    qint64 timeoutMs = 0;
    QString entry;
    QString createdAt;
    QString updatedAt;

    // The host credentials this version knows, in manifest order, duplicates kept.
    QList<HostCredential> knownHostCredentials() const;
    bool needsCredentials() const;
    // Seconds between scheduled runs, never below a minute.
    double refreshInterval() const;
    QString displayVersion() const;

    bool operator==(const ConnectorManifest&) const = default;
    static ConnectorManifest fromJson(const JsonReader& r);
    // Throws DecodingError; bytes that are no JSON document fail as unreadable.
    static ConnectorManifest decode(const QByteArray& bytes);
    QJsonObject toJson() const;
};

} // namespace bl
