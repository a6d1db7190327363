#include "backend/metrics_cache.h"

#include "backend/api_client.h"
#include "base/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    bool needsEscaping(QChar c) { return c == u'%' || c == u'/' || c == QChar(0); }

    // Percent-encodes the characters that could leave the folder (and "%" itself, so that two
    // keys never share a file). The bases in use (widget ids) contain none of them.
    QString safeFileName(const QString& key)
    {
        if (std::none_of(key.begin(), key.end(), needsEscaping))
            return key;
        QString out;
        out.reserve(key.size() + 8);
        for (const QChar c : key) {
            if (needsEscaping(c))
                out += u'%' + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
            else
                out += c;
        }
        return out;
    }

} // namespace

MetricsCache::MetricsCache(QString directory, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_directory(std::move(directory))
    , m_clock(&clock)
{
}

QString MetricsCache::cacheKey(const QString& base, TimeRange range, const QMap<QString, QString>& params)
{
    QString key = base + u'-' + rawValue(range);
    if (params.isEmpty())
        return key;
    // "%", "," and "=" inside names and values are percent-encoded, so that {a: "1,b=2"} and
    // {a: "1", b: "2"} never share a key; text without them stays as it is.
    const auto part = [](const QString& text) {
        QString out;
        out.reserve(text.size());
        for (const QChar c : text) {
            if (c == u'%')
                out += u"%25"_s;
            else if (c == u',')
                out += u"%2C"_s;
            else if (c == u'=')
                out += u"%3D"_s;
            else
                out += c;
        }
        return out;
    };
    QString joined;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (!joined.isEmpty())
            joined += u',';
        joined += part(it.key()) + u'=' + part(it.value());
    }
    return key + u'-' + fnv1aBase36(joined);
}

QString MetricsCache::fileFor(const QString& key) const { return m_directory + u'/' + safeFileName(key) + u".json"_s; }

std::optional<MetricSeries> MetricsCache::cachedSeries(
    const QString& base, TimeRange range, const QMap<QString, QString>& params)
{
    const QString key = cacheKey(base, range, params);
    if (const auto found = m_memory.constFind(key); found != m_memory.cend())
        return *found;
    const std::optional<QByteArray> bytes = readFile(fileFor(key));
    if (!bytes)
        return std::nullopt;
    std::optional<MetricSeries> series;
    try {
        series = MetricSeries::fromJson(JsonReader::parse(*bytes));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
    m_memory.insert(key, *series);
    return series;
}

void MetricsCache::storeSeries(
    const MetricSeries& series, const QString& base, TimeRange range, const QMap<QString, QString>& params)
{
    const QString key = cacheKey(base, range, params);
    m_memory.insert(key, series);
    m_unsaved.insert(key);
    // The files that failed before are written again with this one.
    for (auto it = m_unsaved.begin(); it != m_unsaved.end();) {
        if (save(*it))
            it = m_unsaved.erase(it);
        else
            ++it;
    }
}

bool MetricsCache::save(const QString& key) const
{
    const QString file = fileFor(key);
    QByteArray bytes;
    try {
        // Refuses numbers JSON cannot hold, rather than writing a file that would not read back.
        bytes = detail::encodeBody(m_memory.value(key).toJson());
    } catch (const APIError& error) {
        // No later attempt could do better: the series stays in memory only.
        qCWarning(lcFiles).noquote() << "could not save" << file << "-" << error.description();
        return true;
    }
    // Creates the folder (owner-only) when it is missing.
    return saveFile(file, bytes);
}

void MetricsCache::prune(int days)
{
    const QDateTime cutoff = m_clock->now().addMSecs(qint64(days) * -86'400'000);
    const QDir folder(m_directory);
    if (m_directory.isEmpty() || !folder.exists())
        return;
    const QFileInfoList entries
        = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid() || modified >= cutoff)
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

void MetricsCache::clearCache()
{
    m_memory.clear();
    m_unsaved.clear();
    // An empty path would name the working directory.
    if (!m_directory.isEmpty())
        QDir(m_directory).removeRecursively();
}

QString fnv1aBase36(QStringView text)
{
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : text.toUtf8()) {
        hash ^= quint64(quint8(byte));
        hash *= 1099511628211ULL;
    }
    return QString::number(hash, 36);
}

} // namespace bl
