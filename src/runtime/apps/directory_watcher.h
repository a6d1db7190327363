#pragma once

#include "base/clock.h"
#include "base/task.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

namespace bl {

// Watches a folder and everything below it, and calls back on the main thread once a burst of
// changes has settled: changes are gathered for `latency`, then the call waits `debounce` after
// the last batch. Recursive inotify (QFileSystemWatcher does not recurse): new subfolders are
// followed as they appear, and a watched folder that is deleted and created again is followed
// again. While the folder is quiet nothing runs: no timer, no polling.
class DirectoryWatcher final : public QObject {
    Q_OBJECT
public:
    static constexpr Milliseconds latency { 300 };
    static constexpr Milliseconds debounce { 400 };

    // Creates the folder (and missing parents) first; that creation is no change. When inotify
    // is unavailable the watcher stays inert and never calls back.
    DirectoryWatcher(const QString& folder, std::function<void()> callback, Clock& clock, QObject* parent = nullptr);
    // A pending call is cancelled.
    ~DirectoryWatcher() override;

    // Folders watched right now (for tests and diagnostics).
    int watchCount() const { return int(m_folders.size()) + (m_ancestorWatch >= 0 ? 1 : 0); }

private:
    void readEvents();
    void followRoot();
    void watchTree(const QString& path);
    void unwatchTree(const QString& path);
    void changed();
    QCoro::Task<void> gatherBatch(CancelToken token);
    QCoro::Task<void> settle(CancelToken token);

    QString m_root;
    std::function<void()> m_callback;
    Clock& m_clock;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    int m_rootWatch = -1;
    // While the folder is missing, its nearest existing ancestor is watched for it to appear.
    int m_ancestorWatch = -1;
    QString m_ancestor;
    QHash<int, QString> m_folders; // watch descriptor -> folder path
    bool m_batchOpen = false;
    TaskSlot m_batch;
    TaskSlot m_debounce;
};

} // namespace bl
