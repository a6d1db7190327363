#pragma once

#include "runtime/apps/connector_folder.h"
#include "runtime/apps/plugin_state.h"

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

// The last run of each custom app or metric plugin (`Entry` has id, state, manifest and
// contentHash), in memory only: every ready entry is due at the first refresh after launch.
template <class Entry> class RunRecords {
public:
    bool isDue(const Entry& entry, const QDateTime& now) const
    {
        const auto found = m_runs.constFind(entry.id);
        const std::optional<ScheduledRun> last = found == m_runs.cend() ? std::nullopt : std::optional(*found);
        return isRunDue(entry.state, entry.manifest.has_value(), last, entry.contentHash,
            entry.manifest ? entry.manifest->refreshIntervalSeconds : 0, now);
    }
    // Replaces any earlier record of the entry.
    void markRan(const Entry& entry, const QDateTime& at)
    {
        m_runs.insert(entry.id, ScheduledRun { at, entry.contentHash });
    }
    // Keeps the records of these ids only.
    void prune(const QSet<QString>& ids)
    {
        m_runs.removeIf([&ids](const auto& record) { return !ids.contains(record.key()); });
    }

    const QMap<QString, ScheduledRun>& records() const { return m_runs; }

protected:
    QMap<QString, ScheduledRun> m_runs;
};

// Which custom apps are due.
class ConnectorScheduler : public RunRecords<LoadedConnector> {
public:
    // The app runs again at the next refresh.
    void forget(const QString& appId) { m_runs.remove(appId); }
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
