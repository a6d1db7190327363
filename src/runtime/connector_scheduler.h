#pragma once

#include "runtime/connector_folder.h"
#include "runtime/plugin_state.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace bl {

// When an app or plugin last ran, and with which content.
struct ScheduledRun {
    QDateTime at;
    QString digest;

    bool operator==(const ScheduledRun&) const = default;
};

// Between two runs of unchanged content, never less than this.
inline constexpr double kMinimumRunIntervalSeconds = 60;

// The due rule both schedulers share: only a ready entry with a manifest runs; one that never ran
// or whose content changed runs at once; otherwise once its interval (at least a minute) has passed.
// A clock that went back makes it wait.
bool isRunDue(const PluginState& state, bool hasManifest, const std::optional<ScheduledRun>& last,
    const QString& contentHash, qint64 refreshIntervalSeconds, const QDateTime& now);

// Which custom apps are due. In memory only: every ready app is due at the first refresh.
class ConnectorScheduler {
public:
    bool isDue(const LoadedConnector& connector, const QDateTime& now) const;
    void markRan(const LoadedConnector& connector, const QDateTime& at);
    // The app runs again at the next refresh.
    void forget(const QString& appId);
    // Keeps the records of these ids only.
    void prune(const QSet<QString>& ids);

    const QMap<QString, ScheduledRun>& runs() const { return m_runs; }

private:
    QMap<QString, ScheduledRun> m_runs;
};

// One metric of one custom app, kept in a widget's layout as "<app id>/<metric id>".
struct CustomMetricRef {
    std::optional<QString> appId;
    QString metricId; // the whole key when it names no app

    // Never fails: a key without an app part names a metric alone.
    static CustomMetricRef parse(const QString& key);
    QString key() const;

    bool operator==(const CustomMetricRef&) const = default;
};

size_t qHash(const CustomMetricRef& ref, size_t seed = 0);

} // namespace bl
