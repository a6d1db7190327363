#pragma once

#include "base/clock.h"
#include "runtime/apps/directory_watcher.h"

#include <QCollator>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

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

// Loads every app folder of `root` with `load(path, approved)` and sorts them by display name.
template <class Load>
auto scanFolders(const QString& root, const QMap<QString, QString>& approved, Load load)
    -> QList<typename decltype(load(root, approved))::value_type>
{
    QList<typename decltype(load(root, approved))::value_type> list;
    for (const QString& path : listFolderEntries(root))
        if (auto entry = load(path, approved))
            list.append(std::move(*entry));
    sortByDisplayName(list, [](const auto& entry) { return entry.displayName(); });
    return list;
}

// What the custom-app and the metric-plugin registries share: a folder of one folder per entry,
// an approvals map, the ids the previous reload published, and a watcher that reloads after a
// burst of changes. Everything runs on the main thread.
class FolderRegistry : public QObject {
    Q_OBJECT
public:
    ~FolderRegistry() override;

    const QString& root() const { return m_root; }
    const QMap<QString, QString>& approved() const { return m_approved; }
    // The ids the previous reload published; none before the first reload.
    const std::optional<QSet<QString>>& known() const { return m_known; }
    const DirectoryWatcher* watcher() const { return m_watcher.get(); }

    // Stores the approvals and reloads, also when they did not change.
    void updateApprovals(QMap<QString, QString> approved);
    // Rescans, publishes the list when it changed, and from the second reload on reports the
    // entries that are new.
    void reload();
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

private:
    QString m_root;
    QMap<QString, QString> m_approved;
    Clock& m_clock;
    std::unique_ptr<DirectoryWatcher> m_watcher;
    std::optional<QSet<QString>> m_known;
};

// The list part, for entries of type T (with an `id`).
template <class T> class FolderEntries : public FolderRegistry {
public:
    using AddedCallback = std::function<void(const QList<T>&)>;

    // Told of the entries that appear from the second reload on.
    void setOnAdded(AddedCallback onAdded)
    {
        m_onAdded = std::move(onAdded);
        emit onAddedChanged();
    }

protected:
    using FolderRegistry::FolderRegistry;

    virtual void entriesChanged() = 0;

    QSet<QString> publishEntries(QList<T> list, const std::optional<QSet<QString>>& known)
    {
        if (list != m_entries) {
            m_entries = list;
            entriesChanged();
        }
        QSet<QString> ids;
        QList<T> added;
        for (const T& entry : list) {
            ids.insert(entry.id);
            if (known && !known->contains(entry.id))
                added.append(entry);
        }
        if (!added.isEmpty() && m_onAdded)
            m_onAdded(added);
        return ids;
    }

    QList<T> m_entries;

private:
    AddedCallback m_onAdded;
};

} // namespace bl
