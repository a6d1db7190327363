/*
 * Keeps inotify watches on a folder tree and turns bursts of events into one delayed callback.
 * followRoot watches the tree or, while the folder is missing, its nearest existing ancestor.
 * readEvents drains the descriptor and keeps the map from watch descriptors to paths in step with
 * folders that appear, move or vanish. It then calls changed, which leads through gatherBatch and
 * settle, each in its own task slot, to the callback.
 */
#include "runtime/apps/directory_watcher.h"

#include "base/files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace bl {

namespace {
    Q_LOGGING_CATEGORY(lcWatcher, "brightledger.watcher")

    constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM
        | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
    constexpr uint32_t kAncestorEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;
} // namespace

DirectoryWatcher::DirectoryWatcher(const QString& folder, std::function<void()> callback, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_root(QDir::cleanPath(QDir(folder).absolutePath()))
    , m_callback(std::move(callback))
    , m_clock(clock)
{
    // Done before a watch exists, so creating the folder raises no event.
    ensurePrivateFolder(m_root);
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        qCWarning(lcWatcher) << "cannot watch" << m_root << ":" << qt_error_string(errno);
        return;
    }
    followRoot();
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DirectoryWatcher::readEvents);
}

DirectoryWatcher::~DirectoryWatcher()
{
    // Both tasks use this object, so they are cancelled before anything is torn down.
    m_batch.cancel();
    m_debounce.cancel();
    delete m_notifier; // before its descriptor closes
    if (m_fd >= 0)
        ::close(m_fd);
}

void DirectoryWatcher::followRoot()
{
    // Loops because the folder may appear between looking for it and watching an ancestor.
    for (;;) {
        if (QFileInfo(m_root).isDir()) {
            if (m_ancestorWatch >= 0)
                ::inotify_rm_watch(m_fd, m_ancestorWatch);
            m_ancestorWatch = -1;
            m_ancestor.clear();
            if (m_rootWatch < 0)
                watchTree(m_root);
            return;
        }
        QString ancestor = QFileInfo(m_root).path();
        // With /a/b/c as the root and only /a present, this climbs from /a/b to /a. The second
        // test ends the climb at the top, where a path is its own parent.
        while (!QFileInfo(ancestor).isDir() && QFileInfo(ancestor).path() != ancestor)
            ancestor = QFileInfo(ancestor).path();
        // Also the usual way out after adding a watch: the next round finds the root still missing
        // and the same ancestor already watched.
        if (ancestor == m_ancestor && m_ancestorWatch >= 0)
            return;
        if (m_ancestorWatch >= 0)
            ::inotify_rm_watch(m_fd, m_ancestorWatch);
        m_ancestor = ancestor;
        m_ancestorWatch = ::inotify_add_watch(m_fd, QFile::encodeName(ancestor).constData(), kAncestorEvents);
        if (m_ancestorWatch < 0)
            return;
    }
}

void DirectoryWatcher::unwatchTree(const QString& path)
{
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        // The added slash keeps siblings apart: dropping /apps/one must not drop /apps/one2.
        if (it.value() == path || it.value().startsWith(path + u'/')) {
            ::inotify_rm_watch(m_fd, it.key());
            if (it.key() == m_rootWatch)
                m_rootWatch = -1;
            it = m_folders.erase(it);
        } else {
            ++it;
        }
    }
}

void DirectoryWatcher::watchTree(const QString& path)
{
    // Links are not followed below the watched folder: a link to a parent would recurse forever.
    const uint32_t follow = path == m_root ? 0 : IN_DONT_FOLLOW;
    // Adding a watch for a folder already watched returns its existing descriptor, so walking a
    // tree again makes no duplicates.
    const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), kFolderEvents | follow);
    if (wd < 0) {
        if (errno == ENOSPC)
            qCWarning(lcWatcher) << "out of inotify watches; changes below" << path << "go unnoticed";
        return;
    }
    m_folders.insert(wd, path);
    if (path == m_root)
        m_rootWatch = wd;
    // Listed after the watch is in place: a subfolder created meanwhile is either found here or
    // reported as an event.
    QDirIterator it(path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    while (it.hasNext())
        watchTree(it.next());
}

void DirectoryWatcher::readEvents()
{
    alignas(inotify_event) std::array<char, 16 * 1024> buffer;
    bool anyChange = false;
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer.data(), buffer.size());
        if (length < 0 && errno == EINTR)
            continue;
        // The descriptor does not block, so an empty queue ends the loop with an error instead of
        // stalling the main thread.
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            // Advanced before the event is handled, because several branches below continue the
            // loop.
            offset += ssize_t(sizeof(inotify_event) + event->len);
            const QString name = event->len ? QFile::decodeName(event->name) : QString();
            // Must come first: an overflow event carries descriptor -1, which would match an unset
            // m_ancestorWatch.
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost, new folders among them perhaps: watch the whole tree again.
                watchTree(m_root);
                anyChange = true;
                continue;
            }
            if (event->wd == m_ancestorWatch) {
                if (event->mask & IN_IGNORED)
                    m_ancestorWatch = -1;
                followRoot();
                // Other entries appearing in the ancestor are no change; only the root being
                // watched again counts.
                anyChange |= m_rootWatch >= 0;
                continue;
            }
            // Events still queued for a dropped watch, such as the IN_IGNORED that follows its
            // removal, find no folder here and are skipped.
            const auto folder = m_folders.constFind(event->wd);
            if (folder == m_folders.cend())
                continue;
            const QString path = *folder;
            anyChange = true;
            if (event->mask & IN_IGNORED) {
                // Deleted (or unmounted): when that was the watched folder, wait for it to return.
                m_folders.remove(event->wd);
                if (event->wd == m_rootWatch) {
                    m_rootWatch = -1;
                    followRoot();
                }
            } else if (event->wd == m_rootWatch && (event->mask & IN_MOVE_SELF)) {
                // The watches would follow the folder to its new place: drop them.
                unwatchTree(m_root);
                followRoot();
            } else if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) {
                // Walks the new folder as well, since it may already hold subfolders that raised
                // no event here.
                watchTree(path + u'/' + name);
            } else if ((event->mask & IN_ISDIR) && (event->mask & IN_MOVED_FROM)) {
                // A watch stays with its folder after a move, so the stored paths would be stale.
                // A move within the tree also raises IN_MOVED_TO, which watches the folder under
                // its new path.
                unwatchTree(path + u'/' + name);
            }
        }
    }
    if (anyChange)
        changed();
}

void DirectoryWatcher::changed()
{
    // Changes during an open batch join it without extending it, so steady writing cannot postpone
    // the end of a batch.
    if (m_batchOpen)
        return;
    m_batchOpen = true;
    m_batch.start([this](CancelToken token) { return gatherBatch(std::move(token)); }, QStringLiteral("watch batch"));
}

QCoro::Task<void> DirectoryWatcher::gatherBatch(CancelToken token)
{
    const bool elapsed = co_await sleepFor(m_clock, latency, token);
    if (!elapsed)
        co_return;
    // Cleared before the debounce starts, so later changes open a new batch. Changes at 0 and 350
    // ms close batches at 300 and 650 ms; the second replaces the call due at 700 ms, which then
    // comes at 1050 ms.
    m_batchOpen = false;
    // Each batch replaces the pending call: the callback runs once the batches stop.
    m_debounce.start([this](CancelToken next) { return settle(std::move(next)); }, QStringLiteral("watch debounce"));
}

QCoro::Task<void> DirectoryWatcher::settle(CancelToken token)
{
    const bool elapsed = co_await sleepFor(m_clock, debounce, token);
    if (!elapsed)
        co_return;
    // Last thing touched here: the callback may drop the watcher.
    const std::function<void()> callback = m_callback;
    // Runs the local copy, since dropping the watcher destroys m_callback during the call.
    callback();
}

} // namespace bl
