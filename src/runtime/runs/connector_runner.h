#pragma once

#include "base/clock.h"
#include "base/json.h"
#include "core/records/metric.h"
#include "core/stores/secret_store.h"
#include "runtime/apps/connector_folder.h"
#include "runtime/runs/plugin_window.h"
#include "runtime/runs/run_log.h"
#include "runtime/runs/run_records.h"
#include "runtime/runs/runner_process.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <variant>

namespace bl {

struct RuntimeState;

// The approval stored for an app (the settings' text), read at each run; none when it has none.
using ApprovalLookup = std::function<std::optional<QString>(const QString& appId)>;

// One metric a fetch asks an app for; `id` is the caller's key, echoed in the outcome.
struct ConnectorMetricRequest {
    QString id;
    QString metric;
    QMap<QString, QString> params;
    TimeRange range = TimeRange::month;
    Granularity granularity = Granularity::day;
    QString from;
    QString to;
    bool comparePrevious = true;

    static ConnectorMetricRequest make(
        QString id, QString metric, const PluginWindow& window, QMap<QString, QString> params = {});

    bool operator==(const ConnectorMetricRequest&) const = default;
    static ConnectorMetricRequest fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// An app's answer for one metric.
struct ConnectorMetricValue {
    double value = 0;
    std::optional<double> previousValue;
    QList<MetricPoint> points;
    std::optional<QList<MetricListItem>> items; // absent and empty differ
    std::optional<QString> currency;
    std::optional<QString> note;
    std::optional<QString> asOf;

    bool operator==(const ConnectorMetricValue&) const = default;
    static ConnectorMetricValue fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

struct ConnectorMetricOutcome {
    struct Success {
        QString id;
        QString metric;
        ConnectorMetricValue result;
        bool operator==(const Success&) const = default;
    };
    struct Failure {
        QString id;
        QString metric;
        PluginFailureCode code = PluginFailureCode::unknown;
        QString message;
        bool operator==(const Failure&) const = default;
    };

    std::variant<Success, Failure> value;

    QString id() const;
    QString metric() const;
    // The outcome's run-log line; the id is not part of it.
    QString logSummary() const;

    bool operator==(const ConnectorMetricOutcome&) const = default;
    static ConnectorMetricOutcome fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// The result line of "fetch".
struct ConnectorRunResult {
    bool ok = false; // not consulted: outcomes count whatever it says
    QList<ConnectorMetricOutcome> outcomes;
    double durationMs = 0;
    QList<PluginHttpCall> httpCalls;
    QStringList logs;

    bool operator==(const ConnectorRunResult&) const = default;
    static ConnectorRunResult fromJson(const JsonReader& r);
};

// The result line of "connect".
struct ConnectorVerifyResult {
    struct Details {
        std::optional<QString> accountLabel;
        std::optional<QString> currency;
        std::optional<QStringList> unavailableMetrics;
        bool operator==(const Details&) const = default;
    };

    bool ok = false;
    std::optional<PluginFailureCode> code;
    std::optional<QString> message;
    std::optional<Details> result;

    bool operator==(const ConnectorVerifyResult&) const = default;
    static ConnectorVerifyResult fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// One HTTP call as a run-log line: "GET api.example.com 200 143ms".
QString httpCallLine(const PluginHttpCall& call);

// The shortest text that reads back as the same double; whole numbers keep one decimal (1234.0).
QString shortestDecimal(double value);

// Runs an installed custom app through Node.js: "fetch" for values, "connect" to check the
// credentials. Each run's standard error goes to the error-output log and the run to the app's run
// log; without the sandbox, the first run of each app says so there. Keeps no state between calls;
// what runs share is the owner's `RuntimeState`.
class ConnectorRunner {
public:
    // A host credential reaches an app only when the grants of its approval, as `approvals` gives
    // it at that run, hold the credential. `secrets` and `state` must live until `lifetime` is
    // cancelled, `clock` as long as the runs: a run waiting when `lifetime` is cancelled ends its
    // process and throws RunStopped without touching them. Throws PluginRunnerError when Node.js or
    // the runner script cannot be found.
    ConnectorRunner(SecretStore& secrets, ApprovalLookup approvals, RuntimeState& state, Clock& clock,
        std::optional<QString> node = std::nullopt, std::optional<QString> script = std::nullopt,
        std::function<bool(const QString&)> isExecutable = isExecutableFile, CancelToken lifetime = {});

    const RunnerTools& tools() const { return m_tools; }

    // The outcomes in the order the app printed them. Throws PluginRunnerError.
    QCoro::Task<QList<ConnectorMetricOutcome>> fetchMetrics(
        LoadedConnector connector, QList<ConnectorMetricRequest> requests) const;
    // A result with ok false is returned, not thrown. Throws PluginRunnerError.
    QCoro::Task<ConnectorVerifyResult> verifyConnector(LoadedConnector connector) const;

    // The app's credential fields from the secret store, then the approved host credentials that
    // are usable now.
    QCoro::Task<QMap<QString, QString>> collectCredentials(LoadedConnector connector) const;

private:
    // Gathers the credentials, runs the verb and hands standard error to the error-output log.
    QCoro::Task<RunnerOutput> runVerb(LoadedConnector connector, QString verb, QJsonArray requests) const;
    void logRun(const LoadedConnector& connector, ConnectorLog::Run run, const RunnerOutput& output) const;
    bool hostCredentialApproved(const QString& appId, HostCredential credential) const;
    // After every await: the owner may be gone.
    void throwIfStopped() const;

    SecretStore* m_secrets;
    ApprovalLookup m_approvals;
    RuntimeState* m_state;
    Clock* m_clock;
    RunnerTools m_tools;
    CancelToken m_lifetime;
};

} // namespace bl
