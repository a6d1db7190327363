#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace bl {

// The custom-app run log: one block of lines per run in logs/custom-apps/<id>.log, the last 2000
// lines kept.
namespace ConnectorLog {

    inline constexpr qsizetype maxLines = 2000;

    // What one run left for the log; the runner fills it.
    struct Run {
        QString verb;
        QStringList requested; // metric ids
        std::optional<double> durationMs;
        QStringList outcomes;
        QStringList httpCalls;
        QStringList connectorLogs;
        QString stderr;
        std::optional<QString> failure;
        QStringList networkCalls = {}; // what the sandboxed run asked its proxy for
        QStringList notes = {}; // about how the app ran

        bool operator==(const Run&) const = default;
    };

    QString logURL(const QString& appId);
    bool hasLog(const QString& appId);

    // The block's lines, headed with `now` (UTC, "yyyy-MM-dd HH:mm:ss").
    QStringList blockLines(const Run& run, const QDateTime& now);

} // namespace ConnectorLog

// The runner error-output log: the raw standard error of every run, concatenated, in
// logs/plugins/<id>.log, the last 200 lines kept. Empty or non-UTF-8 bytes leave it untouched.
namespace RunnerLog {
    inline constexpr qsizetype maxLines = 200;
    QString logURL(const QString& id);
} // namespace RunnerLog

// Appends to both logs. Each append reads, changes and rewrites a whole file: appends through one
// writer never interleave, so two runs of one app that end together both keep their block. The
// runners of one owner share one writer.
class RunLogWriter {
public:
    // Appends the run's block to the app's log. Failures are ignored.
    void appendRunLog(const QString& appId, const ConnectorLog::Run& run, const QDateTime& now);
    void appendRunnerLog(const QString& id, const QByteArray& stderrBytes);

private:
    std::mutex m_lock;
};

// Splits at every line feed, keeping empty pieces; a line feed right after a carriage return
// belongs to that "\r\n" character and does not split.
QStringList splitLogLines(const QString& text);

} // namespace bl
