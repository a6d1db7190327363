#include "runtime/runs/run_log.h"

#include "base/files.h"
#include "base/text.h"
#include "core/stores/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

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

QString continuedLogLine(const QString& line)
{
    // Counts above 15 digits are not this writer's: such a line is cut as it stands.
    static const QRegularExpression mark(u"^\\[(\\d{1,15}) earlier characters cut\\] …"_s);
    qint64 earlier = 0;
    QStringView body = line;
    if (const QRegularExpressionMatch m = mark.match(line); m.hasMatch()) {
        earlier = m.captured(1).toLongLong();
        body = body.mid(m.capturedLength());
    }
    if (body.size() <= maxLogLineLength)
        return line;
    qsizetype cut = body.size() - maxLogLineLength;
    // Never half a character, nor a line feed parted from its carriage return.
    if (body.at(cut).isLowSurrogate() || body.at(cut) == u'\n')
        ++cut;
    return u"[%1 earlier characters cut] …"_s.arg(earlier + cut) + body.mid(cut).toString();
}

QString continuedLogLine(const QString& stored, QStringView added)
{
    if (added.isEmpty())
        return stored; // the line just ends
    // A line stored by its start ends with what was cut after it: that text is gone, so the added text
    // follows a gap, and the line keeps its newest text with everything before it counted at its start.
    static const QRegularExpression endMark(u"… \\[(\\d{1,15}) more characters cut\\]$"_s);
    if (const QRegularExpressionMatch m = endMark.match(stored);
        m.hasMatch() && m.capturedStart() >= maxLogLineLength - 1 && m.capturedStart() <= maxLogLineLength) {
        const qint64 cut = m.capturedStart() + m.captured(1).toLongLong();
        return continuedLogLine(u"[%1 earlier characters cut] …"_s.arg(cut) + added.toString());
    }
    return continuedLogLine(stored + added.toString());
}

QStringList keptLogLines(QStringList lines, qsizetype maxLines, qint64 maxBytes)
{
    if (lines.size() > maxLines)
        lines = lines.mid(lines.size() - maxLines);
    // The newest text stays whatever its size: the last line that holds any, and the empty ones after it.
    qsizetype first = lines.size() - 1;
    while (first > 0 && lines.at(first).isEmpty())
        --first;
    qint64 bytes = 0;
    for (qsizetype i = first; i < lines.size(); ++i)
        bytes += lines.at(i).toUtf8().size() + 1;
    // Older lines while they fit three quarters of the bytes, so the next cut is far off.
    while (first > 0 && bytes + lines.at(first - 1).toUtf8().size() + 1 <= maxBytes * 3 / 4)
        bytes += lines.at(--first).toUtf8().size() + 1;
    return lines.mid(first);
}

void RunLogWriter::append(
    const QString& path, const std::function<QStringList(const QString&)>& tailOf, qsizetype maxLines, qint64 maxBytes)
{
    const QFileInfo info(path);
    const auto known = m_known.constFind(path);
    const bool unchanged = info.exists() && known != m_known.cend() && known->size == info.size()
        && known->modified == info.lastModified();
    qsizetype lines = 0;
    QString lastLine;
    std::optional<QStringList> old;
    if (unchanged) {
        lines = known->lines;
        lastLine = known->lastLine;
    } else {
        old = splitLogLines(readText(path));
        lines = old->size();
        lastLine = old->last();
    }
    const QStringList tail = tailOf(lastLine);
    const qsizetype addedLines = tail.size() - 1;
    // A file that is there but reads as nothing is not UTF-8: it is replaced.
    const bool unreadable = !unchanged && info.size() > 0 && lines == 1 && lastLine.isEmpty();
    if (!unreadable && tail.first().startsWith(lastLine) && lines + addedLines <= maxLines + maxLines / 4) {
        const QByteArray added = tail.join(u'\n').mid(lastLine.size()).toUtf8();
        if (info.size() + added.size() <= maxBytes) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(added) == added.size()) {
                file.close();
                const QFileInfo after(path);
                m_known.insert(path, { after.size(), after.lastModified(), lines + addedLines, tail.last() });
                return;
            }
        }
    }
    QStringList all = old ? *old : splitLogLines(readText(path));
    all.removeLast();
    all += tail;
    all = keptLogLines(all, maxLines, maxBytes);
    // Failures are ignored: a run never fails for its log. The file is read afresh next time.
    if (writeFileAtomically(path, all.join(u'\n').toUtf8())) {
        m_known.remove(path);
        return;
    }
    const QFileInfo after(path);
    m_known.insert(path, { after.size(), after.lastModified(), all.size(), all.last() });
}

void RunLogWriter::appendRunLog(const QString& appId, const ConnectorLog::Run& run, const QDateTime& now)
{
    QStringList block = ConnectorLog::blockLines(run, now);
    for (QString& line : block)
        line = storedLogLine(line);
    const QString path = ConnectorLog::logURL(appId);
    const std::lock_guard guard(m_lock);
    ensurePrivateFolder(AppPaths::customAppLogsDirectory());
    // The block follows the last line; a missing file reads as one empty line.
    append(
        path, [&](const QString& lastLine) { return QStringList { lastLine } + block; }, ConnectorLog::maxLines,
        ConnectorLog::maxBytes);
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
    // The text continues the last line, which may so grow across runs: cut then, it keeps its newest
    // characters. Lines of this run's text alone keep their first ones.
    append(
        path,
        [&](const QString& lastLine) {
            // Split as one text: a carriage return that ended the last run and the line feed that begins
            // this one are one "\r\n".
            QStringList lines = splitLogLines(lastLine + *text);
            for (qsizetype i = 0; i < lines.size(); ++i) {
                lines[i] = i == 0 && !lastLine.isEmpty()
                    ? continuedLogLine(lastLine, QStringView(lines[i]).mid(lastLine.size()))
                    : storedLogLine(lines[i]);
            }
            return lines;
        },
        RunnerLog::maxLines, RunnerLog::maxBytes);
}

} // namespace bl
