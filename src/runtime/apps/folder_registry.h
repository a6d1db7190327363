#pragma once

#include "base/clock.h"
#include "runtime/apps/digest_cache.h"
#include "runtime/apps/directory_watcher.h"

#include <QCollator>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace bl {

// The direct entries of `root` as paths, hidden names left out, in the order the file system
// gives them; empty when the folder cannot be listed.
QStringList listFolderEntries(const QString& root);

// The name of a listed entry that may be an app or plugin folder: a folder (or a link to one)
// whose name does not begin with "."; nothing otherwise.
std::optional<QString> appFolderName(const QString& path);

// Ascending by display name, case-insensitively by the user's locale; equal names keep their order.
template <class T, class Name> void sortByDisplayName(QList<T>& items, Name displayName)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(items.begin(), items.end(),
        [&](const T& a, const T& b) { return collator.compare(displayName(a), displayName(b)) < 0; });
}

// Loads every app folder of `root` with `load(path, approved, digests)` and sorts them by display
// name. `digests` (optional) then forgets the folders that are gone.
template <class Load>
auto scanFolders(const QString& root, const QMap<QString, QString>& approved, DigestCache* digests, Load load)
    -> QList<typename decltype(load(root, approved, digests))::value_type>
{
    QList<typename decltype(load(root, approved, digests))::value_type> list;
    const QStringList paths = listFolderEntries(root);
    for (const QString& path : paths)
        if (auto entry = load(path, approved, digests))
            list.append(std::move(*entry));
    if (digests)
        digests->retain(QSet<QString>(paths.cbegin(), paths.cend()));
    sortByDisplayName(list, [](const auto& entry) { return entry.displayName(); });
    return list;
}

// What the custom-app and the metric-plugin registries share: a folder of one folder per entry,
// an approvals map, the ids the previous reload published, the digests of the folders, and a
// watcher that reloads after a burst of changes. The registry lives on the main thread; the
// watcher's reloads read and hash the folders on a thread of the registry's own and publish on the
// main thread.
class FolderRegistry : public QObject {
    Q_OBJECT
public:
    ~FolderRegistry() override;

    const QString& root() const { return m_root; }
    const QMap<QString, QString>& approved() const { return m_approved; }
    // The ids the previous reload published; none before the first reload.
    const std::optional<QSet<QString>>& known() const { return m_known; }
    const DirectoryWatcher* watcher() const { return m_watcher.get(); }
    // Shared by the scans on both threads.
    DigestCache& digests() { return m_digests; }

    // Stores the approvals and reloads, also when they did not change.
    void updateApprovals(QMap<QString, QString> approved);
    // Rescans, publishes the list when it changed, and from the second reload on reports the
    // entries that are new.
    void reload();
    // The same, with the scan off the main thread; the result is dropped when a reload, an
    // approval change or stopWatching comes first, since it may describe an older folder or
    // older approvals.
    virtual void reloadInBackground() = 0;
    bool isScanning() const { return m_scanning > 0; }
    // Reloads, then follows the folder (a watcher held before is dropped).
    void startWatching();
    // Drops the watcher and its pending reload.
    void stopWatching();

signals:
    void approvedChanged();
    void knownChanged();
    void watcherChanged();
    void onAddedChanged();

protected:
    FolderRegistry(QString root, QMap<QString, QString> approved, Clock& clock, QObject* parent);
    // Scans, publishes and reports against `known`; returns the ids of the new list.
    virtual QSet<QString> publish(const std::optional<QSet<QString>>& known) = 0;

    // Runs `scan` on the registry's thread; `finish` gets its generation back on the main thread.
    // The derived class's destructor calls waitForScans before its members go.
    template <class Scan, class Finish> void startScan(Scan scan, Finish finish)
    {
        const quint64 generation = ++m_generation;
        ++m_scanning;
        m_pool.start([this, generation, scan = std::move(scan), finish = std::move(finish)]() mutable {
            auto result = scan();
            // Posted to the registry: dropped with it, and it cannot go before this thread ends.
            QMetaObject::invokeMethod(
                this,
                [this, generation, finish = std::move(finish), result = std::move(result)]() mutable {
                    --m_scanning;
                    if (generation == m_generation)
                        finish(std::move(result));
                },
                Qt::QueuedConnection);
        });
    }
    void waitForScans() { m_pool.waitForDone(); }
    // Frees `value` on the registry's thread: a replaced list of thousands of entries is thousands
    // of strings.
    template <class V> void dispose(V value)
    {
        m_pool.start([value = std::move(value)]() mutable { V gone = std::move(value); });
    }
    // Stores the ids a reload published.
    void setKnown(const QSet<QString>& ids);

private:
    QString m_root;
    QMap<QString, QString> m_approved;
    Clock& m_clock;
    DigestCache m_digests; // before the pool: its scans use it until the pool is gone
    std::unique_ptr<DirectoryWatcher> m_watcher;
    std::optional<QSet<QString>> m_known;
    // Raised by every reload and stopWatching, so a background result that arrives later is stale.
    quint64 m_generation = 0;
    int m_scanning = 0;
    QThreadPool m_pool;
};

// The list part, for entries of type T (with an `id`).
template <class T> class FolderEntries : public FolderRegistry {
public:
    using AddedCallback = std::function<void(const QList<T>&)>;

    ~FolderEntries() override { waitForScans(); }

    void reloadInBackground() override
    {
        // Compared there too, against the list and ids as they are now: a result that arrives
        // with its generation still current was scanned after the last publish.
        startScan([scan = scanner(), root = root(), approved = approved(), digests = &digests(), current = m_entries,
                      known = known()] { return compare(scan(root, approved, digests), current, known); },
            [this](Scanned scanned) { setKnown(apply(std::move(scanned))); });
    }

    // Told of the entries that appear from the second reload on.
    void setOnAdded(AddedCallback onAdded)
    {
        m_onAdded = std::move(onAdded);
        emit onAddedChanged();
    }

protected:
    using FolderRegistry::FolderRegistry;

    virtual void entriesChanged() = 0;
    // The scan of a whole folder: a plain function, safe on any thread.
    using Scanner = QList<T> (*)(const QString& root, const QMap<QString, QString>& approved, DigestCache* digests);
    virtual Scanner scanner() const = 0;

    QSet<QString> publishEntries(QList<T> list, const std::optional<QSet<QString>>& known)
    {
        return apply(compare(std::move(list), m_entries, known));
    }

    QList<T> m_entries;

private:
    // A scanned list, what it changes and what is new in it.
    struct Scanned {
        QList<T> list;
        bool changed = false;
        QSet<QString> ids;
        QList<T> added;
    };

    // Touches nothing of the registry: it also runs on the scanning thread.
    static Scanned compare(QList<T> list, const QList<T>& current, const std::optional<QSet<QString>>& known)
    {
        Scanned scanned;
        scanned.changed = list != current;
        for (const T& entry : list) {
            scanned.ids.insert(entry.id);
            if (known && !known->contains(entry.id))
                scanned.added.append(entry);
        }
        scanned.list = std::move(list);
        return scanned;
    }

    QSet<QString> apply(Scanned scanned)
    {
        if (scanned.changed) {
            QList<T> old = std::exchange(m_entries, std::move(scanned.list));
            entriesChanged();
            dispose(std::move(old));
        }
        if (!scanned.added.isEmpty() && m_onAdded)
            m_onAdded(scanned.added);
        return std::move(scanned.ids);
    }

    AddedCallback m_onAdded;
};

} // namespace bl
