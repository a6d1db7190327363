/*
 * Writes log lines to the current UTC day's file in one folder. Each write builds a masked line
 * and passes it to appendLine, which first asks openHandle for a handle that fits the day. While
 * the day is unchanged the open handle is reused; otherwise the file is created if needed, the
 * handle is replaced and old files are pruned. The inner steps return an error text, with nullopt
 * for success, and write turns it into a log message.
 */
#include "core/stores/log_file.h"

#include "base/files.h"
#include "core/stores/log.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace bl {

LogFile::LogFile(QString directory, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_directory(std::move(directory))
    , m_clock(clock)
{
}

LogFile::~LogFile() { Log::detail::fileDestroyed(this); }

QString LogFile::dayString() const { return m_clock.now().toUTC().toString(u"yyyy-MM-dd"); }

QString LogFile::fileFor(const QString& day) const { return QDir(m_directory).filePath(u"app-"_s + day + u".log"_s); }

QString LogFile::currentURL() const { return fileFor(dayString()); }

void LogFile::write(const QString& category, const QString& message)
{
    const QString timestamp = m_clock.now().toUTC().toString(u"yyyy-MM-dd HH:mm:ss.zzz");
    const QString line = timestamp + u"  ["_s + category + u"] "_s + redact(message) + u'\n';
    if (const auto error = appendLine(line.toUtf8())) {
        const Log::detail::NoForwardScope quiet;
        qCCritical(Log::api()).noquote() << u"log file write failed: "_s + *error;
    }
}

std::optional<QString> LogFile::appendLine(const QByteArray& line)
{
    if (const auto error = openHandle())
        return error;
    // Append mode: every write lands at the end, whole, even beside another writer.
    if (m_handle->write(line) != line.size())
        return m_handle->errorString();
    return std::nullopt;
}

std::optional<QString> LogFile::openHandle()
{
    const QString day = dayString();
    if (m_handle && m_handle->isOpen() && m_openedFor == day)
        return std::nullopt;

    ensurePrivateFolder(m_directory);
    const QString path = fileFor(day);
    // The file is created apart from the later open because permissions apply only on creation.
    // This open truncates, so it must not run on a file that exists.
    if (!QFileInfo::exists(path)) {
        QFile create(path);
        (void)create.open(QIODevice::WriteOnly, kPrivateFile);
    }
    // If the open below fails, the old handle stays closed, so the next write fails the isOpen
    // test above and tries again.
    if (m_handle)
        m_handle->close();

    auto handle = std::make_unique<QFile>(path);
    // Without buffering, a failed disk write shows in the result of write() and not at some later
    // flush.
    if (!handle->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return handle->errorString();
    m_handle = std::move(handle);
    m_openedFor = day;
    // Runs after m_handle is replaced, because prune empties the day's file through that handle.
    prune(day);
    return std::nullopt;
}

void LogFile::prune(const QString& day)
{
    const QDir dir(m_directory);
    if (!dir.exists() || !dir.isReadable())
        return;
    const QDateTime cutoff = m_clock.now().addSecs(-maximumAgeSeconds);
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!entry.fileName().startsWith(u"app-"_s) || entry.isDir())
            continue;
        // Age goes by modification time, not by the date in the name.
        const QDateTime modified = entry.lastModified();
        if (modified.isValid() && modified < cutoff)
            QFile::remove(entry.absoluteFilePath());
    }

    const QFileInfo today(fileFor(day));
    if (!today.exists())
        return;
    // Emptied, not trimmed: a file of exactly the limit stays as it is.
    if (today.size() > maximumSize && m_handle && m_handle->isOpen())
        (void)m_handle->resize(0);
}

QString LogFile::redact(QString text)
{
    constexpr auto options = QRegularExpression::UseUnicodePropertiesOption;
    // One compiled set per thread: redact runs on any thread without a lock.
    thread_local const QRegularExpression bearer(u"Bearer\\s+[A-Za-z0-9._\\-]+"_s, options);
    thread_local const QRegularExpression secretKey(u"sk-[A-Za-z0-9._\\-]{8,}"_s, options);
    thread_local const QRegularExpression queryValue(u"(?i)(api[_-]?key|token|secret)=([^&\\s]+)"_s, options);
    const QString masked = u"«redacted»"_s;
    text.replace(bearer, masked);
    text.replace(secretKey, masked);
    // Replaces the name together with the value: "?token=abc&page=2" becomes "?«redacted»&page=2".
    text.replace(queryValue, masked);
    return text;
}

} // namespace bl
