#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace bl::dev {

// The connectable apps the stand-in backend offers: the product's built-in apps (the "custom"
// entry aside, which stands for the user's own apps and is never served) with made-up metrics
// and alert types.

struct FieldDef {
    QString key;
    QString label;
    QString type;
    bool required = true;
    std::optional<QString> placeholder;
    std::optional<QString> help;
    std::optional<QString> pattern;
    QList<QPair<QString, QString>> options; // value, label
    std::optional<QString> defaultValue;
};

// How a series' points add up to its figure.
enum class Aggregate { sum, last, average };

struct MetricDef {
    QString id;
    QString label;
    QString shortLabel;
    QString unit; // "currency", "count", "ratio", "duration", "bytes"
    Aggregate aggregate = Aggregate::sum;
    double base = 100; // typical figure of one day's bucket, in the unit (minor units for money)
    bool supportsSeries = true;
    bool supportsCompare = true;
    bool isList = false;
    QString methodology;
    std::optional<QString> help;
    std::optional<QString> linkTemplate;
    QStringList keywords;
    QList<FieldDef> params;
};

struct AlertDef {
    QString id;
    QString kind; // "event" or "threshold"
    QString label;
    QString shortLabel;
    QString severity; // "info", "success", "warning"
    QString methodology;
    bool defaultEnabled = true;
    bool userConfigurable = true;
    qint64 minIntervalSeconds = 0;
    std::optional<QString> thresholdMetric;
    QStringList titles; // "{who}" and "{n}" are filled when an alert is made
    std::optional<QString> body;
    bool carriesAmount = false;
    std::optional<QString> urlTemplate; // https only; "{n}" is filled
};

struct AppDef {
    QString id;
    QString name;
    QString category;
    QString tagline;
    QString docsUrl;
    std::optional<QString> dashboardUrl;
    QString accentColor; // "#RRGGBB"
    QStringList keywords;
    QString authMode = QStringLiteral("oauth2");
    QStringList scopeSummary;
    bool requiresSelection = false;
    std::optional<QString> selectionLabel;
    QList<FieldDef> fields;
    QList<MetricDef> metrics;
    QList<AlertDef> alerts;
    QString status = QStringLiteral("available");
    QString minAppVersion = QStringLiteral("0.1.0");
    bool hasCurrency = false; // accounts report a currency
};

struct CategoryDef {
    QString id;
    QString label;
};

const QList<CategoryDef>& categories();
const QList<AppDef>& apps();
const AppDef* findApp(QStringView id);
const MetricDef* findMetric(const AppDef& app, QStringView id);
const AlertDef* findAlert(const AppDef& app, QStringView id);

} // namespace bl::dev
