#pragma once

#include "base/cancel.h"
#include "runtime/confinement/user_entry.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace bl::RunnerSandbox {

// Where the run's private folder, with the proxy's socket, appears inside the sandbox.
QString proxyFolderInside();
QString proxySocketInside();
// The socket's name in the run's private folder.
QString proxySocketName();

// bubblewrap: NOTCH_BWRAP_PATH when set, else bwrap in /usr/bin or /bin. Empty when there is none.
QString locate();

// The answers of probe, by bubblewrap's path, kept for the runs of one owner. Main thread.
class ProbeCache {
public:
    // The outer optional tells whether `bwrap` was asked before.
    std::optional<std::optional<QString>> find(const QString& bwrap) const
    {
        const auto found = m_probed.constFind(bwrap);
        if (found == m_probed.cend())
            return std::nullopt;
        return std::optional<std::optional<QString>>(std::in_place, *found);
    }
    void store(const QString& bwrap, std::optional<QString> problem) { m_probed.insert(bwrap, problem); }

private:
    QHash<QString, std::optional<QString>> m_probed;
};

// Whether bubblewrap can set up a run's sandbox on this machine (it needs user namespaces):
// nothing when it can, else why not, in bubblewrap's words. From `cache` when asked before, else
// asked by starting bubblewrap once, waited for on the event loop, and stored there (not once
// `stop` is cancelled: the cache may be gone then).
QCoro::Task<std::optional<QString>> probe(QString bwrap, ProbeCache* cache = nullptr, CancelToken stop = {});

// What one run sees besides the system's programs and libraries: each path read-only, at the path
// given and at its resolved path.
struct Layout {
    QString node;
    QString reaper; // its last step runs inside, to say the sandbox is set up
    QStringList readable; // the runner script and its parts, the app's folder
    QString proxyFolder; // the run's private folder holding the proxy's socket
    QString workingDirectory;
    QString userFolder; // holds "passwd" and "group" with the user's own entry; none: no /etc/passwd
};

// Writes "passwd" and "group" into `folder` holding `user` alone, for Layout::userFolder.
bool writeUserFiles(const QString& folder, const UserEntry& user);

// bubblewrap's options for a run, ending in "--": new user, mount, PID, IPC, UTS and network
// namespaces, no capabilities, no further user namespaces; /usr with the root's links to it and the
// CA certificates read-only, a private /proc, /dev and /tmp, the layout's paths, and its user
// entry as /etc/passwd and /etc/group. Nothing of the home folder. The run ends when bubblewrap's parent does.
QStringList arguments(const Layout& layout);

// What the run log and the Custom Apps pane say when runs go without the sandbox (for `problem`):
// kernel-confined, or, with `kernelProblem`, under the runner's fence alone.
QString modeNotice(const QString& problem, const std::optional<QString>& kernelProblem);

} // namespace bl::RunnerSandbox
