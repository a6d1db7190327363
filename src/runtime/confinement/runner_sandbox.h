#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace bl::RunnerSandbox {

// Where the run's private folder, with the proxy's socket, appears inside the sandbox.
QString proxyFolderInside();
QString proxySocketInside();
// The socket's name in the run's private folder.
QString proxySocketName();

// bubblewrap: NOTCH_BWRAP_PATH when set, else bwrap in /usr/bin or /bin. Empty when there is none.
QString locate();

// Whether bubblewrap can set up a run's sandbox on this machine (it needs user namespaces):
// nothing when it can, else why not, in bubblewrap's words. Starts bubblewrap once and waits.
std::optional<QString> probe(const QString& bwrap);

// What one run sees besides the system's programs and libraries: each path read-only, at the path
// given and at its resolved path.
struct Layout {
    QString node;
    QStringList readable; // the runner script and its parts, the app's folder
    QString proxyFolder; // the run's private folder holding the proxy's socket
    QString workingDirectory;
};

// bubblewrap's options for a run, ending in "--": new user, mount, PID, IPC, UTS and network
// namespaces, no capabilities, no further user namespaces; /usr with the root's links to it and the
// CA certificates read-only, a private /proc, /dev and /tmp, and the layout's paths. Nothing of the
// home folder. The run ends when bubblewrap's parent does.
QStringList arguments(const Layout& layout);

// What the run log and the Custom Apps pane say when runs go without the sandbox.
QString unconfinedNotice(const QString& problem);

} // namespace bl::RunnerSandbox
