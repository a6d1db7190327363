#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace bl {

// How much of a log is kept: each stored line is cut at maxLogLineLength characters (and says so),
// also one that grows across appends, and a file that grows past a quarter more than its lines or
// past its bytes is cut back to its last maxLines lines within three quarters of its bytes, never
// past its newest text. Between cuts an append only appends.
inline constexpr qsizetype maxLogLineLength = 2000;

// The custom-app run log: one block of lines per run in logs/custom-apps/<id>.log, at least the
// last 2000 lines kept, and at most 1 MiB.
namespace ConnectorLog {

    inline constexpr qsizetype maxLines = 2000;
    inline constexpr qint64 maxBytes = 1 << 20;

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
// logs/plugins/<id>.log, at least the last 200 lines kept, and at most 256 KiB. Empty or non-UTF-8
// bytes leave it untouched.
namespace RunnerLog {
    inline constexpr qsizetype maxLines = 200;
    inline constexpr qint64 maxBytes = 256 << 10;
    QString logURL(const QString& id);
} // namespace RunnerLog

// Appends to both logs: appends through one writer never interleave, so two runs of one app that
// end together both keep their block. The runners of one owner share one writer, which remembers
// the lines of the files it wrote last, so it reads a file only when someone else changed it.
class RunLogWriter {
public:
    // Appends the run's block to the app's log. Failures are ignored.
    void appendRunLog(const QString& appId, const ConnectorLog::Run& run, const QDateTime& now);
    void appendRunnerLog(const QString& id, const QByteArray& stderrBytes);

private:
    struct Known {
        qint64 size = 0;
        QDateTime modified;
        qsizetype lines = 0;
        QString lastLine;
    };
    // Replaces the file's last line with the lines `tailOf` makes of it, cutting the file back when
    // it outgrows its limits.
    void append(const QString& path, const std::function<QStringList(const QString&)>& tailOf, qsizetype maxLines,
        qint64 maxBytes);

    std::mutex m_lock;
    QHash<QString, Known> m_known;
};

// `line` as stored: cut after maxLogLineLength characters, with what was cut said at its end.
QString storedLogLine(const QString& line);
// A stored line with more text added to its end, as stored: its newest maxLogLineLength characters,
// with how many came before them said at its start (counting those its earlier cuts dropped).
QString continuedLogLine(const QString& line);
// The stored line `stored` continued with `added` (no line feed in it), as stored. Added to a line
// stored by its start, the text cut from that line lies between them: the line keeps the added text,
// and says at its start how much came before it.
QString continuedLogLine(const QString& stored, QStringView added);
// The lines a cut keeps: at most the last `maxLines`, and of those the newest within three quarters
// of `maxBytes`; the last line that holds text, and any after it, whatever their size.
QStringList keptLogLines(QStringList lines, qsizetype maxLines, qint64 maxBytes);

// Splits at every line feed, keeping empty pieces; a line feed right after a carriage return
// belongs to that "\r\n" character and does not split.
QStringList splitLogLines(const QString& text);

} // namespace bl
