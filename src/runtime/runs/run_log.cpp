#include "runtime/runs/run_log.h"

#include "base/files.h"
#include "base/text.h"
#include "core/stores/app_paths.h"

#include <QDir>
#include <QFile>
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

    void writeText(const QString& path, const QString& text) { (void)writeFileAtomically(path, text.toUtf8()); }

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

QString storedLogLine(const QString& line)
{
    if (line.size() <= maxLogLineLength)
        return line;
    qsizetype keep = maxLogLineLength;
    if (line.at(keep - 1).isHighSurrogate())
        --keep; // never half a character
    return line.left(keep) + u"… [%1 more characters cut]"_s.arg(line.size() - keep);
}

void RunLogWriter::append(
    const QString& path, const QString& text, QStringView separator, qsizetype maxLines, qint64 maxBytes)
{
    const QFileInfo info(path);
    const auto known = m_known.constFind(path);
    const bool unchanged = info.exists() && known != m_known.cend() && known->size == info.size()
        && known->modified == info.lastModified();
    qsizetype lines = 0;
    std::optional<QString> old;
    if (unchanged) {
        lines = known->lines;
    } else {
        old = readText(path);
        lines = splitLogLines(*old).size();
    }
    const QByteArray added = (separator.toString() + text).toUtf8();
    const qsizetype addedLines = splitLogLines(text).size() - (separator.isEmpty() ? 1 : 0);
    const bool unreadable = !unchanged && info.exists() && info.size() > 0 && old->isEmpty();
    if (!unreadable && lines + addedLines <= maxLines + maxLines / 4 && info.size() + added.size() <= maxBytes) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(added) == added.size()) {
            file.close();
            const QFileInfo after(path);
            m_known.insert(path, { after.size(), after.lastModified(), lines + addedLines });
            return;
        }
    }
    // Cut back: the last lines within three quarters of the bytes, so the next cut is far off.
    if (!old)
        old = readText(path);
    QStringList all = splitLogLines(*old + separator.toString() + text);
    if (all.size() > maxLines)
        all = all.mid(all.size() - maxLines);
    qint64 bytes = 0;
    qsizetype first = all.size();
    while (first > 0 && bytes + all.at(first - 1).toUtf8().size() + 1 <= maxBytes * 3 / 4)
        bytes += all.at(--first).toUtf8().size() + 1;
    all = all.mid(first);
    // Failures are ignored: a run never fails for its log.
    writeText(path, all.join(u'\n'));
    const QFileInfo after(path);
    m_known.insert(path, { after.size(), after.lastModified(), all.size() });
}

void RunLogWriter::appendRunLog(const QString& appId, const ConnectorLog::Run& run, const QDateTime& now)
{
    QStringList block = ConnectorLog::blockLines(run, now);
    for (QString& line : block)
        line = storedLogLine(line);
    const QString path = ConnectorLog::logURL(appId);
    const std::lock_guard guard(m_lock);
    ensurePrivateFolder(AppPaths::customAppLogsDirectory());
    // A missing file reads as one empty line, which the block follows.
    append(path, block.join(u'\n'), u"\n", ConnectorLog::maxLines, ConnectorLog::maxBytes);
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
    QStringList lines = splitLogLines(*text);
    for (QString& line : lines)
        line = storedLogLine(line);
    const QString path = RunnerLog::logURL(id);
    const std::lock_guard guard(m_lock);
    ensurePrivateFolder(AppPaths::pluginLogsDirectory());
    append(path, lines.join(u'\n'), {}, RunnerLog::maxLines, RunnerLog::maxBytes);
}

} // namespace bl
