#include "runtime/runs/run_log.h"

#include "base/files.h"
#include "base/text.h"
#include "core/stores/app_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    QString wholeMilliseconds(double ms)
    {
        const double whole = std::trunc(ms);
        if (std::isfinite(whole) && whole >= -9.2e18 && whole <= 9.2e18)
            return QString::number(qint64(whole)) + u"ms"_s;
        return QString::number(ms) + u"ms"_s;
    }

    // The file's current lines; a missing or non-UTF-8 file reads as the empty text.
    QString readText(const QString& path)
    {
        return strictUtf8(readRegularFile(path, 64 << 20).value_or(QByteArray())).value_or(QString());
    }

    void writeText(const QString& path, const QString& text)
    {
        // Failures are ignored: a run never fails for its log.
        (void)writeFileAtomically(path, text.toUtf8());
    }

} // namespace

QStringList splitLogLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'\n' || (i > 0 && text.at(i - 1) == u'\r'))
            continue;
        lines << text.mid(start, i - start);
        start = i + 1;
    }
    lines << text.mid(start);
    return lines;
}

namespace ConnectorLog {

    QString logURL(const QString& appId)
    {
        return QDir(AppPaths::customAppLogsDirectory()).filePath(appId + u".log"_s);
    }

    bool hasLog(const QString& appId) { return QFileInfo::exists(logURL(appId)); }

    QStringList blockLines(const Run& run, const QDateTime& now)
    {
        QStringList header { QLocale::c().toString(now.toUTC(), u"yyyy-MM-dd HH:mm:ss"_s), run.verb };
        if (!run.requested.isEmpty())
            header << run.requested.join(u", "_s);
        if (run.durationMs)
            header << wholeMilliseconds(*run.durationMs);

        QStringList lines { u"=== "_s + header.join(u"  "_s) };
        for (const QString& note : run.notes)
            lines << u"  note: "_s + note;
        if (run.failure)
            lines << u"  run failed: "_s + *run.failure;
        for (const QString& outcome : run.outcomes)
            lines << u"  "_s + outcome;
        for (const QString& call : run.httpCalls)
            lines << u"  http "_s + call;
        for (const QString& call : run.networkCalls)
            lines << u"  net "_s + call;
        for (const QString& line : run.connectorLogs)
            lines << u"  log "_s + line;
        const QString stderrText = run.stderr.trimmed();
        if (!stderrText.isEmpty()) {
            for (const QString& line : splitLogLines(stderrText)) {
                if (!line.isEmpty())
                    lines << u"  stderr "_s + line;
            }
        }
        return lines;
    }

} // namespace ConnectorLog

void RunLogWriter::appendRunLog(const QString& appId, const ConnectorLog::Run& run, const QDateTime& now)
{
    const QStringList block = ConnectorLog::blockLines(run, now);
    const QString path = ConnectorLog::logURL(appId);
    const std::lock_guard guard(m_lock);
    ensurePrivateFolder(AppPaths::customAppLogsDirectory());
    QStringList lines = splitLogLines(readText(path));
    lines << block;
    if (lines.size() > ConnectorLog::maxLines)
        lines = lines.mid(lines.size() - ConnectorLog::maxLines);
    writeText(path, lines.join(u'\n'));
}

namespace RunnerLog {
    QString logURL(const QString& id) { return QDir(AppPaths::pluginLogsDirectory()).filePath(id + u".log"_s); }
} // namespace RunnerLog

void RunLogWriter::appendRunnerLog(const QString& id, const QByteArray& stderrBytes)
{
    if (stderrBytes.isEmpty())
        return;
    const std::optional<QString> text = strictUtf8(stderrBytes);
    if (!text)
        return;
    const QString path = RunnerLog::logURL(id);
    const std::lock_guard guard(m_lock);
    ensurePrivateFolder(AppPaths::pluginLogsDirectory());
    QStringList lines = splitLogLines(readText(path) + *text);
    if (lines.size() > RunnerLog::maxLines)
        lines = lines.mid(lines.size() - RunnerLog::maxLines);
    writeText(path, lines.join(u'\n'));
}

} // namespace bl
