#pragma once

#include "base/clock.h"
#include "core/records/metric.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>

namespace bl {

// Metric series kept under a key of what was asked for, in memory and as one JSON file per key,
// so they survive a restart. No notion of freshness: a series stays until it is replaced, pruned
// from disk by age or cleared. Never reports a failure to the caller: anything that cannot be read
// is a miss; a file that cannot be written is logged and tried again at the next store (memory is
// updated all the same).
//
// Lives on the main thread; the file I/O is synchronous inside each operation.
class MetricsCache : public QObject {
    Q_OBJECT
public:
    // Nothing is read or created until the first operation. `clock` must outlive the cache.
    MetricsCache(QString directory, const Clock& clock, QObject* parent = nullptr);

    const QString& directory() const { return m_directory; }

    // From memory, else from the key's file (then remembered); nothing when neither holds one.
    std::optional<MetricSeries> cachedSeries(
        const QString& base, TimeRange range, const QMap<QString, QString>& params);
    // Into memory, then atomically into the key's file (creating the folder), with the files of
    // earlier stores that could not be written.
    void storeSeries(
        const MetricSeries& series, const QString& base, TimeRange range, const QMap<QString, QString>& params);
    // Deletes every entry of the folder last modified before now minus `days`; memory is kept.
    void prune(int days);
    // Forgets every series and deletes the folder with everything in it.
    void clearCache();

    // base + "-" + the range's raw value, then, with parameters, "-" + fnv1aBase36 of the pairs
    // sorted by key as "k=v" joined with ("%", "," and "=" in names and values percent-encoded).
    // `base` is the caller's name for the series.
    static QString cacheKey(const QString& base, TimeRange range, const QMap<QString, QString>& params);

private:
    // The file of a key: key + ".json" in the folder. A key holding "/" (or "%" or NUL) has those
    // characters percent-encoded, so no key names a file outside the folder.
    QString fileFor(const QString& key) const;
    // Writes the key's series from memory; false when the file could not be written.
    bool save(const QString& key) const;

    QString m_directory;
    const Clock* m_clock;
    QHash<QString, MetricSeries> m_memory;
    QSet<QString> m_unsaved; // keys whose file write failed
};

// 64-bit FNV-1a over the UTF-8 bytes, in radix 36 with lower-case digits and no padding.
QString fnv1aBase36(QStringView text);

} // namespace bl
